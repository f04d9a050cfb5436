// The library's application object: the one static object whose
// construction starts the library when it is loaded and whose destruction
// stops it when it is unloaded (or the process ends).
//
// Loading builds the noise-mitigation object (the core builds its database,
// servers and first device table), then runs InitInstance: Initialize loads
// the database, rebuilds the device table, makes the events and starts the
// worker. Whatever Initialize reports, loading succeeds. Unloading runs
// ExitInstance (Cleanup: the worker stopped within its bound, the events
// closed, disconnected), then destroys the object, whose destructor cleans
// up once more.
#pragma once

#include <atomic>
#include <cstdint>

#include "hushmod/chushmod.h"

class ChushmodDLL {
public:
    ChushmodDLL();
    ~ChushmodDLL();
    ChushmodDLL(const ChushmodDLL&) = delete;
    ChushmodDLL& operator=(const ChushmodDLL&) = delete;

    // Starts the noise-mitigation object; true whatever that reported.
    bool InitInstance();
    // Stops it.
    int ExitInstance();

    // The noise-mitigation object for the length of one export's call:
    // null when it could not even be built, and from the start of its
    // freeing on, so that a late call (another thread of a process that is
    // ending) answers "no channel".
    class cCall {
    public:
        cCall();
        ~cCall();
        cCall(const cCall&) = delete;
        cCall& operator=(const cCall&) = delete;

        chushmod* HVK() const { return mHVK; }

    private:
        chushmod* mHVK;
    };

private:
    // Once the exports no longer find the object: waits until no call is
    // inside it any more; false when one stays longer than kCallsLeaveWait.
    bool AwaitCallsLeaving() const;

    // On the heap only so that it can be left alone, never freed, when its
    // worker outlived the stop: that thread still uses it.
    std::atomic<chushmod*> mHVK{nullptr};
    // Export calls inside the object.
    std::atomic<uint32_t> mCalls{0};
};

// A call holds the object for a lock and two reads: far less than this.
inline constexpr uint32_t kCallsLeaveWait = 1000;  // ms

extern ChushmodDLL theApp;
