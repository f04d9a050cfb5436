// The request engine of one device channel: a worker thread that sends
// requests one at a time in the order they fall due, optionally followed
// by auxiliary data in chunks, waits for each response under a timer,
// retransmits as the request asks, and tells each step to the request's
// notifier (eProtocolRequestStatus). Every message sent and every valid
// message received goes into the server's protocol log.
//
// Everything that touches the channel, the schedule or the requests runs
// on the worker thread: the public operations reach it as commands queued
// to it (protocol_server_command.h), and the channel's completions arrive
// there during its alertable wait. Callers are serialised by the server's
// mutex.
//
// The class is abstract: a derived class supplies the encoding and
// decoding of messages and the matching of responses, and must call
// EndWorker in its own destructor, before the parts of it the worker uses
// are gone.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/protocol_log.h"
#include "core/protocol_request.h"
#include "core/protocol_server_command.h"
#include "core/scheduled_request.h"
#include "core/shared_buffer.h"
#include "core/win_comm.h"
#include "platform/handles.h"

class cProtocolServer;

// Forwards the channel's read completions to the owning server; does
// nothing while it has none (between a disconnect and the next connect,
// so that a cancelled read's completion reaches nobody).
class cProtocolServerRxCallback : public cWinCommCallback {
public:
    void OnComplete(uint32_t error, uint32_t bytes) override;
    cProtocolServer* mpOwner = nullptr;
};

// The same for write completions.
class cProtocolServerTxCallback : public cWinCommCallback {
public:
    void OnComplete(uint32_t error, uint32_t bytes) override;
    cProtocolServer* mpOwner = nullptr;
};

// The bounds of a server's waits.
// A public operation as a whole: the wait for the mutex and, for a
// command, the wait for it to run, together.
inline constexpr uint32_t kServerOperationTimeout = 10000;  // ms
inline constexpr uint32_t kServerThreadEndTimeout = 2000;   // ms, the worker to end
inline constexpr uint32_t kServerWorkerWait = 100;          // ms, the worker's longest sleep
// The one receive block.
inline constexpr uint32_t kRxBufferSize = 8192;
// Transmit types above this are refused outright.
inline constexpr int32_t kHighestTransmitType = 34;

class cProtocolServer {
public:
    cProtocolServer(int32_t receiveType, int32_t transmitType);
    // EndWorker: by now a derived class has done so in its own destructor.
    virtual ~cProtocolServer();
    cProtocolServer(const cProtocolServer&) = delete;
    cProtocolServer& operator=(const cProtocolServer&) = delete;

    // Starts the worker thread; false when one exists already (also one
    // that Stop gave up on and that has not ended yet), when the server's
    // objects could not be made, or when the thread cannot be created.
    bool Start();
    // Ends the worker thread within kServerThreadEndTimeout; it closes the
    // channel on its way out, the active request gets the status of a
    // removal, and the pending requests are dropped without a status. The
    // log is cleared. A worker that does not end in time is never killed:
    // the server is marked unusable, the fact is traced, and Stop answers
    // false; the worker drops the pending requests when it ends at last,
    // and a later Stop finds the thread ended and completes. Without the
    // mutex (other callers kept it for kServerOperationTimeout) the worker
    // is asked to end all the same and the log cleared, and Stop answers
    // false; a later Stop completes as above.
    bool Stop();

    // Opens the device and starts reading. Fails for a null or empty name
    // and while a channel is open (disconnect first).
    bool Connect(const wchar_t* deviceName);
    // Removes the active request (status 0 or 2 with 995) and closes the
    // channel.
    bool Disconnect();
    // The channel is open. A channel whose reading ended for good (the
    // peer closed it, the device went, a read was refused) has been closed
    // by the worker, so this answers false and the owner may connect again.
    // On the worker (a notifier asking) it answers at once, without the
    // mutex.
    bool IsConnected();
    // Schedules a copy of the request; its ID, or 0 when it is refused.
    uint32_t AddRequest(const sProtocolRequest& request);
    // A pending request goes without a status; the active one gets status
    // 2 (awaiting its response) or 0 (being written) with 995.
    bool RemoveRequest(uint32_t requestID);

    // Every message sent and received; read from any thread.
    cProtocolLog& GetLog() { return mLog; }

protected:
    // On the caller's thread, from AddRequest.
    virtual bool ValidateRequest(const sProtocolRequest& request);
    // Right after the channel has opened; false fails the connect.
    virtual bool InitComm() = 0;
    // Before the channel closes; the result is ignored.
    virtual bool CleanupComm() = 0;
    // Before each transmission, with the request's block (null when it is
    // invalid). Mode 0 (preset): send the block's bytes, which the hook may
    // change in place. Mode 1: send the block returned instead, which the
    // server then owns, valid or not. Any other mode, or mode 1 without a
    // valid block, fails the transmission.
    virtual sSharedBuffer* EncodeTx(sSharedBuffer* block, int32_t& mode) = 0;
    // For each read that delivered bytes (the first `bytes` of mRxBuffer):
    // true when they are the response the active request awaits, with
    // `index` its position in mLog; `abort` true aborts the active
    // request's transmission.
    virtual bool DecodeRx(uint32_t bytes, int32_t& index, bool& abort) = 0;
    virtual void TxComplete(uint32_t error, uint32_t bytes);

    // Stops the worker and, when Stop had to give up on it, waits until it
    // has ended: every destructor of the class's line calls it first, since
    // the worker calls the hooks above until its last step, and a hook of a
    // part already destroyed must never run. Never ends the thread by force.
    void EndWorker();

    // Runs on the worker as each command arrives, before the command is
    // taken. Nothing in the library overrides it; tests hold the worker
    // here.
    virtual void BeforeCommand() {}
    // Where the server reports what goes wrong with its thread: the
    // library's trace sink.
    virtual void Trace(const std::wstring& text);
    // The mutex that serialises the public operations. Nothing in the
    // library takes it from outside; tests hold it as a caller would.
    platform::Handle OperationMutex() const { return mMutex.get(); }

    cProtocolLog mLog;
    std::vector<uint8_t> mRxBuffer;
    const int32_t mRxType;
    const int32_t mTxType;
    // The request being transmitted or awaiting its response.
    std::unique_ptr<sScheduledRequest> mActive;
    // The last request ID handed out (the worker's).
    uint32_t mLastRequestID = 1;

private:
    friend class cProtocolServerRxCallback;
    friend class cProtocolServerTxCallback;

    uint32_t ServerThread();
    void LeaveWorker();
    // The calling thread is the worker: a notifier calling back.
    bool OnWorker() const;

    // Commands.
    bool RunCommand(const cProtocolServerCommandPtr& command);
    void ExecuteCommand(const cProtocolServerCommandPtr& command);
    bool DoConnect(const std::wstring& name, bool exclusive);
    bool DoDisconnect();
    uint32_t DoAddRequest(const sProtocolRequest& request);
    bool DoRemoveRequest(uint32_t requestID);
    uint32_t NextRequestID();

    // The schedule and the transmission, on the worker.
    void ScheduleRequest(uint32_t requestID, uint32_t milliseconds);
    void ArmScheduleTimer();
    void ClockCheck();
    void ProcessSchedule();
    void Transmit();
    void RxComplete(uint32_t error, uint32_t bytes);
    void FailRequest();
    void Retire();
    void RemoveActive();
    void StartRead();
    void LoseChannel();
    bool CloseChannel();

    cWinComm mComm;
    cProtocolServerRxCallback mRxCallback;
    cProtocolServerTxCallback mTxCallback;

    // Under mMutex:
    platform::Handle mThread;
    bool mbUnusable = false;
    // Written under mMutex; read without it, since a notifier's call must
    // know it is on the worker before it waits for anything.
    std::atomic<uint32_t> mThreadID{0};

    platform::ScopedHandle mScheduleTimer;
    platform::ScopedHandle mResponseTimer;
    platform::ScopedHandle mMutex;
    platform::ScopedHandle mStopEvent;

    // The worker's, and Stop's once the worker has ended:
    std::set<std::pair<uint64_t, uint32_t>> mSchedule;  // (due file time, ID)
    uint64_t mLastTime = 0;
    std::map<uint32_t, std::unique_ptr<sScheduledRequest>> mPending;
    // A write that was purged still has its completion to come; nothing
    // new may be written before it has arrived.
    bool mbPurgedWrite = false;

    // Written by the worker as the channel opens and closes.
    std::atomic<bool> mbConnected{false};
};
