#include "core/pdb_entity_types.h"

#include "core/zep_service_message.h"

namespace core {

namespace {

constexpr int32_t kTypesPerService = 3;
constexpr int32_t kResponseOffset = 1;
constexpr int32_t kIndicationOffset = 2;

// In the order of their entity types and of their receive types (10, 12,
// ... 32): the service whose receive type is 10 + 2k has the request type
// 12 + 3k. Service 4 has no name but its place.
constexpr int32_t kServicesInOrder[] = {1, 2, 3, 4, 5, 6, 7, 224, 225, 226, 0, 227};

bool isZEPEntityType(int32_t entityType)
{
    return entityType >= ePDBEntityTypeFirstZEP && entityType <= ePDBEntityTypeLastZEP;
}

}  // namespace

sPDBEntityKey MakeEntityKey(uint32_t entityType, uint32_t messageID, uint32_t tlvType)
{
    return {entityType, messageID, tlvType};
}

int32_t GetEntityService(int32_t entityType)
{
    if (!isZEPEntityType(entityType)) {
        return -1;
    }
    return kServicesInOrder[(entityType - ePDBEntityTypeFirstZEP) / kTypesPerService];
}

int32_t GetEntityType(bool indication, int32_t protocolType)
{
    if (protocolType < eProtocolTypeFirst || protocolType > eProtocolTypeLast) {
        return -1;
    }
    const int32_t request =
        ePDBEntityTypeFirstZEP + kTypesPerService * ((protocolType - eProtocolTypeFirst) / 2);
    if (IsTransmitType(protocolType)) {
        return request;
    }
    return request + (indication ? kIndicationOffset : kResponseOffset);
}

ePDBEntityRole GetEntityRole(int32_t entityType)
{
    switch ((entityType - ePDBEntityTypeFirstZEP) % kTypesPerService) {
    case kResponseOffset:
        return ePDBEntityRole::Response;
    case kIndicationOffset:
        return ePDBEntityRole::Indication;
    default:
        return ePDBEntityRole::Request;
    }
}

}  // namespace core
