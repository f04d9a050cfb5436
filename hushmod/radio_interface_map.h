// The radio-interface map: what one RF info report or query says, radio
// interface by radio interface, and which of them decides the channel.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

struct sBandChannel {
    uint32_t mBandClass = 0;
    uint32_t mChannel = 0;

    bool operator==(const sBandChannel&) const = default;
};

// Radio interface -> its band class and channel. Built anew for every
// report or query and dropped afterwards.
using sRadioInterfaceMap = std::map<uint32_t, sBandChannel>;

// Enters one reported instance. A later instance of the same radio
// interface replaces an earlier one; "no service" (0) always enters (0, 0),
// whatever band class and channel came with it.
void AddRadioInterface(sRadioInterfaceMap& map, uint32_t radioInterface, uint32_t bandClass,
                       uint32_t channel);

struct sRadioChannel {
    uint32_t mRadioInterface = 0;
    uint32_t mBandClass = 0;
    uint32_t mChannel = 0;

    bool operator==(const sRadioChannel&) const = default;
};

// The entry that decides: CDMA2000 HRPD, else 1x, else UMTS, else "no
// service" (which clears the channel). Nothing when the map holds none of
// these (empty, or only GSM or AMPS): the published channel then stays.
std::optional<sRadioChannel> PickRadioInterface(const sRadioInterfaceMap& map);
