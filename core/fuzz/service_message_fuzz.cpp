// Feeds arbitrary bytes to service-message validation and the split into
// TLVs: the first byte picks the protocol type, the rest is the message.
// Nothing may crash or read outside the block, and every TLV the split
// lists must lie inside the message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/zep_service_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const int32_t type = data[0] % 40;
    const auto length = static_cast<uint32_t>(size - 1);
    auto* block = new sSharedBuffer(type, length, data + 1);
    if (!block->IsValid()) {
        // A handle never shares an invalid block; it stays ours to free.
        block->Release();
        return 0;
    }
    const sZEPServiceBuffer message(block);
    const uint8_t* const begin = message.GetData();
    const uint8_t* const end = begin + message.GetSize();
    uint32_t total = kZEPHeaderSize;
    for (const uint8_t* tlv : message.GetTLVs()) {
        const uint32_t valueLength = static_cast<uint32_t>(tlv[1] | (tlv[2] << 8));
        if (tlv < begin + kZEPHeaderSize || tlv + kZEPTLVHeaderSize + valueLength > end) {
            std::abort();
        }
        total += kZEPTLVHeaderSize + valueLength;
    }
    if (message.IsValid() && total != message.GetSize()) {
        std::abort();
    }
    uint32_t result = 0;
    uint32_t error = 0;
    message.GetResult(result, error);
    message.GetMessageID();
    message.GetTransactionID();
    return 0;
}
