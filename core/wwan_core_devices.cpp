// The core object's devices: finding modems among the network adapters,
// connecting to one, checking that it is still there, and letting it go.
#include <vector>

#include "core/text_utilities.h"
#include "core/wwan_core.h"
#include "core/zep_driver_queries.h"
#include "platform/device_interfaces.h"
#include "platform/devices.h"
#include "platform/last_error.h"
#include "platform/system_errors.h"
#include "platform/text_encoding.h"

namespace core {

namespace {

constexpr size_t kHardwareIDPiece = 1;
constexpr size_t kClassPiece = 3;
constexpr size_t kReferencePart = 1;
const std::wstring kDevicePrefix = L"\\\\.\\";

// The listed pair that Connect takes for the caller's ID and key.
bool Matches(const sListedDevice& device, const wchar_t* deviceID, const wchar_t* deviceKey)
{
    if (deviceID == nullptr && deviceKey == nullptr) {
        return true;
    }
    const std::wstring path = platform::fromUtf8(device.first);
    if (deviceKey != nullptr && *deviceKey != L'\0') {
        return ToLowerAscii(path) == ToLowerAscii(deviceID) &&
               ToLowerAscii(platform::fromUtf8(device.second)) == ToLowerAscii(deviceKey);
    }
    return path == deviceID;
}

}  // namespace

bool cZTWWANCore7v::SplitInterfacePath(const std::wstring& path, std::wstring& hardwareID,
                                       std::wstring& controlName)
{
    std::vector<std::wstring_view> pieces;
    SplitText(path, pieces, L"#");
    if (pieces.size() <= kClassPiece) {
        return false;
    }
    std::vector<std::wstring_view> classParts;
    SplitText(pieces[kClassPiece], classParts, L"\\");
    if (classParts.size() <= kReferencePart) {
        return false;
    }
    hardwareID = pieces[kHardwareIDPiece];
    controlName = std::wstring(classParts[kReferencePart]) + L"_1";
    return true;
}

ListedDevices cZTWWANCore7v::ListDevices()
{
    ListedDevices devices;
    const platform::DeviceInterfaceList interfaces =
        platform::DeviceInterfaceList::present(platform::kNetworkAdapterInterfaceClass);
    // Past the last interface the listing answers "no more items"; the bound
    // only makes that certain.
    for (uint32_t index = 0; index <= interfaces.size(); ++index) {
        std::wstring path;
        if (!interfaces.interfacePath(index, kInterfaceDetailSize, path)) {
            if (platform::lastError() == platform::kErrorNoMoreItems) {
                break;
            }
            // One adapter whose path cannot be read must not hide the
            // modems listed after it.
            continue;
        }
        path = ToLowerAscii(path);
        std::wstring hardwareID;
        std::wstring controlName;
        if (!SplitInterfacePath(path, hardwareID, controlName) || hardwareID.empty() ||
            controlName.empty() || mDeviceImages.count(hardwareID) == 0) {
            continue;
        }
        // Only present adapters are listed, and an adapter is present while
        // its driver's control device is: an interface file that a removed
        // modem left behind must not stand before the live one, which a
        // connect without an ID takes as the first listed.
        if (!platform::deviceExists(kDevicePrefix + controlName)) {
            continue;
        }
        // Each driver may take seconds to answer, or never answer: the
        // listing ends once the owner stops, also in the middle of a query.
        const std::wstring key = QueryDeviceKey(controlName, mStopEvents);
        if (IsStopping()) {
            break;
        }
        devices.emplace_back(platform::toUtf8(path), platform::toUtf8(key));
    }
    return devices;
}

bool cZTWWANCore7v::Connect(const wchar_t* deviceID, const wchar_t* deviceKey)
{
    if (deviceID == nullptr && deviceKey != nullptr) {
        return false;
    }
    mLastError = eCoreErrorNone;
    Disconnect();
    // Disconnecting nothing reports "not connected", which says nothing
    // about this connect.
    mLastError = eCoreErrorNone;
    const ListedDevices devices = ListDevices();
    const sListedDevice* chosen = nullptr;
    for (const sListedDevice& device : devices) {
        if (Matches(device, deviceID, deviceKey)) {
            chosen = &device;
            break;
        }
    }
    if (chosen == nullptr) {
        mLastError = eCoreErrorNoDevice;
        return false;
    }
    const std::wstring path = platform::fromUtf8(chosen->first);
    std::wstring hardwareID;
    std::wstring controlName;
    if (!SplitInterfacePath(path, hardwareID, controlName) || controlName.empty()) {
        mLastError = eCoreErrorBadDeviceName;
        return false;
    }
    mDeviceID = path;
    mDeviceKey = platform::fromUtf8(chosen->second);
    mServerPKT.Start();
    mServerNET.Start();
    const bool pktConnected = mServerPKT.ConnectZEPService(controlName, mStopEvents);
    const bool netConnected = mServerNET.ConnectZEPService(controlName, mStopEvents);
    if (!pktConnected || !netConnected) {
        Disconnect();
        mLastError = eCoreErrorConnectFailed;
        return false;
    }
    return true;
}

bool cZTWWANCore7v::Disconnect()
{
    mLastError = eCoreErrorNone;
    bool disconnected = false;
    if (!mDeviceID.empty()) {
        mServerPKT.Disconnect();
        mServerNET.Disconnect();
        mDeviceID.clear();
        mDeviceKey.clear();
        disconnected = true;
    } else {
        mLastError = eCoreErrorNotConnected;
    }
    mServerPKT.Stop();
    mServerNET.Stop();
    return disconnected;
}

bool cZTWWANCore7v::GetCurrentDevice(std::wstring& deviceID, std::wstring& deviceKey)
{
    mLastError = eCoreErrorNone;
    deviceID.clear();
    deviceKey.clear();
    if (mDeviceID.empty() || !mServerPKT.IsConnected() || !mServerNET.IsConnected()) {
        mLastError = eCoreErrorNotConnected;
        return false;
    }
    for (const sListedDevice& device : ListDevices()) {
        if (platform::fromUtf8(device.first) != mDeviceID) {
            continue;
        }
        const std::wstring key = platform::fromUtf8(device.second);
        if (!mDeviceKey.empty() && key != mDeviceKey) {
            continue;
        }
        deviceID = mDeviceID;
        if (!mDeviceKey.empty()) {
            deviceKey = key;
        }
        return true;
    }
    mLastError = eCoreErrorNoDevice;
    return false;
}

}  // namespace core
