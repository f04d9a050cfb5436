#include "hushmod/hushmod_dll.h"

#include <new>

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
    if (mHVK != nullptr && mHVK->IsUsable()) {
        delete mHVK;
    }
    mHVK = nullptr;
    // The stop waited on this thread of the host, which must not call into
    // this library's code when it ends, after the library is gone.
    platform::releaseHostThreads();
}

bool ChushmodDLL::InitInstance()
{
    if (mHVK != nullptr) {
        try {
            mHVK->Initialize();
        } catch (...) {
            // Started as far as it got; Cleanup closes what it made.
        }
    }
    return true;
}

int ChushmodDLL::ExitInstance()
{
    if (mHVK != nullptr) {
        mHVK->Cleanup();
    }
    return 0;
}
