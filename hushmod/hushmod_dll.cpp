#include "hushmod/hushmod_dll.h"

#include <new>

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
    ExitInstance();
    // A worker that outlived its bound still uses the object and the
    // layer's tables and locks: all of them stay.
    const bool stopped = mHVK == nullptr || mHVK.load()->IsUsable();
    chushmod* const hvk = WithdrawHVK();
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

chushmod* ChushmodDLL::WithdrawHVK()
{
    chushmod* const hvk = mHVK.exchange(nullptr);
    // A call that counted itself in before the exchange may still read the
    // object; one that counts itself in after it finds null.
    for (uint32_t waited = 0; mCalls.load() != 0; ++waited) {
        if (waited == kCallsLeaveWait) {
            return nullptr;
        }
        platform::sleepMilliseconds(1);
    }
    return hvk;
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
