// A protocol server's schedule, transmissions and receptions, all on its
// worker thread.
#include "core/protocol_server.h"
#include "platform/devices.h"
#include "platform/last_error.h"
#include "platform/system_errors.h"
#include "platform/system_time.h"
#include "platform/waitable_timers.h"

namespace {

// Request times are milliseconds; the server's are file times.
constexpr uint64_t kFileTimePerMillisecond = 10000;

}  // namespace

// The due time is the clock's current reading (refreshed by ClockCheck) plus the delay in 100 ns
// units: 250 ms gives mLastTime + 2,500,000. The set orders entries by due time, then by ID.
void cProtocolServer::ScheduleRequest(uint32_t requestID, uint32_t milliseconds)
{
    ClockCheck();
    mSchedule.emplace(mLastTime + milliseconds * kFileTimePerMillisecond, requestID);
    ArmScheduleTimer();
}

// The schedule timer always reflects the earliest entry; an empty schedule cancels it, so a stale
// expiry cannot wake the worker.
void cProtocolServer::ArmScheduleTimer()
{
    if (mSchedule.empty()) {
        platform::cancelWaitableTimer(mScheduleTimer.get());
    } else {
        platform::setWaitableTimer(mScheduleTimer.get(),
                                   static_cast<int64_t>(mSchedule.begin()->first));
    }
}

// mLastTime serves both as the base for new due times and as the reading that a backward step of
// the clock is detected against. An empty schedule has nothing to rewrite, so only mLastTime
// moves.
void cProtocolServer::ClockCheck()
{
    const uint64_t now = platform::systemTimeAsFileTime();
    if (now < mLastTime && !mSchedule.empty()) {
        // The clock went back: due times of the old clock could lie far in
        // the future now. Everything falls due at once, one 100 ns step
        // apart so that the entries keep their order.
        std::set<std::pair<uint64_t, uint32_t>> due;
        uint64_t step = 0;
        // Entries due at T+5 s and T+9 s, after the clock steps back to `now`, become now and
        // now+1, keeping their order.
        for (const auto& entry : mSchedule) {
            due.emplace(now + step++, entry.second);
        }
        mSchedule.swap(due);
        ArmScheduleTimer();
    }
    mLastTime = now;
}

// Only the earliest entry is taken, and only one request is ever active.
void cProtocolServer::ProcessSchedule()
{
    // The first entry waits for the active request to retire, or for a
    // purged write's completion, after which the timer is armed again.
    if (mActive || mbPurgedWrite || mSchedule.empty()) {
        // The timer is not re-armed here; Retire, RemoveActive or the purged write's completion
        // arms it again.
        return;
    }
    const uint32_t requestID = mSchedule.begin()->second;
    mSchedule.erase(mSchedule.begin());
    const auto pending = mPending.find(requestID);
    if (pending == mPending.end()) {
        // Every later request would wait for a timer nobody arms.
        ArmScheduleTimer();
        return;
    }
    mActive = std::move(pending->second);
    mPending.erase(pending);
    // mSent counts transmissions for Retire's comparison; a request sent forever leaves it
    // unchanged.
    if (mActive->mRequest.mTransmissions != kTransmitForever) {
        ++mActive->mSent;
    }
    Transmit();
}

void cProtocolServer::Transmit()
{
    sSharedBuffer* const message =
        mActive->mRequest.IsValid() ? mActive->mRequest.GetSharedBuffer() : nullptr;
    int32_t mode = 0;
    sSharedBuffer* const encoded = EncodeTx(message, mode);
    if (encoded != nullptr) {
        mActive->mEncoded = sProtocolBuffer(encoded);
        if (mActive->mEncoded.GetSharedBuffer() != encoded) {
            encoded->Release();  // invalid: nobody shares it
        }
    }
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    if (mode == 0) {
        data = mActive->mRequest.GetData();
        size = mActive->mRequest.GetSize();
    } else if (mode == 1 && mActive->mEncoded.IsValid()) {
        data = mActive->mEncoded.GetData();
        size = mActive->mEncoded.GetSize();
        // Mode 1 records the encoded size so that TxComplete checks the write against it.
        mActive->mBytesExpected = size;
    }
    // No data or a refused write ends this transmission at once as failed; Retire may still
    // schedule the next one.
    if (data == nullptr || !mComm.TxData(data, size)) {
        FailRequest();
    }
}

void cProtocolServer::TxComplete(uint32_t error, uint32_t bytes)
{
    // The purged write's completion only releases the schedule that ProcessSchedule held back.
    if (mbPurgedWrite) {
        mbPurgedWrite = false;
        ArmScheduleTimer();
        return;
    }
    if (!mActive) {
        return;
    }
    sScheduledRequest& active = *mActive;
    // An error or a short write fails the whole request, including any chunks still to come.
    if (error != 0 || bytes != active.mBytesExpected) {
        active.Notify(eProtocolRequestFailed, 0);
        Retire();
        return;
    }
    // A non-zero chunk index means this completion belongs to a chunk, not to the main message.
    if (active.mChunkCount != 0 && active.mChunkIndex != 0) {
        active.Notify(eProtocolRequestAuxChunkWritten, static_cast<int32_t>(bytes));
    }
    // Chunks go one per completion, each setting the byte count its own completion must match.
    if (active.mChunkIndex < active.mChunkCount && active.mRequest.mpAuxData != nullptr) {
        const sAuxChunk chunk = active.AuxChunk(active.mChunkIndex++);
        if (!mComm.TxData(chunk.start, chunk.length)) {
            FailRequest();
            return;
        }
        active.mBytesExpected = chunk.length;
        return;
    }
    // Sent is reported only after the last chunk, with the log position of the request's message.
    active.Notify(eProtocolRequestSent, mLog.AddBuffer(active.mRequest));
    if (active.mRequest.mbTransmitOnly) {
        Retire();
        return;
    }
    // Milliseconds become 100 ns units, negated to make the wait relative: 500 ms gives
    // -5,000,000.
    const int64_t timeout =
        static_cast<int64_t>(active.mRequest.mTimeout * kFileTimePerMillisecond);
    if (platform::setWaitableTimer(mResponseTimer.get(), -timeout)) {
        active.mbAwaiting = true;
        return;
    }
    // A timer that cannot be armed is reported as no response, carrying the system error code.
    active.Notify(eProtocolRequestNoResponse, static_cast<int32_t>(platform::lastError()));
    Retire();
}

void cProtocolServer::RxComplete(uint32_t error, uint32_t bytes)
{
    // A failed or empty read decodes nothing; the device error is cleared before the next read.
    if (error != 0 || bytes == 0) {
        platform::clearDeviceError(mComm.GetHandle());
    } else {
        int32_t index = -1;
        bool abort = false;
        const bool matched = DecodeRx(bytes, index, abort);
        if (mActive && abort) {
            // A write still in flight is purged; the flag blocks new writes until its completion
            // arrives.
            if (!mActive->mbAwaiting && mComm.GetHandle()) {
                platform::purgeDevice(mComm.GetHandle(), platform::kPurgeTxAbort);
                mbPurgedWrite = true;
            }
            FailRequest();
        } else if (mActive && matched) {
            mActive->Notify(eProtocolRequestResponseReceived, index);
            Retire();
        }
    }
    if (mComm.HasFailed()) {
        LoseChannel();
        return;
    }
    // Re-arming the read keeps one read outstanding on the single receive buffer.
    StartRead();
}

void cProtocolServer::StartRead()
{
    if (!mComm.RxData(mRxBuffer.data(), kRxBufferSize)) {
        LoseChannel();
    }
}

void cProtocolServer::FailRequest()
{
    if (mActive) {
        mActive->Notify(eProtocolRequestFailed, 0);
        Retire();
    }
}

void cProtocolServer::Retire()
{
    // mActive is emptied first, so ScheduleRequest and ProcessSchedule see no active request.
    std::unique_ptr<sScheduledRequest> record = std::move(mActive);
    if (record->mbAwaiting) {
        platform::cancelWaitableTimer(mResponseTimer.get());
    }
    // Counted transmissions end; a request without end never does.
    if (record->mSent < record->mRequest.mTransmissions) {
        record->Rewind();
        const uint32_t requestID = record->mID;
        const uint32_t interval = record->mRequest.mInterval;
        mPending[requestID] = std::move(record);
        ScheduleRequest(requestID, interval);
    } else {
        ArmScheduleTimer();
    }
}

// Callers check mActive first; the status tells whether the response was awaited or the write was
// still in flight.
void cProtocolServer::RemoveActive()
{
    if (mActive->mbAwaiting) {
        platform::cancelWaitableTimer(mResponseTimer.get());
        mActive->Notify(eProtocolRequestNoResponse,
                        static_cast<int32_t>(platform::kErrorOperationAborted));
    } else {
        // Its write is in flight.
        if (mComm.GetHandle()) {
            platform::purgeDevice(mComm.GetHandle(), platform::kPurgeTxAbort);
            mbPurgedWrite = true;
        }
        mActive->Notify(eProtocolRequestFailed,
                        static_cast<int32_t>(platform::kErrorOperationAborted));
    }
    mActive.reset();
    ArmScheduleTimer();
}

void cProtocolServer::LoseChannel()
{
    // The write in flight goes with the channel and will never complete.
    if (mActive && !mActive->mbAwaiting) {
        // An awaiting request stays active with its response timer running.
        FailRequest();
    }
    CloseChannel();
}

bool cProtocolServer::CloseChannel()
{
    if (mComm.GetHandle()) {
        platform::cancelDeviceIo(mComm.GetHandle());
    }
    // The cancelled operations' completions reach nobody.
    mRxCallback.mpOwner = nullptr;
    mTxCallback.mpOwner = nullptr;
    // The purged write's completion now reaches nobody, so waiting for it would stall the
    // schedule.
    mbPurgedWrite = false;
    CleanupComm();
    const bool closed = mComm.Disconnect();
    // The channel counts as closed even when Disconnect reports failure.
    mbConnected = false;
    return closed;
}
