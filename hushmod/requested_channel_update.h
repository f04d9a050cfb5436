// The rules by which a converted channel replaces the published one. The
// noise-mitigation object applies them on its worker thread:
//
//     const sChannelFrequency next = ChannelToFrequency(channel, bandClass, radioInterface);
//     if (!IsPublishable(next)) return;
//     bool changed;
//     { hold mChannelLock; changed = StoreRequestedChannel(next, mCenterFrequency, mBandwidth); }
//     if (changed) signal the named change event;
//
// so clients are woken only for a real change, and never while the lock is
// held.
#pragma once

#include <cstdint>

#include "hushmod/channel_frequency.h"

// False for a radio interface that carries a channel (a bandwidth) whose
// band class or channel number has no frequency: such a report leaves the
// published channel as it is. A radio interface without channels (no
// service, AMPS, GSM) converts to 0 and 0 and is publishable: it clears.
bool IsPublishable(const sChannelFrequency& next);

// Stores both values; true when either differed from what was stored, so a
// change of the bandwidth alone counts. The caller holds the lock that
// guards the two stored values.
bool StoreRequestedChannel(const sChannelFrequency& next, uint32_t& centerFrequency,
                           uint32_t& bandwidth);
