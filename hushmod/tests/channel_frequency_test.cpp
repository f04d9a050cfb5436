// The conversion from a reported channel to the published frequency and
// bandwidth, and the rules by which it replaces the published pair. The
// expected numbers are the values the library must publish, written out
// as clients see them.
#include "hushmod/channel_frequency.h"

#include <cstdint>

#include <gtest/gtest.h>

#include "hushmod/requested_channel_update.h"

namespace {

struct ChannelCase {
    uint32_t radioInterface;
    uint32_t bandClass;
    uint32_t channel;
    uint32_t centerFrequency;
    uint32_t bandwidth;
};

// Every range's ends and the channels just outside them, every additional
// channel, the channels whose double-precision result ends 1 Hz below the
// nominal frequency, values above 2^31, and the band classes and radio
// interfaces that have no frequency.
constexpr ChannelCase kChannelTable[] = {
    // CDMA2000 1x (1) and HRPD (2), band class 0: 1-799, 991-1023, 1024-1323.
    {1, 0, 0, 0, 1250000},
    {1, 0, 1, 870030000, 1250000},
    {1, 0, 2, 870060000, 1250000},
    {1, 0, 799, 893970000, 1250000},
    {1, 0, 800, 0, 1250000},
    {1, 0, 990, 0, 1250000},
    {1, 0, 991, 869040000, 1250000},
    {1, 0, 1000, 869310000, 1250000},
    {1, 0, 1023, 870000000, 1250000},
    {1, 0, 1024, 860040000, 1250000},
    {1, 0, 1025, 860069999, 1250000},
    {1, 0, 1026, 860099999, 1250000},
    {1, 0, 1030, 860219999, 1250000},
    {1, 0, 1100, 862319999, 1250000},
    {1, 0, 1323, 869010000, 1250000},
    {1, 0, 1324, 0, 1250000},
    {1, 0, 0xFFFFFFFF, 0, 1250000},
    {2, 0, 0, 0, 1250000},
    {2, 0, 1, 870030000, 1250000},
    {2, 0, 799, 893970000, 1250000},
    {2, 0, 800, 0, 1250000},
    {2, 0, 991, 869040000, 1250000},
    {2, 0, 1023, 870000000, 1250000},
    {2, 0, 1024, 860040000, 1250000},
    {2, 0, 1025, 860069999, 1250000},
    {2, 0, 1323, 869010000, 1250000},
    {2, 0, 1324, 0, 1250000},
    // Band class 1: 0-1199; channel 0 is inside.
    {1, 1, 0, 1930000000, 1250000},
    {1, 1, 1, 1930050000, 1250000},
    {1, 1, 1199, 1989950000, 1250000},
    {1, 1, 1200, 0, 1250000},
    {2, 1, 0, 1930000000, 1250000},
    {2, 1, 1199, 1989950000, 1250000},
    {2, 1, 1200, 0, 1250000},
    // CDMA with a band class that has no rule here.
    {1, 3, 100, 0, 1250000},
    {2, 16, 100, 0, 1250000},
    {2, 80, 10562, 0, 1250000},
    {1, 0xFFFFFFFF, 1, 0, 1250000},
    // UMTS (5), band 80 (WCDMA 2100): 10562-10838, above 2^31 from 10738 on.
    {5, 80, 10561, 0, 5000000},
    {5, 80, 10562, 2112400000, 5000000},
    {5, 80, 10563, 2112600000, 5000000},
    {5, 80, 10566, 2113199999, 5000000},
    {5, 80, 10571, 2114199999, 5000000},
    {5, 80, 10700, 2140000000, 5000000},
    {5, 80, 10838, 2167600000, 5000000},
    {5, 80, 10839, 0, 5000000},
    // Band 81 (WCDMA PCS 1900): 9662-9938 and twelve additional channels.
    {5, 81, 9661, 0, 5000000},
    {5, 81, 9662, 1932400000, 5000000},
    {5, 81, 9938, 1987600000, 5000000},
    {5, 81, 9939, 0, 5000000},
    {5, 81, 411, 0, 5000000},
    {5, 81, 412, 1932500000, 5000000},
    {5, 81, 413, 0, 5000000},
    {5, 81, 437, 1937500000, 5000000},
    {5, 81, 462, 1942500000, 5000000},
    {5, 81, 487, 1947500000, 5000000},
    {5, 81, 512, 1952500000, 5000000},
    {5, 81, 537, 1957500000, 5000000},
    {5, 81, 562, 1962500000, 5000000},
    {5, 81, 587, 1967500000, 5000000},
    {5, 81, 612, 1972500000, 5000000},
    {5, 81, 637, 1977500000, 5000000},
    {5, 81, 662, 1982500000, 5000000},
    {5, 81, 687, 1987500000, 5000000},
    {5, 81, 688, 0, 5000000},
    // Band 84 (WCDMA 850): 4357-4458 and six additional channels.
    {5, 84, 4356, 0, 5000000},
    {5, 84, 4357, 871400000, 5000000},
    {5, 84, 4458, 891600000, 5000000},
    {5, 84, 4459, 0, 5000000},
    {5, 84, 1006, 0, 5000000},
    {5, 84, 1007, 871500000, 5000000},
    {5, 84, 1008, 0, 5000000},
    {5, 84, 1012, 872500000, 5000000},
    {5, 84, 1032, 876500000, 5000000},
    {5, 84, 1037, 877500000, 5000000},
    {5, 84, 1062, 882500000, 5000000},
    {5, 84, 1087, 887500000, 5000000},
    // Band 85 (WCDMA 800): 4387-4413 and two additional channels; band
    // 84's others are not among them.
    {5, 85, 4386, 0, 5000000},
    {5, 85, 4387, 877400000, 5000000},
    {5, 85, 4413, 882600000, 5000000},
    {5, 85, 4414, 0, 5000000},
    {5, 85, 1007, 0, 5000000},
    {5, 85, 1037, 877500000, 5000000},
    {5, 85, 1062, 882500000, 5000000},
    {5, 85, 1087, 0, 5000000},
    // Band 87 (WCDMA 900): 2937-3088.
    {5, 87, 2936, 0, 5000000},
    {5, 87, 2937, 927400000, 5000000},
    {5, 87, 3000, 940000000, 5000000},
    {5, 87, 3088, 957600000, 5000000},
    {5, 87, 3089, 0, 5000000},
    // UMTS with a band class that has no rule here, CDMA ones included.
    {5, 0, 1000, 0, 5000000},
    {5, 1, 1000, 0, 5000000},
    {5, 82, 10562, 0, 5000000},
    {5, 83, 10562, 0, 5000000},
    {5, 86, 10562, 0, 5000000},
    {5, 88, 10562, 0, 5000000},
    // No service (0), AMPS (3), GSM (4) and unknown radio interfaces carry
    // no channel, whatever band class and channel come with them.
    {0, 0, 1, 0, 0},
    {0, 80, 10562, 0, 0},
    {3, 0, 1, 0, 0},
    {4, 80, 10562, 0, 0},
    {4, 45, 62, 0, 0},
    {6, 0, 1, 0, 0},
    {0xFFFFFFFF, 1, 0, 0, 0},
};

TEST(ChannelFrequency, ConvertsEveryChannelOfTheTable)
{
    for (const ChannelCase& row : kChannelTable) {
        const sChannelFrequency result =
            ChannelToFrequency(row.channel, row.bandClass, row.radioInterface);
        EXPECT_EQ(result, (sChannelFrequency{row.centerFrequency, row.bandwidth}))
            << "radio interface " << row.radioInterface << ", band class " << row.bandClass
            << ", channel " << row.channel << ": " << result.mCenterFrequency << " Hz, "
            << result.mBandwidth << " Hz";
    }
}

TEST(ChannelFrequency, ThirtyFiveChannelsOfWCDMA2100EndOneHertzLow)
{
    int oneHertzLow = 0;
    for (uint32_t channel = 10562; channel <= 10838; ++channel) {
        const uint32_t nominal = channel * 200000;
        const uint32_t published = ChannelToFrequency(channel, 80, 5).mCenterFrequency;
        ASSERT_TRUE(published == nominal || published == nominal - 1) << channel;
        oneHertzLow += published == nominal - 1 ? 1 : 0;
    }
    EXPECT_EQ(oneHertzLow, 35);
}

TEST(RequestedChannelUpdate, OnlyAChannelWithoutFrequencyOnAChannelRadioIsNotPublished)
{
    EXPECT_FALSE(IsPublishable(sChannelFrequency{0, 1250000}));
    EXPECT_FALSE(IsPublishable(sChannelFrequency{0, 5000000}));
    EXPECT_TRUE(IsPublishable(sChannelFrequency{870030000, 1250000}));
    EXPECT_TRUE(IsPublishable(sChannelFrequency{0, 0}));
}

TEST(RequestedChannelUpdate, StoringReportsAChangeOfEitherValue)
{
    struct Step {
        sChannelFrequency next;
        bool changed;
        uint32_t centerFrequency;
        uint32_t bandwidth;
    };
    const Step steps[] = {
        {{870030000, 1250000}, true, 870030000, 1250000},
        {{870030000, 1250000}, false, 870030000, 1250000},   // the same channel again
        {{870030000, 5000000}, true, 870030000, 5000000},    // the bandwidth alone
        {{2112400000, 5000000}, true, 2112400000, 5000000},  // the frequency alone
        {{0, 0}, true, 0, 0},                                // cleared
        {{0, 0}, false, 0, 0},                               // cleared again
    };
    uint32_t centerFrequency = 0;
    uint32_t bandwidth = 0;
    int index = 0;
    for (const Step& step : steps) {
        EXPECT_EQ(StoreRequestedChannel(step.next, centerFrequency, bandwidth), step.changed)
            << "step " << index;
        EXPECT_EQ(centerFrequency, step.centerFrequency) << "step " << index;
        EXPECT_EQ(bandwidth, step.bandwidth) << "step " << index;
        ++index;
    }
}

}  // namespace
