// A protocol server's public operations: each hands a command to the
// worker thread and waits for it to run there.
#include <algorithm>
#include <chrono>

#include "core/mutex_hold.h"
#include "core/protocol_server.h"
#include "platform/apc.h"
#include "platform/events.h"
#include "platform/threads.h"
#include "platform/waits.h"

namespace {

using Clock = std::chrono::steady_clock;

cProtocolServerCommandPtr makeCommand(eProtocolServerCommandKind kind)
{
    return std::make_shared<sProtocolServerCommand>(kind);
}

bool signalledWithin(platform::Handle event, uint32_t milliseconds)
{
    return platform::waitForObject(event, milliseconds).status == platform::WaitStatus::Signalled;
}

// What is left of the time until `deadline`, rounded up so that a wait
// never ends before it.
uint32_t millisecondsUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<uint32_t>(left.count()) : 0;
}

}  // namespace

bool cProtocolServer::Connect(const wchar_t* deviceName)
{
    if (deviceName == nullptr || *deviceName == L'\0') {
        return false;
    }
    const cProtocolServerCommandPtr command = makeCommand(eCommandConnect);
    command->mDeviceName = deviceName;
    return RunCommand(command);
}

bool cProtocolServer::Disconnect()
{
    return RunCommand(makeCommand(eCommandDisconnect));
}

uint32_t cProtocolServer::AddRequest(const sProtocolRequest& request)
{
    if (mTxType > kHighestTransmitType || request.GetType() != mTxType ||
        !ValidateRequest(request)) {
        return 0;
    }
    const cProtocolServerCommandPtr command = makeCommand(eCommandAddRequest);
    command->mRequest.emplace(request);
    return RunCommand(command) ? command->mRequestID : 0;
}

bool cProtocolServer::RemoveRequest(uint32_t requestID)
{
    const cProtocolServerCommandPtr command = makeCommand(eCommandRemoveRequest);
    command->mRequestID = requestID;
    return RunCommand(command);
}

bool cProtocolServer::RunCommand(const cProtocolServerCommandPtr& command)
{
    // On the worker itself a command could never run while it is waited
    // for (a notifier calling back into its server, say). Waiting for the
    // mutex first would hold up whoever has it, whose own command waits
    // for this very thread.
    if (!command->mDone || OnWorker()) {
        return false;
    }
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(kServerOperationTimeout);
    const cMutexHold hold(mMutex.get(), kServerOperationTimeout);
    if (!hold.Held() || !mThread || mbUnusable) {
        return false;
    }
    if (!platform::queueCall(mThread, [this, command] { ExecuteCommand(command); })) {
        return false;
    }
    if (signalledWithin(command->mDone.get(), millisecondsUntil(deadline))) {
        return command->mResult == kCommandSucceeded;
    }
    if (command->Abandon()) {
        return false;
    }
    // The worker took it at the last moment. The caller's time is up all
    // the same: only a command already finished counts.
    return signalledWithin(command->mDone.get(), 0) && command->mResult == kCommandSucceeded;
}

void cProtocolServer::ExecuteCommand(const cProtocolServerCommandPtr& command)
{
    BeforeCommand();
    if (!command->Take()) {
        return;
    }
    bool done = false;
    switch (command->mKind) {
    case eCommandConnect:
        done = DoConnect(command->mDeviceName, command->mbExclusive);
        break;
    case eCommandDisconnect:
        done = DoDisconnect();
        break;
    case eCommandAddRequest:
        command->mRequestID = command->mRequest ? DoAddRequest(*command->mRequest) : 0;
        done = command->mRequestID != 0;
        break;
    case eCommandRemoveRequest:
        done = DoRemoveRequest(command->mRequestID);
        break;
    }
    command->mResult = done ? kCommandSucceeded : kCommandFailed;
    platform::setEvent(command->mDone.get());
}

bool cProtocolServer::DoConnect(const std::wstring& name, bool exclusive)
{
    // A read still in flight on an open channel would complete into the
    // new channel's read.
    if (mComm.GetHandle()) {
        return false;
    }
    mRxCallback.mpOwner = this;
    mTxCallback.mpOwner = this;
    if (!mComm.Connect(name.c_str(), exclusive)) {
        mRxCallback.mpOwner = nullptr;
        mTxCallback.mpOwner = nullptr;
        return false;
    }
    mbConnected = true;
    if (!InitComm() || !mComm.RxData(mRxBuffer.data(), kRxBufferSize)) {
        // Open but not reading would answer "connected" and hear nothing.
        CloseChannel();
        return false;
    }
    return true;
}

bool cProtocolServer::DoDisconnect()
{
    if (mActive) {
        RemoveActive();
    }
    return CloseChannel();
}

uint32_t cProtocolServer::NextRequestID()
{
    const auto next = [](uint32_t id) { return id == 0xFFFFFFFF ? 1 : id + 1; };
    const auto taken = [this](uint32_t id) {
        return mPending.count(id) != 0 || (mActive && mActive->mID == id);
    };
    mLastRequestID = next(mLastRequestID);
    uint32_t candidate = mLastRequestID;
    while (taken(candidate)) {
        candidate = next(candidate);
    }
    return candidate;
}

uint32_t cProtocolServer::DoAddRequest(const sProtocolRequest& request)
{
    const uint32_t id = NextRequestID();
    mPending[id] = std::make_unique<sScheduledRequest>(id, request);
    ScheduleRequest(id, request.mDelay);
    return id;
}

bool cProtocolServer::DoRemoveRequest(uint32_t requestID)
{
    const auto pending = mPending.find(requestID);
    if (pending != mPending.end()) {
        const auto entry =
            std::find_if(mSchedule.begin(), mSchedule.end(),
                         [requestID](const auto& e) { return e.second == requestID; });
        const bool wasFirst = entry == mSchedule.begin();
        if (entry != mSchedule.end()) {
            mSchedule.erase(entry);
        }
        mPending.erase(pending);
        if (wasFirst) {
            ArmScheduleTimer();
        }
        return true;
    }
    if (mActive && mActive->mID == requestID) {
        RemoveActive();
        return true;
    }
    return false;
}
