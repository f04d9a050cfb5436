// The ZEP server's own part: which requests it takes, the transaction IDs
// it stamps, what it logs, which message it takes for the response, and
// how it finds its device through the driver.
#include "core/zep_protocol_server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/tests/zep_server_test_support.h"
#include "core/zep_driver_queries.h"

namespace server_test {
namespace {

using namespace std::string_literals;

// The result TLV of a successful answer.
const std::string kResultOk = "\x02\x04\x00\x00\x00\x00\x00"s;

class ZEPProtocolServerTest : public ZepServerTest {
protected:
    // Pulls `count` requests from zepmodem in arrival order. A request it never reports becomes
    // -1, so a missing one shows up as a mismatch in the vector, not as a shorter vector.
    std::vector<int> TransactionsSeen(size_t count)
    {
        std::vector<int> seen;
        for (size_t n = 0; n < count; ++n) {
            const auto request = modem_.nextRequest();
            seen.push_back(request ? request->transaction : -1);
        }
        return seen;
    }
};

// Each answered request takes two log entries, the request and then its response, so the n-th one
// is expected at log index 2 * n.
TEST_F(ZEPProtocolServerTest, TransactionIDsCountFromOne)
{
    TestZEPServer server;
    StartAndConnect(server);
    for (int n = 0; n < 3; ++n) {
        ExpectAnswered(server, 2 * n);
    }
    EXPECT_EQ(TransactionsSeen(3), (std::vector<int>{1, 2, 3}));
}

TEST_F(ZEPProtocolServerTest, AfterFFFFTheTransactionIDIsOneTwiceThenCountsOn)
{
    TestZEPServer server;
    // The counter is set to 0xFFFE, so the first stamped ID is 0xFFFF. The three after it are
    // expected as 1, 1, 2.
    server.StartTransactionsAfter(0xFFFE);
    StartAndConnect(server);
    for (int n = 0; n < 4; ++n) {
        ExpectAnswered(server, 2 * n);
    }
    EXPECT_EQ(TransactionsSeen(4), (std::vector<int>{0xFFFF, 1, 1, 2}));
}

TEST_F(ZEPProtocolServerTest, OnlyValidRequestsOfItsServiceAreTaken)
{
    TestZEPServer server;
    StartAndConnect(server);
    Reports reports;
    // A TLV is a type byte and then a little-endian 16-bit length. This one claims 5 value bytes,
    // but none follow.
    const uint8_t brokenTlv[] = {0x01, 0x05, 0x00};
    struct Case {
        const char* what;
        sSharedBuffer* message;
    };
    const Case refused[] = {
        {"a request of another service",
         MakeServiceMessage(0, eZEPServiceNET, 34, false, false, nullptr)},
        {"a response", MakeServiceMessage(0, eZEPServicePKT, 34, true, false, nullptr)},
        {"an indication", MakeServiceMessage(0, eZEPServicePKT, 34, false, true, nullptr)},
        {"a TLV running past the message",
         MakeServiceMessage(sizeof brokenTlv, eZEPServicePKT, 34, false, false, brokenTlv)},
        {"no message at all", nullptr},
    };
    for (const Case& c : refused) {
        // AddRequest returning 0 means the request was refused.
        EXPECT_EQ(server.AddRequest(reports.request(c.message)), 0u) << c.what;
    }
    // Checks that none of the refused requests reached zepmodem.
    EXPECT_TRUE(modem_.noRequestWithin(200ms));
}

TEST_F(ZEPProtocolServerTest, OnlyTheAwaitedResponseMatches)
{
    TestZEPServer server;
    StartAndConnect(server);
    Reports reports;
    // Message 34 is muted, so the request waits, with its sending reported as {1, 0}.
    SendUnanswered(server, reports, 60000);
    struct Case {
        const char* what;
        std::string hex;
        bool logged;
    };
    // Flags 0x02 mark a response and 0x04 an indication. 0x03 also sets a reserved bit, so that
    // message is invalid and is never logged.
    const Case others[] = {
        {"another transaction", messageHex(0x02, 2, 34, kResultOk), true},
        {"another message", messageHex(0x02, 1, 35, kResultOk), true},
        {"no response flag", messageHex(0x04, 1, 34, kResultOk), true},
        {"no valid message", messageHex(0x03, 1, 34, kResultOk), false},
    };
    std::vector<std::string> logged;
    for (const Case& c : others) {
        ASSERT_TRUE(modem_.command("raw 1 " + c.hex)) << c.what;
        if (c.logged) {
            logged.push_back(c.hex);
        }
    }
    const std::string answer = messageHex(0x02, 1, 34, kResultOk);
    ASSERT_TRUE(modem_.command("raw 1 " + answer));
    // Messages arrive in order: by the answer, all the others are in.
    EXPECT_EQ(reports.await(2), (std::vector<Report>{{1, 0}, {3, 4}}));
    logged.push_back(answer);
    for (size_t n = 0; n < logged.size(); ++n) {
        const auto index = static_cast<uint32_t>(n + 1);
        EXPECT_EQ(toHex(bytesOf(server.GetLog().GetBuffer(index))), logged[n]) << index;
    }
    // Five entries: the request, three valid other messages and the answer. The invalid message is
    // not among them.
    EXPECT_EQ(server.GetLog().GetCount(), 5u);
}

TEST_F(ZEPProtocolServerTest, AResponseAfterTheTimeOutIsLoggedButMatchesNothing)
{
    TestZEPServer server;
    StartAndConnect(server);
    // zepmodem answers message 34 only after 1000 ms, well past the request's 200 ms timeout.
    ASSERT_TRUE(modem_.command("delay 34 1000"));
    Reports reports;
    sProtocolRequest request = reports.request(pktRequestMessage());
    request.mTimeout = 200;
    ASSERT_NE(server.AddRequest(request), 0u);
    // The request ends with status 2 at log index 0 before the answer arrives. The late answer is
    // still logged at index 1, and no third report follows it.
    EXPECT_EQ(reports.await(2), (std::vector<Report>{{1, 0}, {2, 0}}));
    ASSERT_TRUE(eventually([&server] { return server.GetLog().GetCount() == 2; }));
    const sZEPServiceBuffer late(server.GetLog().GetBuffer(1).GetSharedBuffer());
    EXPECT_TRUE(late.IsResponse());
    EXPECT_EQ(late.GetTransactionID(), 1);
    EXPECT_EQ(reports.now().size(), 2u);
}

TEST_F(ZEPProtocolServerTest, AnIndicationIsLoggedWhileARequestWaits)
{
    TestZEPServer server;
    StartAndConnect(server);
    Reports reports;
    const uint32_t id = SendUnanswered(server, reports, 60000);
    // Makes zepmodem send an indication of message 34 with transaction 0.
    ASSERT_TRUE(modem_.command("status 2"));
    ASSERT_TRUE(eventually([&server] { return server.GetLog().GetCount() == 2; }));
    EXPECT_EQ(bytesOf(server.GetLog().GetBuffer(1)),
              "\x04\x00\x00\x22\x00\x05\x00\x01\x02\x00\x02\x00"s);
    EXPECT_EQ(reports.now().size(), 1u) << "the request still waits";
    // Ends the request that is still waiting, so the server does not carry it past the test.
    EXPECT_TRUE(server.RemoveRequest(id));
}

TEST_F(ZEPProtocolServerTest, TheLogKeeps512EntriesAndStopClearsIt)
{
    TestZEPServer server;
    StartAndConnect(server);
    for (int n = 0; n < 255; ++n) {
        ExpectAnswered(server, 2 * n);
    }
    // 255 answered requests fill log indices 0 to 509.
    EXPECT_EQ(server.GetLog().GetCount(), 510u);
    // The indication is in before the last request's answer.
    ASSERT_TRUE(modem_.command("status 2"));
    Reports reports;
    ASSERT_NE(server.AddRequest(reports.request(pktRequestMessage())), 0u);
    // The indication takes 510, the request 511 and its response 512.
    EXPECT_EQ(reports.await(2)[1], (Report{3, 512}));
    cProtocolLog& log = server.GetLog();
    // The count goes on past 512 and indices stay absolute. Only the newest 512 entries are kept,
    // so index 0 is gone and 1 to 512 remain.
    EXPECT_EQ(log.GetCount(), 513u);
    EXPECT_FALSE(log.GetBuffer(0).IsValid());
    EXPECT_TRUE(log.GetBuffer(1).IsValid());
    const sZEPServiceBuffer last(log.GetBuffer(512).GetSharedBuffer());
    EXPECT_TRUE(last.IsResponse());
    // 255 earlier requests plus this one make transaction 256.
    EXPECT_EQ(last.GetTransactionID(), 256);
    EXPECT_FALSE(log.GetBuffer(513).IsValid());

    ASSERT_TRUE(server.Stop());
    // Stop empties the log, and after a restart logging begins again at index 0.
    EXPECT_EQ(log.GetCount(), 0u);
    EXPECT_FALSE(log.GetBuffer(1).IsValid());
    StartAndConnect(server);
    ExpectAnswered(server, 0);
}

TEST_F(ZEPProtocolServerTest, TheDriverNamesEachServicesDeviceAndTheKey)
{
    // The driver's name for a service's device is the modem's name, "_zep" and the service number.
    EXPECT_EQ(QueryServiceDeviceName(kControlDevice, 3), L"hvkemu0_zep3");
    EXPECT_EQ(QueryServiceDeviceName(kControlDevice, 227), L"hvkemu0_zep227");
    EXPECT_EQ(QueryDeviceKey(kControlDevice), L"vid_1a2b&pid_3c4d&mi_00");
    ASSERT_TRUE(modem_.command("key usb key 2"));
    EXPECT_EQ(QueryDeviceKey(kControlDevice), L"usb key 2");
    // Read with a replacement character it would be another key.
    ASSERT_TRUE(modem_.command("key usb\xff"));
    EXPECT_EQ(QueryDeviceKey(kControlDevice), L"");
    // Only services 1 to 7 and 224 to 227 have devices, so these values, on both sides of each
    // range, get no name.
    for (const int32_t service : {0, 8, 223, 228, -1}) {
        EXPECT_EQ(QueryServiceDeviceName(kControlDevice, service), L"") << service;
    }
    EXPECT_EQ(QueryServiceDeviceName(L"", 1), L"");
    // An unknown device, an empty name and a name holding ".." all give empty results.
    EXPECT_EQ(QueryServiceDeviceName(L"hvkemu9_1", 1), L"");
    EXPECT_EQ(QueryDeviceKey(L""), L"");
    EXPECT_EQ(QueryDeviceKey(L"..\\hvkemu0_1"), L"");
}

TEST_F(ZEPProtocolServerTest, EachServiceOfTheDriverCanBeConnected)
{
    for (const int32_t service : {1, 3, 7, 224, 227}) {
        // Each server is made and torn down within its own iteration, so each service is connected
        // on its own.
        TestZEPServer server(service);
        ASSERT_TRUE(server.Start());
        EXPECT_TRUE(server.ConnectZEPService(kControlDevice)) << service;
        EXPECT_TRUE(server.IsConnected()) << service;
    }
    for (const int32_t service : {0, 8}) {
        TestZEPServer server(service);
        ASSERT_TRUE(server.Start());
        EXPECT_FALSE(server.ConnectZEPService(kControlDevice)) << service;
        EXPECT_FALSE(server.IsConnected()) << service;
    }
    TestZEPServer server;
    ASSERT_TRUE(server.Start());
    EXPECT_FALSE(server.ConnectZEPService(L"hvkemu9_1"));
    EXPECT_FALSE(server.IsConnected());
}

}  // namespace
}  // namespace server_test
