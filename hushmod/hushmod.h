// The library's public interface: what a client process includes to read
// the radio channel the modem is using. Both functions have C linkage and
// take their one pointer argument; they return 0, or 1 for a null pointer.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Filled by HVKGetRequestedChannel. Words other than the two values are
// reserved and always 0.
typedef struct sHVKRequestedChannel {
    uint32_t reserved0;
    uint32_t centerFrequencyHz;  // 0: no channel
    uint32_t bandwidthHz;        // 0: no channel
    uint32_t reserved[6];
} sHVKRequestedChannel;

// The interface version, 10.
int32_t HVKGetCommApiVersion(uint32_t* version);

// The channel in use while the modem's packet data connection is up.
int32_t HVKGetRequestedChannel(sHVKRequestedChannel* channel);

#ifdef __cplusplus
}
#endif
