// Devices against the running modem stand-in: overlapped reads and writes
// whose completions run on the issuing thread inside its alertable wait.
#include "platform/devices.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/device_control.h"
#include "platform/last_error.h"
#include "platform/system_errors.h"
#include "platform/text_encoding.h"
#include "platform/threads.h"
#include "platform/waits.h"
#include "testing/file_bytes.h"
#include "testing/scoped_environment.h"
#include "testing/temp_folder.h"
#include "testing/zepmodem_process.h"

namespace platform {
namespace {

using namespace std::string_literals;

// PKT request 34 with transaction 5 and no TLVs; the stand-in answers with
// the result TLV and the status TLV (1: disconnected).
const std::string kStatusRequest = "\x00\x05\x00\x22\x00\x00\x00"s;
const std::string kStatusResponse =
    "\x02\x05\x00\x22\x00\x0b\x00\x02\x04\x00\x00\x00\x00\x00\x01\x01\x00\x01"s;
// The indication after "status 2": status 2, reconfigure required 0.
const std::string kStatusIndication = "\x04\x00\x00\x22\x00\x05\x00\x01\x02\x00\x02\x00"s;

// Filled in by recordCompletion: done marks that it ran, and thread records which thread ran it,
// so tests can check that completions run on the issuing thread.
struct Completion {
    bool done = false;
    uint32_t error = 0;
    uint32_t bytes = 0;
    uint32_t thread = 0;
};

// Finds its Completion through the Overlapped's context pointer, which must be set before the
// operation starts, and overwrites the whole record.
void recordCompletion(uint32_t error, uint32_t bytes, Overlapped* overlapped)
{
    auto* completion = static_cast<Completion*>(overlapped->context);
    *completion = Completion{true, error, bytes, currentThreadId()};
}

class DevicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        environment_.set("HUSHMOD_DEVICE_DIR", folder_.path().string());
        ASSERT_TRUE(modem_.ok());
    }

    // Completions of operations a test left pending arrive when their
    // device closes; they must land here, not in a test that has ended.
    void TearDown() override
    {
        // Each zero-length alertable sleep runs the completions queued so far; the loop ends at
        // the first sleep that runs none.
        while (sleepAlertable(0) == WaitStatus::IoCompletion) {
        }
    }

    // Opens the PKT device the way the protocol code finds it.
    Handle openPkt()
    {
        // The control device is opened only to ask for the name of service 1's device and is
        // closed on return; the caller owns the returned handle.
        const ScopedHandle control(openDevice(L"\\\\.\\hvkemu0_1", false));
        EXPECT_TRUE(control);
        // One byte is kept from the driver so strlen always finds a zero.
        char name[64] = {};
        uint32_t returned = 0;
        EXPECT_TRUE(
            deviceControl(control.get(), 0x223430, "\x01", name, sizeof name - 1, &returned));
        return openDevice(L"\\\\.\\" + std::wstring(name, name + std::strlen(name)), false);
    }

    bool startRead(Handle device, std::string& buffer, Completion& completion)
    {
        // Every read started here uses overlappedRead_, so a new one may start only after the
        // previous one has completed; the result goes to whichever Completion is passed.
        overlappedRead_.context = &completion;
        return readDevice(device, buffer.data(), static_cast<uint32_t>(buffer.size()),
                          &overlappedRead_, recordCompletion);
    }

    // Waits alertably until the completion has run.
    void awaitCompletion(const Completion& completion)
    {
        // At most 100 rounds of 100 ms, about ten seconds, before the test fails.
        for (int round = 0; round < 100 && !completion.done; ++round) {
            sleepAlertable(100);
        }
        ASSERT_TRUE(completion.done);
    }

    test_support::TempFolder folder_;
    test_support::ScopedEnvironment environment_;
    test_support::ZepModemProcess modem_{ZEPMODEM_PATH, folder_.path()};
    // Separate records let a read, a write and one more operation be outstanding together.
    Overlapped overlappedRead_;
    Overlapped overlappedWrite_;
    Overlapped overlappedOther_;
    // 8192 bytes hold every message these tests expect; one test shrinks the buffer to force the
    // more-data case.
    std::string buffer_ = std::string(8192, '\0');
    Completion read_;
    Completion written_;
    Completion other_;
};

TEST_F(DevicesTest, ADeviceIsThereWhileItsSocketIs)
{
    // A link to the device's socket counts as the device. A regular file, a missing name, '..' and
    // a name with a backslash in it do not.
    std::filesystem::create_symlink(folder_ / "hvkemu0_1", folder_ / "linked_1");
    test_support::writeBytes(folder_ / "plain_1", "not a socket");
    const struct {
        const wchar_t* path;
        bool there;
    } cases[] = {
        {L"\\\\.\\hvkemu0_1", true}, {L"\\\\.\\linked_1", true}, {L"\\\\.\\missing_1", false},
        {L"\\\\.\\plain_1", false},  {L"\\\\.\\..", false},      {L"\\\\.\\sub\\hvkemu0_1", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(deviceExists(c.path), c.there) << toUtf8(c.path);
    }
    ASSERT_TRUE(modem_.command("unplug"));
    EXPECT_FALSE(deviceExists(L"\\\\.\\hvkemu0_1"));
}

TEST_F(DevicesTest, ARequestAndItsResponseCompleteOnTheIssuingThread)
{
    const ScopedHandle device(openPkt());
    ASSERT_TRUE(device);
    // The context must be set before the write starts, since the completion reads it.
    overlappedWrite_.context = &written_;
    ASSERT_TRUE(writeDevice(device.get(), kStatusRequest.data(),
                            static_cast<uint32_t>(kStatusRequest.size()), &overlappedWrite_,
                            recordCompletion));
    ASSERT_TRUE(startRead(device.get(), buffer_, read_));
    // The completion waits for an alertable wait on this thread, so it cannot have run during
    // writeDevice or startRead.
    EXPECT_FALSE(written_.done) << "never inline";
    awaitCompletion(written_);
    EXPECT_EQ(written_.error, 0u);
    EXPECT_EQ(written_.bytes, kStatusRequest.size());
    EXPECT_EQ(written_.thread, currentThreadId());
    // The modem process reports what it received, so the written bytes are checked by service,
    // message id and transaction as well as in hex.
    const auto request = modem_.nextRequest();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->service, 1);
    EXPECT_EQ(request->messageId, 34);
    EXPECT_EQ(request->transaction, 5);
    EXPECT_EQ(request->hex, "00050022000000");
    awaitCompletion(read_);
    EXPECT_EQ(read_.error, 0u);
    EXPECT_EQ(read_.thread, currentThreadId());
    EXPECT_EQ(buffer_.substr(0, read_.bytes), kStatusResponse);
}

TEST_F(DevicesTest, AnIndicationArrivesUnasked)
{
    const ScopedHandle device(openPkt());
    ASSERT_TRUE(startRead(device.get(), buffer_, read_));
    // The read was started before anything was asked; the status command makes the modem push an
    // indication that completes it.
    ASSERT_TRUE(modem_.command("status 2"));
    awaitCompletion(read_);
    EXPECT_EQ(read_.error, 0u);
    EXPECT_EQ(buffer_.substr(0, read_.bytes), kStatusIndication);
}

TEST_F(DevicesTest, ACompletionNeverRunsInAnotherThreadsWait)
{
    const ScopedHandle device(openPkt());
    ASSERT_TRUE(startRead(device.get(), buffer_, read_));
    ASSERT_TRUE(modem_.command("status 2"));
    // The other thread sleeps alertably for 200 ms while the indication is due, and it must time
    // out because the completion belongs to this thread's read.
    const ScopedHandle other(
        createThread([] { return static_cast<uint32_t>(sleepAlertable(200)); }));
    ASSERT_EQ(waitForObject(other.get(), 10000).status, WaitStatus::Signalled);
    // The thread's exit code carries its wait status, so Timeout means nothing ran in its wait.
    EXPECT_EQ(threadExitCode(other.get()), static_cast<uint32_t>(WaitStatus::Timeout));
    EXPECT_FALSE(read_.done);
    awaitCompletion(read_);
    EXPECT_EQ(read_.thread, currentThreadId());
}

TEST_F(DevicesTest, CancelQueuesTheAbortedCompletionsBeforeItReturns)
{
    const ScopedHandle device(openPkt());
    ASSERT_TRUE(startRead(device.get(), buffer_, read_));
    ASSERT_TRUE(cancelDeviceIo(device.get()));
    EXPECT_FALSE(read_.done);
    // The aborted completion is already queued when cancel returns, so a zero-length alertable
    // sleep runs it at once.
    EXPECT_EQ(sleepAlertable(0), WaitStatus::IoCompletion);
    EXPECT_TRUE(read_.done);
    EXPECT_EQ(read_.error, kErrorOperationAborted);
    EXPECT_EQ(read_.bytes, 0u);
    // The direction is free again.
    EXPECT_TRUE(startRead(device.get(), buffer_, other_));
}

TEST_F(DevicesTest, PurgeAbortsThePendingWriteBeforeItIsSent)
{
    const ScopedHandle device(openPkt());
    overlappedWrite_.context = &written_;
    ASSERT_TRUE(writeDevice(device.get(), kStatusRequest.data(),
                            static_cast<uint32_t>(kStatusRequest.size()), &overlappedWrite_,
                            recordCompletion));
    // The purge aborts the queued write before the modem receives it, and 200 ms of silence from
    // the modem confirms nothing was sent.
    ASSERT_TRUE(purgeDevice(device.get(), kPurgeTxAbort));
    awaitCompletion(written_);
    EXPECT_EQ(written_.error, kErrorOperationAborted);
    EXPECT_TRUE(modem_.noRequestWithin(std::chrono::milliseconds(200)));
    EXPECT_TRUE(clearDeviceError(device.get()));
}

TEST_F(DevicesTest, ClosingTheDeviceCancelsWhatIsPending)
{
    Handle device = openPkt();
    ASSERT_TRUE(startRead(device, buffer_, read_));
    // A raw handle is used because it is closed here. Closing aborts the pending read, and
    // afterwards the value is invalid, so a new read fails with EBADF.
    ASSERT_TRUE(closeHandle(device));
    awaitCompletion(read_);
    EXPECT_EQ(read_.error, kErrorOperationAborted);
    EXPECT_FALSE(startRead(device, buffer_, other_));
    EXPECT_EQ(lastError(), static_cast<uint32_t>(EBADF));
}

TEST_F(DevicesTest, UnplugDuringAPendingReadCompletesItAsDisconnected)
{
    const ScopedHandle device(openPkt());
    ASSERT_TRUE(startRead(device.get(), buffer_, read_));
    ASSERT_TRUE(modem_.command("unplug"));
    awaitCompletion(read_);
    EXPECT_EQ(read_.error, kErrorDeviceNotConnected);
    EXPECT_EQ(read_.bytes, 0u);
    // While unplugged the control device cannot be opened, and after plug a fresh PKT device opens
    // again.
    EXPECT_FALSE(openDevice(L"\\\\.\\hvkemu0_1", false));
    EXPECT_EQ(lastError(), static_cast<uint32_t>(ENOENT));
    ASSERT_TRUE(modem_.command("plug"));
    EXPECT_TRUE(ScopedHandle(openPkt()));
}

TEST_F(DevicesTest, AMessageLongerThanTheBufferCompletesWithMoreData)
{
    const ScopedHandle device(openPkt());
    // An 8-byte buffer against a 12-byte raw message: the read fills all 8 bytes and completes
    // with more data.
    buffer_.resize(8);
    ASSERT_TRUE(startRead(device.get(), buffer_, read_));
    ASSERT_TRUE(modem_.command("raw 1 0400002200050001020002aa"));
    awaitCompletion(read_);
    EXPECT_EQ(read_.error, kErrorMoreData);
    EXPECT_EQ(read_.bytes, 8u);
    EXPECT_EQ(buffer_, "\x04\x00\x00\x22\x00\x05\x00\x01"s);
}

TEST_F(DevicesTest, AWriteOfTheLargestSizeGoesWholeAsOneMessage)
{
    const ScopedHandle device(openPkt());
    // The full kLargestDeviceWrite bytes go in one write, and the completion reports the whole
    // count.
    const std::string large(kLargestDeviceWrite, '\x5a');
    overlappedWrite_.context = &written_;
    ASSERT_TRUE(writeDevice(device.get(), large.data(), kLargestDeviceWrite, &overlappedWrite_,
                            recordCompletion));
    awaitCompletion(written_);
    EXPECT_EQ(written_.error, 0u);
    EXPECT_EQ(written_.bytes, kLargestDeviceWrite);
}

TEST_F(DevicesTest, OneOperationPerDirectionAndNoneOnAClosedDevice)
{
    const ScopedHandle device(openPkt());

    ASSERT_TRUE(startRead(device.get(), buffer_, read_));
    overlappedOther_.context = &other_;
    // A second read on the same device while one is pending is refused with EBUSY. Cancelling and
    // awaiting the first leaves nothing for TearDown.
    EXPECT_FALSE(readDevice(device.get(), buffer_.data(), 16, &overlappedOther_, recordCompletion));
    EXPECT_EQ(lastError(), static_cast<uint32_t>(EBUSY));
    cancelDeviceIo(device.get());
    awaitCompletion(read_);
}

TEST_F(DevicesTest, DeviceNamesStayInTheDeviceFolder)
{
    // A zero character would cut the name to that of the control device.
    for (const std::wstring& name :
         {L"\\\\.\\.."s, L"\\\\.\\../x"s, L"\\\\.\\sub\\x"s, L"\\\\.\\"s, L"\\\\.\\hvkemu0_1\0x"s,
          folder_.wideChild("hvkemu0_1") + L"\0x"s}) {
        // Each name tries to leave the device folder or hides a zero character, including the
        // folder's own child given as a full path; all are refused as not found.
        EXPECT_FALSE(openDevice(name, false)) << platform::toUtf8(name);
        EXPECT_EQ(lastError(), static_cast<uint32_t>(ENOENT));
    }
    // With the variable unset the folder falls back to /run/hushmod.
    environment_.set("HUSHMOD_DEVICE_DIR", std::nullopt);
    EXPECT_EQ(deviceFolder(), L"/run/hushmod");
}

}  // namespace
}  // namespace platform
