// The core object's blocking requests against zepmodem: results, errors,
// silence, a modem that goes in the middle, and the two value queries.
#include "core/wwan_core.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "core/core_error.h"
#include "core/tests/wwan_core_test_support.h"
#include "core/tests/zep_server_test_support.h"
#include "core/zep_service_message.h"
#include "testing/watchdog.h"

namespace core_test {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using core::sRFInfoInstance;
using server_test::messageHex;

// The result TLV of a successful answer.
const std::string kResultOk = "\x02\x04\x00\x00\x00\x00\x00"s;

sSharedBuffer* statusRequest()
{
    // Builds a fresh PKT message with ID 34 and no TLVs on every call, so each request gets its
    // own buffer.
    return MakeServiceMessage(0, eZEPServicePKT, 34, false, false, nullptr);
}

class CoreRequestsTest : public CoreTest {
protected:
    // Each test starts initialized and connected to the first listed modem.
    void SetUp() override
    {
        CoreTest::SetUp();
        ASSERT_TRUE(core_->Initialize());
        ASSERT_TRUE(core_->Connect(nullptr, nullptr));
    }

    // Runs the call on a thread of its own and answers the request it sends
    // with a response of these TLVs, as the modem would; the call's result.
    template <class Call>
    auto AnsweredWith(Call call, const std::string& tlvs)
    {
        // The call runs on its own thread so this thread can answer. nextRequest returns the
        // request the modem received.
        auto result = std::async(std::launch::async, call);
        const auto request = modem_.nextRequest();
        EXPECT_TRUE(request);
        if (request) {
            EXPECT_TRUE(
                modem_.command("raw " + std::to_string(request->service) + " " +
                               messageHex(0x02, static_cast<uint16_t>(request->transaction),
                                          static_cast<uint16_t>(request->messageId), tlvs)));
        }
        const test_support::Watchdog watchdog("the call awaiting its response");
        // get blocks until the call returns; the watchdog is in scope only for that wait.
        return result.get();
    }

    // The RF info with room for `room` instances: the code, the count and
    // the instances returned as "RI/BC/CH".
    std::string RFInfo(uint8_t room)
    {
        // One slot more than the room offered. It is value-initialized to zero, and a non-zero
        // value there shows a write past the room.
        std::vector<sRFInfoInstance> instances(room + 1);
        // Goes in as the room and comes back as the number of instances written.
        uint8_t count = room;
        const int32_t code = core_->GetRFInfo(&count, instances.data());
        std::string text = std::to_string(code) + " count " + std::to_string(count);
        for (uint8_t k = 0; k < count; ++k) {
            text += " " + std::to_string(instances[k].radioInterface) + "/" +
                    std::to_string(instances[k].activeBandClass) + "/" +
                    std::to_string(instances[k].activeChannel);
        }
        EXPECT_EQ(instances[room].radioInterface, 0u) << "written past the room";
        return text;
    }
};

TEST_F(CoreRequestsTest, ARequestNeedsAMessageAServerAndAnOpenChannel)
{
    // A null message gives eCoreErrorNoMemory. Service 4 has no server, which gives
    // eCoreErrorGeneral.
    EXPECT_FALSE(core_->SendRequest(1, nullptr).IsValid());
    EXPECT_EQ(core_->GetLastError(), core::eCoreErrorNoMemory);
    EXPECT_FALSE(core_->SendRequest(4, statusRequest()).IsValid());
    EXPECT_EQ(core_->GetLastError(), core::eCoreErrorGeneral);
    // The DEV server is never started.
    EXPECT_FALSE(
        core_->SendRequest(2, MakeServiceMessage(0, eZEPServiceDEV, 1, false, false, nullptr))
            .IsValid());
    EXPECT_EQ(core_->GetLastError(), core::eCoreErrorNotConnected);
    // A message of another service is refused by the server.
    EXPECT_FALSE(
        core_->SendRequest(1, MakeServiceMessage(0, eZEPServiceNET, 49, false, false, nullptr))
            .IsValid());
    EXPECT_EQ(core_->GetLastError(), core::eCoreErrorRequestNotScheduled);
    // None of the refused requests reached the modem.
    EXPECT_TRUE(modem_.noRequestWithin(200ms));

    ASSERT_TRUE(core_->Disconnect());
    EXPECT_FALSE(core_->SendRequest(1, statusRequest()).IsValid());
    EXPECT_EQ(core_->GetLastError(), core::eCoreErrorNotConnected);
    // The message is checked before the connection: a null message gives eCoreErrorNoMemory even
    // while disconnected.
    EXPECT_FALSE(core_->SendRequest(1, nullptr).IsValid());
    EXPECT_EQ(core_->GetLastError(), core::eCoreErrorNoMemory);
}

TEST_F(CoreRequestsTest, TheResponseComesBackAsTheModemSentIt)
{
    const sProtocolBuffer response = core_->SendRequest(1, statusRequest());
    EXPECT_EQ(core_->GetLastError(), core::eCoreErrorNone);
    EXPECT_EQ(server_test::bytesOf(response),
              "\x02\x01\x00\x22\x00\x0b\x00\x02\x04\x00\x00\x00\x00\x00\x01\x01\x00\x01"s);
    const auto seen = modem_.nextRequest();
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->hex, "00010022000000");
}

TEST_F(CoreRequestsTest, ASimpleRequestGivesTheModemsResult)
{
    const struct {
        const char* command;
        int32_t code;
    } cases[] = {
        {"result 34 0", 0},      {"result 34 26", 1026},
        {"result 34 0 1", 1003}, {"result 34 65535 7", 1000 + 65535},
        {"result 34 5 0", 0},
    };
    // The modem's result comes back as the return value, for example 26 becoming 1026, while the
    // last error stays eCoreErrorNone.
    for (const auto& c : cases) {
        ASSERT_TRUE(modem_.command(c.command));
        EXPECT_EQ(core_->SendSimpleRequest(1, statusRequest()), c.code) << c.command;
        EXPECT_EQ(core_->GetLastError(), core::eCoreErrorNone) << c.command;
    }
}

TEST_F(CoreRequestsTest, AResponseWithoutAResultIsMalformed)
{
    // Muted so the modem does not answer on its own; the test answers with TLVs that carry no
    // result.
    ASSERT_TRUE(modem_.command("mute 34"));
    const int32_t code = AnsweredWith(
        [this] { return core_->SendSimpleRequest(1, statusRequest()); }, "\x01\x01\x00\x02"s);
    EXPECT_EQ(code, core::eCoreErrorMalformedResponse);
    EXPECT_EQ(core_->GetLastError(), core::eCoreErrorMalformedResponse);
}

TEST_F(CoreRequestsTest, ThePacketServiceStatusIsReadFromTheResponse)
{
    uint32_t status = 0;
    EXPECT_EQ(core_->GetPacketServiceStatus(&status), 0);
    EXPECT_EQ(status, 1u);
    ASSERT_TRUE(modem_.command("status 2"));
    EXPECT_EQ(core_->GetPacketServiceStatus(&status), 0);
    EXPECT_EQ(status, 2u);

    // Preset to 77 to show that failed queries leave the output untouched.
    status = 77;
    ASSERT_TRUE(modem_.command("result 34 0 0"));
    EXPECT_EQ(core_->GetPacketServiceStatus(&status), core::eCoreErrorValueMissing);
    ASSERT_TRUE(modem_.command("result 34 26"));
    EXPECT_EQ(core_->GetPacketServiceStatus(&status), 1026);
    EXPECT_EQ(core_->GetLastError(), core::eCoreErrorNone);
    EXPECT_EQ(status, 77u);
    EXPECT_EQ(core_->GetPacketServiceStatus(nullptr), core::eCoreErrorBadArgument);
}

TEST_F(CoreRequestsTest, TheRFInfoFillsTheRoomItHas)
{
    EXPECT_EQ(RFInfo(2), "0 count 0");
    // Three instances are set. A room of 2 gets the first two, and a room of 255 gets all three.
    ASSERT_TRUE(modem_.command("rf 5 1 283 8 4 65535 1 0 25"));
    EXPECT_EQ(RFInfo(2), "0 count 2 5/1/283 8/4/65535");
    EXPECT_EQ(RFInfo(255), "0 count 3 5/1/283 8/4/65535 1/0/25");
    ASSERT_TRUE(modem_.command("result 49 26"));
    // An error result gives its code and a count of 0.
    EXPECT_EQ(RFInfo(2), "1026 count 0");
}

TEST_F(CoreRequestsTest, AnRFInfoShortOfValuesGivesNone)
{
    ASSERT_TRUE(modem_.command("mute 49"));
    // Two instances announced, one given: four values of the seven.
    EXPECT_EQ(AnsweredWith([this] { return RFInfo(2); },
                           kResultOk + "\x01\x06\x00\x02\x05\x01\x00\x1b\x01"s),
              "17 count 0");
    EXPECT_EQ(AnsweredWith([this] { return RFInfo(2); }, kResultOk), "17 count 0");
}

TEST_F(CoreRequestsTest, AnRFInfoQueryWithoutRoomSendsNothing)
{
    // A count of zero, a null array and a null count each give eCoreErrorBadArgument. The count is
    // left at 1, and no request is sent.
    uint8_t count = 0;
    sRFInfoInstance instance;
    EXPECT_EQ(core_->GetRFInfo(&count, &instance), core::eCoreErrorBadArgument);
    count = 1;
    EXPECT_EQ(core_->GetRFInfo(&count, nullptr), core::eCoreErrorBadArgument);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(core_->GetRFInfo(nullptr, &instance), core::eCoreErrorBadArgument);
    EXPECT_TRUE(modem_.noRequestWithin(300ms));
}

TEST_F(CoreRequestsTest, SilenceAfterTheRequestWentOutEndsItAndWithdrawsIt)
{
    ASSERT_TRUE(modem_.command("mute 34"));
    EXPECT_FALSE(core_->SendRequest(1, statusRequest()).IsValid());
    // The server's own time-out and this wait both run 2000 ms from the
    // moment the request went out; either may be first.
    EXPECT_TRUE(core_->GetLastError() == core::eCoreErrorResponseTimedOut ||
                core_->GetLastError() == core::eCoreErrorNoResponse)
        << core_->GetLastError();
    // The timed-out request had gone out, and after unmuting the next request is answered
    // normally.
    ASSERT_TRUE(modem_.nextRequest());
    ASSERT_TRUE(modem_.command("unmute all"));
    EXPECT_EQ(core_->SendSimpleRequest(1, statusRequest()), 0);
}

TEST_F(CoreRequestsTest, SilenceBeforeTheRequestWentOutEndsItAndWithdrawsIt)
{
    // A request that waits for a response that never comes keeps the
    // server from sending the next one.
    ASSERT_TRUE(modem_.command("mute 34"));
    // Held by the server with a 60 s time-out; a non-zero ID means it was accepted.
    sProtocolRequest blocking(nullptr, statusRequest());
    blocking.mTimeout = 60000;
    const uint32_t blockingID = core_->GetServer(1)->AddRequest(blocking);
    ASSERT_NE(blockingID, 0u);
    ASSERT_TRUE(modem_.nextRequest());

    // The second request waits behind the blocked one and ends with eCoreErrorRequestTimedOut.
    // This is a different error from the time-outs of a request that had already gone out.
    EXPECT_FALSE(core_->SendRequest(1, statusRequest()).IsValid());
    EXPECT_EQ(core_->GetLastError(), core::eCoreErrorRequestTimedOut);
    // With the blocked request removed, the server is free. Silence afterwards shows the timed-out
    // second request was withdrawn and not sent later.
    ASSERT_TRUE(core_->GetServer(1)->RemoveRequest(blockingID));
    EXPECT_TRUE(modem_.noRequestWithin(500ms)) << "the withdrawn request went out";
}

TEST_F(CoreRequestsTest, AModemUnpluggedDuringARequestIsReportedAndConnectsAgain)
{
    ASSERT_TRUE(modem_.command("mute 34"));
    // The request runs on its own thread so the unplug can happen while it waits. The last error
    // is read on that thread, right after the call.
    auto pending = std::async(std::launch::async, [this] {
        const int32_t code = core_->SendSimpleRequest(1, statusRequest());
        return std::make_pair(code, core_->GetLastError());
    });
    ASSERT_TRUE(modem_.nextRequest());
    ASSERT_TRUE(modem_.command("unplug"));
    // The lambda is called at once, so the watchdog covers only the blocking get.
    const auto [code, lastError] = [&pending] {
        const test_support::Watchdog watchdog("the request the unplug ends");
        return pending.get();
    }();
    // Either code is accepted, but the last error must match whichever one is returned.
    EXPECT_TRUE(code == core::eCoreErrorNotConnected || code == core::eCoreErrorNoDevice) << code;
    EXPECT_EQ(lastError, code);

    ASSERT_TRUE(modem_.command("plug"));
    ASSERT_TRUE(modem_.command("unmute all"));
    // After the modem is plugged back in, a new Connect is needed before requests succeed again.
    ASSERT_TRUE(core_->Connect(nullptr, nullptr));
    uint32_t status = 0;
    EXPECT_EQ(core_->GetPacketServiceStatus(&status), 0);
    EXPECT_EQ(status, 1u);
}

}  // namespace
}  // namespace core_test
