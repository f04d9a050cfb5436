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

    // The noise-mitigation object; null when it could not even be built.
    chushmod* HVK() const { return mHVK; }

private:
    // On the heap only so that it can be left alone, never freed, when its
    // worker outlived the stop: that thread still uses it.
    chushmod* mHVK = nullptr;
};

extern ChushmodDLL theApp;
