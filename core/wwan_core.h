// The modem core object: it owns the protocol database, one ZEP protocol
// server per modem service and the device table; it finds modems among the
// present network adapters, connects the PKT and NET servers to the chosen
// modem's service devices, checks that the modem is still there, and turns
// the servers' asynchronous requests into blocking calls.
//
// Every operation leaves the reason of its outcome in the last error
// (core_error.h). The object has no lock of its own: one thread at a time
// uses it, and the servers serialise their own work. "Connected" means a
// device ID is held.
//
// The public operations that take part in connecting are virtual, in this
// order, so that a derived object's overrides are the ones called: Connect
// calls ListDevices and Disconnect, GetCurrentDevice calls ListDevices, and
// a failed request calls GetCurrentDevice, each through the object.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/core_database.h"
#include "core/core_error.h"
#include "core/device_image_table.h"
#include "core/shared_buffer.h"
#include "core/zep_protocol_server.h"
#include "platform/handles.h"

namespace core {

// One modem found: its interface path (lower case) and its driver's key
// (empty when the driver gives none), as narrow text.
using sListedDevice = std::pair<std::string, std::string>;
using ListedDevices = std::vector<sListedDevice>;

// One instance of a modem's RF info.
struct sRFInfoInstance {
    uint32_t radioInterface = 0;   // eZEPRadioInterface
    uint32_t activeBandClass = 0;  // eZEPBandClass
    uint32_t activeChannel = 0;    // a 16-bit field, widened with zeros
};

// The detail record the interface listing fills: a path of up to 2048
// characters.
inline constexpr uint32_t kInterfaceDetailSize = 4102;

class cZTWWANCore7v {
public:
    // The table built here leaves out the built-in models only.
    cZTWWANCore7v();
    // Disconnects (this class's own Disconnect: a derived part is gone by
    // now) and stops the servers.
    virtual ~cZTWWANCore7v();
    cZTWWANCore7v(const cZTWWANCore7v&) = delete;
    cZTWWANCore7v& operator=(const cZTWWANCore7v&) = delete;

    // Loads the protocol database from the resources "ZEPDB" of the module
    // this code is linked into.
    virtual bool Initialize();
    // Nothing to do; true.
    virtual bool Cleanup();
    // The present network adapters whose hardware ID is in the device
    // table and whose path names a control device, in the order the system
    // lists them. An adapter is present while that control device exists in
    // the device folder. An adapter whose path cannot be read is passed over.
    virtual ListedDevices ListDevices();
    // Connects the PKT and NET servers to the first listed device that
    // matches: with both null any device; with a non-empty key the path and
    // the key compared without letter case; otherwise the path exactly. A
    // null ID with a key fails at once and leaves the last error as it was.
    // Disconnects first, in every case.
    virtual bool Connect(const wchar_t* deviceID, const wchar_t* deviceKey);
    // Closes the two channels and forgets the device, then stops both
    // servers (also when nothing was connected: error 8, false).
    virtual bool Disconnect();
    // The connected device, while both channels are open and it is still
    // listed with its key.
    virtual bool GetCurrentDevice(std::wstring& deviceID, std::wstring& deviceKey);

    // The server of a service: 1, 2, 3, 5, 6, 224, 225, 226; else null.
    cZEPProtocolServer* GetServer(int32_t service);

    // An interface path "prefix#hardware ID#instance#class\reference" gives
    // the hardware ID and the control device "reference_1". Runs of '#' (and
    // of '\' in the fourth piece) count as one, so no piece is empty. False,
    // the outputs untouched, without four pieces or a reference.
    static bool SplitInterfacePath(const std::wstring& path, std::wstring& hardwareID,
                                   std::wstring& controlName);

    // Hands the message to the server of the service and waits for the
    // response, which comes back as the server logged it; an invalid handle
    // when there is none, the reason in the last error. The message is taken
    // over: one nobody else holds is freed when the request ends.
    sProtocolBuffer SendRequest(int32_t service, sSharedBuffer* message);
    // 0 when the modem reports success; otherwise an eCoreError value,
    // 1000 + the modem's error included.
    int32_t SendSimpleRequest(int32_t service, sSharedBuffer* message);
    // A request without TLVs.
    sProtocolBuffer SendEmptyRequest(int32_t service, uint16_t messageID);
    // The modem's packet service status (eZEPConnectionStatus); a code.
    int32_t GetPacketServiceStatus(uint32_t* status);
    // The modem's RF info: `count` holds the room in `instances` on entry
    // and the number of instances returned on exit; a code.
    int32_t GetRFInfo(uint8_t* count, sRFInfoInstance* instances);

    int32_t GetLastError() const { return mLastError; }

protected:
    // Sends a request without TLVs and reads the values of the response's
    // TLV of this key: 0, or the code of what went wrong (17: no value).
    int32_t QueryValues(int32_t service, uint16_t messageID, const sPDBEntityKey& key,
                        std::vector<uint64_t>& values);

    // True once mStopEvents is signalled.
    bool IsStopping() const;

    // A manual-reset event that an owner sets when it ends the thread that
    // uses this object; null for none. Once it is signalled every request
    // ends at once with error 2 (withdrawn, without a device check) and the
    // device listing stops asking drivers, so that a modem that does not
    // answer cannot keep a stopping thread for seconds.
    platform::Handle mStopEvents = platform::kNullHandle;

    cCoreDatabase mDatabase;
    cZEPProtocolServer mServerPKT;
    cZEPProtocolServer mServerDEV;
    cZEPProtocolServer mServerNET;
    cZEPProtocolServer mServerMSG;
    cZEPProtocolServer mServerLOC;
    cZEPProtocolServer mServerCRD;
    cZEPProtocolServer mServerRMG;
    cZEPProtocolServer mServerOTA;
    // The connected device's interface path as listed; empty when none.
    std::wstring mDeviceID;
    std::wstring mDeviceKey;
    int32_t mLastError = eCoreErrorNone;
    // Replaced by a derived object that serves other models.
    DeviceImageTable mDeviceImages;
};

}  // namespace core
