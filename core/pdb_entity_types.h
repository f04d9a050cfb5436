// The entity types of the ZEP services: three consecutive numbers per
// service (request, response, indication), from 12 to 47, tied to the
// services' protocol types (zep_service_message.h).
#pragma once

#include <cstdint>

#include "core/pdb_entity_key.h"

namespace core {

enum ePDBEntityType : int32_t {
    ePDBEntityTypeFirstZEP = 12,  // the PKT request
    ePDBEntityTypeLastZEP = 47,   // the XDM indication
};

// [entity type, message ID, TLV type].
sPDBEntityKey MakeEntityKey(uint32_t entityType, uint32_t messageID, uint32_t tlvType);

// The service of an entity type; -1 outside 12 to 47.
int32_t GetEntityService(int32_t entityType);
// A transmit type gives its service's request type; a receive type its
// response type, or its indication type for an indication; -1 for any
// other protocol type.
int32_t GetEntityType(bool indication, int32_t protocolType);

// Which of its service's three an entity type of 12 to 47 is.
enum class ePDBEntityRole { Request, Response, Indication };
ePDBEntityRole GetEntityRole(int32_t entityType);

}  // namespace core
