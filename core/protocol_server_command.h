// What a protocol server's public operation hands to its worker thread:
// one record per call, carrying its arguments, its result and its own
// completion event.
//
// The record travels as the queued call's own argument, shared by the
// caller and the call. A caller that gives up waiting marks its record
// abandoned; a call that runs later finds the mark and does nothing, so
// it can neither act for a caller who has already reported failure nor
// signal the completion that the next caller waits for. Only a record the
// worker took before the caller gave up still runs to its end: its caller
// has then reported failure for a command that may have taken effect.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/protocol_request.h"
#include "platform/events.h"
#include "platform/handles.h"

// The results a command reports, as the system's HRESULTs.
inline constexpr int32_t kCommandSucceeded = 0;                               // S_OK
inline constexpr int32_t kCommandFailed = static_cast<int32_t>(0x80004005u);  // E_FAIL

enum eProtocolServerCommandKind : uint32_t {
    eCommandConnect = 0,
    eCommandDisconnect = 1,
    eCommandAddRequest = 2,
    eCommandRemoveRequest = 3,
};

class sProtocolServerCommand {
public:
    explicit sProtocolServerCommand(eProtocolServerCommandKind kind)
        : mKind(kind), mDone(platform::createEvent(false, false))
    {}
    sProtocolServerCommand(const sProtocolServerCommand&) = delete;
    sProtocolServerCommand& operator=(const sProtocolServerCommand&) = delete;

    // On the worker: true when the caller still waits, and from then on
    // the caller can no longer give up on it.
    bool Take()
    {
        int expected = kQueued;
        return mState.compare_exchange_strong(expected, kTaken);
    }
    // On the caller: true when the worker has not taken it, which now it
    // never will.
    bool Abandon()
    {
        int expected = kQueued;
        return mState.compare_exchange_strong(expected, kAbandoned);
    }

    const eProtocolServerCommandKind mKind;
    int32_t mResult = kCommandFailed;
    // Connect: the device, and the exclusive-open flag (always false).
    std::wstring mDeviceName;
    bool mbExclusive = false;
    // Add request: the server's copy of the caller's request, and the ID
    // it got (0 on failure). Remove request: the ID.
    std::optional<sProtocolRequest> mRequest;
    uint32_t mRequestID = 0;
    // Signalled once the worker has run it.
    const platform::ScopedHandle mDone;

private:
    static constexpr int kQueued = 0;
    static constexpr int kTaken = 1;
    static constexpr int kAbandoned = 2;
    std::atomic<int> mState{kQueued};
};

using cProtocolServerCommandPtr = std::shared_ptr<sProtocolServerCommand>;
