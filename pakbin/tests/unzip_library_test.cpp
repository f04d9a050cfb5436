// The adapter on real package files made by pakbuild, or on a built
// launcher image with the test's own archive behind it.
#include "pakbin/unzip_library.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <optional>

#include <zlib.h>

#include <gtest/gtest.h>

#include "pakbin/archive_view.h"
#include "platform/image_file.h"
#include "platform/open_folder.h"
#include "platform/text_encoding.h"
#include "support/damaged_member.h"
#include "support/test_programs.h"
#include "support/test_zip.h"
#include "testing/file_bytes.h"
#include "testing/file_mode.h"
#include "testing/temp_folder.h"

namespace fs = std::filesystem;

namespace pakbin {
namespace {

using test_support::readBytes;
using test_support::TempFolder;
using test_support::writeBytes;
using testing::kFileMode;
using testing::kFolderMode;
using testing::kLinkMode;
using testing::TestMember;

std::vector<std::string> gPrinted;

unsigned long recordPrint(const char* text, unsigned long size)
{
    gPrinted.emplace_back(text, size);
    return size;
}

int gPasswordRequests = 0;

int cancelAll(char*, int, const char*, const char*)
{
    ++gPasswordRequests;
    return kPasswordCancelAll;
}

int replaceYes(const char*)
{
    return kReplaceYes;
}

int gServiceCalls = 0;
int gStopFromCall = 0;

// Asks to stop from the given call on, as a request to end stays.
int stopFromCall(const char*, uint64_t)
{
    return ++gServiceCalls >= gStopFromCall ? 1 : 0;
}

class UnzipLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gPrinted.clear();
        gPasswordRequests = 0;
        writeBytes(temp_ / "payload/readme.txt", "hello\n");
        built_ = testing::buildPackage(temp_, temp_ / "payload");
    }

    int unzip(const fs::path& archive, int (*service)(const char*, uint64_t) = nullptr)
    {
        UnzipOptions options;
        options.promptToOverwrite = true;
        options.recreateFolders = true;
        options.zipFileName = archive.string();
        options.extractDir = (temp_ / "out").string();
        UnzipCallbacks callbacks;
        callbacks.print = recordPrint;
        callbacks.replace = replaceYes;
        callbacks.password = cancelAll;
        callbacks.service = service;
        return singleEntryUnzip(options, callbacks);
    }

    fs::path withMembers(const std::vector<TestMember>& members)
    {
        return testing::packageWithMembers(built_, temp_ / "Custom", members);
    }

    TempFolder temp_;
    fs::path built_;
};

TEST_F(UnzipLibraryTest, ExtractsAPackageAndPrintsEachMember)
{
    EXPECT_EQ(unzip(built_), unzip_code::kOk);
    EXPECT_EQ(readBytes(temp_ / "out/readme.txt"), "hello\n");
    EXPECT_EQ(gPrinted, (std::vector<std::string>{"  inflating: readme.txt", "\n"}));
}

TEST_F(UnzipLibraryTest, PayloadCutAwayIsArchiveNotFound)
{
    writeBytes(temp_ / "Cut", testing::packageImage(built_));
    EXPECT_EQ(unzip(temp_ / "Cut"), unzip_code::kArchiveNotFound);
    EXPECT_EQ(unzip(temp_ / "missing"), unzip_code::kArchiveNotFound);
}

TEST_F(UnzipLibraryTest, PackageCutShortIsUnexpectedEnd)
{
    std::string bytes = readBytes(built_);
    std::size_t image = testing::packageImage(built_).size();
    for (std::size_t keep : {image + 4, image + 40, bytes.size() - 60, bytes.size() - 30}) {
        SCOPED_TRACE(keep - image);
        writeBytes(temp_ / "Short", bytes.substr(0, keep));
        EXPECT_EQ(unzip(temp_ / "Short"), unzip_code::kUnexpectedEnd);
    }
}

TEST_F(UnzipLibraryTest, DamagedMemberDataIsAnArchiveError)
{
    fs::path package = withMembers({{"a.txt", std::string(5000, 'a'), kFileMode | 0644, ""}});
    std::string bytes = readBytes(package);
    std::size_t data = testing::packageImage(built_).size() + 30 + 5;  // local header, name
    bytes[data + 2] = static_cast<char>(bytes[data + 2] ^ 0x55);
    writeBytes(package, bytes);
    int code = unzip(package);
    EXPECT_TRUE(code == unzip_code::kArchiveError || code == unzip_code::kSevereArchiveError)
        << code;
}

TEST_F(UnzipLibraryTest, EmptyArchiveHasNoMembers)
{
    EXPECT_EQ(unzip(withMembers({})), unzip_code::kNoMembersFound);
}

TEST_F(UnzipLibraryTest, EncryptedMembersAreSkippedAfterOneCancelledRequest)
{
    fs::path all = withMembers({{"a.txt", "secret a", kFileMode | 0644, "pw"},
                                {"b.txt", "secret b", kFileMode | 0644, "pw"}});
    EXPECT_EQ(unzip(all), unzip_code::kAllBadPassword);
    EXPECT_EQ(gPasswordRequests, 1);
    EXPECT_FALSE(fs::exists(temp_ / "out/a.txt"));
    EXPECT_FALSE(fs::exists(temp_ / "out/b.txt"));

    fs::path mixed = withMembers({{"a.txt", "secret", kFileMode | 0644, "pw"},
                                  {"plain.txt", "plain", kFileMode | 0644, ""}});
    EXPECT_EQ(unzip(mixed), unzip_code::kWarning);
    EXPECT_EQ(readBytes(temp_ / "out/plain.txt"), "plain");
    EXPECT_FALSE(fs::exists(temp_ / "out/a.txt"));
}

TEST_F(UnzipLibraryTest, HostileMembersAreNeverWrittenAndCountAsAWarning)
{
    const std::string outside = (temp_ / "outside").string();
    fs::create_directories(temp_ / "outside");
    fs::path package = withMembers({
        {"../escaped.txt", "x", kFileMode | 0644, ""},
        {"sub/../../escaped2.txt", "x", kFileMode | 0644, ""},
        {outside + "/absolute.txt", "x", kFileMode | 0644, ""},
        {"up", "../outside", kLinkMode | 0777, ""},
        {"root", outside, kLinkMode | 0777, ""},
        {"self", ".", kLinkMode | 0777, ""},
        {"climb", "self/../outside", kLinkMode | 0777, ""},
        {"self/through.txt", "x", kFileMode | 0644, ""},
        {"good/inside", "../kept.txt", kLinkMode | 0777, ""},
        {"kept.txt", "kept", kFileMode | 0644, ""},
    });
    EXPECT_EQ(unzip(package), unzip_code::kWarning);
    EXPECT_TRUE(fs::is_empty(temp_ / "outside"));
    EXPECT_FALSE(fs::exists(temp_ / "escaped.txt"));
    EXPECT_FALSE(fs::exists(temp_ / "escaped2.txt"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp_ / "out/up")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp_ / "out/root")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp_ / "out/climb")));
    EXPECT_TRUE(fs::is_symlink(temp_ / "out/self"));
    EXPECT_FALSE(fs::exists(temp_ / "out/through.txt"));
    EXPECT_EQ(fs::read_symlink(temp_ / "out/good/inside"), "../kept.txt");
    EXPECT_EQ(readBytes(temp_ / "out/good/inside"), "kept");
}

// Members are reached by descriptor, which knows no longest path; a member
// no path could name is refused, as its folders could not be removed again
// nor its file be named to the installer.
TEST_F(UnzipLibraryTest, AMemberDeeperThanAPathCanNameIsRefused)
{
    std::string deep;
    while (deep.size() < 4096) {
        deep += "d/";
    }
    fs::path package = withMembers(
        {{deep + "file", "x", kFileMode | 0644}, {"d/d/shallow", "kept", kFileMode | 0644}});
    EXPECT_EQ(unzip(package), unzip_code::kWarning);
    EXPECT_NE(std::find(gPrinted.begin(), gPrinted.end(),
                        "warning:  skipped \"" + deep + "file\": its path is too long"),
              gPrinted.end());
    EXPECT_EQ(readBytes(temp_ / "out/d/d/shallow"), "kept");
    EXPECT_FALSE(fs::exists(temp_ / "out/d/d/d"));
}

TEST_F(UnzipLibraryTest, ExistingLinkInTheFolderIsNotWrittenThrough)
{
    fs::create_directories(temp_ / "outside");
    fs::create_directories(temp_ / "out");
    fs::create_directory_symlink(temp_ / "outside", temp_ / "out/sub");
    fs::create_symlink(temp_ / "outside/victim", temp_ / "out/file.txt");
    fs::path package = withMembers(
        {{"sub/a.txt", "x", kFileMode | 0644, ""}, {"file.txt", "replaced", kFileMode | 0644, ""}});
    EXPECT_EQ(unzip(package), unzip_code::kWarning);
    EXPECT_TRUE(fs::is_empty(temp_ / "outside"));
    EXPECT_FALSE(fs::is_symlink(temp_ / "out/file.txt"));
    EXPECT_EQ(readBytes(temp_ / "out/file.txt"), "replaced");
}

TEST_F(UnzipLibraryTest, PermissionsAreRestoredWithoutSpecialBits)
{
    fs::path package = withMembers({{"bin/", "", kFolderMode | 0750, ""},
                                    {"bin/setup", "#!/bin/sh\n", kFileMode | 04755, ""},
                                    {"bin/private", "p", kFileMode | 0600, ""},
                                    {"no-mode.txt", "n", 0, ""}});
    EXPECT_EQ(unzip(package), unzip_code::kOk);
    EXPECT_EQ(test_support::fileMode(temp_ / "out/bin"), 0750u);
    EXPECT_EQ(test_support::fileMode(temp_ / "out/bin/setup"), 0755u);
    EXPECT_EQ(test_support::fileMode(temp_ / "out/bin/private"), 0600u);
    EXPECT_EQ(readBytes(temp_ / "out/no-mode.txt"), "n");
}

// A name without the UTF-8 flag is code page 437, as Windows tools write
// it: each byte its own character, so no two names become one file.
TEST_F(UnzipLibraryTest, NamesWithoutTheUtf8FlagAreCodePage437)
{
    TestMember flagged("\xC3\xBC-flagged.txt", "flagged", kFileMode | 0644);
    flagged.utf8NameFlag = true;
    fs::path package = withMembers({{"caf\x82.txt", "e acute", kFileMode | 0644},
                                    {"caf\x81.txt", "u umlaut", kFileMode | 0644},
                                    {"\x8E\xE1\xFF.txt", "capital a umlaut", kFileMode | 0644},
                                    flagged});
    EXPECT_EQ(unzip(package), unzip_code::kOk);
    EXPECT_EQ(readBytes(temp_ / "out/caf\u00e9.txt"), "e acute");
    EXPECT_EQ(readBytes(temp_ / "out/caf\u00fc.txt"), "u umlaut");
    EXPECT_EQ(readBytes(temp_ / "out/\u00c4\u00df\u00a0.txt"), "capital a umlaut");
    EXPECT_EQ(readBytes(temp_ / "out/\u00fc-flagged.txt"), "flagged");
    EXPECT_EQ(std::distance(fs::directory_iterator(temp_ / "out"), {}), 4);
}

// Bytes that do not say what the flag says, or a NUL that would end the
// name early at the system, are refused rather than read as another name.
TEST_F(UnzipLibraryTest, NamesThatAreNotTextAreRefused)
{
    TestMember notUtf8("caf\xE9.txt", "latin-1 bytes", kFileMode | 0644);
    notUtf8.utf8NameFlag = true;
    TestMember replacement("caf\xEF\xBF\xBD.txt", "kept", kFileMode | 0644);
    replacement.utf8NameFlag = true;
    fs::path package = withMembers(
        {notUtf8, replacement, {"nulXname.txt", "nul", kFileMode | 0644}, {"fine.txt", "fine"}});
    // minizip writes names up to a NUL: put it in afterwards, in the local
    // and the central header alike.
    std::string bytes = readBytes(package);
    for (std::size_t at = bytes.find("nulXname"); at != std::string::npos;
         at = bytes.find("nulXname", at)) {
        bytes[at + 3] = '\0';
    }
    writeBytes(package, bytes);

    EXPECT_EQ(unzip(package), unzip_code::kWarning);
    EXPECT_EQ(readBytes(temp_ / "out/caf\ufffd.txt"), "kept");
    EXPECT_EQ(readBytes(temp_ / "out/fine.txt"), "fine");
    EXPECT_FALSE(fs::exists(temp_ / "out/nul"));
    EXPECT_EQ(std::distance(fs::directory_iterator(temp_ / "out"), {}), 2);
    EXPECT_NE(std::find(gPrinted.begin(), gPrinted.end(),
                        "warning:  skipped \"caf\xEF\xBF\xBD.txt\": its name is marked as UTF-8 "
                        "but is not"),
              gPrinted.end());
    EXPECT_NE(std::find(gPrinted.begin(), gPrinted.end(),
                        "warning:  skipped \"nul\xEF\xBF\xBDname.txt\": its name holds a NUL "
                        "character"),
              gPrinted.end());
}

// A folder member takes its stored mode only where the extraction made the
// folder: one that was there keeps its own.
TEST_F(UnzipLibraryTest, OnlyFoldersTheExtractionMadeTakeTheirStoredMode)
{
    fs::create_directories(temp_ / "out/existing");
    fs::permissions(temp_ / "out/existing", fs::perms(0700));
    fs::path package = withMembers({{"existing/", "", kFolderMode | 0755},
                                    {"existing/a.txt", "a", kFileMode | 0644},
                                    {"made/", "", kFolderMode | 0750},
                                    {"implied/b.txt", "b", kFileMode | 0644},
                                    {"implied/", "", kFolderMode | 0705}});
    EXPECT_EQ(unzip(package), unzip_code::kOk);
    EXPECT_EQ(test_support::fileMode(temp_ / "out/existing"), 0700u);
    EXPECT_EQ(test_support::fileMode(temp_ / "out/made"), 0750u);
    EXPECT_EQ(test_support::fileMode(temp_ / "out/implied"), 0705u);
}

// In a target others may write, another user swaps a folder the extraction
// has just made with an older one of the launcher's own user: the folder
// opened then is that older one, which must not take the member's mode.
// The member fails instead; the folders the extraction made and proved
// take theirs.
TEST_F(UnzipLibraryTest, AnOlderFolderSwappedInAsAFolderIsMadeKeepsItsMode)
{
    const fs::path out = temp_ / "out";
    for (const char* older : {"older-a", "older-b"}) {
        fs::create_directories(out / older);
        fs::permissions(out / older, fs::perms(0700));
    }
    fs::permissions(out, fs::perms(0777));
    const std::optional<struct statx_timestamp> born = test_support::birthTime(out / "older-b");
    if (!born) {
        GTEST_SKIP() << "this file system keeps no birth times: no folder made in a folder "
                        "others may write can be proven";
    }
    ASSERT_TRUE(test_support::waitForClockPast(*born));
    const fs::path package = withMembers({{"a/", "", kFolderMode | 0777},
                                          {"b/file", "b", kFileMode | 0644},
                                          {"b/", "", kFolderMode | 0751},
                                          {"c/", "", kFolderMode | 0750},
                                          {"c/d/", "", kFolderMode | 0705}});
    platform::setFolderMakingPause([&out](const std::wstring& name) {
        if (name == L"a" || name == L"b") {
            const fs::path made = out / platform::toUtf8(name);
            const fs::path older = out / ("older-" + platform::toUtf8(name));
            EXPECT_EQ(renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, older.c_str(), RENAME_EXCHANGE),
                      0);
        }
    });
    const int code = unzip(package);
    platform::setFolderMakingPause(nullptr);
    EXPECT_EQ(code, unzip_code::kWarning);
    const std::string unproven =
        "\": the folder made for it cannot be told from one moved into its place";
    for (const char* member : {"a/", "b/file"}) {
        EXPECT_NE(std::find(gPrinted.begin(), gPrinted.end(),
                            "warning:  skipped \"" + std::string(member) + unproven),
                  gPrinted.end())
            << member;
    }
    // The older folders, now under the made ones' names, keep their modes;
    // nothing was written into them.
    EXPECT_EQ(test_support::fileMode(out / "a"), 0700u);
    EXPECT_EQ(test_support::fileMode(out / "b"), 0700u);
    EXPECT_TRUE(fs::is_empty(out / "b"));
    EXPECT_EQ(test_support::fileMode(out / "c"), 0750u);
    EXPECT_EQ(test_support::fileMode(out / "c/d"), 0705u);
}

TEST_F(UnzipLibraryTest, AMemberThatFailsItsChecksumIsNamedWithTheReason)
{
    TestMember damaged("bin/damaged.txt", "what was stored", kFileMode | 0644);
    damaged.storedCrc = 0x12345678;
    EXPECT_EQ(unzip(withMembers({damaged, {"fine.txt", "fine", kFileMode | 0644}})),
              unzip_code::kArchiveError);
    EXPECT_NE(std::find(gPrinted.begin(), gPrinted.end(),
                        "error:  \"bin/damaged.txt\": its checksum (CRC) does not match its data"),
              gPrinted.end());
    EXPECT_EQ(readBytes(temp_ / "out/fine.txt"), "fine");
}

uint32_t crcOf(const std::string& data)
{
    return static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// A member whose data does not come out as recorded, with the size and CRC
// the archive gives for it.
TestMember recordedAs(const std::string& name, const std::string& data, bool deflated,
                      const std::string& recorded, uint32_t mode = kFileMode | 0644)
{
    TestMember member(name, deflated ? testing::rawDeflate(data) : data, mode);
    member.contentIsDeflated = deflated;
    member.recordedSize = recorded.size();
    member.storedCrc = crcOf(recorded);
    return member;
}

// Whatever the zip library would let pass (it checks the CRC only once the
// recorded size was read, and stops there), no member comes out shorter or
// longer than recorded, or with another CRC, without an error naming it;
// and no byte beyond the recorded size is ever written.
TEST_F(UnzipLibraryTest, AMemberThatDoesNotComeOutAsRecordedIsAnArchiveError)
{
    std::string whole;
    for (int line = 0; line < 40; ++line) {
        whole += "line " + std::to_string(line) + " of the driver's information file\r\n";
    }
    const std::string part = whole.substr(0, 700);
    std::string flipped = whole;
    flipped[900] = static_cast<char>(flipped[900] ^ 0x20);
    TestMember cut(recordedAs("data.bin", whole, true, whole));
    cut.content.resize(cut.content.size() / 2);
    const std::string endsEarly = "its data ends before its recorded size of 1670 bytes";
    const std::string runsLong = "its data runs past its recorded size of 700 bytes";
    const std::string badCrc = "its checksum (CRC) does not match its data";
    struct Case {
        const char* what;
        TestMember member;
        std::string reason;
    };
    const Case cases[] = {
        {"deflated stream ends early", recordedAs("data.bin", part, true, whole), endsEarly},
        {"deflated stream cut off", cut, endsEarly},
        {"deflated stream runs long", recordedAs("data.bin", whole, true, part), runsLong},
        {"deflated data of another CRC", recordedAs("data.bin", flipped, true, whole), badCrc},
        {"stored data short", recordedAs("data.bin", part, false, whole), endsEarly},
        {"stored data long", recordedAs("data.bin", whole, false, part), runsLong},
        {"stored data with a flipped byte", recordedAs("data.bin", flipped, false, whole), badCrc},
        {"link target short", recordedAs("data.bin", "tar", false, "target", kLinkMode | 0777),
         "its data ends before its recorded size of 6 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gPrinted.clear();
        fs::remove_all(temp_ / "out");
        EXPECT_EQ(unzip(withMembers({c.member, {"fine.txt", "fine", kFileMode | 0644}})),
                  unzip_code::kArchiveError);
        EXPECT_NE(std::find(gPrinted.begin(), gPrinted.end(), "error:  \"data.bin\": " + c.reason),
                  gPrinted.end());
        EXPECT_FALSE(fs::exists(fs::symlink_status(temp_ / "out/data.bin")));
        EXPECT_EQ(readBytes(temp_ / "out/fine.txt"), "fine");
    }
}

// The package file cut short when the extraction reaches a member, as a
// read of it would fail there.
fs::path gCutPackage;
uint64_t gCutAt = 0;

int cutThePackageAtBigBin(const char* memberName, uint64_t)
{
    if (std::string(memberName) == "big.bin" && !gCutPackage.empty()) {
        fs::resize_file(gCutPackage, gCutAt);
        gCutPackage.clear();
    }
    return 0;
}

// Files above the size get no more bytes (EFBIG), as a full disk gives
// none, for as long as the object lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t size)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        signal_ = signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = saved_;
        limit.rlim_cur = size;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, signal_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    struct rlimit saved_ {};
    sighandler_t signal_ = SIG_DFL;
};

// A member that failed, whatever ended it, is not left under its name:
// neither the part written nor the empty file made for it, as a stopped
// one is not. The member before it stays.
TEST_F(UnzipLibraryTest, AMemberThatFailsIsRemovedWhateverEndedIt)
{
    const std::string big = testing::incompressibleBytes(5 * 65536 - 7);
    const std::string part = big.substr(0, 700);
    std::string flipped = big;
    flipped[200000] = static_cast<char>(flipped[200000] ^ 0x20);
    TestMember cut = recordedAs("big.bin", big, true, big);
    cut.content.resize(cut.content.size() / 2);
    TestMember invalid = recordedAs("big.bin", "", false, big);
    invalid.content = std::string(64, '\xff');
    invalid.contentIsDeflated = true;
    enum class Fault { None, ArchiveCut, FileSizeLimit };
    struct Case {
        const char* what;
        TestMember member;
        Fault fault;
        int code;
        std::string printed;
    };
    const std::string named = "error:  \"big.bin\": ";
    const Case cases[] = {
        {"cut short", cut, Fault::None, unzip_code::kArchiveError,
         named + "its data ends before its recorded size of 327673 bytes"},
        {"empty: invalid from its first byte", invalid, Fault::None, unzip_code::kArchiveError,
         named + "its compressed data is invalid"},
        {"bad CRC", recordedAs("big.bin", flipped, false, big), Fault::None,
         unzip_code::kArchiveError, named + "its checksum (CRC) does not match its data"},
        {"runs long", recordedAs("big.bin", big, false, part), Fault::None,
         unzip_code::kArchiveError, named + "its data runs past its recorded size of 700 bytes"},
        {"read error: the archive ends inside it", recordedAs("big.bin", big, false, big),
         Fault::ArchiveCut, unzip_code::kUnexpectedEnd, named + "the archive ends early"},
        {"write error: no room for more", recordedAs("big.bin", big, false, big),
         Fault::FileSizeLimit, unzip_code::kDiskFull,
         "error:  cannot write \"big.bin\": File too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gPrinted.clear();
        fs::remove_all(temp_ / "out");
        const fs::path package = withMembers({{"fine.txt", "fine", kFileMode | 0644}, c.member});
        int (*service)(const char*, uint64_t) = nullptr;
        if (c.fault == Fault::ArchiveCut) {
            gCutPackage = package;
            gCutAt = testing::placeOf(package, "big.bin").data + 100000;
            service = cutThePackageAtBigBin;
        }
        {
            std::optional<FileSizeLimit> limit;
            if (c.fault == Fault::FileSizeLimit) {
                limit.emplace(100000);
            }
            EXPECT_EQ(unzip(package, service), c.code);
        }
        EXPECT_NE(std::find(gPrinted.begin(), gPrinted.end(), c.printed), gPrinted.end())
            << ::testing::PrintToString(gPrinted);
        EXPECT_FALSE(fs::exists(fs::symlink_status(temp_ / "out/big.bin")));
        EXPECT_EQ(readBytes(temp_ / "out/fine.txt"), "fine");
    }
}

// The walk of the directory ends at the count its end record gives; the
// directory itself must end there too. A count that wrapped, or one set
// lower than the members, would drop members without a word.
TEST_F(UnzipLibraryTest, ADirectoryThatGoesOnPastItsCountIsAnArchiveError)
{
    const fs::path wrapping =
        testing::packageWithMembers(built_, temp_ / "Many", testing::manyMembers("many", 65540));
    const fs::path few =
        testing::packageWithMembers(built_, temp_ / "Few", testing::manyMembers("many", 5));
    struct Case {
        const char* what;
        fs::path package;
        uint16_t count;
    };
    const Case cases[] = {
        {"65,540 members, the count wrapped to 4", wrapping, 4},
        {"65,540 members, the count wrapped to none", wrapping, 0},
        {"5 members, the count set to 3", few, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gPrinted.clear();
        fs::remove_all(temp_ / "out");
        const fs::path package = temp_ / "Counted";
        fs::copy_file(c.package, package, fs::copy_options::overwrite_existing);
        testing::recordMemberCount(package, c.count);
        EXPECT_EQ(unzip(package), unzip_code::kSevereArchiveError);
        EXPECT_NE(std::find(gPrinted.begin(), gPrinted.end(),
                            "error:  the archive's directory goes on past the " +
                                std::to_string(c.count) + " members its end record counts"),
                  gPrinted.end());
        const fs::path many = temp_ / "out/many";
        EXPECT_EQ(fs::exists(many) ? std::distance(fs::directory_iterator(many), {}) : 0, c.count);
    }
    // Counted as it is, the same directory is whole.
    fs::remove_all(temp_ / "out");
    EXPECT_EQ(unzip(few), unzip_code::kOk);
    EXPECT_EQ(std::distance(fs::directory_iterator(temp_ / "out/many"), {}), 5);
}

// The end record counts members in 16 bits, and its 0xFFFF is also the
// mark that a zip64 record holds the count: where one follows, its count
// holds; where none does, 0xFFFF counts exactly 65,535 members, as unzip
// reads it. Either way the directory must end at the count.
TEST_F(UnzipLibraryTest, MembersAreCountedByTheZip64RecordOrUpTo65535WithoutOne)
{
    const fs::path most =
        testing::packageWithMembers(built_, temp_ / "Most", testing::manyMembers("many", 65535));
    // The zip library writes no zip64 record for any count: this one reads
    // 0xFFFF, and the directory goes on past it.
    const fs::path more =
        testing::packageWithMembers(built_, temp_ / "More", testing::manyMembers("many", 65536));
    const fs::path few =
        testing::packageWithMembers(built_, temp_ / "Few", testing::manyMembers("many", 5));
    struct Case {
        const char* what;
        fs::path package;
        std::optional<uint64_t> zip64Count;
        int code;
        long extracted;
        std::vector<std::string> printed;  // beside the members' progress
    };
    const auto goesOn = [](int count) {
        return std::vector<std::string>{"error:  the archive's directory goes on past the " +
                                        std::to_string(count) + " members its end record counts"};
    };
    const Case cases[] = {
        {"65,535 members, no zip64 record", most, std::nullopt, unzip_code::kOk, 65535, {}},
        {"65,536 members, no zip64 record", more, std::nullopt, unzip_code::kSevereArchiveError,
         65535, goesOn(65535)},
        {"5 members counted by a zip64 record", few, 5, unzip_code::kOk, 5, {}},
        {"5 members, a zip64 record counting 3", few, 3, unzip_code::kSevereArchiveError, 3,
         goesOn(3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gPrinted.clear();
        fs::remove_all(temp_ / "out");
        const fs::path package = temp_ / "Counted";
        fs::copy_file(c.package, package, fs::copy_options::overwrite_existing);
        if (c.zip64Count) {
            testing::recordZip64MemberCount(package, *c.zip64Count);
        }
        EXPECT_EQ(unzip(package), c.code);
        EXPECT_EQ(std::distance(fs::directory_iterator(temp_ / "out/many"), {}), c.extracted);
        std::vector<std::string> others;
        std::copy_if(gPrinted.begin(), gPrinted.end(), std::back_inserter(others),
                     [](const std::string& text) {
                         return text != "\n" && text.rfind("  inflating: ", 0) != 0;
                     });
        EXPECT_EQ(others, c.printed);
    }
}

// Whatever ends an extraction without success, the print callback (and so
// the logs) hears why.
TEST_F(UnzipLibraryTest, EveryFailureSaysWhy)
{
    const std::string bytes = readBytes(built_);
    const std::string image = testing::packageImage(built_);
    writeBytes(temp_ / "Cut", image);
    writeBytes(temp_ / "Short", bytes.substr(0, bytes.size() - 30));
    const fs::path three = testing::packageWithMembers(built_, temp_ / "Three",
                                                       {{"a.txt", "a", kFileMode | 0644},
                                                        {"b.txt", "b", kFileMode | 0644},
                                                        {"c.txt", "c", kFileMode | 0644}});
    std::string damaged = readBytes(three);
    damaged[testing::placeOf(three, "b.txt").centralHeader] = 'X';
    writeBytes(temp_ / "Damaged", damaged);
    writeBytes(temp_ / "file", "a file where the folder would be");
    const fs::path empty = withMembers({});

    struct Case {
        const char* what;
        fs::path package;
        fs::path folder;
        int code;
        std::string printed;  // the start of the last line printed
    };
    const fs::path out = temp_ / "out";
    const Case cases[] = {
        {"no such file", temp_ / "missing", out, unzip_code::kArchiveNotFound,
         "error:  cannot open \"" + (temp_ / "missing").string() + "\": "},
        {"no payload", temp_ / "Cut", out, unzip_code::kArchiveNotFound,
         "error:  \"" + (temp_ / "Cut").string() + "\" holds no archive"},
        {"cut short", temp_ / "Short", out, unzip_code::kUnexpectedEnd,
         "error:  \"" + (temp_ / "Short").string() + "\" ends before its archive's directory"},
        {"no members", empty, out, unzip_code::kNoMembersFound,
         "error:  the archive holds no members"},
        {"a damaged directory entry", temp_ / "Damaged", out, unzip_code::kSevereArchiveError,
         "error:  the archive's directory is damaged: cannot read the entry of member 2"},
        {"a file where the folder would be", built_, temp_ / "file/out", unzip_code::kBadParameter,
         "error:  cannot make or open the folder \"" + (temp_ / "file/out").string() + "\": "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gPrinted.clear();
        UnzipOptions options;
        options.promptToOverwrite = true;
        options.recreateFolders = true;
        options.zipFileName = c.package.string();
        options.extractDir = c.folder.string();
        UnzipCallbacks callbacks;
        callbacks.print = recordPrint;
        EXPECT_EQ(singleEntryUnzip(options, callbacks), c.code);
        ASSERT_GE(gPrinted.size(), 2u);
        EXPECT_EQ(gPrinted.back(), "\n");
        const std::string& last = gPrinted[gPrinted.size() - 2];
        EXPECT_EQ(last.substr(0, c.printed.size()), c.printed) << last;
    }
}

// The zip library asks for a few bytes at a time; the file is read in large
// blocks all the same, a handful of reads for many members.
TEST_F(UnzipLibraryTest, ThePackageIsReadInLargeBlocks)
{
    constexpr std::size_t kMembers = 400;
    std::vector<TestMember> members;
    for (std::size_t i = 0; i < kMembers; ++i) {
        members.emplace_back("folder/member" + std::to_string(i),
                             testing::incompressibleBytes(3000 + i * 50), kFileMode | 0644);
    }
    const fs::path package = withMembers(members);
    const uint64_t size = fs::file_size(package);
    struct Read {
        uint64_t offset;
        std::size_t size;
    };
    std::vector<Read> reads;
    setArchiveReadObserver([&reads](uint64_t offset, std::size_t bytes) {
        reads.push_back({offset, bytes});
    });
    const int code = unzip(package);
    setArchiveReadObserver(nullptr);
    EXPECT_EQ(code, unzip_code::kOk);
    EXPECT_EQ(readBytes(temp_ / "out/folder/member399"), members.back().content);
    // Every read is of a whole block unless the archive ends first, and so
    // the reads are about as many as the blocks the archive fills: a few
    // more for its directory and its end, found by reading backwards.
    for (const Read& read : reads) {
        EXPECT_TRUE(read.size == kArchiveBlockSize || read.offset + read.size == size)
            << read.offset << " +" << read.size;
    }
    EXPECT_LE(reads.size(), size / kArchiveBlockSize + 8) << size << " bytes";
    EXPECT_LT(reads.size(), kMembers / 10);
}

// An empty file recorded as deflated but stored without any data, as some
// writers make it, is an empty file, not a damaged one.
TEST_F(UnzipLibraryTest, DeflatedEmptyMemberWithoutDataIsAnEmptyFile)
{
    TestMember empty("empty.txt", "", kFileMode | 0644);
    empty.contentIsDeflated = true;
    empty.storedCrc = 0;
    EXPECT_EQ(unzip(withMembers({empty})), unzip_code::kOk);
    EXPECT_TRUE(fs::is_regular_file(temp_ / "out/empty.txt"));
    EXPECT_EQ(fs::file_size(temp_ / "out/empty.txt"), 0u);
}

struct StopCase {
    int stopFromCall;
    int code;
    bool smallKept;
    std::vector<std::string> printed;
};

// The service callback is asked before each member and after each piece
// written: a.txt is one piece, big.bin five.
TEST_F(UnzipLibraryTest, ServiceCallbackStopsTheExtractionAndNoMemberIsLeftHalfWritten)
{
    const std::string big(5 * 65536 - 7, 'b');
    fs::path package = withMembers({{"a.txt", "small", kFileMode | 0644, ""},
                                    {"big.bin", big, kFileMode | 0644, ""}});
    const std::string stoppedBig =
        "error:  \"big.bin\": not extracted, the extraction was asked to stop";
    const std::vector<StopCase> cases = {
        {1, unzip_code::kAborted, false,
         {"error:  \"a.txt\": not extracted, the extraction was asked to stop", "\n"}},
        {3, unzip_code::kAborted, true,
         {"  inflating: a.txt", "\n", stoppedBig, "\n"}},
        {5, unzip_code::kAborted, true,
         {"  inflating: a.txt", "\n", "  inflating: big.bin", "\n", stoppedBig, "\n"}},
        {1000, unzip_code::kOk, true, {"  inflating: a.txt", "\n", "  inflating: big.bin", "\n"}},
    };
    for (const StopCase& c : cases) {
        gPrinted.clear();
        gServiceCalls = 0;
        gStopFromCall = c.stopFromCall;
        fs::remove_all(temp_ / "out");
        EXPECT_EQ(unzip(package, stopFromCall), c.code) << c.stopFromCall;
        EXPECT_EQ(fs::exists(temp_ / "out/a.txt"), c.smallKept) << c.stopFromCall;
        if (c.code == unzip_code::kOk) {
            EXPECT_EQ(readBytes(temp_ / "out/big.bin"), big);
        } else {
            EXPECT_FALSE(fs::exists(temp_ / "out/big.bin")) << c.stopFromCall;
        }
        EXPECT_EQ(gPrinted, c.printed) << c.stopFromCall;
    }
}

TEST_F(UnzipLibraryTest, SignatureBlockBehindTheArchiveIsNotPartOfIt)
{
    std::string bytes = readBytes(built_);
    // Small block: found by the search from the file's end. Large block
    // (beyond that search): found through the image directory.
    for (std::size_t blockSize : {std::size_t{9000}, std::size_t{200000}}) {
        SCOPED_TRACE(blockSize);
        std::string signedBytes = bytes + std::string(8 - bytes.size() % 8, '\0');
        uint64_t certificateOffset = signedBytes.size();
        signedBytes += std::string(blockSize, '\x5a');
        std::optional<platform::ImageLayout> layout =
            platform::readImageLayoutOfFile(built_.wstring());
        ASSERT_TRUE(layout);
        platform::ImageDirectory directory = layout->directory;
        directory.certificateOffset = certificateOffset;
        directory.certificateSize = blockSize;
        signedBytes.replace(layout->directoryOffset, platform::kImageDirectorySize,
                            platform::encodeImageDirectory(directory));
        writeBytes(temp_ / "Signed", signedBytes);
        fs::remove_all(temp_ / "out");
        EXPECT_EQ(unzip(temp_ / "Signed"), unzip_code::kOk);
        EXPECT_EQ(readBytes(temp_ / "out/readme.txt"), "hello\n");
    }
}

}  // namespace
}  // namespace pakbin
