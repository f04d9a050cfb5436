#include "hushmod/hushmod_dll.h"

#include <new>

#include "platform/forked_child.h"
#include "platform/module_objects.h"
#include "platform/threads.h"

ChushmodDLL theApp;

ChushmodDLL::ChushmodDLL()
{
    // Nothing may escape into the loader: a library that cannot start stays
    // loaded and answers "no channel".
    try {
        mHVK = new chushmod;
    } catch (...) {
        mHVK = nullptr;
    }
    InitInstance();
}

ChushmodDLL::~ChushmodDLL()
{
    // A child forked after the load has no worker and no modem connection,
    // and any lock of the layer may have been held at the fork by a thread
    // it does not have: it stops, frees and waits for nothing.
    if (platform::isForkedChild()) {
        platform::releaseHostThreads();
        return;
    }
    ExitInstance();
    // Late calls find no object from here on; one already inside it is
    // waited for.
    chushmod* const hvk = mHVK.exchange(nullptr);
    const bool callsLeft = AwaitCallsLeaving();
    // A worker that could not be waited for, or a call that stayed inside,
    // still uses the object and the layer's tables and locks: all of them
    // stay.
    const bool stopped = callsLeft && (hvk == nullptr || hvk->IsUsable());
    if (stopped) {
        delete hvk;
    }
    // The stop waited on this thread of the host, which must not call into
    // this library's code when it ends, after the library is gone.
    platform::releaseHostThreads();
    // Each load made its own set; an unload that left them would leak a
    // set per load in a host that loads the library again and again.
    if (stopped) {
        platform::releaseModuleObjects();
    }
}

bool ChushmodDLL::InitInstance()
{
    if (mHVK != nullptr) {
        try {
            mHVK.load()->Initialize();
        } catch (...) {
            // Started as far as it got; Cleanup closes what it made.
        }
    }
    return true;
}

int ChushmodDLL::ExitInstance()
{
    if (mHVK != nullptr) {
        mHVK.load()->Cleanup();
    }
    return 0;
}

bool ChushmodDLL::AwaitCallsLeaving() const
{
    // A call that counted itself in before the object was taken away may
    // still read it; one that counts itself in after finds null.
    for (uint32_t waited = 0; mCalls.load() != 0; ++waited) {
        if (waited == kCallsLeaveWait) {
            return false;
        }
        platform::sleepMilliseconds(1);
    }
    return true;
}

ChushmodDLL::cCall::cCall()
{
    theApp.mCalls.fetch_add(1);
    mHVK = theApp.mHVK.load();
}

ChushmodDLL::cCall::~cCall()
{
    theApp.mCalls.fetch_sub(1);
}
