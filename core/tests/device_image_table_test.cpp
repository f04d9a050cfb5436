// The device table built from device-image files written into an install
// folder of the test's own.
#include "core/device_image_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/text_encoding.h"
#include "testing/case_name.h"
#include "testing/file_bytes.h"
#include "testing/scoped_environment.h"
#include "testing/temp_folder.h"

namespace core {
namespace {

using namespace std::string_literals;

// ASCII text as UTF-16 behind its byte-order mark.
std::string utf16(const std::string& text, bool bigEndian)
{
    // The mark comes first, FF FE for little-endian or FE FF for big-endian. Each character then
    // takes two bytes with a zero high byte, so "ab" little-endian gives FF FE 'a' 00 'b' 00.
    std::string bytes = bigEndian ? "\xfe\xff"s : "\xff\xfe"s;
    for (const char ch : text) {
        // The s suffix keeps the zero byte; a plain "\0" literal would convert to an empty
        // std::string.
        bytes += bigEndian ? "\0"s + ch : ch + "\0"s;
    }
    return bytes;
}

// "key | folder | position:text ... | id,id".
std::string describe(const sDeviceImage& image)
{
    // Builds the line compared with TableCase::table, so a mismatch shows every part of the image
    // at once.
    std::string text = platform::toUtf8(image.key) + " | " + platform::toUtf8(image.folder) + " |";
    for (const auto& [position, interfaceText] : image.interfaces) {
        text += " " + std::to_string(position) + ":" + platform::toUtf8(interfaceText);
    }
    text += " |";
    for (const uint32_t id : image.imageTypeIDs) {
        // The first ID follows " |" with a space and later ones a comma, so IDs {65537, 65539} end
        // the line as "| 65537,65539". An image with no IDs ends in a bare "|".
        text += (text.back() == '|' ? " " : ",") + std::to_string(id);
    }
    return text;
}

// One case: the files to write, the IDs passed as excluded, and the expected lines in the table's
// iteration order.
struct TableCase {
    const char* what;
    // Path below the install folder, and the file's bytes.
    std::vector<std::pair<std::string, std::string>> files;
    // An image whose second line lists any of these IDs is left out of the table.
    ImageTypeIDSet excluded;
    std::vector<std::string> table;
};

// Lets gtest print a failing case by its description rather than its bytes.
void PrintTo(const TableCase& c, std::ostream* out)
{
    *out << c.what;
}

// kModemImage is the expected line for 1A2B3C4D.did in Images/modem holding these four interfaces;
// cases append its IDs.
const std::string kFourInterfaces = "mi_00,mi_01,mi_02,mi_03\n";
const std::string kModemImage = "vid_1a2b&pid_3c4d&mi_00 | Images/modem/ | 0:mi_00 1:mi_01 "
                                "2:mi_02 3:mi_03 |";

const TableCase kTableCases[] = {
    {"no Images folder",
     {{"1A2B3C4D.did", kFourInterfaces}, {"Other/1A2B3C4D.did", kFourInterfaces}},
     {1},
     {}},
    {"mi_00 at position 0 ends the key",
     {{"Images/modem/1A2B3C4D.did", kFourInterfaces + "0x10001,0x10003\n"}},
     {1},
     {kModemImage + " 65537,65539"}},
    {"three entries", {{"Images/modem/1A2B3C4D.did", "mi_00,mi_01,mi_02\n"}}, {1}, {}},
    {"no mi_ at position 0", {{"Images/modem/1A2B3C4D.did", "if_00,mi_01,mi_02,mi_03\n"}}, {1}, {}},
    {"MI_00 is no interface text",
     {{"Images/modem/1A2B3C4D.did", "MI_00,mi_01,mi_02,mi_03\n"}},
     {1},
     {}},
    {"mi_0A is kept as written",
     {{"Images/modem/1a2b3c4d.did", "mi_0A,mi_01,mi_02,mi_03"}},
     {1},
     {"vid_1a2b&pid_3c4d&mi_0A | Images/modem/ | 0:mi_0A 1:mi_01 2:mi_02 3:mi_03 |"}},
    {"runs of commas, entries without mi_ and entries past position 3",
     {{"Images/modem/ABCDEF01.did", ",USB\\mi_00,,,x,mi_02,y,mi_04\n"}},
     {1},
     {"vid_abcd&pid_ef01&USB\\mi_00 | Images/modem/ | 0:USB\\mi_00 2:mi_02 |"}},
    {"line 2 unquoted",
     {{"Images/modem/1A2B3C4D.did", kFourInterfaces + "16,0x10003,x7,010"}},
     {1},
     {kModemImage + " 8,16,65539"}},
    {"line 2 quoted",
     {{"Images/modem/1A2B3C4D.did", kFourInterfaces + "\"16,0x10003,x7,010\"\n"}},
     {1},
     {kModemImage + " 8,16,65539"}},
    {"an image with an excluded ID is left out; an empty or missing line 2 excludes nothing",
     {{"Images/modem/11111111.did", kFourInterfaces + "0x10003,0x10004\n"},
      {"Images/modem/22222222.did", kFourInterfaces + "0x10003\n"},
      {"Images/modem/33333333.did", kFourInterfaces + "\n"},
      {"Images/modem/44444444.did", kFourInterfaces}},
     {1, 0x10004},
     {"vid_2222&pid_2222&mi_00 | Images/modem/ | 0:mi_00 1:mi_01 2:mi_02 3:mi_03 | 65539",
      "vid_3333&pid_3333&mi_00 | Images/modem/ | 0:mi_00 1:mi_01 2:mi_02 3:mi_03 |",
      "vid_4444&pid_4444&mi_00 | Images/modem/ | 0:mi_00 1:mi_01 2:mi_02 3:mi_03 |"}},
    {"the last file found wins, across folders and within one",
     {{"Images/a/1A2B3C4D.did", kFourInterfaces + "5"},
      {"Images/b/1A2B3C4D.did", kFourInterfaces + "6"},
      {"Images/b/1a2b3c4d.did", kFourInterfaces + "7"}},
     {1},
     {"vid_1a2b&pid_3c4d&mi_00 | Images/b/ | 0:mi_00 1:mi_01 2:mi_02 3:mi_03 | 7"}},
    {"UTF-16LE with its byte-order mark",
     {{"Images/modem/1A2B3C4D.did", utf16("mi_00,mi_01,mi_02,mi_03\r\n0x10003\r\n", false)}},
     {1},
     {kModemImage + " 65539"}},
    {"UTF-16BE with its byte-order mark",
     {{"Images/modem/1A2B3C4D.did", utf16("mi_00,mi_01,mi_02,mi_03\r\n0x10003\r\n", true)}},
     {1},
     {kModemImage + " 65539"}},
    {"CR LF line ends",
     {{"Images/modem/1A2B3C4D.did", "mi_00,mi_01,mi_02,mi_03\r\n\"16\"\r\n"}},
     {1},
     {kModemImage + " 16"}},
    {"exactly eight characters before .did, in any letter case",
     {{"Images/modem/1A2B3C4.did", kFourInterfaces},
      {"Images/modem/1A2B3C4D5.did", kFourInterfaces},
      {"Images/modem/1A2B3C4D.txt", kFourInterfaces},
      {"Images/modem/.did", kFourInterfaces},
      {"Images/modem/1A2B3C4D.DID", kFourInterfaces}},
     {1},
     {kModemImage}},
    {"a file that cannot be read is passed over",
     {{"Images/modem/11111111.did/inside", kFourInterfaces},
      {"Images/modem/22222222.did", ""},
      {"Images/modem/1A2B3C4D.did", kFourInterfaces}},
     {1},
     {kModemImage}},
};

// An install folder of the test's own, named by ProgramFiles.
class DeviceImageFolder : public ::testing::Test {
protected:
    // Points ProgramFiles at a fresh temporary folder, so the table holds only files this test
    // writes.
    void SetUp() override { environment_.set("ProgramFiles", programFiles_.path().string()); }

    // Matches the folder GetInstallFolder derives from ProgramFiles, with Zentrel appended.
    std::filesystem::path installFolder() const { return programFiles_ / "Zentrel"; }

    std::vector<std::string> built(const ImageTypeIDSet& excluded) const
    {
        std::vector<std::string> table;
        // Each map key must equal the key stored in its image, and lines come out in the map's
        // order.
        for (const auto& [key, image] : BuildDeviceImageTable(excluded)) {
            EXPECT_EQ(key, image.key);
            table.push_back(describe(image));
        }
        return table;
    }

    test_support::TempFolder programFiles_;
    // Members are destroyed in reverse order, so environment_ goes before the temporary folder.
    test_support::ScopedEnvironment environment_;
};

class DeviceImageTableTest : public DeviceImageFolder,
                             public ::testing::WithParamInterface<TableCase> {};

TEST_P(DeviceImageTableTest, BuildsTheTableFromTheFiles)
{
    const TableCase& c = GetParam();
    for (const auto& [path, bytes] : c.files) {
        // The unreadable-file case writes below 11111111.did, which makes that name a folder and
        // not a file.
        test_support::writeBytes(installFolder() / path, bytes);
    }
    EXPECT_EQ(built(c.excluded), c.table) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Files, DeviceImageTableTest, ::testing::ValuesIn(kTableCases),
                         test_support::NamedBy<&TableCase::what>());

TEST_F(DeviceImageFolder, ALinkToAFolderIsAnImageFolderAsWindowsReportsIt)
{
    test_support::writeBytes(programFiles_ / "elsewhere" / "1A2B3C4D.did", kFourInterfaces);
    std::filesystem::create_directories(installFolder() / "Images");
    // The image's folder is reported as Images/modem/, the link's name, not the target folder
    // elsewhere.
    std::filesystem::create_directory_symlink(programFiles_ / "elsewhere",
                                              installFolder() / "Images" / "modem");
    EXPECT_EQ(built({1}), std::vector<std::string>{kModemImage});
}

TEST(ImageTypeIDs, ANonEmptyTextReplacesTheSetAndNoTextLeavesIt)
{
    ImageTypeIDSet ids{1, 2};
    // Both a null text and an empty text leave the set as it was.
    ReadImageTypeIDs(nullptr, ids);
    EXPECT_EQ(ids, (ImageTypeIDSet{1, 2}));
    const std::wstring empty;
    ReadImageTypeIDs(&empty, ids);
    EXPECT_EQ(ids, (ImageTypeIDSet{1, 2}));
    // The same ID is written three ways before a stray quote. The result {3} shows that duplicates
    // collapse, the quote is skipped, and 1 and 2 are gone.
    const std::wstring repeated = L" 3, 0x3 ,03,\"";
    ReadImageTypeIDs(&repeated, ids);
    EXPECT_EQ(ids, (ImageTypeIDSet{3}));
    const std::wstring quotes = L"\"\"";
    // Text of only quotes is not empty, so it replaces the set, here with nothing.
    ReadImageTypeIDs(&quotes, ids);
    EXPECT_TRUE(ids.empty());

    // The result holds just the IDs found in both sets, and an empty first set gives an empty
    // result.
    EXPECT_EQ(IntersectImageTypeIDs({1, 0x10003, 0x10004}, {1, 0x10004}),
              (ImageTypeIDSet{1, 0x10004}));
    EXPECT_TRUE(IntersectImageTypeIDs({0x10003}, {1, 0x10004}).empty());
    EXPECT_TRUE(IntersectImageTypeIDs({}, {1}).empty());
}

}  // namespace
}  // namespace core
