// What a blocking request makes of the notifications in its queue.
#include "core/request_response_wait.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/core_error.h"
#include "testing/case_name.h"

namespace core {
namespace {

// Buffer type of the one logged buffer that the response notifications point at.
constexpr int32_t kPKTReceive = 10;
const uint8_t kLogged[] = {0x02, 0x01, 0x00};

struct WaitCase {
    const char* what;
    std::vector<sRequestNotification> notifications;
    int32_t error;
    bool response;
};

void PrintTo(const WaitCase& c, std::ostream* out)
{
    *out << c.what;
}

// Each notification is {kind, request ID, value}. For kind 3 the value is a log index: 0 finds the
// one logged buffer, while 5 or -1 find nothing, which still ends without error but with no
// response. When two final notifications arrive, the later one decides the error. One more
// notification than the queue holds makes it lose one, and that gives eCoreErrorGeneral.
const WaitCase kWaitCases[] = {
    {"sent, then the response", {{1, 7, 0}, {3, 7, 0}}, eCoreErrorNone, true},
    {"a chunk written on the way", {{1, 7, 0}, {4, 7, 16}, {3, 7, 0}}, eCoreErrorNone, true},
    {"failed", {{0, 7, 0}}, eCoreErrorRequestFailed, false},
    {"no response", {{1, 7, 0}, {2, 7, 0}}, eCoreErrorNoResponse, false},
    {"a response the log no longer holds", {{1, 7, 0}, {3, 7, 5}}, eCoreErrorNone, false},
    {"a response with no log index", {{3, 7, -1}}, eCoreErrorNone, false},
    {"the later final status has the last word",
     {{3, 7, 0}, {2, 7, 0}},
     eCoreErrorNoResponse,
     false},
    {"also when it is the response", {{0, 7, 0}, {3, 7, 0}}, eCoreErrorNone, true},
    {"a notification dropped before it was read",
     std::vector<sRequestNotification>(kRequestNotificationCapacity + 1, {1, 7, 0}),
     eCoreErrorGeneral, false},
};

class RequestResponseWaitTest : public ::testing::TestWithParam<WaitCase> {};

TEST_P(RequestResponseWaitTest, TheNotificationsDecideTheOutcome)
{
    const WaitCase& c = GetParam();
    cProtocolLog log;
    // The first buffer added to the log gets index 0, the index the response notifications refer
    // to.
    ASSERT_EQ(log.AddBuffer(sProtocolBuffer(new sSharedBuffer(kPKTReceive, 3, kLogged))), 0);
    // Built with its event. The test below builds one without an event and checks that the wait
    // does not spin.
    cRequestNotificationQueue queue(kRequestNotificationCapacity, true);
    for (const sRequestNotification& notification : c.notifications) {
        queue.AddElement(notification);
    }
    sProtocolBuffer response;
    // The response is filled only when the log still holds the buffer the response notification
    // names.
    EXPECT_EQ(AwaitRequestResponse(queue, log, response), c.error) << c.what;
    ASSERT_EQ(response.IsValid(), c.response) << c.what;
    if (c.response) {
        EXPECT_EQ(
            std::string(reinterpret_cast<const char*>(response.GetData()), response.GetSize()),
            std::string("\x02\x01\x00", 3));
    }
}

INSTANTIATE_TEST_SUITE_P(Notifications, RequestResponseWaitTest, ::testing::ValuesIn(kWaitCases),
                         test_support::NamedBy<&WaitCase::what>());

// With no event to wait on, the wait ends with eCoreErrorGeneral rather than looping over the
// queue.
TEST(RequestResponseWait, AQueueWithoutAnEventEndsTheRequestInsteadOfSpinning)
{
    cProtocolLog log;
    cRequestNotificationQueue queue(kRequestNotificationCapacity, false);
    ASSERT_FALSE(queue.GetEvent());
    queue.AddElement({1, 7, 0});
    sProtocolBuffer response;
    EXPECT_EQ(AwaitRequestResponse(queue, log, response), eCoreErrorGeneral);
    EXPECT_FALSE(response.IsValid());
}

}  // namespace
}  // namespace core
