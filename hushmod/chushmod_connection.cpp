// Connecting the noise-mitigation object to a modem and letting it go.
#include "core/message_field_adapters.h"
#include "hushmod/chushmod.h"
#include "hushmod/zep_enumerations.h"

namespace {

// "NET/Set Event Report Request/RF Indicator": "Report RF Info".
const core::sPDBEntityKey kRFIndicatorKey{18, 2, 17};
// Whatever the modem answers, it is not a status.
constexpr uint32_t kNoStatus = 0xFFFFFFFF;

}  // namespace

bool chushmod::Connect(const wchar_t* deviceID, const wchar_t* deviceKey)
{
    if (!cZTWWANCore7v::Connect(deviceID, deviceKey)) {
        return false;
    }
    sSharedBuffer* const enable =
        core::PackServiceMessage({core::MakeEnableInput(kRFIndicatorKey)}, mDatabase);
    if (SendSimpleRequest(eZEPServiceNET, enable) != core::eCoreErrorNone) {
        Disconnect();
        return false;
    }
    uint32_t status = kNoStatus;
    if (GetPacketServiceStatus(&status) != core::eCoreErrorNone) {
        Disconnect();
        return false;
    }
    mbDataSessionUp = status == eZEPConnectionConnected;
    QueryRFInfo();
    return true;
}

bool chushmod::Disconnect()
{
    const bool result = cZTWWANCore7v::Disconnect();
    // Stopping the servers cleared their logs, whose indexes start at 0
    // again.
    mPKTLogIndex = 0;
    mNETLogIndex = 0;
    UpdateRequestedChannel(0, 0, 0);
    return result;
}
