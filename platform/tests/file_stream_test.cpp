/*
 * Exercises the file wrappers that return optional results and report failure through lastError:
 * the streamed writer and the positional reader, entry kinds, links, permission bits and the
 * disk-full test, plus the routing of control text to a swappable window-text backend. Each test
 * builds its entries in its own TempFolder and checks the returned value and, on failure, the
 * error number. Several tests plant symbolic links, pipes or kernel files to show that the calls
 * which refuse them neither write through them nor wait on them.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/text_encoding.h"
#include "platform/window_text.h"
#include "testing/temp_folder.h"

namespace platform {
namespace {

using test_support::TempFolder;

// Reads the whole file as binary through rdbuf; a file that cannot be opened gives an empty
// string.
std::string contentOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// lstat describes a link itself rather than its target; its result is ignored, so a missing path
// gives a zero mode.
mode_t modeOf(const std::string& path)
{
    struct stat info {};
    lstat(path.c_str(), &info);
    return info.st_mode;
}

TEST(OutputFileTest, WritesPiecesAndReplacesAnExistingFile)
{
    TempFolder folder;
    // The old content is longer than the new content, so any leftover tail would show that create
    // did not empty the file.
    ASSERT_TRUE(writeFile(folder.wideChild("f"), "old content that is longer"));
    OutputFile out;
    ASSERT_TRUE(out.create(folder.wideChild("f")));
    ASSERT_TRUE(out.write("ab"));
    // The write takes a string_view with an explicit length, so the embedded NUL byte is written
    // too.
    ASSERT_TRUE(out.write(std::string_view("c\0d", 3)));
    ASSERT_TRUE(out.close());
    EXPECT_EQ(contentOf(folder.child("f")), std::string("abc\0d", 5));
}

TEST(OutputFileTest, ReplacesASymbolicLinkInsteadOfWritingThroughIt)
{
    TempFolder folder;
    ASSERT_TRUE(writeFile(folder.wideChild("target"), "keep"));
    ASSERT_EQ(symlink(folder.child("target").c_str(), folder.child("link").c_str()), 0);
    OutputFile out;
    ASSERT_TRUE(out.create(folder.wideChild("link")));
    ASSERT_TRUE(out.write("new"));
    ASSERT_TRUE(out.close());
    // The target keeps its content, and the link's name now holds a regular file with the new
    // bytes.
    EXPECT_EQ(contentOf(folder.child("target")), "keep");
    EXPECT_TRUE(S_ISREG(modeOf(folder.child("link"))));
    EXPECT_EQ(contentOf(folder.child("link")), "new");
}

TEST(OutputFileTest, FailsOnAFolderAndInAMissingFolder)
{
    TempFolder folder;
    ASSERT_TRUE(createFolder(folder.wideChild("d")));
    OutputFile out;
    EXPECT_FALSE(out.create(folder.wideChild("d")));
    // A folder of that name fails with EEXIST, while a missing parent folder reports
    // kErrorFileNotFound.
    EXPECT_EQ(lastError(), static_cast<uint32_t>(EEXIST));
    EXPECT_FALSE(out.create(folder.wideChild("missing/f")));
    EXPECT_EQ(lastError(), kErrorFileNotFound);
}

TEST(InputFileTest, ReadsAtOffsetsAndShortAtTheEnd)
{
    TempFolder folder;
    ASSERT_TRUE(writeFile(folder.wideChild("f"), "0123456789"));
    InputFile in;
    ASSERT_TRUE(in.open(folder.wideChild("f")));
    EXPECT_EQ(in.size(), std::optional<uint64_t>(10));
    char buffer[8] = {};
    EXPECT_EQ(in.readAt(3, buffer, 4), std::optional<size_t>(4));
    EXPECT_EQ(std::string(buffer, 4), "3456");
    // Reading 8 bytes at offset 8 of a 10-byte file gives the 2 bytes that are left, and an offset
    // past the end gives 0 rather than a failure.
    EXPECT_EQ(in.readAt(8, buffer, 8), std::optional<size_t>(2));
    EXPECT_EQ(in.readAt(20, buffer, 8), std::optional<size_t>(0));
    InputFile missing;
    EXPECT_FALSE(missing.open(folder.wideChild("none")));
    EXPECT_EQ(lastError(), kErrorFileNotFound);
}

TEST(InputFileTest, OpenRegularRefusesFoldersAndPipesWithoutWaiting)
{
    TempFolder folder;
    ASSERT_TRUE(folder.ok());
    std::ofstream(folder.child("file")) << "bytes";
    ASSERT_EQ(mkfifo(folder.child("pipe").c_str(), 0600), 0);

    InputFile file;
    // The same InputFile is reused for every later open, whether that open succeeds or fails.
    ASSERT_TRUE(file.openRegular(folder.wideChild("file")));
    char buffer[8] = {};
    EXPECT_EQ(file.readAt(0, buffer, sizeof buffer), std::optional<size_t>(5));
    // No writer ever opens the pipe: an open that waited would never end.
    EXPECT_FALSE(file.openRegular(folder.wideChild("pipe")));
    EXPECT_EQ(lastError(), static_cast<uint32_t>(EINVAL));
    // A folder is refused with EINVAL, like the pipe, while a missing file gives the plain ENOENT.
    EXPECT_FALSE(file.openRegular(folder.widePath()));
    EXPECT_EQ(lastError(), static_cast<uint32_t>(EINVAL));
    EXPECT_FALSE(file.openRegular(folder.wideChild("missing")));
    EXPECT_EQ(lastError(), static_cast<uint32_t>(ENOENT));
}

TEST(InputFileTest, OpenRegularRefusingLinksRefusesEveryLinkAtTheEnd)
{
    TempFolder folder;
    ASSERT_TRUE(folder.ok());
    std::ofstream(folder.child("file")) << "bytes";
    ASSERT_EQ(symlink("file", folder.child("link").c_str()), 0);
    ASSERT_EQ(symlink("/dev/zero", folder.child("endless").c_str()), 0);

    InputFile file;
    // With FinalLink::Follow a link to a regular file opens. With FinalLink::Refuse any link at
    // the end of the path fails with ELOOP, whether it points at a regular file or at a device.
    ASSERT_TRUE(file.openRegular(folder.wideChild("file"), FinalLink::Refuse));
    EXPECT_TRUE(file.openRegular(folder.wideChild("link"), FinalLink::Follow));
    for (const char* link : {"link", "endless"}) {
        setLastError(0);
        EXPECT_FALSE(file.openRegular(folder.wideChild(link), FinalLink::Refuse)) << link;
        EXPECT_EQ(lastError(), static_cast<uint32_t>(ELOOP)) << link;
    }
}

TEST(InputFileTest, OpenRegularRefusesTheFilesOfTheKernelsOwnFileSystems)
{
    // Regular files to the system, readable by anybody, but a read of the
    // kernel's files may wait on the kernel: none is taken, also through a
    // link.
    TempFolder folder;
    ASSERT_TRUE(folder.ok());
    ASSERT_TRUE(createSymbolicLink(L"/proc/version", folder.wideChild("link")));
    // Both /proc paths, and a link that points into /proc, must be refused with EINVAL.
    for (const std::wstring& path :
         {std::wstring(L"/proc/version"), std::wstring(L"/proc/self/status"),
          folder.wideChild("link")}) {
        InputFile file;
        EXPECT_FALSE(file.openRegular(path)) << toUtf8(path);
        EXPECT_EQ(lastError(), static_cast<uint32_t>(EINVAL)) << toUtf8(path);
    }
}

TEST(EntryTypeTest, TellsEachKindWithoutFollowingLinks)
{
    TempFolder folder;
    ASSERT_TRUE(writeFile(folder.wideChild("f"), ""));
    ASSERT_TRUE(createFolder(folder.wideChild("d")));
    ASSERT_TRUE(createSymbolicLink(L"d", folder.wideChild("l")));
    EXPECT_EQ(entryType(folder.wideChild("f")), EntryType::File);
    EXPECT_EQ(entryType(folder.wideChild("d")), EntryType::Folder);
    // A link to a folder is reported as SymbolicLink, so entryType does not follow it.
    EXPECT_EQ(entryType(folder.wideChild("l")), EntryType::SymbolicLink);
    EXPECT_EQ(entryType(folder.wideChild("none")), EntryType::Missing);
}

TEST(SymbolicLinkTest, ReplacesAFileOrLinkOfTheSameName)
{
    TempFolder folder;
    ASSERT_TRUE(writeFile(folder.wideChild("l"), "file"));
    // Each call replaces whatever has that name, first a regular file and then a link. readlink
    // gives 9, the length of "two/three", and the size limit of 63 keeps the zeroed buffer
    // NUL-terminated.
    ASSERT_TRUE(createSymbolicLink(L"one", folder.wideChild("l")));
    ASSERT_TRUE(createSymbolicLink(L"two/three", folder.wideChild("l")));
    char target[64] = {};
    ASSERT_EQ(readlink(folder.child("l").c_str(), target, sizeof target - 1), 9);
    EXPECT_STREQ(target, "two/three");
}

TEST(PermissionBitsTest, SetsTheNineBitsAndNeverTheSpecialOnes)
{
    TempFolder folder;
    ASSERT_TRUE(writeFile(folder.wideChild("f"), ""));
    const struct {
        uint32_t given;
        mode_t expected;
    } cases[] = {{0755, 0755},  {0600, 0600},  {04755, 0755},
                 {02750, 0750}, {01777, 0777}, {0100644, 0644}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        ASSERT_TRUE(setPermissionBits(folder.wideChild("f"), c.given));
        EXPECT_EQ(modeOf(folder.child("f")) & 07777, c.expected);
    }
    ASSERT_TRUE(createSymbolicLink(L"f", folder.wideChild("l")));
    // The last case left the target at 0644; a refused call on the link must leave it there rather
    // than set 0777.
    EXPECT_FALSE(setPermissionBits(folder.wideChild("l"), 0777));
    EXPECT_EQ(modeOf(folder.child("f")) & 07777, 0777u & 0644u);
}

TEST(DiskFullTest, KnowsNoSpaceAndQuota)
{
    // Both running out of space and running out of quota count as a full disk; a permission error
    // does not.
    EXPECT_TRUE(isDiskFullError(ENOSPC));
    EXPECT_TRUE(isDiskFullError(EDQUOT));
    EXPECT_FALSE(isDiskFullError(EACCES));
}

// Stores every call it receives, so the test can check which calls reached the backend.
class RecordingTextBackend final : public WindowTextBackend {
public:
    void setControlText(WindowHandle window, int controlId, const std::wstring& text) override
    {
        calls.push_back({window, controlId, text});
    }
    struct Call {
        WindowHandle window;
        int controlId;
        std::wstring text;
    };
    std::vector<Call> calls;
};

TEST(ControlTextTest, ForwardsToTheBackendOnlyWithAWindow)
{
    RecordingTextBackend backend;
    // setWindowTextBackend returns the backend it replaces, so that backend can be put back later.
    WindowTextBackend* previous = setWindowTextBackend(&backend);
    // Any non-null value serves as a window here; the backend's own address is used only because
    // it is at hand.
    auto* window = reinterpret_cast<WindowHandle>(&backend);
    // A null window reaches no backend, and neither does the call made after the previous backend
    // is restored, so only the middle call is recorded.
    setControlText(nullptr, 1010, L"lost");
    setControlText(window, 1010, L" sub/file.inf");
    setWindowTextBackend(previous);
    setControlText(window, 1010, L"no backend");
    ASSERT_EQ(backend.calls.size(), 1u);
    EXPECT_EQ(backend.calls[0].window, window);
    EXPECT_EQ(backend.calls[0].controlId, 1010);
    EXPECT_EQ(backend.calls[0].text, L" sub/file.inf");
}

}  // namespace
}  // namespace platform
