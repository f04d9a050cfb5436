#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <set>

#include "platform/last_error.h"
#include "platform/posix/kernel_objects.h"
#include "platform/posix/wait_tags.h"

namespace platform::detail {

namespace {

// Every live context, so that a change of the system time reaches them all.
std::set<ThreadContext*>& liveContexts()
{
    static auto* const contexts = new std::set<ThreadContext*>;
    return *contexts;
}

// A moment the wall clock will not reach (2100-01-01): the clock-change
// timer exists only to be cancelled by a setting of the clock.
constexpr time_t kFarFuture = 4102444800;

bool addToEpoll(int epoll, int fd, uint64_t tag)
{
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = tag;
    return epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event) == 0;
}

struct ContextHolder {
    std::shared_ptr<ThreadContext> context;

    ~ContextHolder()
    {
        if (context) {
            endThreadContext(*context);
        }
    }
};

thread_local ContextHolder tHolder;

}  // namespace

std::mutex& dispatchLock()
{
    static auto* const lock = new std::mutex;
    return *lock;
}

uint32_t newThreadId()
{
    static std::atomic<uint32_t> lastId{0};
    uint32_t id = 0;
    do {
        id = ++lastId;
    } while (id == 0);
    return id;
}

int64_t monotonicMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

ThreadContext::ThreadContext() : id(newThreadId())
{
    wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    clockFd = timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);
    waitEpoll = epoll_create1(EPOLL_CLOEXEC);
    const int alert = epoll_create1(EPOLL_CLOEXEC);
    if (wakeFd < 0 || clockFd < 0 || waitEpoll < 0 || alert < 0) {
        setLastError(static_cast<uint32_t>(errno));
        if (alert >= 0) {
            close(alert);
        }
        return;
    }
    rearmClockWatch();
    if (!addToEpoll(waitEpoll, wakeFd, kWakeTag) || !addToEpoll(waitEpoll, clockFd, kClockTag) ||
        !addToEpoll(alert, wakeFd, kWakeTag) || !addToEpoll(alert, clockFd, kClockTag)) {
        setLastError(static_cast<uint32_t>(errno));
        close(alert);
        return;
    }
    alertEpoll = alert;
    std::lock_guard guard(dispatchLock());
    liveContexts().insert(this);
}

ThreadContext::~ThreadContext()
{
    {
        std::lock_guard guard(dispatchLock());
        liveContexts().erase(this);
    }
    for (int fd : {alertEpoll, waitEpoll, clockFd, wakeFd}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

void ThreadContext::wake() const
{
    const uint64_t one = 1;
    // A full counter (never in practice) still reads as "wake up".
    [[maybe_unused]] const ssize_t written = write(wakeFd, &one, sizeof one);
}

void ThreadContext::rearmClockWatch() const
{
    uint64_t expirations = 0;
    [[maybe_unused]] const ssize_t count = read(clockFd, &expirations, sizeof expirations);
    itimerspec when{};
    when.it_value.tv_sec = kFarFuture;
    timerfd_settime(clockFd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &when, nullptr);
}

std::shared_ptr<ThreadContext> currentThreadContext()
{
    if (!tHolder.context) {
        auto context = std::make_shared<ThreadContext>();
        if (!context->ok()) {
            return nullptr;
        }
        tHolder.context = std::move(context);
    }
    return tHolder.context;
}

void adoptThreadContext(std::shared_ptr<ThreadContext> context)
{
    tHolder.context = std::move(context);
}

void endThreadContext(ThreadContext& context)
{
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard guard(dispatchLock());
        if (context.ended) {
            return;
        }
        context.ended = true;
        // Abandoning removes the object from the list.
        while (!context.owned.empty()) {
            context.owned.back()->abandon();
        }
        forgetDeviceIo(context);
        dropped.swap(context.calls);
    }
    // Dropped calls may hold anything, handles included, whose release
    // takes the dispatch lock again.
    dropped.clear();
}

void wakeAllThreads()
{
    std::lock_guard guard(dispatchLock());
    for (const ThreadContext* context : liveContexts()) {
        context->wake();
    }
}

void WaitableObject::removeWaiter(ThreadContext* waiter)
{
    const auto found = std::find(waiters_.begin(), waiters_.end(), waiter);
    if (found != waiters_.end()) {
        waiters_.erase(found);
    }
}

void WaitableObject::wakeWaiters()
{
    for (const ThreadContext* waiter : waiters_) {
        waiter->wake();
    }
}

}  // namespace platform::detail
