/*
 * Opens a named device for overlapped I/O and runs at most one read and one write on it. The
 * context of each Overlapped is both the busy marker and the way back to the channel: RxData and
 * TxData set it to the channel before starting, and the static completion routines read it, clear
 * it and forward the error and byte count to the callback of that direction. A read ending with a
 * lasting error marks the channel failed, which refuses further reads until Connect.
 */
#include "core/win_comm.h"

#include "platform/last_error.h"
#include "platform/system_errors.h"

namespace {

// The device namespace prefix: Connect puts it in front of a name without a dot, and the stored
// name has every copy of it removed.
const std::wstring kDevicePrefix = L"\\\\.\\";

// Errors after which a read can never deliver again.
bool isLastingReadError(uint32_t error)
{
    return error != 0 && error != platform::kErrorMoreData &&
           error != platform::kErrorOperationAborted;
}

}  // namespace

cWinComm::cWinComm() = default;

cWinComm::~cWinComm()
{
    if (mHandle) {
        platform::closeHandle(mHandle);
        mHandle = platform::kNullHandle;
        mReadOverlapped.context = nullptr;
        mWriteOverlapped.context = nullptr;
    }
    mName.clear();
}

bool cWinComm::HasCallbacks() const
{
    return mpRxCallback != nullptr && mpTxCallback != nullptr;
}

void cWinComm::SetCallbacks(cWinCommCallback* rx, cWinCommCallback* tx)
{
    mpRxCallback = rx;
    mpTxCallback = tx;
}

bool cWinComm::Connect(const wchar_t* name, bool exclusive)
{
    if (!HasCallbacks() || name == nullptr || *name == L'\0') {
        return false;
    }
    if (mHandle) {
        Disconnect();
    }
    const std::wstring given(name);
    // "COM3" becomes \\.\COM3, while a name holding a dot is taken as a full path.
    const std::wstring path =
        given.find(L'.') != std::wstring::npos ? given : kDevicePrefix + given;
    mHandle = platform::openDevice(path, exclusive);
    if (!mHandle) {
        return false;
    }
    // Nothing is in flight on a device just opened, whatever a call
    // refused while the channel was closed left marked.
    mReadOverlapped.context = nullptr;
    mWriteOverlapped.context = nullptr;
    mbFailed = false;
    mName = path;
    // Each search resumes at the index just erased, so repeated prefixes are all removed:
    // \\.\zdev_1 is stored as zdev_1.
    for (size_t at = mName.find(kDevicePrefix); at != std::wstring::npos;
         at = mName.find(kDevicePrefix, at)) {
        mName.erase(at, kDevicePrefix.size());
    }
    return true;
}

bool cWinComm::Disconnect()
{
    bool result = true;
    if (mHandle) {
        result = platform::closeHandle(mHandle);
        mHandle = platform::kNullHandle;
        // With the contexts cleared, a completion that still arrives for the closed device finds
        // no channel and calls no callback.
        mReadOverlapped.context = nullptr;
        mWriteOverlapped.context = nullptr;
    }
    mName.clear();
    return result;
}

bool cWinComm::RxData(uint8_t* buffer, uint32_t length)
{
    // The busy check comes first, so a read already in flight is refused without touching the last
    // error.
    if (!HasCallbacks() || mReadOverlapped.context != nullptr) {
        return false;
    }
    if (mbFailed) {
        platform::setLastError(platform::kErrorDeviceNotConnected);
        return false;
    }
    // The context must be set before the call, since the completion routine finds the channel only
    // through it.
    mReadOverlapped.context = this;
    // A refused read leaves the direction busy: reception stays off until
    // the next disconnect.
    return platform::readDevice(mHandle, buffer, length, &mReadOverlapped, &cWinComm::ReadComplete);
}

bool cWinComm::TxData(const uint8_t* buffer, uint32_t length)
{
    if (!HasCallbacks() || mWriteOverlapped.context != nullptr) {
        return false;
    }
    mWriteOverlapped.context = this;
    return platform::writeDevice(mHandle, buffer, length, &mWriteOverlapped,
                                 &cWinComm::WriteComplete);
}

std::wstring cWinComm::GetName() const
{
    return mName;
}

void cWinComm::ReadComplete(uint32_t error, uint32_t bytes, platform::Overlapped* overlapped)
{
    auto* channel = static_cast<cWinComm*>(overlapped->context);
    if (channel == nullptr || !channel->HasCallbacks()) {
        return;
    }
    // Cleared before the callback so that OnComplete may start the next operation of this
    // direction at once.
    overlapped->context = nullptr;
    if (isLastingReadError(error)) {
        // Set before the callback, so that OnComplete already sees HasFailed.
        channel->mbFailed = true;
    }
    channel->mpRxCallback->OnComplete(error, bytes);
}

void cWinComm::WriteComplete(uint32_t error, uint32_t bytes, platform::Overlapped* overlapped)
{
    auto* channel = static_cast<cWinComm*>(overlapped->context);
    if (channel == nullptr || !channel->HasCallbacks()) {
        return;
    }
    overlapped->context = nullptr;
    channel->mpTxCallback->OnComplete(error, bytes);
}
