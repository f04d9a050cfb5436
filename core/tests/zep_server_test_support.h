// What the protocol servers' tests share: zepmodem in a folder of the
// test's own, a server with the test seams of the worker thread, a
// notifier whose reports can be awaited, and the messages the tests send.
#pragma once

#include <gtest/gtest.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/protocol_notification.h"
#include "core/protocol_request.h"
#include "core/zep_protocol_server.h"
#include "core/zep_service_message.h"
#include "platform/events.h"
#include "platform/handles.h"
#include "platform/mutexes.h"
#include "platform/system_time.h"
#include "platform/threads.h"
#include "platform/waits.h"
#include "testing/scoped_environment.h"
#include "testing/temp_folder.h"
#include "testing/zepmodem_process.h"

namespace server_test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
// (status, data) of one report.
using Report = std::pair<int32_t, int32_t>;

inline constexpr uint16_t kPacketServiceStatus = 34;
inline constexpr int32_t kAborted = 995;
inline constexpr std::chrono::milliseconds kWait{10000};
inline const std::wstring kControlDevice = L"hvkemu0_1";

// A request message of the PKT service without TLVs.
inline sSharedBuffer* pktRequestMessage(uint16_t messageId = kPacketServiceStatus)
{
    return MakeServiceMessage(0, eZEPServicePKT, messageId, false, false, nullptr);
}

// Lower-case hex, as zepmodem reads and prints messages.
inline std::string toHex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (const char c : bytes) {
        hex += digits[static_cast<unsigned char>(c) >> 4];
        hex += digits[static_cast<unsigned char>(c) & 0x0F];
    }
    return hex;
}

// A message for zepmodem's "raw" command: flags, transaction, message ID,
// TLV area length, then the TLV bytes.
inline std::string messageHex(uint8_t flags, uint16_t transaction, uint16_t messageId,
                              const std::string& tlvs = "")
{
    const std::string header{static_cast<char>(flags),
                             static_cast<char>(transaction & 0xFF),
                             static_cast<char>(transaction >> 8),
                             static_cast<char>(messageId & 0xFF),
                             static_cast<char>(messageId >> 8),
                             static_cast<char>(tlvs.size() & 0xFF),
                             static_cast<char>(tlvs.size() >> 8)};
    return toHex(header + tlvs);
}

inline std::string bytesOf(const sProtocolBuffer& buffer)
{
    return buffer.IsValid()
               ? std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetSize())
               : std::string();
}

// The CPU time this process has used, every thread counted.
inline std::chrono::nanoseconds processCpuTime()
{
    timespec used{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

// Polls until `condition` holds; false (after `wait`) when it never does.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds wait = kWait)
{
    const Clock::time_point deadline = Clock::now() + wait;
    while (!condition()) {
        if (Clock::now() >= deadline) {
            return false;
        }
        platform::sleepMilliseconds(5);
    }
    return true;
}

// Whether a thread other than the caller owns the mutex. A mutex nobody
// owns is taken for a moment to tell, and given back.
inline bool heldByAnotherThread(platform::Handle mutex)
{
    const platform::WaitStatus status = platform::waitForObject(mutex, 0).status;
    if (status == platform::WaitStatus::Signalled || status == platform::WaitStatus::Abandoned) {
        platform::releaseMutex(mutex);
        return false;
    }
    return status == platform::WaitStatus::Timeout;
}

// A notifier over a queue of its own, whose reports a test awaits.
class Reports {
public:
    explicit Reports(uint32_t capacity = 64)
        : queue_(std::make_shared<cRequestNotificationQueue>(capacity, true)), notifier_(queue_)
    {}

    const cProtocolNotification& notifier() const { return notifier_; }

    // A request for the message with this notifier.
    sProtocolRequest request(sSharedBuffer* message) const
    {
        return sProtocolRequest(&notifier_, message);
    }

    // Every report so far, once there are at least `count` (a test failure
    // when they do not come within `wait`).
    std::vector<Report> await(size_t count, std::chrono::milliseconds wait = kWait)
    {
        const Clock::time_point deadline = Clock::now() + wait;
        for (;;) {
            collect();
            // Rounded up: a time left cut to whole milliseconds would end
            // the wait before its deadline, or make it a wait for nothing.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (seen_.size() >= count || left.count() <= 0) {
                break;
            }
            platform::waitForObject(queue_->GetEvent(), static_cast<uint32_t>(left.count()));
        }
        EXPECT_GE(seen_.size(), count) << "reports did not come in time";
        return seen_;
    }

    // The reports so far, without waiting.
    std::vector<Report> now()
    {
        collect();
        return seen_;
    }

    // The request IDs the reports named.
    std::vector<uint32_t> requestIds()
    {
        collect();
        return ids_;
    }

private:
    void collect()
    {
        const uint32_t count = queue_->GetCount();
        for (; next_ < count; ++next_) {
            sRequestNotification report;
            if (queue_->GetElement(next_, report)) {
                seen_.emplace_back(report.status, report.data);
                ids_.push_back(report.requestID);
            }
        }
    }

    std::shared_ptr<cRequestNotificationQueue> queue_;
    cProtocolQueueNotification notifier_;
    uint32_t next_ = 0;
    std::vector<Report> seen_;
    std::vector<uint32_t> ids_;
};

// A notifier whose first report holds the worker thread until released,
// as a notifier that hangs would.
class BlockingNotifier : public cProtocolNotification {
public:
    BlockingNotifier() : state_(std::make_shared<State>()) {}

    cProtocolNotification* Clone() const override { return new BlockingNotifier(state_); }
    void Notify(int32_t, uint32_t, int32_t) override
    {
        platform::setEvent(state_->entered.get());
        platform::waitForObject(state_->released.get(), 60000);
    }

    bool awaitEntered() const
    {
        return platform::waitForObject(state_->entered.get(), 10000).status ==
               platform::WaitStatus::Signalled;
    }
    void release() const { platform::setEvent(state_->released.get()); }

private:
    struct State {
        platform::ScopedHandle entered{platform::createEvent(true, false)};
        platform::ScopedHandle released{platform::createEvent(true, false)};
    };
    explicit BlockingNotifier(std::shared_ptr<State> state) : state_(std::move(state)) {}

    std::shared_ptr<State> state_;
};

// A ZEP server with the seams tests need: the transaction counter set
// before start, the request counter and a hold of the worker applied as
// the next command arrives (on the worker, where they belong), and the
// server's traces kept.
class TestZEPServer : public cZEPProtocolServer {
public:
    explicit TestZEPServer(int32_t service = eZEPServicePKT) : cZEPProtocolServer(service) {}
    ~TestZEPServer() override
    {
        Release();
        EndWorker();
    }

    void StartTransactionsAfter(uint16_t last) { mTransactionID = last; }
    void SetRequestCounter(uint32_t last)
    {
        mCounter = last;
        mbSetCounter = true;
    }
    void HoldNextCommand() { mbHold = true; }
    bool AwaitHeld()
    {
        return platform::waitForObject(mHeld.get(), 10000).status ==
               platform::WaitStatus::Signalled;
    }
    void Release() { platform::setEvent(mRelease.get()); }
    platform::Handle Mutex() const { return OperationMutex(); }

    std::vector<std::wstring> Traces()
    {
        std::lock_guard guard(mTraceLock);
        return mTraces;
    }

protected:
    void BeforeCommand() override
    {
        if (mbSetCounter.exchange(false)) {
            mLastRequestID = mCounter;
        }
        if (mbHold.exchange(false)) {
            platform::setEvent(mHeld.get());
            platform::waitForObject(mRelease.get(), 60000);
        }
    }
    void Trace(const std::wstring& text) override
    {
        std::lock_guard guard(mTraceLock);
        mTraces.push_back(text);
    }

private:
    std::atomic<bool> mbSetCounter{false};
    std::atomic<uint32_t> mCounter{0};
    std::atomic<bool> mbHold{false};
    platform::ScopedHandle mHeld{platform::createEvent(true, false)};
    platform::ScopedHandle mRelease{platform::createEvent(true, false)};
    std::mutex mTraceLock;
    std::vector<std::wstring> mTraces;
};

// zepmodem in the test's own device folder.
class ZepServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        environment_.set("HUSHMOD_DEVICE_DIR", folder_.path().string());
        ASSERT_TRUE(modem_.ok());
    }

    void StartAndConnect(cZEPProtocolServer& server)
    {
        ASSERT_TRUE(server.Start());
        ASSERT_TRUE(server.ConnectZEPService(kControlDevice));
    }

    // Mutes the stand-in's answers to the message and sends a request that
    // waits `timeout` ms for one; its ID, once it has gone out.
    uint32_t SendUnanswered(cZEPProtocolServer& server, Reports& reports, uint32_t timeout = 2000)
    {
        EXPECT_TRUE(modem_.command("mute 34"));
        sProtocolRequest request = reports.request(pktRequestMessage());
        request.mTimeout = timeout;
        const uint32_t id = server.AddRequest(request);
        EXPECT_NE(id, 0u);
        EXPECT_EQ(reports.await(1).at(0).first, 1);
        return id;
    }

    // The stand-in received one request only, with this transaction ID.
    void ExpectOnlyRequestSeen(int transaction)
    {
        const auto seen = modem_.nextRequest();
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->transaction, transaction);
        EXPECT_TRUE(modem_.noRequestWithin(200ms));
    }

    // Sends a request and expects it answered, with the request and its
    // response logged at `logIndex` and the index after it.
    void ExpectAnswered(cZEPProtocolServer& server, int32_t logIndex)
    {
        Reports reports;
        ASSERT_NE(server.AddRequest(reports.request(pktRequestMessage())), 0u);
        EXPECT_EQ(reports.await(2), (std::vector<Report>{{1, logIndex}, {3, logIndex + 1}}));
    }

    test_support::TempFolder folder_;
    test_support::ScopedEnvironment environment_;
    test_support::ZepModemProcess modem_{ZEPMODEM_PATH, folder_.path()};
};

}  // namespace server_test
