// A protocol server's life: construction, the worker thread, start and
// stop.
#include "core/protocol_server.h"

#include <array>

#include "core/mutex_hold.h"
#include "core/pdb_status_log.h"
#include "platform/events.h"
#include "platform/mutexes.h"
#include "platform/system_time.h"
#include "platform/threads.h"
#include "platform/waitable_timers.h"
#include "platform/waits.h"

cProtocolServer::cProtocolServer(int32_t receiveType, int32_t transmitType)
    : mRxType(receiveType), mTxType(transmitType)
{
    mComm.SetCallbacks(&mRxCallback, &mTxCallback);
    mLastTime = platform::systemTimeAsFileTime();
    if (!mComm.HasCallbacks()) {
        return;
    }
    mRxBuffer.resize(kRxBufferSize);
    mScheduleTimer.reset(platform::createWaitableTimer(false));
    mResponseTimer.reset(platform::createWaitableTimer(false));
    mMutex.reset(platform::createMutex(false));
    mStopEvent.reset(platform::createEvent(false, false));
}

cProtocolServer::~cProtocolServer()
{
    Stop();
    if (mThread) {
        // Stop gave up on the worker, or could not get the mutex.
        platform::setEvent(mStopEvent.get());
        if (platform::waitForObject(mThread, kServerThreadEndTimeout).status !=
            platform::WaitStatus::Signalled) {
            Trace(L"Protocol server: waiting for a worker thread that does not end");
            platform::waitForObject(mThread, platform::kInfiniteWait);
        }
        platform::joinThread(mThread, kServerThreadEndTimeout);
        platform::closeHandle(mThread);
        mThread = platform::kNullHandle;
    }
    mPending.clear();
    mSchedule.clear();
    mActive.reset();
}

bool cProtocolServer::Start()
{
    const cMutexHold hold(mMutex.get(), kServerMutexTimeout);
    if (!hold.Held() || mThread || !mScheduleTimer || !mResponseTimer || !mStopEvent) {
        return false;
    }
    // A stop signal that no worker took must not end the new one.
    platform::resetEvent(mStopEvent.get());
    mThread = platform::createThread([this] { return ServerThread(); }, &mThreadID);
    return static_cast<bool>(mThread);
}

bool cProtocolServer::Stop()
{
    const cMutexHold hold(mMutex.get(), kServerMutexTimeout);
    if (!hold.Held()) {
        // Another caller is inside an operation; the worker's state is not
        // ours to touch now.
        return false;
    }
    if (mThread) {
        if (platform::currentThreadId() == mThreadID) {
            return false;
        }
        platform::setEvent(mStopEvent.get());
        if (platform::waitForObject(mThread, kServerThreadEndTimeout).status !=
            platform::WaitStatus::Signalled) {
            if (!mbUnusable) {
                Trace(L"Protocol server: the worker thread did not end within 2000 ms; the "
                      L"server is unusable until it has");
            }
            mbUnusable = true;
            return false;
        }
        // Its last steps out of this code, before a library holding it may
        // be unloaded.
        platform::joinThread(mThread, kServerThreadEndTimeout);
        platform::closeHandle(mThread);
        mThread = platform::kNullHandle;
        mThreadID = 0;
    }
    mbUnusable = false;
    mPending.clear();
    mSchedule.clear();
    platform::cancelWaitableTimer(mScheduleTimer.get());
    platform::cancelWaitableTimer(mResponseTimer.get());
    mLog.Clear();
    return true;
}

bool cProtocolServer::IsConnected()
{
    const cMutexHold hold(mMutex.get(), kServerMutexTimeout);
    return hold.Held() && mbConnected.load();
}

bool cProtocolServer::ValidateRequest(const sProtocolRequest& request)
{
    return request.IsValid();
}

void cProtocolServer::Trace(const std::wstring& text)
{
    core::gPDBTraceLog.Log(text, core::kPDBLevelError);
}

uint32_t cProtocolServer::ServerThread()
{
    const std::array<platform::Handle, 3> handles{mScheduleTimer.get(), mResponseTimer.get(),
                                                  mStopEvent.get()};
    for (;;) {
        const platform::WaitResult result =
            platform::waitForObjects(handles, kServerWorkerWait, true);
        if (result.status == platform::WaitStatus::Signalled && result.index == 0) {
            ProcessSchedule();
        } else if (result.status == platform::WaitStatus::Signalled && result.index == 1) {
            if (mActive && mActive->mbAwaiting) {
                mActive->Notify(eProtocolRequestNoResponse, 0);
                Retire();
            }
        } else if (result.status == platform::WaitStatus::IoCompletion ||
                   result.status == platform::WaitStatus::Timeout) {
            ClockCheck();
        } else {
            break;
        }
    }
    LeaveWorker();
    return 0;
}

void cProtocolServer::LeaveWorker()
{
    // Completions of this thread's operations can only ever run on it, so
    // nothing may stay in flight once it ends: a channel left open would
    // stay busy for the next worker for good.
    if (mActive) {
        RemoveActive();
    }
    if (mComm.GetHandle()) {
        CloseChannel();
    }
}

void cProtocolServerRxCallback::OnComplete(uint32_t error, uint32_t bytes)
{
    if (mpOwner != nullptr) {
        mpOwner->RxComplete(error, bytes);
    }
}

void cProtocolServerTxCallback::OnComplete(uint32_t error, uint32_t bytes)
{
    if (mpOwner != nullptr) {
        mpOwner->TxComplete(error, bytes);
    }
}
