/*
 * Checks the listing of device interface paths of a class, read one file per entry from the
 * interfaces subfolder of HUSHMOD_DEVICE_DIR in name order. Each index yields a path or fails with
 * its own reason, and the end of the list is reported as no more items. A path must fit a detail
 * record of the given byte size. The path the modem process publishes appears and disappears with
 * plug and unplug.
 */
#include "platform/device_interfaces.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <iterator>
#include <string>

#include "platform/last_error.h"
#include "platform/system_errors.h"
#include "testing/file_bytes.h"
#include "testing/scoped_environment.h"
#include "testing/temp_folder.h"
#include "testing/zepmodem_process.h"

namespace platform {
namespace {

// The detail record size the modem core offers.
constexpr uint32_t kDetailBytes = 4102;

class DeviceInterfacesTest : public ::testing::Test {
protected:
    void SetUp() override { environment_.set("HUSHMOD_DEVICE_DIR", folder_.path().string()); }

    // Collects paths from index 0 until the first failure and keeps that failure's error in last_,
    // so a test can tell the normal end from a path that stopped the listing early.
    std::vector<std::wstring> listed(uint32_t detailBytes = kDetailBytes)
    {
        const auto list = DeviceInterfaceList::present(L"{AD498944-762F-11D0-8DCB-00C04FC3358C}");
        std::vector<std::wstring> paths;
        std::wstring path;
        for (uint32_t index = 0; list.interfacePath(index, detailBytes, path); ++index) {
            paths.push_back(path);
        }
        last_ = lastError();
        return paths;
    }

    test_support::TempFolder folder_;
    test_support::ScopedEnvironment environment_;
    uint32_t last_ = 0;
};

TEST_F(DeviceInterfacesTest, ListsTheFilesInNameOrderUpToNoMoreItems)
{
    // Written out of order and with a trailing newline: the listing sorts by name, drops the
    // newline, and leaves out the files inside subfolder c.
    test_support::writeBytes(folder_ / "interfaces" / "b", "\\\\?\\second\n");
    test_support::writeBytes(folder_ / "interfaces" / "a", "\\\\?\\first");
    test_support::writeBytes(folder_ / "interfaces" / "c" / "inside", "not listed");
    EXPECT_EQ(listed(), (std::vector<std::wstring>{L"\\\\?\\first", L"\\\\?\\second"}));
    EXPECT_EQ(last_, kErrorNoMoreItems);
}

TEST_F(DeviceInterfacesTest, APathThatDoesNotFitTheDetailRecordEndsTheListing)
{
    // 4102 bytes hold a path of 2048 characters and its terminator.
    test_support::writeBytes(folder_ / "interfaces" / "a", std::string(2048, 'p'));
    // 2049 characters do not fit the record, so index 1 fails with insufficient buffer and only
    // the first path is listed.
    test_support::writeBytes(folder_ / "interfaces" / "b", std::string(2049, 'p'));
    EXPECT_EQ(listed().size(), 1u);
    EXPECT_EQ(last_, kErrorInsufficientBuffer);
}

TEST_F(DeviceInterfacesTest, AFileThatGivesNoWholePathFailsItsIndexAloneWithTheReason)
{
    using namespace std::string_literals;
    const std::filesystem::path interfaces = folder_ / "interfaces";
    test_support::writeBytes(interfaces / "a", "\\\\?\\bad\xff");
    test_support::writeBytes(interfaces / "b", "\\\\?\\cut\0here"s);
    test_support::writeBytes(interfaces / "c", std::string(kInterfaceFileLimit + 1, 'p'));
    ASSERT_EQ(mkfifo((interfaces / "d").c_str(), 0600), 0);
    // A file of the kernel's, whose reads may wait on it for good.
    std::filesystem::create_symlink("/proc/version", interfaces / "d-kernel");
    test_support::writeBytes(interfaces / "e", std::string(kInterfaceFileLimit, 'p'));
    test_support::writeBytes(interfaces / "f", "\\\\?\\good\r\n");

    const auto list = DeviceInterfaceList::present(kNetworkAdapterInterfaceClass);
    // One reason per index in name order. Bad UTF-8 and an embedded zero give EILSEQ, and a file
    // over kInterfaceFileLimit gives EFBIG. A named pipe and a link to a kernel file give EINVAL,
    // and a file of exactly the limit is read but does not fit the record. Only f gives a path,
    // with its CR LF removed, and index 7 is past the end.
    const uint32_t reasons[] = {
        EILSEQ, EILSEQ, EFBIG, EINVAL, EINVAL, kErrorInsufficientBuffer, 0, kErrorNoMoreItems};
    for (uint32_t index = 0; index < std::size(reasons); ++index) {
        // Seeded so that a failing index is seen to leave the output untouched.
        std::wstring path = L"untouched";
        const bool found = list.interfacePath(index, kDetailBytes, path);
        // Each index is asked directly, so the bad files fail only their own indexes and f at
        // index 6 is still found.
        EXPECT_EQ(found, reasons[index] == 0) << index;
        EXPECT_EQ(found ? 0u : lastError(), reasons[index]) << index;
        EXPECT_EQ(path, found ? L"\\\\?\\good" : L"untouched") << index;
    }
}

// With no interfaces folder the list is empty and its end is still no more items; a different
// class sees none of the files.
TEST_F(DeviceInterfacesTest, NoFolderOrAnotherClassListsNothing)
{
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(last_, kErrorNoMoreItems);
    test_support::writeBytes(folder_ / "interfaces" / "a", "path");
    EXPECT_EQ(DeviceInterfaceList::present(L"{4d36e978-e325-11ce-bfc1-08002be10318}").size(), 0u);
}

// The modem process publishes its interface file while plugged, removes it on unplug and restores
// it on plug.
TEST_F(DeviceInterfacesTest, TheStandInIsListedWhilePluggedIn)
{
    test_support::ZepModemProcess modem(ZEPMODEM_PATH, folder_.path());
    ASSERT_TRUE(modem.ok());
    EXPECT_EQ(listed(),
              (std::vector<std::wstring>{L"\\\\?\\usb#vid_1a2b&pid_3c4d&mi_00#6&2f1e&0&0000#"
                                         L"{ad498944-762f-11d0-8dcb-00c04fc3358c}\\hvkemu0"}));
    ASSERT_TRUE(modem.command("unplug"));
    EXPECT_TRUE(listed().empty());
    ASSERT_TRUE(modem.command("plug"));
    EXPECT_EQ(listed().size(), 1u);
}

}  // namespace
}  // namespace platform
