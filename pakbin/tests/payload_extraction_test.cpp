/*
 * Checks how the extraction code maps zip library result codes to message ids and texts, and how
 * its print, replace and password callbacks feed the status line and the logs. The fixture swaps
 * in recording backends for window texts and message boxes, so each test reads back what the
 * extraction showed instead of drawing windows. The test binary has no payload behind its image,
 * so every call to extractPackage fails, and the tests use that failure to check its messages and
 * boxes.
 */
#include "pakbin/payload_extraction.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "pakbin/log_files.h"
#include "pakbin/message_text.h"
#include "pakbin/run_state.h"
#include "pakbin/unzip_library.h"
#include "platform/message_box.h"
#include "platform/text_encoding.h"
#include "platform/window_text.h"
#include "support/utf16le.h"
#include "testing/case_name.h"
#include "testing/file_bytes.h"
#include "testing/temp_folder.h"

namespace pakbin {
namespace {

using test_support::TempFolder;

struct CodeCase {
    int code;
    uint32_t message;
};

// Lets gtest name a failing case by its library code instead of dumping the struct's bytes.
void PrintTo(const CodeCase& c, std::ostream* out)
{
    *out << "code " << c.code;
}

class ExtractionMessageTest : public ::testing::TestWithParam<CodeCase> {};

TEST_P(ExtractionMessageTest, MapsTheLibraryCode)
{
    EXPECT_EQ(extractionMessageId(GetParam().code), GetParam().message);
}

// Codes map many to one: 2 and 3 share an id, 4 to 8 share another, and 10, 12, 80, 83 and -1 all
// fall to 0x36, so any code not listed here is expected to land there too.
INSTANTIATE_TEST_SUITE_P(
    Table, ExtractionMessageTest,
    ::testing::Values(CodeCase{0, 0x2c}, CodeCase{1, 0x2d}, CodeCase{2, 0x2e}, CodeCase{3, 0x2e},
                      CodeCase{4, 0x2f}, CodeCase{5, 0x2f}, CodeCase{6, 0x2f}, CodeCase{7, 0x2f},
                      CodeCase{8, 0x2f}, CodeCase{9, 0x30}, CodeCase{10, 0x36}, CodeCase{11, 0x31},
                      CodeCase{12, 0x36}, CodeCase{50, 0x32}, CodeCase{51, 0x33},
                      CodeCase{80, 0x36}, CodeCase{81, 0x34}, CodeCase{82, 0x35},
                      CodeCase{83, 0x36}, CodeCase{-1, 0x36}),
    [](const auto& test) { return test_support::caseName("code", test.param.code); });

TEST(ExtractionMessageTextTest, TextsOfTheTable)
{
    EXPECT_EQ(messageText(extractionMessageId(9)), L"Archive not found");
    EXPECT_EQ(messageText(extractionMessageId(51)), L"Unexpected end of file");
    EXPECT_EQ(messageText(extractionMessageId(82)), L"No files found: Bad password");
    EXPECT_EQ(messageText(msg::kErrorCaption), L"Error");
}

// Each text is stored as "controlId:text", so one string shows both the control and what was
// written to it.
class RecordingTexts final : public platform::WindowTextBackend {
public:
    void setControlText(platform::WindowHandle, int controlId, const std::wstring& text) override
    {
        texts.push_back(std::to_wstring(controlId) + L":" + text);
    }
    std::vector<std::wstring> texts;
};

class RecordingBoxes final : public platform::MessageBoxBackend {
public:
    void show(const platform::MessageBoxRequest& request) override { boxes.push_back(request); }
    std::vector<platform::MessageBoxRequest> boxes;
};

class ExtractionCallbackTest : public ::testing::Test {
protected:
    // Run state is reset and the backends swapped before each test; TearDown puts the previous
    // backends back so later tests are not left writing into a destroyed fixture.
    void SetUp() override
    {
        runState() = RunState();
        previousTexts_ = platform::setWindowTextBackend(&texts_);
        previousBoxes_ = platform::setMessageBoxBackend(&boxes_);
    }
    void TearDown() override
    {
        platform::setWindowTextBackend(previousTexts_);
        platform::setMessageBoxBackend(previousBoxes_);
    }

    RecordingTexts texts_;
    RecordingBoxes boxes_;
    platform::WindowTextBackend* previousTexts_ = nullptr;
    platform::MessageBoxBackend* previousBoxes_ = nullptr;
    TempFolder temp_;
};

TEST_F(ExtractionCallbackTest, PrintShowsWhatFollowsInflatingInTheStatusLine)
{
    // The progress window is taken from the extraction that sets it; this
    // program carries no payload, so the extraction itself fails at once,
    // and says why.
    auto* window = reinterpret_cast<platform::WindowHandle>(&texts_);
    // The handle only has to be non-null and distinct; the recorder ignores it, and nothing
    // dereferences it here.
    extractPackage(window, (temp_ / "out").wstring(), true);
    ASSERT_EQ(texts_.texts.size(), 1u);
    EXPECT_EQ(texts_.texts[0].rfind(L"1010:error:  \"", 0), 0u)
        << platform::toUtf8(texts_.texts[0]);
    EXPECT_NE(texts_.texts[0].find(L"\" holds no archive"), std::wstring::npos);
    texts_.texts.clear();
    // The "  inflating: " prefix is cut to a single space after the control id, pieces holding
    // only line ends write nothing, and other text is shown unchanged; each call returns the full
    // byte count it was given.
    const std::string inflating = "  inflating: sub/file.inf";
    EXPECT_EQ(printCallback(inflating.c_str(), inflating.size()), inflating.size());
    EXPECT_EQ(printCallback("\n", 1), 1u);
    EXPECT_EQ(printCallback("\r\nx", 3), 3u);
    const std::string other = "warning:  skipped";
    printCallback(other.c_str(), other.size());
    EXPECT_EQ(texts_.texts,
              (std::vector<std::wstring>{L"1010: sub/file.inf", L"1010:warning:  skipped"}));
}

// Progress only shows; what the library says about a member it could not
// handle goes to the logs as well.
TEST_F(ExtractionCallbackTest, PrintLogsEverythingButProgress)
{
    // The log is UTF-16LE with a byte-order mark; only the error line reaches it, followed by a
    // blank line, while progress and bare line ends are dropped.
    logState() = LogState();
    logState().defaultLogPath = (temp_ / "default.log").wstring();
    ASSERT_EQ(createLogFile(logState().defaultLogPath), 1);
    logState().defaultLogOn = true;
    for (const std::string text :
         {"  inflating: a.txt", "\n", "error:  \"b.txt\": its checksum (CRC) does not match"}) {
        printCallback(text.c_str(), text.size());
    }
    EXPECT_EQ(test_support::readBytes(temp_ / "default.log"),
              std::string("\xFF\xFE", 2) +
                  testing::utf16le("error:  \"b.txt\": its checksum (CRC) does not match\r\n\r\n"));
    // Reset again so the log path pointing into this test's temp folder does not leak into later
    // tests.
    logState() = LogState();
}

TEST_F(ExtractionCallbackTest, ReplaceAlwaysAndPasswordsCancelledForAll)
{
    EXPECT_EQ(replaceCallback("a.txt"), 102);
    char buffer[80] = {};
    EXPECT_EQ(passwordCallback(buffer, sizeof buffer, "password: ", "a.txt"), -2);
}

TEST_F(ExtractionCallbackTest, FailureShowsAnErrorBoxUnlessSilent)
{
    // This test program has no payload behind its image.
    EXPECT_EQ(extractPackage(nullptr, L"\"" + (temp_ / "out").wstring() + L"\"", true), 0);
    EXPECT_TRUE(boxes_.boxes.empty());
    EXPECT_EQ(extractPackage(nullptr, (temp_ / "out").wstring(), false), 0);
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].text, L"Archive not found");
    EXPECT_EQ(boxes_.boxes[0].caption, L"Error");
    EXPECT_EQ(boxes_.boxes[0].icon, platform::BoxIcon::Error);
    // With no window given, the error box has no owner.
    EXPECT_EQ(boxes_.boxes[0].owner, nullptr);
}

TEST_F(ExtractionCallbackTest, EmptyFolderTextFailsWithoutABox)
{
    // Both an empty folder text and a pair of quotes around nothing fail before any box is shown,
    // even when not silent.
    EXPECT_EQ(extractPackage(nullptr, L"", false), 0);
    EXPECT_EQ(extractPackage(nullptr, L"\"\"", false), 0);
    EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(ExtractionCallbackTest, FolderThatCannotBeMadeFailsWithoutCallingTheLibrary)
{
    test_support::writeBytes(temp_ / "file", "x");
    // A path whose parent is a plain file cannot be created; extractToFolder reports this as 1,
    // unlike extractPackage, which returns 0 on failure.
    EXPECT_EQ(extractToFolder(nullptr, (temp_ / "file/out").wstring()), 1);
    EXPECT_TRUE(boxes_.boxes.empty());
}

}  // namespace
}  // namespace pakbin
