#include "platform/threads.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/last_error.h"
#include "platform/posix/kernel_objects.h"
#include "platform/posix/thread_object.h"
#include "platform/waits.h"

namespace platform {

namespace detail {

namespace {
thread_local uint32_t tThreadId = 0;
}  // namespace

ThreadObject::ThreadObject(std::shared_ptr<ThreadContext> context, ThreadProcedure procedure)
    : WaitableObject(ObjectKind::Thread), context_(std::move(context)),
      procedure_(std::move(procedure))
{}

ThreadObject::~ThreadObject()
{
    if (!started_) {
        return;
    }
    // A thread that has ended is joined, so that once its last handle is
    // gone it has left this library's code for good; one that has not (it
    // outlived its bound) or that drops its own last reference is left to
    // end alone.
    bool ended = false;
    {
        std::lock_guard guard(dispatchLock());
        ended = ended_;
    }
    std::lock_guard joinGuard(joinLock_);
    if (joined_) {
        return;
    }
    if (ended && !pthread_equal(thread_, pthread_self())) {
        pthread_join(thread_, nullptr);
    } else {
        pthread_detach(thread_);
    }
}

bool ThreadObject::runsOnCallingThread() const
{
    return started_ && pthread_equal(thread_, pthread_self()) != 0;
}

bool ThreadObject::join()
{
    {
        std::lock_guard guard(dispatchLock());
        if (!started_ || !ended_) {
            setLastError(EBUSY);
            return false;
        }
    }
    std::lock_guard joinGuard(joinLock_);
    if (joined_) {
        return true;
    }
    // The thread has signalled its end: what is left of it are its last
    // steps out of this layer, which wait for nothing but brief holds of
    // the dispatch lock, so this join comes back promptly and needs no
    // deadline of its own. A deadline here could only be on the wall clock
    // (pthread_clockjoin_np, which takes the monotonic one, is hidden from
    // ThreadSanitizer), and a setting of the clock would cut it short while
    // the thread still runs code that an unload is about to take away.
    const int error = pthread_join(thread_, nullptr);
    if (error != 0) {
        setLastError(static_cast<uint32_t>(error));
        return false;
    }
    joined_ = true;
    return true;
}

bool ThreadObject::isSignalledFor(const ThreadContext&)
{
    return ended_;
}

Satisfaction ThreadObject::satisfy(ThreadContext&)
{
    return Satisfaction::Signalled;
}

void* ThreadObject::run(void* argument)
{
    // The thread holds itself until it has finished signalling.
    std::shared_ptr<ThreadObject> self(
        std::move(*static_cast<std::shared_ptr<ThreadObject>*>(argument)));
    delete static_cast<std::shared_ptr<ThreadObject>*>(argument);
    tThreadId = self->context_->id;
    adoptThreadContext(self->context_);
    uint32_t exitCode = 0xFFFFFFFF;
    try {
        exitCode = self->procedure_();
    } catch (...) {
        // Ends this thread only; the host process goes on.
    }
    self->procedure_ = nullptr;
    // Mutexes are abandoned before the handle signals, as waiters expect.
    endThreadContext(*self->context_);
    {
        std::lock_guard guard(dispatchLock());
        self->exitCode_ = exitCode;
        self->ended_ = true;
        self->wakeWaiters();
    }
    return nullptr;
}

bool ThreadObject::start(const std::shared_ptr<ThreadObject>& self)
{
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    // Faults caused by the thread itself must still reach it.
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT}) {
        sigdelset(&all, signal);
    }
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    auto* argument = new std::shared_ptr<ThreadObject>(self);
    const int error = pthread_create(&thread_, nullptr, &ThreadObject::run, argument);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (error != 0) {
        delete argument;
        setLastError(static_cast<uint32_t>(error));
        return false;
    }
    started_ = true;
    return true;
}

bool ThreadObject::queue(std::function<void()> call)
{
    {
        std::lock_guard guard(dispatchLock());
        if (!context_->ended) {
            context_->calls.push_back(std::move(call));
            context_->wake();
            return true;
        }
    }
    setLastError(ESRCH);
    return false;
}

std::optional<uint32_t> ThreadObject::exitCode()
{
    std::lock_guard guard(dispatchLock());
    if (!ended_) {
        return std::nullopt;
    }
    return exitCode_;
}

}  // namespace detail

Handle createThread(ThreadProcedure procedure, uint32_t* threadId)
{
    auto context = std::make_shared<detail::ThreadContext>();
    if (!context->ok()) {
        return kNullHandle;
    }
    const uint32_t id = context->id;
    auto thread = std::make_shared<detail::ThreadObject>(std::move(context), std::move(procedure));
    // In the table before it runs, so that the thread may use its own
    // handle at once.
    const Handle handle = detail::insertHandle(thread);
    if (!thread->start(thread)) {
        const uint32_t reason = lastError();
        closeHandle(handle);
        setLastError(reason);
        return kNullHandle;
    }
    if (threadId != nullptr) {
        *threadId = id;
    }
    return handle;
}

uint32_t currentThreadId()
{
    if (detail::tThreadId == 0) {
        const auto context = detail::currentThreadContext();
        detail::tThreadId = context ? context->id : detail::newThreadId();
    }
    return detail::tThreadId;
}

bool joinThread(Handle thread, uint32_t timeoutMilliseconds)
{
    const auto object =
        detail::lookupHandleOf<detail::ThreadObject>(thread, detail::ObjectKind::Thread);
    if (!object) {
        return false;
    }
    if (object->runsOnCallingThread()) {
        setLastError(EDEADLK);
        return false;
    }
    // The end is awaited as every wait is, on the monotonic clock.
    const WaitResult ended = waitForObject(thread, timeoutMilliseconds);
    if (ended.status != WaitStatus::Signalled) {
        if (ended.status == WaitStatus::Timeout) {
            setLastError(ETIMEDOUT);
        }
        return false;
    }
    return object->join();
}

void releaseHostThreads()
{
    detail::releaseHostThreadContexts();
}

bool threadHasEnded(Handle thread)
{
    const auto object =
        detail::lookupHandleOf<detail::ThreadObject>(thread, detail::ObjectKind::Thread);
    return object && object->exitCode().has_value();
}

std::optional<uint32_t> threadExitCode(Handle thread)
{
    const auto object =
        detail::lookupHandleOf<detail::ThreadObject>(thread, detail::ObjectKind::Thread);
    if (!object) {
        return std::nullopt;
    }
    return object->exitCode();
}

void sleepMilliseconds(uint32_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace platform
