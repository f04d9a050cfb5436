// A request handed to a protocol server: the message with its scheduling
// parameters and its own notifier.
#pragma once

#include <cstdint>
#include <memory>

#include "core/protocol_notification.h"
#include "core/shared_buffer.h"

// Transmission count that repeats without end.
inline constexpr uint32_t kTransmitForever = 0xFFFFFFFF;

class sProtocolRequest : public sProtocolBuffer {
public:
    // A handle on the message with every parameter at its default and a
    // clone of `notifier` (none when it is null).
    sProtocolRequest(const cProtocolNotification* notifier, sSharedBuffer* message);
    // Shares the message, copies the parameters and the auxiliary pointer
    // as they are, and gets a fresh clone of the notifier.
    sProtocolRequest(const sProtocolRequest& other);
    sProtocolRequest& operator=(const sProtocolRequest&) = delete;
    // The notifier clone goes first, then the message.
    ~sProtocolRequest() override;

    uint32_t mDelay = 0;          // ms before the first transmission
    uint32_t mTimeout = 2000;     // ms to wait for the response
    uint32_t mTransmissions = 1;  // 0 transmits once; kTransmitForever repeats
    uint32_t mInterval = 100;     // ms between transmissions
    std::unique_ptr<cProtocolNotification> mpNotifier;
    // Not owned: whoever sets it keeps it alive until the request has ended.
    const uint8_t* mpAuxData = nullptr;
    uint32_t mAuxSize = 0;
    bool mbTransmitOnly = false;
};
