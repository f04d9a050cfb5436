// The core object finds, connects, checks and lets go of modems played by
// zepmodem.
#include "core/wwan_core.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <cwctype>
#include <filesystem>
#include <string>
#include <vector>

#include "core/core_error.h"
#include "core/tests/wwan_core_test_support.h"
#include "core/tests/zep_server_test_support.h"

namespace core_test {
namespace {

using namespace std::chrono_literals;
using core::cZTWWANCore7v;
using core::ListedDevices;

// An interface path like the modem's, but with vid_9999, which the test for
// ConnectMatchesByPathAndKey names as an adapter not in the table.
const std::string kOtherModel = "\\\\?\\usb#vid_9999&pid_3c4d&mi_00#6&2f1e&0&0000#"
                                "{ad498944-762f-11d0-8dcb-00c04fc3358c}\\hvkemu0";
// Ends at the braced GUID with no backslash and reference after it.
const std::string kNoReference = "\\\\?\\usb#vid_1a2b&pid_3c4d&mi_00#6&2f1e&0&0000#"
                                 "{ad498944-762f-11d0-8dcb-00c04fc3358c}";

// A socket file nobody listens on, as a driver that ended without removing
// its device leaves it.
void LeaveSocketFile(const std::filesystem::path& path)
{
    // Binds a sequenced-packet Unix socket and closes it without listen or unlink. The socket file
    // stays on disk, but a connect to it is refused.
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must hold the path and its terminator, so the length has to be strictly less than
    // the field.
    ASSERT_LT(path.string().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    close(fd);
}

// Per the cases, pieces are split on '#' with empty pieces skipped, and the second piece is the
// hardware ID. The part after the braced GUID and backslash gives the control name: "ref" becomes
// "ref_1". Paths with too few pieces, no GUID, or no reference after it do not split.
TEST(SplitInterfacePath, TheSecondPieceIsTheHardwareIDAndTheReferenceNamesTheControlDevice)
{
    const struct {
        std::wstring path;
        bool split;
        std::wstring hardwareID;
        std::wstring controlName;
    } cases[] = {
        {modemPath(), true, kModemKey, L"hvkemu0_1"},
        {L"##\\\\?\\usb##vid_1#inst##{guid}\\\\ref\\more#tail", true, L"vid_1", L"ref_1"},
        {L"a#b#c#\\ref", false, L"", L""},
        {L"a#b#c#{guid}", false, L"", L""},
        {L"a#b#c#{guid}\\", false, L"", L""},
        {L"a#b#{guid}\\ref", false, L"", L""},
        {L"", false, L"", L""},
    };
    for (const auto& c : cases) {
        // Preset so the test can show that a failed split leaves both outputs as they were passed
        // in.
        std::wstring hardwareID = L"untouched";
        std::wstring controlName = L"untouched";
        EXPECT_EQ(cZTWWANCore7v::SplitInterfacePath(c.path, hardwareID, controlName), c.split)
            << std::string(c.path.begin(), c.path.end());
        EXPECT_EQ(hardwareID, c.split ? c.hardwareID : L"untouched");
        EXPECT_EQ(controlName, c.split ? c.controlName : L"untouched");
    }
}

class CoreDevicesTest : public CoreTest {
protected:
    // The device the object holds, or "error N".
    std::wstring Current()
    {
        // Preset to "stale" so the test can check that a failed GetCurrentDevice empties both
        // outputs.
        std::wstring id = L"stale";
        std::wstring key = L"stale";
        if (!core_->GetCurrentDevice(id, key)) {
            EXPECT_EQ(id + key, L"");
            // On failure the string carries the last error number. Tests compare it with strings
            // such as "error 8" and "error 6".
            return L"error " + std::to_wstring(core_->GetLastError());
        }
        return id + L" " + key;
    }

    // Both servers can be started: neither has a worker.
    void ExpectServersStopped()
    {
        // Services 1 and 3 are the ones Connect opens. If Start succeeds, no worker was running,
        // and Stop then undoes that Start.
        for (const int32_t service : {1, 3}) {
            EXPECT_TRUE(core_->GetServer(service)->Start()) << service;
            EXPECT_TRUE(core_->GetServer(service)->Stop()) << service;
        }
    }
};

TEST_F(CoreDevicesTest, ListsTheModemsOfTheTableInOrderWithTheirKeys)
{
    test_support::ZepModemProcess second(ZEPMODEM_PATH, devices_.path(), "hvkemu1");
    ASSERT_TRUE(second.ok());
    // Sets the key the second modem reports, so its listed key differs from the first modem's.
    ASSERT_TRUE(second.command("key usb key 1"));
    AddInterface("a-other-model", kOtherModel);
    AddInterface("b-no-reference", kNoReference);
    // Paths that cannot be read come before the modems in name order; the
    // modems are listed all the same.
    AddInterface("c-not-utf8", narrowModemPath() + "\xff");
    AddInterface("d-too-long", narrowModemPath() + std::string(2048, 'x'));
    // The capitals path is listed in lower case, which is why hvkemu1 appears twice. Neither the
    // other-model path nor the path without a reference is listed.
    AddInterface("zz-capitals", "\\\\?\\USB#VID_1A2B&PID_3C4D&MI_00#6&2F1E&0&0000#"
                                "{AD498944-762F-11D0-8DCB-00C04FC3358C}\\HVKEMU1");
    EXPECT_EQ(core_->ListDevices(), (ListedDevices{{narrowModemPath(), "vid_1a2b&pid_3c4d&mi_00"},
                                                   {narrowModemPath(L"hvkemu1"), "usb key 1"},
                                                   {narrowModemPath(L"hvkemu1"), "usb key 1"}}));
}

TEST_F(CoreDevicesTest, ConnectWithoutIDOrKeyTakesTheFirstListed)
{
    test_support::ZepModemProcess second(ZEPMODEM_PATH, devices_.path(), "hvkemu1");
    ASSERT_TRUE(second.ok());
    // With no ID and no key, Connect takes hvkemu0, the first listed, even though hvkemu1 is also
    // present.
    ASSERT_TRUE(core_->Connect(nullptr, nullptr));
    EXPECT_EQ(core_->GetLastError(), core::eCoreErrorNone);
    EXPECT_EQ(Current(), modemPath() + L" " + kModemKey);
    EXPECT_TRUE(core_->GetServer(1)->IsConnected());
    EXPECT_TRUE(core_->GetServer(3)->IsConnected());
    EXPECT_TRUE(core_->Disconnect());
    EXPECT_EQ(Current(), L"error 8");
}

TEST_F(CoreDevicesTest, ConnectMatchesByPathAndKey)
{
    AddInterface("a-other-model", kOtherModel);
    AddInterface("b-no-reference", kNoReference);
    // The whole path is upper-cased to check how case affects matching.
    std::wstring upperPath = modemPath();
    for (wchar_t& ch : upperPath) {
        ch = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(ch)));
    }
    const std::wstring otherModel(kOtherModel.begin(), kOtherModel.end());
    const std::wstring noReference(kNoReference.begin(), kNoReference.end());
    const struct {
        const char* what;
        std::wstring id;
        const wchar_t* key;
        bool connected;
    } cases[] = {
        {"the listed path", modemPath(), nullptr, true},
        {"the listed path and an empty key", modemPath(), L"", true},
        {"the path and the key", modemPath(), kModemKey.c_str(), true},
        {"the path and the key in capitals", upperPath, L"VID_1A2B&PID_3C4D&MI_00", true},
        {"the path in capitals without a key", upperPath, nullptr, false},
        {"the path in capitals with an empty key", upperPath, L"", false},
        {"the path with another key", modemPath(), L"vid_1a2b&pid_3c4d&mi_01", false},
        {"an adapter not in the table", otherModel, nullptr, false},
        {"a path without a reference part", noReference, nullptr, false},
        {"a modem that is not there", modemPath(L"hvkemu9"), nullptr, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(core_->Connect(c.id.c_str(), c.key), c.connected) << c.what;
        EXPECT_EQ(core_->GetLastError(),
                  c.connected ? core::eCoreErrorNone : core::eCoreErrorNoDevice)
            << c.what;
        // Every failed case also shows no current device, even right after a case that connected:
        // a failed Connect leaves nothing connected.
        EXPECT_EQ(Current(), c.connected ? modemPath() + L" " + kModemKey : L"error 8") << c.what;
    }
}

TEST_F(CoreDevicesTest, ANullIDWithAKeyFailsAndLeavesTheLastError)
{
    // Disconnect with nothing connected fails and sets eCoreErrorNotConnected, giving a known last
    // error for the checks below.
    EXPECT_FALSE(core_->Disconnect());
    ASSERT_EQ(core_->GetLastError(), core::eCoreErrorNotConnected);
    // A null ID with a key fails without touching the last error, and a connection already made
    // stays in place.
    for (const wchar_t* key : {L"", kModemKey.c_str()}) {
        EXPECT_FALSE(core_->Connect(nullptr, key));
        EXPECT_EQ(core_->GetLastError(), core::eCoreErrorNotConnected);
    }
    ASSERT_TRUE(core_->Connect(nullptr, nullptr));
    EXPECT_FALSE(core_->Connect(nullptr, kModemKey.c_str()));
    EXPECT_EQ(core_->GetLastError(), core::eCoreErrorNone);
    EXPECT_EQ(Current(), modemPath() + L" " + kModemKey) << "still connected";
}

TEST_F(CoreDevicesTest, DisconnectWhenNotConnectedStopsBothServersAllTheSame)
{
    // Both servers are started by hand, with no Connect. Disconnect still reports not connected,
    // but it stops them anyway.
    ASSERT_TRUE(core_->GetServer(1)->Start());
    ASSERT_TRUE(core_->GetServer(3)->Start());
    EXPECT_FALSE(core_->Disconnect());
    EXPECT_EQ(core_->GetLastError(), core::eCoreErrorNotConnected);
    ExpectServersStopped();
}

TEST_F(CoreDevicesTest, AnAdapterIsPresentOnlyWhileItsControlDeviceExists)
{
    // A modem of the same model that went and left its interface file,
    // listed before the live one: a connect without an ID takes the first.
    AddInterface("a-stale", narrowModemPath(L"stale"));
    // The stale interface has no control device, so it is not listed, and a connect without an ID
    // reaches the live modem.
    EXPECT_EQ(core_->ListDevices(),
              (ListedDevices{{narrowModemPath(), "vid_1a2b&pid_3c4d&mi_00"}}));
    ASSERT_TRUE(core_->Connect(nullptr, nullptr));
    EXPECT_EQ(Current(), modemPath() + L" " + kModemKey);

    // A control device of that name makes it present again, whether or not
    // its driver still answers.
    LeaveSocketFile(devices_ / "stale_1");
    // The leftover socket file is enough for the stale adapter to be listed, first by name and
    // with an empty key.
    EXPECT_EQ(core_->ListDevices(),
              (ListedDevices{{narrowModemPath(L"stale"), ""},
                             {narrowModemPath(), "vid_1a2b&pid_3c4d&mi_00"}}));
}

TEST_F(CoreDevicesTest, AModemWhoseServicesCannotBeOpenedFailsToConnect)
{
    // Listed, as its hardware ID is in the table and its control device
    // exists, but nothing answers.
    const std::string gone = narrowModemPath(L"gone");
    AddInterface("gone", gone);
    LeaveSocketFile(devices_ / "gone_1");
    // Listing succeeds, but opening the services does not, so Connect gives
    // eCoreErrorConnectFailed and leaves both servers stopped.
    EXPECT_FALSE(core_->Connect(std::wstring(gone.begin(), gone.end()).c_str(), nullptr));
    EXPECT_EQ(core_->GetLastError(), core::eCoreErrorConnectFailed);
    EXPECT_EQ(Current(), L"error 8");
    ExpectServersStopped();
}

TEST_F(CoreDevicesTest, TheCurrentDeviceGoesWithItsChannelsOrItsListing)
{
    EXPECT_EQ(Current(), L"error 8");
    ASSERT_TRUE(core_->Connect(nullptr, nullptr));
    EXPECT_EQ(Current(), modemPath() + L" " + kModemKey);

    // Still open, but listed with another key: no longer this device.
    ASSERT_TRUE(modem_.command("key another key"));
    // GetCurrentDevice checks the listing again on each call, so a changed key is enough to make
    // it fail while the channels are open.
    EXPECT_EQ(Current(), L"error 6");
    ASSERT_TRUE(modem_.command("key " + std::string(kModemKey.begin(), kModemKey.end())));
    EXPECT_EQ(Current(), modemPath() + L" " + kModemKey);

    ASSERT_TRUE(modem_.command("unplug"));
    // The unplug reaches the server asynchronously, so the test waits for service 1 to drop before
    // checking.
    EXPECT_TRUE(server_test::eventually([this] { return !core_->GetServer(1)->IsConnected(); }));
    EXPECT_EQ(Current(), L"error 8");
    ASSERT_TRUE(modem_.command("plug"));
    // Plugging the modem back in does not reopen anything; only the Connect that follows does.
    EXPECT_EQ(Current(), L"error 8") << "closed channels stay closed";
    ASSERT_TRUE(core_->Connect(nullptr, nullptr));
    EXPECT_EQ(Current(), modemPath() + L" " + kModemKey);
}

TEST_F(CoreDevicesTest, AKeylessDeviceIsCheckedByItsPathAlone)
{
    // With an empty key at connect time, only the path is compared afterwards, so a later key
    // change leaves the device current.
    ASSERT_TRUE(modem_.command("key "));
    ASSERT_TRUE(core_->Connect(nullptr, nullptr));
    EXPECT_EQ(Current(), modemPath() + L" ");
    ASSERT_TRUE(modem_.command("key a key now"));
    EXPECT_EQ(Current(), modemPath() + L" ");
}

TEST_F(CoreDevicesTest, NamesAndKeysFromOutsideAreRefusedWholeNeverCut)
{
    // The driver is offered 63 bytes: 62 characters and their terminator.
    const std::string longest(62, 'k');
    // 62 characters are listed as they are. One more character gives an empty key, not a cut one.
    ASSERT_TRUE(modem_.command("key " + longest));
    EXPECT_EQ(core_->ListDevices(), (ListedDevices{{narrowModemPath(), longest}}));
    ASSERT_TRUE(modem_.command("key " + longest + "k"));
    EXPECT_EQ(core_->ListDevices(), (ListedDevices{{narrowModemPath(), ""}}));

    // References that would leave the device folder, or name a socket
    // longer than the system takes, name no control device: such an
    // adapter is never present.
    for (const std::wstring& reference :
         {std::wstring(L"../hvkemu0"), std::wstring(L"sub/../hvkemu0"), std::wstring(200, L'r')}) {
        const std::wstring path = modemPath(reference);
        AddInterface("a-outside", std::string(path.begin(), path.end()));
        EXPECT_FALSE(core_->Connect(path.c_str(), nullptr));
        EXPECT_EQ(core_->GetLastError(), core::eCoreErrorNoDevice);
        EXPECT_EQ(Current(), L"error 8");
    }
}

TEST_F(CoreDevicesTest, EachServiceHasItsServer)
{
    // Per these cases, the listed services have servers and any other number gives null.
    for (const int32_t service : {1, 2, 3, 5, 6, 224, 225, 226}) {
        ASSERT_NE(core_->GetServer(service), nullptr) << service;
        EXPECT_EQ(core_->GetServer(service)->GetService(), service);
    }
    for (const int32_t service : {0, 4, 7, 227, -1}) {
        EXPECT_EQ(core_->GetServer(service), nullptr) << service;
    }
}

// A derived object whose listing names a path without a reference part,
// and which counts the disconnects made through the object.
class ListingWithoutReference : public cZTWWANCore7v {
public:
    // The override lists only a path with no reference part, so the split inside Connect fails.
    ListedDevices ListDevices() override { return {{"\\\\?\\usb#vid_1a2b#inst#{guid}", ""}}; }
    bool Disconnect() override
    {
        ++disconnects;
        return cZTWWANCore7v::Disconnect();
    }
    int disconnects = 0;
};

TEST_F(CoreDevicesTest, ConnectGoesThroughTheDerivedListingAndDisconnect)
{
    ListingWithoutReference derived;
    // Connect uses the overridden ListDevices and calls the overridden Disconnect exactly once
    // before failing with eCoreErrorBadDeviceName.
    EXPECT_FALSE(derived.Connect(nullptr, nullptr));
    EXPECT_EQ(derived.GetLastError(), core::eCoreErrorBadDeviceName);
    EXPECT_EQ(derived.disconnects, 1);
}

}  // namespace
}  // namespace core_test
