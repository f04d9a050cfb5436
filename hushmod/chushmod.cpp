// The noise-mitigation object's life: start-up, the worker thread and its
// poll, and the stop.
#include "hushmod/chushmod.h"

#include <optional>
#include <string>

#include "core/device_image_table.h"
#include "core/pdb_status_log.h"
#include "platform/events.h"
#include "platform/last_error.h"
#include "platform/loaded_module.h"
#include "platform/named_event.h"
#include "platform/text_encoding.h"
#include "platform/threads.h"
#include "platform/waits.h"

namespace {

// Image types whose modems this library does not serve: the built-in
// models and the one other type the core's own table keeps.
const core::ImageTypeIDSet kExcludedImageTypes{core::kBuiltInImageType, 0x10004};

}  // namespace

chushmod::chushmod() : mStatusLog(&core::gPDBTraceLog) {}

chushmod::~chushmod()
{
    chushmod::Cleanup();
}

void chushmod::SetStatusLog(core::cPDBStatusLog* log)
{
    mStatusLog = log != nullptr ? log : &core::gPDBTraceLog;
}

bool chushmod::Initialize()
{
    if (mbUnusable || !mDatabase.LoadFromResources(platform::thisModule(), L"ZEPDB")) {
        return false;
    }
    mDeviceImages = core::BuildDeviceImageTable(kExcludedImageTypes);
    mStopEvent = platform::createEvent(true, false);
    if (!mStopEvent) {
        return false;
    }
    mStopEvents = mStopEvent;
    mChannelEventFailure.reset();
    const uint32_t eventProblem = OpenChannelEvent();
    if (eventProblem != 0 && !platform::isPassingNamedEventFailure(eventProblem)) {
        return false;
    }
    mbChannelEventWanted = true;
    mbThreadExited = false;
    mThread = platform::createThread([this] { return WorkerThread(); }, &mThreadID);
    return static_cast<bool>(mThread);
}

bool chushmod::Cleanup()
{
    if (mThread) {
        platform::setEvent(mStopEvent);
        // One bound, on the monotonic clock, for the thread's end and for
        // its last steps out of the library's code, which may be unloaded
        // next. The handle signals once the thread has ended, also when it
        // never reached the end of its loop, so this needs no flag of its
        // own.
        if (!platform::joinThread(mThread, kWorkerStopWait)) {
            // Never ended by force: it may hold a lock the host needs. Nor
            // left behind: the unload that follows unmaps the code it runs,
            // and the C library unmaps it whatever is asked of it once the
            // unload has begun. Nothing of a driver or a modem holds the
            // worker past the stop any more, so what is late here is only
            // a thread that was not given the processor; it is waited for.
            Trace(L"hushmod: the worker thread did not end within 12000 ms; the stop waits for "
                  L"it, as its code goes with the library",
                  core::kPDBLevelError);
            if (!platform::joinThread(mThread, platform::kInfiniteWait)) {
                // Only a thread that cannot be joined at all: it keeps this
                // object, so nothing below may run under it.
                mbUnusable = true;
                Trace(L"hushmod: the worker thread cannot be waited for; the library is left "
                      L"unusable",
                      core::kPDBLevelError);
                return true;
            }
            Trace(L"hushmod: the worker thread has ended", core::kPDBLevelWarning);
        }
        platform::closeHandle(mThread);
        mThread = platform::kNullHandle;
        mThreadID = 0;
    }
    if (mbUnusable) {
        return true;
    }
    mStopEvents = platform::kNullHandle;
    // The last disconnect below clears the channel without a signal, and
    // without a last try at the event.
    mbChannelEventWanted = false;
    if (mStopEvent) {
        platform::closeHandle(mStopEvent);
        mStopEvent = platform::kNullHandle;
    }
    CloseChannelEvents();
    Disconnect();
    return true;
}

uint32_t chushmod::OpenChannelEvent()
{
    const platform::Handle event = platform::createNamedEvent(kChannelEventName);
    if (event) {
        HoldChannelEvent(event);
        mChannelEventFailure.reset();
        return 0;
    }
    const uint32_t reason = platform::lastError();
    // The name is tried at every poll: a failure that lasts (a full folder,
    // a refused file left under the name) is said when it begins and when
    // its reason changes, not ten times a second into the host's log.
    if (mChannelEventFailure == reason) {
        return reason;
    }
    mChannelEventFailure = reason;
    const bool starting = !mbChannelEventWanted;
    std::wstring text = L"hushmod: the named event " + ChannelEventText();
    if (platform::isPassingNamedEventFailure(reason)) {
        text += L" cannot be had for now: " + platform::namedEventFailureText(reason) +
                L"; it is tried again at the next poll";
    } else if (starting) {
        text += L" is refused: " + platform::namedEventFailureText(reason) +
                L"; the library does not start";
    } else {
        text += L" is refused: " + platform::namedEventFailureText(reason) +
                L"; changes are published without it, and its name is tried again at the next "
                L"poll";
    }
    Trace(text, platform::isPassingNamedEventFailure(reason) ? core::kPDBLevelWarning
                                                             : core::kPDBLevelError);
    return reason;
}

void chushmod::HoldChannelEvent(platform::Handle event)
{
    // A file renamed away from the name and back leads the name to a
    // semaphore held already: one place, and one signal, is enough for it.
    size_t kept = 0;
    for (size_t k = 0; k < mChannelEventCount; ++k) {
        if (platform::namedEventsShareASemaphore(mChannelEvents[k], event)) {
            platform::closeHandle(mChannelEvents[k]);
        } else {
            mChannelEvents[kept++] = mChannelEvents[k];
        }
    }
    mChannelEventCount = kept;
    if (mChannelEventCount == mChannelEvents.size()) {
        platform::closeHandle(mChannelEvents[0]);
        for (size_t k = 1; k < mChannelEventCount; ++k) {
            mChannelEvents[k - 1] = mChannelEvents[k];
        }
        --mChannelEventCount;
        Trace(L"hushmod: the named event " + ChannelEventText() + L" is signalled through " +
                  std::to_wstring(kHeldChannelEvents) +
                  L" semaphores at most: the oldest, whose name was lost first, is let go, and a "
                  L"client that still waits on it hears no more changes",
              core::kPDBLevelWarning);
    }
    mChannelEvents[mChannelEventCount++] = event;
    mbChannelEventNamed = true;
}

void chushmod::FollowChannelEventName()
{
    if (!mbChannelEventWanted) {
        return;
    }
    // A client's sem_unlink, or a clean-up of the semaphores' folder, takes
    // the name from the semaphore this object holds, and the next to open
    // the name makes another, which a client opening the name now waits
    // on. The one held stays signalled too: the clients that opened it
    // before wait on it, and never open the name again. Looked at on every
    // poll, not only at a change: a semaphore that is under the name only
    // between two changes, lost again before the next, is still one that
    // clients opened and wait on for good.
    if (mbChannelEventNamed &&
        !platform::namedEventKeepsItsName(mChannelEvents[mChannelEventCount - 1])) {
        const uint32_t reason = platform::lastError();
        Trace(L"hushmod: the named event " + ChannelEventText() + L" lost its name: " +
                  platform::namedEventFailureText(reason) +
                  L"; the name is opened again, and the semaphore it left is still signalled "
                  L"for the clients that opened it before",
              core::kPDBLevelWarning);
        mbChannelEventNamed = false;
    }
    if (!mbChannelEventNamed) {
        OpenChannelEvent();
    }
}

void chushmod::SignalChannelEvent()
{
    if (!mbChannelEventWanted) {
        return;
    }
    // The poll looked at the name already; looking again here costs one
    // lstat a change, and lets a client that made the semaphore since that
    // look hear this change rather than only the next.
    FollowChannelEventName();
    for (size_t k = 0; k < mChannelEventCount; ++k) {
        platform::setEvent(mChannelEvents[k]);
    }
}

void chushmod::CloseChannelEvents()
{
    for (size_t k = 0; k < mChannelEventCount; ++k) {
        platform::closeHandle(mChannelEvents[k]);
        mChannelEvents[k] = platform::kNullHandle;
    }
    mChannelEventCount = 0;
    mbChannelEventNamed = false;
    mChannelEventFailure.reset();
}

std::wstring chushmod::ChannelEventText() const
{
    const std::optional<std::string> name = platform::namedEventSystemName(kChannelEventName);
    return name ? L"\"" + platform::fromUtf8(*name) + L"\"" : L"(no name: a bad HUSHMOD_EVENT_TAG)";
}

void chushmod::Trace(const std::wstring& text, int level)
{
    mStatusLog->Log(text, level);
}

uint32_t chushmod::WorkerThread()
{
    while (platform::waitForObject(mStopEvent, kPollInterval).status ==
           platform::WaitStatus::Timeout) {
        Poll();
    }
    mbThreadExited = true;
    return 0;
}

void chushmod::Poll()
{
    // First, and whether a modem is there or not: a client that opened the
    // name is heard from the next change on once a poll has looked.
    FollowChannelEventName();
    if (!mbDeviceConnected) {
        if (!ListDevices().empty()) {
            mbDeviceConnected = Connect(nullptr, nullptr);
        }
        return;
    }
    std::wstring deviceID;
    std::wstring deviceKey;
    mbDeviceConnected = GetCurrentDevice(deviceID, deviceKey);
    if (mbDeviceConnected) {
        ProcessIndications();
    } else {
        Disconnect();
    }
}

sChannelFrequency chushmod::GetRequestedChannel()
{
    std::lock_guard guard(mChannelLock);
    return sChannelFrequency{mCenterFrequency, mBandwidth};
}
