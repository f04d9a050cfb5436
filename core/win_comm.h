// The byte channel between a protocol server and one device of the modem
// driver: opened for overlapped I/O, at most one read and one write in
// flight, each completion handed to a callback object.
//
// Completions run on the thread that started the operation, inside its
// alertable wait (platform/devices.h); in this library that is always the
// owning server's worker thread, so the channel takes no lock. Destroy a
// channel on that thread or after it has ended: a completion still queued
// to it refers to the channel.
#pragma once

#include <cstdint>
#include <string>

#include "platform/devices.h"
#include "platform/handles.h"

class cWinCommCallback {
public:
    virtual ~cWinCommCallback() = default;
    virtual void OnComplete(uint32_t error, uint32_t bytes) = 0;
};

class cWinComm {
public:
    cWinComm();
    // Closes an open device.
    virtual ~cWinComm();
    cWinComm(const cWinComm&) = delete;
    cWinComm& operator=(const cWinComm&) = delete;

    virtual bool HasCallbacks() const;
    // Opens the device: a name holding a '.' as it is, any other behind
    // "\\.\". Fails without both callbacks or for a null or empty name; an
    // open channel is disconnected first.
    // The new device starts with both directions idle.
    virtual bool Connect(const wchar_t* name, bool exclusive);
    // Closes the device (not cancelling what is in flight: the owner
    // cancels first); true when nothing was open.
    virtual bool Disconnect();
    // Start one read into, or one write from, a buffer that must stay
    // untouched until the completion. Refused while that direction is busy,
    // and the read also once the channel has failed.
    virtual bool RxData(uint8_t* buffer, uint32_t length);
    virtual bool TxData(const uint8_t* buffer, uint32_t length);
    // The open device's path without "\\.\"; empty when closed.
    virtual std::wstring GetName() const;

    // Set once, right after construction.
    void SetCallbacks(cWinCommCallback* rx, cWinCommCallback* tx);
    // The open device, for cancel, purge and error clearing; null when
    // closed.
    platform::Handle GetHandle() const { return mHandle; }
    // A read completed with the device gone (kErrorDeviceNotConnected) or
    // with another lasting error: nothing more will arrive, so further
    // reads are refused instead of failing again at once, and the owner
    // should disconnect. Cleared by the next connect.
    bool HasFailed() const { return mbFailed; }

private:
    static void ReadComplete(uint32_t error, uint32_t bytes, platform::Overlapped* overlapped);
    static void WriteComplete(uint32_t error, uint32_t bytes, platform::Overlapped* overlapped);

    std::wstring mName;
    platform::Handle mHandle;
    cWinCommCallback* mpRxCallback = nullptr;
    cWinCommCallback* mpTxCallback = nullptr;
    // The context of each is the busy marker of its direction: the channel
    // while an operation is in flight, null otherwise.
    platform::Overlapped mReadOverlapped;
    platform::Overlapped mWriteOverlapped;
    bool mbFailed = false;
};
