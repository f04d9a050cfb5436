/*
 * Named events on named POSIX semaphores that several processes can open. A Windows-style name,
 * with an optional "Local\" prefix, is checked and turned into a system name that carries the
 * effective user id and an optional tag from the environment. The opened semaphore and its file
 * identity live in the handle's object. Set posts once unless the count is already positive, reset
 * drains the count, and a successful wait takes one count, consuming the signal.
 */
#include "platform/named_event.h"
#include "platform/module_objects.h"

#include <semaphore.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <mutex>
#include <string>
#include <utility>

#include "platform/environment.h"
#include "platform/error_text.h"
#include "platform/last_error.h"
#include "platform/posix/named_event_wait.h"
#include "platform/posix/semaphore_file.h"
#include "platform/text_encoding.h"

namespace platform {

namespace {

const std::wstring kLocalPrefix = L"Local\\";
// Limit for both the base name and the tag, in wide characters.
constexpr size_t kNameLimit = 200;

bool isNameCharacter(wchar_t character, bool allowDot)
{
    return (character >= L'a' && character <= L'z') || (character >= L'A' && character <= L'Z') ||
           (character >= L'0' && character <= L'9') || character == L'_' || character == L'-' ||
           (allowDot && character == L'.');
}

// Empty text, overlong text, or any character outside letters, digits, '_' and '-' (plus '.' when
// allowDot) rejects it, which keeps '/' out of the system name.
bool isCleanName(const std::wstring& text, bool allowDot)
{
    if (text.empty() || text.size() > kNameLimit) {
        return false;
    }
    for (wchar_t character : text) {
        if (!isNameCharacter(character, allowDot)) {
            return false;
        }
    }
    return true;
}

// Holds the semaphore for the handle's life; the system name and file identity let later calls
// check that the name still leads to the same file.
class NamedEventObject : public detail::Object {
public:
    NamedEventObject(sem_t* semaphore, std::string systemName,
                     const detail::SemaphoreFileIdentity& file)
        : Object(detail::ObjectKind::NamedEvent), semaphore_(semaphore),
          systemName_(std::move(systemName)), file_(file)
    {}
    ~NamedEventObject() override { detail::closeSemaphoreFile(semaphore_); }

    sem_t* semaphore() const { return semaphore_; }
    const std::string& systemName() const { return systemName_; }
    const detail::SemaphoreFileIdentity& file() const { return file_; }

private:
    sem_t* const semaphore_;
    const std::string systemName_;
    const detail::SemaphoreFileIdentity file_;
};

// Setting is "post unless signalled already"; the check and the post are
// one step for the threads of this process. Two processes setting at the
// same moment can still leave two signals, which costs a client one
// needless read of the same values.
std::mutex& setLock()
{
    // Kept for the module under the Locks rank rather than as a static object with a destructor.
    static auto* const lock = madeForTheModule(new std::mutex, ModuleObjectRank::Locks);
    return *lock;
}

}  // namespace

std::optional<std::string> namedEventSystemName(const std::wstring& name)
{
    std::wstring base = name;
    // Only a leading "Local\" is dropped; any other backslash fails the name check below.
    if (base.compare(0, kLocalPrefix.size(), kLocalPrefix) == 0) {
        base.erase(0, kLocalPrefix.size());
    }
    if (!isCleanName(base, true)) {
        setLastError(EINVAL);
        return std::nullopt;
    }
    // Example: "Local\ready" for user 1000 becomes "/ready.1000", and with the tag "t1" it becomes
    // "/ready.1000.t1"; the user id keeps different users' events apart.
    std::string systemName = "/" + toUtf8(base) + "." + std::to_string(geteuid());
    const std::optional<std::wstring> tag = getEnvironmentVariable(L"HUSHMOD_EVENT_TAG");
    // An unset or empty tag adds nothing.
    if (tag && !tag->empty()) {
        // Unlike the base name, the tag allows no dot, and a bad tag fails the whole name instead
        // of being ignored.
        if (!isCleanName(*tag, false)) {
            setLastError(EINVAL);
            return std::nullopt;
        }
        systemName += "." + toUtf8(*tag);
    }
    return systemName;
}

Handle createNamedEvent(const std::wstring& name)
{
    const std::optional<std::string> systemName = namedEventSystemName(name);
    if (!systemName) {
        return kNullHandle;
    }
    int error = 0;
    detail::SemaphoreFileIdentity file;
    sem_t* semaphore = detail::openSemaphoreFile(*systemName, error, &file);
    if (semaphore == nullptr) {
        // The reason openSemaphoreFile reports becomes the last error.
        setLastError(static_cast<uint32_t>(error));
        return kNullHandle;
    }
    // The system name and file identity are kept so namedEventKeepsItsName can check them later.
    return detail::insertHandle(std::make_shared<NamedEventObject>(semaphore, *systemName, file));
}

bool namedEventKeepsItsName(Handle event)
{
    const auto object =
        detail::lookupHandleOf<NamedEventObject>(event, detail::ObjectKind::NamedEvent);
    if (!object) {
        return false;
    }
    int error = 0;
    // Compares what the name leads to now with the identity recorded at open; the reported reason
    // becomes the last error.
    if (!detail::semaphoreNameLeadsTo(object->systemName(), object->file(), error)) {
        setLastError(static_cast<uint32_t>(error));
        return false;
    }
    return true;
}

bool namedEventsShareASemaphore(Handle first, Handle second)
{
    // Two handles share a semaphore when their files have the same device and inode; an invalid
    // handle on either side gives false.
    const auto one =
        detail::lookupHandleOf<NamedEventObject>(first, detail::ObjectKind::NamedEvent);
    const auto other =
        detail::lookupHandleOf<NamedEventObject>(second, detail::ObjectKind::NamedEvent);
    // Each mapping keeps its file, so no other file can have its number.
    return one && other && one->file().device == other->file().device &&
           one->file().inode == other->file().inode;
}

bool isPassingNamedEventFailure(uint32_t reason)
{
    // Which reasons count as passing is left to the semaphore file code.
    return detail::isPassingSemaphoreFailure(static_cast<int>(reason));
}

std::wstring namedEventFailureText(uint32_t reason)
{
    std::wstring text;
    switch (reason) {
    case EACCES:
        text = L"another user owns it, or others may write it";
        break;
    case EINVAL:
        text = L"its file holds no process-shared semaphore";
        break;
    case ELOOP:
        text = L"its file is a symbolic link";
        break;
    case ENOENT:
        text = L"its name is gone";
        break;
    case ESTALE:
        text = L"its name leads to another file";
        break;
    case ENOSPC:
        text = L"the folder of semaphores is full";
        break;
    default:
        // Any other reason takes the system's text, or "unknown error" when the system has none.
        text = systemErrorText(reason).value_or(L"unknown error");
        break;
    }
    // Every text ends with its number, for example "its name is gone (error 2)" for ENOENT on
    // Linux.
    return text + L" (error " + std::to_wstring(reason) + L")";
}

namespace detail {

bool setNamedEvent(Object& event)
{
    sem_t* semaphore = static_cast<NamedEventObject&>(event).semaphore();
    std::lock_guard guard(setLock());
    int value = 0;
    if (sem_getvalue(semaphore, &value) != 0) {
        setLastError(static_cast<uint32_t>(errno));
        return false;
    }
    // A count of zero or below means unsignalled; only then is one post made, so repeated sets in
    // this process leave the count at one.
    if (value <= 0 && sem_post(semaphore) != 0) {
        setLastError(static_cast<uint32_t>(errno));
        return false;
    }
    return true;
}

bool resetNamedEvent(Object& event)
{
    sem_t* semaphore = static_cast<NamedEventObject&>(event).semaphore();
    // Takes counts until sem_trywait fails, leaving zero; the failure's reason is not examined, so
    // reset always reports success.
    while (sem_trywait(semaphore) == 0) {
    }
    return true;
}

WaitResult waitNamedEvent(Object& event, uint32_t timeoutMilliseconds)
{
    sem_t* semaphore = static_cast<NamedEventObject&>(event).semaphore();
    // An absolute deadline on CLOCK_MONOTONIC, the clock handed to sem_clockwait, so it stays
    // fixed however often the wait restarts.
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(timeoutMilliseconds / 1000);
    deadline.tv_nsec += static_cast<long>(timeoutMilliseconds % 1000) * 1000000L;
    // Carry: 2500 ms adds 2 s and 500,000,000 ns, and a nanosecond sum of 1,000,000,000 or more
    // moves one second into tv_sec.
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    for (;;) {
        // kInfiniteWait waits with no deadline at all.
        const int result = timeoutMilliseconds == kInfiniteWait
                               ? sem_wait(semaphore)
                               : sem_clockwait(semaphore, CLOCK_MONOTONIC, &deadline);
        if (result == 0) {
            // The wait took one count, so the event is unsignalled again for the next waiter.
            return WaitResult{WaitStatus::Signalled, 0};
        }
        if (errno == ETIMEDOUT) {
            return WaitResult{WaitStatus::Timeout, 0};
        }
        // EINTR restarts the wait against the same deadline, so a signal does not lengthen it.
        if (errno != EINTR) {
            setLastError(static_cast<uint32_t>(errno));
            return WaitResult{WaitStatus::Failed, 0};
        }
    }
}

}  // namespace detail

}  // namespace platform
