/*
 * Keeps one request's transmission record. The constructor counts its auxiliary chunks and
 * rewinds. Rewind restarts a transmission at the message write and drops any encoded block.
 * AuxChunk slices the auxiliary data, and Notify passes a status on with the request's ID.
 */
#include "core/scheduled_request.h"

#include <algorithm>

sScheduledRequest::sScheduledRequest(uint32_t id, const sProtocolRequest& request)
    : mID(id), mRequest(request)
{
    if (mRequest.mpAuxData != nullptr && mRequest.mAuxSize != 0) {
        // Rounded up: 0x40001 bytes give 2 chunks, the second of 1 byte.
        mChunkCount =
            mRequest.mAuxSize / kAuxChunkSize + (mRequest.mAuxSize % kAuxChunkSize != 0 ? 1 : 0);
    }
    Rewind();
}

void sScheduledRequest::Rewind()
{
    mBytesExpected = mRequest.GetSize();
    mChunkIndex = 0;
    mbAwaiting = false;
    mEncoded = sProtocolBuffer();
}

sAuxChunk sScheduledRequest::AuxChunk(uint32_t k) const
{
    // Every chunk is full but the last, which holds the rest.
    const uint32_t offset = k * kAuxChunkSize;
    return sAuxChunk{mRequest.mpAuxData + offset,
                     std::min(kAuxChunkSize, mRequest.mAuxSize - offset)};
}

void sScheduledRequest::Notify(int32_t status, int32_t data)
{
    if (mRequest.mpNotifier) {
        mRequest.mpNotifier->Notify(status, mID, data);
    }
}
