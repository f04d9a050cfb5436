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
    EndWorker();
    mActive.reset();
}

void cProtocolServer::EndWorker()
{
    Stop();
    if (!mThread) {
        return;
    }
    // Stop gave up on the worker, or could not get the mutex: only the
    // worker's end makes it safe to go on destroying what it uses.
    platform::setEvent(mStopEvent.get());
    if (platform::waitForObject(mThread, kServerThreadEndTimeout).status !=
        platform::WaitStatus::Signalled) {
        Trace(L"Protocol server: waiting for a worker thread that does not end");
        platform::waitForObject(mThread, platform::kInfiniteWait);
    }
    platform::joinThread(mThread, kServerThreadEndTimeout);
    platform::closeHandle(mThread);
    mThread = platform::kNullHandle;
    mThreadID = 0;
    mPending.clear();
    mSchedule.clear();
}

bool cProtocolServer::Start()
{
    if (OnWorker()) {
        return false;
    }
    const cMutexHold hold(mMutex.get(), kServerOperationTimeout);
    if (!hold.Held() || mThread || !mScheduleTimer || !mResponseTimer || !mStopEvent) {
        return false;
    }
    // A stop signal that no worker took must not end the new one.
    platform::resetEvent(mStopEvent.get());
    uint32_t threadID = 0;
    mThread = platform::createThread([this] { return ServerThread(); }, &threadID);
    mThreadID = threadID;
    return static_cast<bool>(mThread);
}

bool cProtocolServer::Stop()
{
    // The worker waiting for its own end would wait for good.
    if (OnWorker()) {
        return false;
    }
    const cMutexHold hold(mMutex.get(), kServerOperationTimeout);
    if (!hold.Held()) {
        // Other callers kept the mutex all this time. The worker's state is
        // not ours to touch while it runs, so the worker is asked to end
        // and drops its requests itself as it leaves; the thread handle
        // stays for a Stop that holds the mutex to take.
        platform::setEvent(mStopEvent.get());
        mLog.Clear();
        return false;
    }
    if (mThread) {
        platform::setEvent(mStopEvent.get());
        if (platform::waitForObject(mThread, kServerThreadEndTimeout).status !=
            platform::WaitStatus::Signalled) {
            if (!mbUnusable) {
                Trace(L"Protocol server: the worker thread did not end within 2000 ms; the "
                      L"server is unusable until it has");
            }
            mbUnusable = true;
            mLog.Clear();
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
    // The channel is the worker's own: a notifier asking needs no mutex,
    // and waiting for it would hold up a caller whose command waits for
    // this very thread.
    if (OnWorker()) {
        return mbConnected.load();
    }
    const cMutexHold hold(mMutex.get(), kServerOperationTimeout);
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
    // Nobody is left to send them. A Stop that gave up on this thread, or
    // never had the mutex, could not drop them under it.
    mPending.clear();
    mSchedule.clear();
}

bool cProtocolServer::OnWorker() const
{
    return platform::currentThreadId() == mThreadID.load();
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
