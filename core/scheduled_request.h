// A protocol server's record of one request: its ID, how far its
// transmissions have come, and the server's own copy of the request.
#pragma once

#include <cstdint>

#include "core/protocol_request.h"
#include "core/shared_buffer.h"

// Auxiliary data goes out in writes of at most this many bytes.
inline constexpr uint32_t kAuxChunkSize = 0x40000;

struct sAuxChunk {
    const uint8_t* start = nullptr;
    uint32_t length = 0;
};

class sScheduledRequest {
public:
    // Copies the request: the message block is shared, the notifier cloned.
    sScheduledRequest(uint32_t id, const sProtocolRequest& request);

    // Ready for its next transmission: the write of the message itself,
    // no chunk started, no response awaited.
    void Rewind();
    // Auxiliary chunk k (from 0) of mChunkCount.
    sAuxChunk AuxChunk(uint32_t k) const;
    // Tells the request's notifier, if it has one.
    void Notify(int32_t status, int32_t data);

    const uint32_t mID;
    uint32_t mSent = 0;           // transmissions started (not counted without end)
    uint32_t mBytesExpected = 0;  // size of the write in flight
    uint32_t mChunkCount = 0;     // auxiliary chunks; 0 without auxiliary data
    uint32_t mChunkIndex = 0;     // chunks started in this transmission
    bool mbAwaiting = false;      // the response timer runs for it
    sProtocolRequest mRequest;
    // The block an encoder handed back to be sent instead of the message,
    // kept until its write has completed.
    sProtocolBuffer mEncoded;
};
