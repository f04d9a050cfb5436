// The noise-mitigation object: the modem core object with a worker thread
// that, every 100 ms, finds and connects the modem, checks that it is still
// there, and reads the packet service status and RF info reports out of the
// PKT and NET servers' logs. While the packet data connection is up it
// publishes the active channel as a centre frequency and a bandwidth in
// hertz, under its channel lock, and signals the named change event on
// every change.
//
// Initialize and Cleanup run on the thread that loads and unloads the
// library; everything else but GetRequestedChannel runs on the worker.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/pdb_status_log.h"
#include "core/wwan_core.h"
#include "hushmod/channel_frequency.h"
#include "hushmod/radio_interface_map.h"
#include "platform/critical_section.h"
#include "platform/handles.h"

// The pause between two polls.
inline constexpr uint32_t kPollInterval = 100;  // ms

// How long Cleanup waits for the worker to end before it says so. Once the
// stop event is set every wait of the worker ends at once, the driver's
// answers to control codes and the device listing included, so the worker
// normally ends within milliseconds; a worker still running after this is
// one the system has not let run, and is waited for further (see Cleanup).
inline constexpr uint32_t kWorkerStopWait = 12000;  // ms

// The named change event, in the local name space of the logon.
inline constexpr wchar_t kChannelEventName[] = L"Local\\HVK_WWAN_CHANNEL_REQUEST_NOTIFICATION";

// How many semaphores the named event is signalled through at most: the one
// its name leads to, and those it led to before it was lost, which the
// clients that opened them earlier still wait on. Each costs a mapping and
// a page of /dev/shm that its lost name no longer lets anybody free, so a
// name lost again and again lets the oldest go.
inline constexpr size_t kHeldChannelEvents = 8;

class chushmod : public core::cZTWWANCore7v {
public:
    chushmod();
    // Cleans up (the worker and both events) and disconnects.
    ~chushmod() override;

    // Loads the database from the library's resources, rebuilds the device
    // table, makes both events and starts the worker; false at the first
    // step that fails, whatever was made before staying for Cleanup. A
    // named event that is refused stops the start; one that cannot be had
    // for the moment does not: the worker runs and tries it again at every
    // poll.
    bool Initialize() override;
    // Stops the worker (never by force), closes both events and
    // disconnects; always true. A worker that has not ended after
    // kWorkerStopWait is traced and waited for: the unload that follows
    // would unmap the code under it.
    bool Cleanup() override;
    // Connects, enables the RF reports, reads the packet service status and
    // the RF info; false (disconnected) when any of the first three fails.
    bool Connect(const wchar_t* deviceID, const wchar_t* deviceKey) override;
    // The core's disconnect, then both log cursors back to 0 and the
    // published channel cleared (signalled when it was set).
    bool Disconnect() override;

    // Both published values, read in one hold of the channel lock.
    sChannelFrequency GetRequestedChannel();

    // False once Cleanup could not wait for its worker at all: the object
    // then refuses to start again and must never be freed under that
    // thread.
    bool IsUsable() const { return !mbUnusable; }

    // One poll of the worker: the named event's name looked at (once the
    // object is started), then the modem. Public so that a test can drive
    // the object without a thread.
    void Poll();

    // Where the object reports what goes wrong outside it (the named event
    // refused or lost, a worker that would not stop): the log given here,
    // not owned, or with null the library's trace sink. Set before
    // Initialize; the worker reports to it.
    void SetStatusLog(core::cPDBStatusLog* log);

private:
    uint32_t WorkerThread();
    void ProcessIndications();
    void ProcessLog(cZEPProtocolServer& server, uint32_t& nextIndex);
    void OnPacketServiceStatusReport(const sProtocolBuffer& buffer);
    void OnRFInfoReport(const sProtocolBuffer& buffer);

    // Opens the named event and holds it as the newest: 0, or why it
    // cannot be had, which is traced unless the try before failed for the
    // same reason.
    uint32_t OpenChannelEvent();
    // Holds an event just opened as the newest, letting go of the oldest
    // when all places are taken.
    void HoldChannelEvent(platform::Handle event);
    // Opens the name again when the newest event lost it (or there is
    // none); at every poll and before every signal, once started.
    void FollowChannelEventName();
    // Follows the name, then signals every event held.
    void SignalChannelEvent();
    void CloseChannelEvents();
    // The event's system name, quoted, for a trace.
    std::wstring ChannelEventText() const;
    void Trace(const std::wstring& text, int level);

    void QueryRFInfo();
    void SelectRadioInterface(const sRadioInterfaceMap& map);
    void UpdateRequestedChannel(uint32_t channel, uint32_t bandClass, uint32_t radioInterface);

    platform::Handle mThread = platform::kNullHandle;
    uint32_t mThreadID = 0;
    // Manual-reset, so that once set it stays visible to the worker's loop
    // and to every request wait below it (mStopEvents of the core).
    platform::Handle mStopEvent = platform::kNullHandle;
    std::atomic<bool> mbThreadExited{false};
    // The semaphores the named event is signalled through, oldest first.
    // The last is the one the name led to when it was opened; the others
    // lost the name since, and are kept for the clients that opened them
    // before (a client opens the event once, at its start).
    std::array<platform::Handle, kHeldChannelEvents> mChannelEvents{};
    size_t mChannelEventCount = 0;
    // Whether the name led to the newest at the last look.
    bool mbChannelEventNamed = false;
    // Why the last try at the name failed, while the tries keep failing;
    // nothing once one succeeded.
    std::optional<uint32_t> mChannelEventFailure;
    // From the start's event step to Cleanup: the name is followed at every
    // poll, changes are signalled, and the event is opened again when it is
    // missing.
    bool mbChannelEventWanted = false;
    core::cPDBStatusLog* mStatusLog;
    uint32_t mNETLogIndex = 0;
    uint32_t mPKTLogIndex = 0;
    bool mbDataSessionUp = false;
    bool mbDeviceConnected = false;
    bool mbUnusable = false;
    uint32_t mCenterFrequency = 0;  // Hz; guarded by mChannelLock
    uint32_t mBandwidth = 0;        // Hz; guarded by mChannelLock
    platform::CriticalSection mChannelLock{5000};
};
