// The watch through which a thread's waits notice a setting of the wall
// clock is armed ahead of whatever the clock reads, goes off at most once
// for a moment the clock has passed, and leaves the waits quiet afterwards:
// a watch that went off again at each arming would make every wait spin.
// The machine's clock is not touched: the watch is armed as if the clock
// read another time.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <thread>

#include "platform/events.h"
#include "platform/handles.h"
#include "platform/system_time.h"
#include "platform/waits.h"
#include "testing/watchdog.h"

namespace platform {
namespace {

// Long enough for a spinning watch to go off many thousand times.
constexpr uint32_t kWindow = 300;  // ms
constexpr int64_t kDay = 24 * 60 * 60;
constexpr int64_t kLastSecond = std::numeric_limits<int64_t>::max();

struct Reading {
    const char* name;
    // What the clock reads for the arming, in seconds since 1970.
    int64_t wallSeconds;
    // How often the watch goes off in the window: once when its moment is
    // behind the real clock.
    uint64_t firings;
};

const int64_t kNow = static_cast<int64_t>(std::time(nullptr));

const Reading kReadings[] = {
    {"TheClocksOwnReading", kNow, 0},
    // A moment a day behind the clock, as after a clock set two days ahead.
    {"TwoDaysBehindTheClock", kNow - 2 * kDay, 1},
    // Past any fixed moment such as 2100-01-01.
    {"TheYear2100", 4102444800 + 1, 0},
    {"TheStartOf1970", 0, 1},
    {"TheFirstSecondTimeTHolds", std::numeric_limits<int64_t>::min(), 1},
    {"TheLastSecondTimeTHolds", kLastSecond, 0},
};

void PrintTo(const Reading& reading, std::ostream* stream)
{
    *stream << reading.name;
}

class ClockWatchTest : public ::testing::TestWithParam<Reading> {};

TEST_P(ClockWatchTest, IsArmedAheadOfTheReadingAndGoesOffAtMostOnce)
{
    const Reading& reading = GetParam();
    std::optional<int64_t> moment;
    std::string outcome;
    // A thread of its own, whose watch nothing else has armed.
    std::thread waiter([&] {
        const ScopedHandle never(createEvent(true, false));
        waitForObject(never.get(), 0);
        const uint64_t before = clockWatchFirings();
        moment = armClockWatchAsIfAt(reading.wallSeconds);
        const WaitStatus status = waitForObject(never.get(), kWindow).status;
        outcome = std::string(status == WaitStatus::Timeout ? "timeout" : "not a timeout") +
                  ", gone off " + std::to_string(clockWatchFirings() - before);
    });
    test_support::joinWithin(waiter, "the thread waiting out its window");
    ASSERT_TRUE(moment);
    if (reading.wallSeconds == kLastSecond) {
        EXPECT_EQ(*moment, kLastSecond);
    } else {
        EXPECT_GT(*moment, reading.wallSeconds);
    }
    EXPECT_EQ(outcome, "timeout, gone off " + std::to_string(reading.firings));
}

INSTANTIATE_TEST_SUITE_P(Readings, ClockWatchTest, ::testing::ValuesIn(kReadings),
                         [](const auto& reading) { return std::string(reading.param.name); });

}  // namespace
}  // namespace platform
