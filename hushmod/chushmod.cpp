// The noise-mitigation object's life: start-up, the worker thread and its
// poll, and the stop.
#include "hushmod/chushmod.h"

#include "core/device_image_table.h"
#include "core/pdb_status_log.h"
#include "platform/events.h"
#include "platform/last_error.h"
#include "platform/loaded_module.h"
#include "platform/named_event.h"
#include "platform/threads.h"
#include "platform/waits.h"

namespace {

// Image types whose modems this library does not serve: the built-in
// models and the one other type the core's own table keeps.
const core::ImageTypeIDSet kExcludedImageTypes{core::kBuiltInImageType, 0x10004};

}  // namespace

chushmod::chushmod() = default;

chushmod::~chushmod()
{
    chushmod::Cleanup();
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
    if (!OpenChannelEvent() && !mbChannelEventDue) {
        return false;
    }
    mbThreadExited = false;
    mThread = platform::createThread([this] { return WorkerThread(); }, &mThreadID);
    return static_cast<bool>(mThread);
}

bool chushmod::Cleanup()
{
    if (mThread) {
        platform::setEvent(mStopEvent);
        // The handle signals once the thread has ended, also when it never
        // reached the end of its loop, so this wait needs no flag of its own.
        const platform::WaitResult ended = platform::waitForObject(mThread, kWorkerStopWait);
        // Then its last steps out of the library's code, which may be
        // unloaded next.
        if (ended.status != platform::WaitStatus::Signalled ||
            !platform::joinThread(mThread, kWorkerStopWait)) {
            // Never ended by force: it may hold a lock the host needs. It
            // keeps this object, so nothing below may run under it.
            mbUnusable = true;
            core::gPDBTraceLog.Log(L"hushmod: the worker thread did not end within 12000 ms; the "
                                   L"library is left unusable",
                                   core::kPDBLevelError);
            return true;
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
    mbChannelEventDue = false;
    if (mStopEvent) {
        platform::closeHandle(mStopEvent);
        mStopEvent = platform::kNullHandle;
    }
    if (mChannelEvent) {
        platform::closeHandle(mChannelEvent);
        mChannelEvent = platform::kNullHandle;
    }
    Disconnect();
    return true;
}

bool chushmod::OpenChannelEvent()
{
    mChannelEvent = platform::createNamedEvent(kChannelEventName);
    mbChannelEventDue =
        !mChannelEvent && platform::isPassingNamedEventFailure(platform::lastError());
    return static_cast<bool>(mChannelEvent);
}

void chushmod::SignalChannelEvent()
{
    if (!mChannelEvent && mbChannelEventDue) {
        OpenChannelEvent();
    }
    if (mChannelEvent) {
        platform::setEvent(mChannelEvent);
    }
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
