// What a channel report means in hertz: the downlink centre frequency and
// the bandwidth of the channel a modem names by radio interface, band class
// and channel number, by the CDMA2000 band-class rules (band classes 0 and
// 1) and the WCDMA UARFCN rules (bands 80, 81, 84, 85 and 87).
#pragma once

#include <cstdint>

struct sChannelFrequency {
    uint32_t mCenterFrequency = 0;  // Hz; 0: no frequency
    uint32_t mBandwidth = 0;        // Hz; 0: the radio interface carries no channel

    bool operator==(const sChannelFrequency&) const = default;
};

// A pure function of its three inputs. CDMA2000 1x and HRPD channels are
// 1,250,000 Hz wide, UMTS ones 5,000,000 Hz; any other radio interface gives
// 0 and 0. A band class or channel number outside the rules gives 0 Hz with
// the radio interface's bandwidth. The frequency is computed in double
// precision, each step rounded on its own, and truncated to whole hertz, so
// that some channels end 1 Hz below their nominal frequency (band class 0
// channel 1025: 860,069,999 Hz); those are the values published.
sChannelFrequency ChannelToFrequency(uint32_t channel, uint32_t bandClass, uint32_t radioInterface);
