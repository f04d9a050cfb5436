#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <set>

#include "platform/forked_child.h"
#include "platform/last_error.h"
#include "platform/module_objects.h"
#include "platform/posix/kernel_objects.h"
#include "platform/posix/wait_tags.h"

namespace platform::detail {

namespace {

// Every live context, so that a change of the system time reaches them all.
std::set<ThreadContext*>& liveContexts()
{
    static auto* const contexts =
        madeForTheModule(new std::set<ThreadContext*>, ModuleObjectRank::Registries);
    return *contexts;
}

bool addToEpoll(int epoll, int fd, uint64_t tag)
{
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = tag;
    return epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event) == 0;
}

// Each thread's context is held under a thread-specific key whose
// destructor ends it when the thread ends, rather than by a thread_local
// object: the run-time registers such an object's destructor with the
// thread when the object is first touched, and when that happens while a
// library holding this layer is being unloaded (its stop waits on the
// host's thread), the host thread later calls into code that is gone. A key
// can be deleted when the library goes (releaseHostThreads).
using HeldContext = std::shared_ptr<ThreadContext>;

void endHeldContext(void* value)
{
    // A forked child leaves the context as it is: ending it takes the
    // dispatch lock, which a thread of the parent may have held at the fork.
    if (isForkedChild()) {
        return;
    }
    std::unique_ptr<HeldContext> held(static_cast<HeldContext*>(value));
    if (held && *held) {
        endThreadContext(**held);
    }
}

struct ContextKey {
    pthread_key_t key{};
    bool made = false;
    std::atomic<bool> released{false};
};

// The key goes with the library: no thread's end may call into it after
// it is gone (normally releaseHostThreadContexts has deleted it already).
void freeContextKey(void* kept)
{
    std::unique_ptr<ContextKey> key(static_cast<ContextKey*>(kept));
    if (key->made && !key->released.exchange(true)) {
        pthread_key_delete(key->key);
    }
}

// The key once it is made, for a forked child, which must not make it:
// that takes a lock a thread of the parent may have held at the fork.
std::atomic<ContextKey*> gMadeContextKey{nullptr};

ContextKey& contextKey()
{
    static auto* const key = [] {
        auto* made = new ContextKey;
        made->made = pthread_key_create(&made->key, &endHeldContext) == 0;
        keepForTheModule(made, &freeContextKey, ModuleObjectRank::Registries);
        gMadeContextKey = made;
        return made;
    }();
    return *key;
}

HeldContext* heldContext()
{
    ContextKey& key = contextKey();
    if (!key.made || key.released.load()) {
        return nullptr;
    }
    return static_cast<HeldContext*>(pthread_getspecific(key.key));
}

// Holds the context for the calling thread; false when it cannot be held
// (the caller then uses it for one call only).
bool holdContext(HeldContext context)
{
    ContextKey& key = contextKey();
    if (!key.made || key.released.load()) {
        return false;
    }
    auto* held = static_cast<HeldContext*>(pthread_getspecific(key.key));
    if (held != nullptr) {
        *held = std::move(context);
        return true;
    }
    auto owned = std::make_unique<HeldContext>(std::move(context));
    if (pthread_setspecific(key.key, owned.get()) != 0) {
        return false;
    }
    owned.release();
    return true;
}

}  // namespace

std::mutex& dispatchLock()
{
    static auto* const lock = madeForTheModule(new std::mutex, ModuleObjectRank::Locks);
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
    armClockWatch();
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

std::shared_ptr<ThreadContext> currentThreadContext()
{
    if (HeldContext* held = heldContext(); held != nullptr && *held) {
        return *held;
    }
    auto context = std::make_shared<ThreadContext>();
    if (!context->ok()) {
        return nullptr;
    }
    holdContext(context);
    return context;
}

void adoptThreadContext(std::shared_ptr<ThreadContext> context)
{
    holdContext(std::move(context));
}

void releaseHostThreadContexts()
{
    if (isForkedChild()) {
        // The calling thread's context stays as it is (see endHeldContext);
        // only the key goes, so that no thread's end calls into a library
        // that is gone.
        ContextKey* const made = gMadeContextKey.load();
        if (made != nullptr && made->made && !made->released.exchange(true)) {
            pthread_setspecific(made->key, nullptr);
            pthread_key_delete(made->key);
        }
        return;
    }
    ContextKey& key = contextKey();
    if (!key.made || key.released.exchange(true)) {
        return;
    }
    auto* held = static_cast<HeldContext*>(pthread_getspecific(key.key));
    pthread_setspecific(key.key, nullptr);
    endHeldContext(held);
    // Threads still holding a context keep it, unended, until the process
    // ends; none of them will call the key's destructor any more.
    pthread_key_delete(key.key);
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
