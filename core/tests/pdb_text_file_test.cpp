/*
 * Checks cPDBTextFile, which takes bytes from memory, a file or a module resource, picks the
 * encoding from a byte order mark and hands out lines one by one through ReadLine. File loading is
 * tested against its size limit, missing and odd paths, named pipes, and files that shrink between
 * the size check and the read. ShrinkWhileRead does the shrinking through the reader's pause hook.
 * The failures here report either an errno value or one of the class's kStatus constants.
 */
#include "core/pdb_text_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "testing/file_bytes.h"
#include "testing/temp_folder.h"

namespace core {
namespace {

using test_support::TempFolder;

// Reads until ReadLine returns false, which happens at the end and at once on an invalid file.
std::vector<std::wstring> linesOf(cPDBTextFile& file)
{
    std::vector<std::wstring> lines;
    std::wstring line;
    while (file.ReadLine(line)) {
        lines.push_back(line);
    }
    return lines;
}

TEST(PDBTextFile, DecodesByByteOrderMarkAndLength)
{
    // Without a mark the bytes are read as UTF-8, and a UTF-8 mark is not stripped but shows as
    // U+FEFF. FF FE selects little-endian UTF-16 and FE FF big-endian; a surrogate pair becomes
    // one wchar_t and a lone surrogate is kept. A mark followed by an odd byte count is read as
    // UTF-8, each mark byte turning into U+FFFD. A line ends at \n, dropping one \r just before
    // it, while other \r and blank lines stay.
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::wstring> lines;
    } cases[] = {
        {"ansiCrlf", "a^1\r\nb^2", {L"a^1", L"b^2"}},
        {"ansiLf", "a^1\nb^2\n", {L"a^1", L"b^2"}},
        {"emptyLinesKept", "a\n\n\r\nb", {L"a", L"", L"", L"b"}},
        {"innerCarriageReturnStays", "a\rb\r\r\n", {L"a\rb\r"}},
        {"utf8IsTheAnsiCodePage", "caf\xC3\xA9", {L"caf\u00E9"}},
        {"utf8MarkIsNotRecognised", "\xEF\xBB\xBFx", {L"\uFEFFx"}},
        {"utf16le",
         std::string("\xFF\xFE"
                     "a\0\r\0\n\0b\0",
                     10),
         {L"a", L"b"}},
        {"utf16be", std::string("\xFE\xFF\0a\0\n\0b", 8), {L"a", L"b"}},
        {"utf16SurrogatePair", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), {L"\U0001F600"}},
        {"utf16LoneSurrogateKept",
         std::string("\xFF\xFE\x3D\xD8"
                     "a\0",
                     6),
         {std::wstring{wchar_t(0xD83D), L'a'}}},
        {"markAloneIsEmpty", "\xFF\xFE", {}},
        {"oddLengthIsAnsi",
         "\xFF\xFE"
         "a",
         {L"\uFFFD\uFFFDa"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The string_view selects the in-memory constructor. The byte strings with zeros were
        // built with explicit lengths so the zeros survive.
        cPDBTextFile file(std::string_view(c.bytes));
        ASSERT_TRUE(file.IsValid());
        EXPECT_EQ(linesOf(file), c.lines);
    }
}

TEST(PDBTextFile, ReadLineLeavesTheStringAloneAtTheEnd)
{
    cPDBTextFile file(std::string_view("only\n"));
    std::wstring line;
    ASSERT_TRUE(file.ReadLine(line));
    line = L"kept";
    // At the end ReadLine returns false and leaves the string as the caller last set it.
    EXPECT_FALSE(file.ReadLine(line));
    EXPECT_EQ(line, L"kept");
}

// Cuts the named files to their lengths between the reader's size check
// and its read, as a writer rewriting them at that moment would.
class ShrinkWhileRead {
public:
    // name is the wide name the reader passes to the hook, path the narrow path truncate needs,
    // and length the size to cut to.
    struct Cut {
        std::wstring name;
        std::string path;
        off_t length;
    };

    explicit ShrinkWhileRead(std::vector<Cut> cuts)
    {
        // The hook is process-wide, so the destructor removes it and copying is deleted to keep
        // one owner. A failed ASSERT_EQ here only returns from the lambda.
        SetPDBTextFileReadPause([cuts = std::move(cuts)](const std::wstring& fileName) {
            for (const Cut& cut : cuts) {
                if (cut.name == fileName) {
                    ASSERT_EQ(truncate(cut.path.c_str(), cut.length), 0);
                }
            }
        });
    }
    ~ShrinkWhileRead() { SetPDBTextFileReadPause(nullptr); }
    ShrinkWhileRead(const ShrinkWhileRead&) = delete;
    ShrinkWhileRead& operator=(const ShrinkWhileRead&) = delete;
};

TEST(PDBTextFile, FilesUpToTheLimitLoad)
{
    TempFolder folder;
    ASSERT_TRUE(folder.ok());
    // A file of exactly kLargestFile bytes with one newline at index 100, so it reads as two
    // lines; tooLarge is one byte more.
    std::string largest(cPDBTextFile::kLargestFile, 'x');
    largest[100] = '\n';
    test_support::writeBytes(folder / "largest", largest);
    test_support::writeBytes(folder / "tooLarge", largest + "x");
    test_support::writeBytes(folder / "empty", "");
    test_support::writeBytes(folder / "small", "a\r\nb");
    test_support::writeBytes(folder / "shrinksPartWay", "a\r\nb\r\nc");
    test_support::writeBytes(folder / "shrinksToNothing", "a\r\nb");
    // Once the reader has checked their sizes, shrinksPartWay is cut to its first 4 bytes,
    // 'a\r\nb', and shrinksToNothing to 0 bytes.
    const ShrinkWhileRead shrinking(
        {{folder.wideChild("shrinksPartWay"), folder.child("shrinksPartWay"), 4},
         {folder.wideChild("shrinksToNothing"), folder.child("shrinksToNothing"), 0}});

    cPDBTextFile small(folder.wideChild("small"));
    EXPECT_EQ(small.GetStatus(), cPDBTextFile::kStatusValid);
    EXPECT_EQ(linesOf(small), (std::vector<std::wstring>{L"a", L"b"}));

    // Read at the length it has when it is read.
    cPDBTextFile shrunk(folder.wideChild("shrinksPartWay"));
    EXPECT_EQ(shrunk.GetStatus(), cPDBTextFile::kStatusValid);
    EXPECT_EQ(linesOf(shrunk), (std::vector<std::wstring>{L"a", L"b"}));

    cPDBTextFile atLimit(folder.wideChild("largest"));
    EXPECT_TRUE(atLimit.IsValid());
    EXPECT_EQ(linesOf(atLimit).size(), 2u);

    // A file empty at read time reports kStatusEmptyFile whether it was empty at the size check or
    // became so afterward. Open failures report errno: ENOENT for a missing file and EINVAL for a
    // folder.
    const struct {
        const char* name;
        std::wstring path;
        uint32_t status;
    } failures[] = {
        {"oneByteTooLarge", folder.wideChild("tooLarge"), cPDBTextFile::kStatusBadSize},
        {"empty", folder.wideChild("empty"), cPDBTextFile::kStatusEmptyFile},
        {"shrinksToNothingWhileRead", folder.wideChild("shrinksToNothing"),
         cPDBTextFile::kStatusEmptyFile},
        {"missing", folder.wideChild("missing"), static_cast<uint32_t>(ENOENT)},
        {"folder", folder.widePath(), static_cast<uint32_t>(EINVAL)},
        {"noName", L"", cPDBTextFile::kStatusNoName},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.name);
        cPDBTextFile file(c.path);
        EXPECT_FALSE(file.IsValid());
        EXPECT_EQ(file.GetStatus(), c.status);
        std::wstring line;
        // An invalid file yields no lines.
        EXPECT_FALSE(file.ReadLine(line));
    }
}

TEST(PDBTextFile, SizeIsJudgedByAllItsBits)
{
    // 4 GiB and 16 bytes: its low 32 bits alone would pass as a tiny file.
    TempFolder folder;
    ASSERT_TRUE(folder.ok());
    const std::string path = folder.child("huge");
    {
        // Creates the file empty so truncate can grow it.
        std::ofstream(path) << "";
    }
    // truncate grows the file without writing data; where the file system refuses, the test is
    // skipped instead of failing.
    if (truncate(path.c_str(), (off_t{1} << 32) + 16) != 0) {
        GTEST_SKIP() << "the file system cannot hold a sparse file of 4 GiB";
    }
    cPDBTextFile file(folder.wideChild("huge"));
    EXPECT_EQ(file.GetStatus(), cPDBTextFile::kStatusBadSize);
}

TEST(PDBTextFile, ANamedPipeIsRefusedWithoutWaitingForAWriter)
{
    TempFolder folder;
    ASSERT_TRUE(folder.ok());
    // Opening a FIFO for reading normally blocks until a writer opens it. No writer ever does
    // here, so a reader that opened it that way would hang the test.
    ASSERT_EQ(mkfifo(folder.child("pipe").c_str(), 0600), 0);
    cPDBTextFile file(folder.wideChild("pipe"));
    EXPECT_FALSE(file.IsValid());
}

TEST(PDBTextFile, MissingOrEmptyResourceIsInvalid)
{
    // Resources are looked up by module, ID and type name. A resource that exists but holds no
    // bytes gets its own status, apart from one that does not exist.
    cPDBTextFile missing(platform::thisModule(), 130, L"NO_SUCH_TYPE");
    EXPECT_FALSE(missing.IsValid());
    EXPECT_EQ(missing.GetStatus(), cPDBTextFile::kStatusNoResource);

    cPDBTextFile empty(platform::thisModule(), 130, L"EMPTY");
    EXPECT_FALSE(empty.IsValid());
    EXPECT_EQ(empty.GetStatus(), cPDBTextFile::kStatusNoResourceData);
}

}  // namespace
}  // namespace core
