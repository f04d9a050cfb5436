/*
 * Checks whether a converted channel may replace the published pair, and stores it while reporting
 * whether either value changed.
 */
#include "hushmod/requested_channel_update.h"

bool IsPublishable(const sChannelFrequency& next)
{
    // For example, {0, 1250000} is refused, while {0, 0} passes and clears.
    return next.mBandwidth == 0 || next.mCenterFrequency != 0;
}

bool StoreRequestedChannel(const sChannelFrequency& next, uint32_t& centerFrequency,
                           uint32_t& bandwidth)
{
    bool changed = false;
    if (next.mCenterFrequency != centerFrequency) {
        centerFrequency = next.mCenterFrequency;
        changed = true;
    }
    if (next.mBandwidth != bandwidth) {
        bandwidth = next.mBandwidth;
        changed = true;
    }
    return changed;
}
