/*
 * Collects one report's radio interfaces into a map keyed by interface, then picks the single
 * entry that decides the published channel by walking a fixed priority list.
 */
#include "hushmod/radio_interface_map.h"

#include <array>

#include "hushmod/zep_enumerations.h"

namespace {

// Which radio interface counts when a report names several.
constexpr std::array<uint32_t, 4> kRadioInterfacePriority = {eZEPRadioCDMAHRPD, eZEPRadioCDMA1x,
                                                             eZEPRadioUMTS, eZEPRadioNoService};

}  // namespace

void AddRadioInterface(sRadioInterfaceMap& map, uint32_t radioInterface, uint32_t bandClass,
                       uint32_t channel)
{
    if (radioInterface == eZEPRadioNoService) {
        map[radioInterface] = sBandChannel{};
    } else {
        map[radioInterface] = sBandChannel{bandClass, channel};
    }
}

std::optional<sRadioChannel> PickRadioInterface(const sRadioInterfaceMap& map)
{
    // The list order alone decides, not the map's key order, so HRPD beats 1x however they were
    // reported; interfaces absent from the list, such as GSM, are never picked.
    for (uint32_t radioInterface : kRadioInterfacePriority) {
        const auto entry = map.find(radioInterface);
        if (entry != map.end()) {
            return sRadioChannel{radioInterface, entry->second.mBandClass, entry->second.mChannel};
        }
    }
    return std::nullopt;
}
