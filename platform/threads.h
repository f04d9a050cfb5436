// Threads: created running, waited on through their handle.
//
// A thread's handle is signalled once the thread has ended (and stays so);
// by then every mutex it still owned is abandoned (mutexes.h), its queued
// calls are dropped and its pending device operations forgotten without a
// completion (a completion only ever runs on its issuing thread).
//
// There is no way to end a thread from outside: ending a thread at an
// arbitrary point can leave a lock held and hang the whole process, which a
// library inside other people's processes must never do. An owner whose
// thread does not stop within its bound leaves it to end on its own and
// marks itself unusable instead.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/handles.h"

namespace platform {

// The thread procedure; its result is the thread's exit code.
using ThreadProcedure = std::function<uint32_t()>;

// Starts `procedure` on a new thread at once. The thread blocks every
// asynchronous signal, so that it never takes one meant for the host
// program's own threads. A procedure that throws ends its thread with exit
// code 0xFFFFFFFF rather than the process. Gives the thread's handle and
// identifier, or the null handle with the reason in lastError().
Handle createThread(ThreadProcedure procedure, uint32_t* threadId = nullptr);

// This thread's identifier: unique in the process, never 0, the same as
// createThread gave for a thread it made.
uint32_t currentThreadId();

// True once the thread's procedure has returned. False also for an invalid
// handle (EBADF in lastError()).
bool threadHasEnded(Handle thread);

// Once a thread's handle has signalled, the thread still runs a few steps
// of this layer and of the run-time (its thread-local objects' destructors
// among them) on its way out. This waits until the handle has signalled,
// and then until the thread has left those steps; the one time-out bounds
// both, on the monotonic clock, so that no setting of the wall clock cuts
// the join short or stretches it (kInfiniteWait: no bound). An owner that
// is about to unload the code the thread ran joins it first. False for the
// calling thread itself (EDEADLK), for a thread that has not ended and
// left within the time-out (ETIMEDOUT; a later join may still succeed) or
// for an invalid handle. A thread whose last handle is closed unjoined is
// given two seconds to leave, then left to end alone.
bool joinThread(Handle thread, uint32_t timeoutMilliseconds);

// The exit code of an ended thread; nothing while it runs or for an
// invalid handle.
std::optional<uint32_t> threadExitCode(Handle thread);

// Sleeps without running queued calls (see waits.h for an alertable sleep).
void sleepMilliseconds(uint32_t milliseconds);

// The last step of a shared library's stop when it is unloaded: any thread
// that waited, owned a mutex or used a device has state of this layer that
// is ended when the thread ends, by this library's code. After this call the
// calling thread's state is ended at once (its mutexes abandoned, its queued
// calls dropped), and no thread's end calls into the library any more: the
// host's other threads keep what they had until the process ends. Nothing
// of this layer may be used afterwards. In a forked child (forked_child.h)
// it takes no lock: the calling thread keeps its state, unended.
void releaseHostThreads();

}  // namespace platform
