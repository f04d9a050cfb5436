// The core object's life: what it owns, its database and its servers.
#include "core/wwan_core.h"

#include "platform/loaded_module.h"
#include "platform/waits.h"

namespace core {

// Each server is built with the service number that GetServer maps to it; the device image table
// starts from the built-in image type alone.
cZTWWANCore7v::cZTWWANCore7v()
    : mServerPKT(eZEPServicePKT), mServerDEV(eZEPServiceDEV), mServerNET(eZEPServiceNET),
      mServerMSG(eZEPServiceMSG), mServerLOC(eZEPServiceLOC), mServerCRD(eZEPServiceCRD),
      mServerRMG(eZEPServiceRMG), mServerOTA(eZEPServiceOTA),
      mDeviceImages(BuildDeviceImageTable({kBuiltInImageType}))
{}

cZTWWANCore7v::~cZTWWANCore7v()
{
    cZTWWANCore7v::Disconnect();
}

bool cZTWWANCore7v::Initialize()
{
    // The load result is returned as is; the database is the only thing Initialize sets up.
    return mDatabase.LoadFromResources(platform::thisModule(), L"ZEPDB");
}

bool cZTWWANCore7v::Cleanup()
{
    return true;
}

bool cZTWWANCore7v::IsStopping() const
{
    // A zero timeout only polls the event, so this never blocks; with no event the object never
    // counts as stopping.
    return mStopEvents &&
           platform::waitForObject(mStopEvents, 0).status == platform::WaitStatus::Signalled;
}

cZEPProtocolServer* cZTWWANCore7v::GetServer(int32_t service)
{
    // Returns members, so each pointer stays valid as long as the core object and is the same on
    // every call for a service.
    switch (service) {
    case eZEPServicePKT:
        return &mServerPKT;
    case eZEPServiceDEV:
        return &mServerDEV;
    case eZEPServiceNET:
        return &mServerNET;
    case eZEPServiceMSG:
        return &mServerMSG;
    case eZEPServiceLOC:
        return &mServerLOC;
    case eZEPServiceCRD:
        return &mServerCRD;
    case eZEPServiceRMG:
        return &mServerRMG;
    case eZEPServiceOTA:
        return &mServerOTA;
    default:
        return nullptr;
    }
}

}  // namespace core
