// Which reported radio interface decides the channel, and how a report's
// instances enter the map.
#include "hushmod/radio_interface_map.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// One reported instance, with its fields in the order AddRadioInterface takes them: radio
// interface, band class, channel.
struct Instance {
    uint32_t radioInterface;
    uint32_t bandClass;
    uint32_t channel;
};

// Adds the instances in list order, so when a radio interface appears twice the map keeps the
// later one, as the replacement test checks.
sRadioInterfaceMap mapOf(const std::vector<Instance>& instances)
{
    sRadioInterfaceMap map;
    for (const Instance& instance : instances) {
        AddRadioInterface(map, instance.radioInterface, instance.bandClass, instance.channel);
    }
    return map;
}

TEST(RadioInterfaceMap, PicksHRPDThen1xThenUMTSThenNoService)
{
    struct Case {
        std::string what;
        std::vector<Instance> instances;
        std::optional<sRadioChannel> picked;
    };
    // In these cases, whatever the report's order, the pick goes to HRPD (2), then 1x (1), then
    // UMTS (5), then no service (0). GSM, AMPS or an unknown interface on its own, or an empty
    // report, picks nothing, and no service next to GSM still picks the zero channel.
    const Case cases[] = {
        {"1x and HRPD", {{1, 0, 300}, {2, 1, 25}}, sRadioChannel{2, 1, 25}},
        {"HRPD and 1x", {{2, 1, 25}, {1, 0, 300}}, sRadioChannel{2, 1, 25}},
        {"1x and UMTS", {{5, 80, 10562}, {1, 0, 300}}, sRadioChannel{1, 0, 300}},
        {"UMTS and no service", {{0, 0, 0}, {5, 80, 10562}}, sRadioChannel{5, 80, 10562}},
        {"no service alone", {{0, 0, 0}}, sRadioChannel{0, 0, 0}},
        {"no service and GSM", {{4, 45, 62}, {0, 0, 0}}, sRadioChannel{0, 0, 0}},
        {"every radio interface",
         {{0, 0, 0}, {1, 0, 1}, {2, 0, 2}, {3, 0, 3}, {4, 0, 4}, {5, 80, 10562}},
         sRadioChannel{2, 0, 2}},
        {"AMPS, GSM and UMTS",
         {{3, 0, 300}, {4, 45, 62}, {5, 87, 2937}},
         sRadioChannel{5, 87, 2937}},
        {"GSM alone", {{4, 45, 62}}, std::nullopt},
        {"AMPS alone", {{3, 0, 300}}, std::nullopt},
        {"an unknown radio interface", {{6, 0, 300}}, std::nullopt},
        {"nothing", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PickRadioInterface(mapOf(c.instances)), c.picked) << c.what;
    }
}

TEST(RadioInterfaceMap, ALaterInstanceReplacesAnEarlierOne)
{
    // Two UMTS instances: the second, band 87 channel 2937, replaces the first, while 1x keeps its
    // own entry.
    const sRadioInterfaceMap map = mapOf({{5, 80, 10562}, {1, 0, 300}, {5, 87, 2937}});
    EXPECT_EQ(map, (sRadioInterfaceMap{{1, {0, 300}}, {5, {87, 2937}}}));
}

TEST(RadioInterfaceMap, NoServiceAlwaysEntersZeroes)
{
    // No service is stored with band class and channel 0 even though the report gives 80 and
    // 10562.
    const sRadioInterfaceMap map = mapOf({{0, 80, 10562}});
    EXPECT_EQ(map, (sRadioInterfaceMap{{0, {0, 0}}}));
}

}  // namespace
