#include "platform/local_time.h"

#include <gtest/gtest.h>

#include <ctime>

#include "testing/scoped_environment.h"

namespace platform {
namespace {

TEST(LocalTimeTest, FieldsAreInTheirRanges)
{
    const auto now = localTimeNow();
    ASSERT_TRUE(now.has_value());
    EXPECT_GE(now->year, 2024);
    EXPECT_GE(now->month, 1);
    EXPECT_LE(now->month, 12);
    EXPECT_GE(now->day, 1);
    EXPECT_LE(now->day, 31);
    EXPECT_GE(now->hour, 0);
    EXPECT_LE(now->hour, 23);
    EXPECT_GE(now->minute, 0);
    EXPECT_LE(now->minute, 59);
    EXPECT_GE(now->second, 0);
    EXPECT_LE(now->second, 59);
}

// The local hour in the zone given, and the minute it was read in.
struct ZoneReading {
    int hour = -1;
    int minute = -1;
};

ZoneReading readInZone(const char* zone)
{
    test_support::ScopedEnvironment environment;
    environment.set("TZ", zone);
    tzset();
    const auto now = localTimeNow();
    ZoneReading reading;
    if (now) {
        reading = {now->hour, now->minute};
    }
    return reading;
}

TEST(LocalTimeTest, FollowsTheTimeZone)
{
    // Two zones five hours apart, read in the same minute; a change of
    // minute between the reads is retried rather than timed.
    bool compared = false;
    for (int attempt = 0; attempt < 5 && !compared; ++attempt) {
        const ZoneReading utc = readInZone("UTC0");
        const ZoneReading plusFive = readInZone("XYZ-5");
        ASSERT_GE(utc.hour, 0);
        ASSERT_GE(plusFive.hour, 0);
        if (utc.minute != plusFive.minute) {
            continue;
        }
        EXPECT_EQ((utc.hour + 5) % 24, plusFive.hour);
        compared = true;
    }
    tzset();
    EXPECT_TRUE(compared) << "the minute kept changing";
}

}  // namespace
}  // namespace platform
