/*
 * Checks the path-level file helpers: unique temporary files, folder listings, attributes and
 * permission changes, folder creation and removal, whole-file reads and writes, the writers that
 * accept only regular files, and case-insensitive path resolution. FilesTest sets the umask to 022
 * for each test and restores the saved mask afterwards, and each test works in its own TempFolder.
 * Failures are checked through lastError: a missing path is reported as kErrorFileNotFound and
 * other causes as the raw errno value. Links are handled as links: listing, attribute changes and
 * regular-file writes leave the link's target untouched.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "platform/last_error.h"
#include "platform/text_encoding.h"
#include "testing/temp_folder.h"

namespace platform {
namespace {

using test_support::TempFolder;

// stat follows links; masking with 07777 keeps the permission and special bits and drops the type.
// A failed stat gives all ones, which equals no expected mode.
mode_t permissionsOf(const std::string& path)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return static_cast<mode_t>(-1);
    }
    return info.st_mode & 07777;
}

std::string nameOf(const std::wstring& path)
{
    // When there is no '/', rfind gives npos, and npos + 1 wraps to 0, so the whole path is the
    // name.
    return toUtf8(path.substr(path.rfind(L'/') + 1));
}

// A known umask, so that created files have the modes the tests expect.
class FilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.ok());
        // umask returns the previous mask, which TearDown puts back.
        savedMask = umask(022);
    }
    void TearDown() override { umask(savedMask); }

    TempFolder folder;
    mode_t savedMask = 0;
};

TEST_F(FilesTest, UniqueTempFileIsNamedLikeWindows)
{
    struct Case {
        const wchar_t* prefix;
        const char* pattern;
    };
    // Only the first three characters of the prefix are kept, followed by four uppercase hex
    // digits and ".tmp", so "zopfile" also gives names like zop1A2F.tmp.
    const Case cases[] = {
        {L"zop", R"(^zop[0-9A-F]{4}\.tmp$)"},
        {L"zopfile", R"(^zop[0-9A-F]{4}\.tmp$)"},
        {L"z", R"(^z[0-9A-F]{4}\.tmp$)"},
        {L"", R"(^[0-9A-F]{4}\.tmp$)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toUtf8(c.prefix));
        const auto path = createUniqueTempFile(folder.widePath(), c.prefix);
        ASSERT_TRUE(path.has_value());
        EXPECT_EQ(path->substr(0, folder.widePath().size() + 1), folder.widePath() + L"/");
        EXPECT_TRUE(std::regex_match(nameOf(*path), std::regex(c.pattern))) << nameOf(*path);
        const std::string name = nameOf(*path);
        // The last 8 characters are the 4 digits and ".tmp", so for zop1A2F.tmp (11 characters)
        // substr(3, 4) is "1A2F".
        EXPECT_NE(name.substr(name.size() - 8, 4), "0000") << "number 0 is never used";
    }
}

TEST_F(FilesTest, UniqueTempFileIsCreatedEmptyForTheOwnerOnly)
{
    const auto path = createUniqueTempFile(folder.widePath(), L"zop");
    ASSERT_TRUE(path.has_value());
    const auto attributes = fileAttributes(*path);
    ASSERT_TRUE(attributes.has_value());
    EXPECT_FALSE(attributes->isFolder);
    EXPECT_EQ(attributes->size, 0u);
    // The file has mode 0600 exactly, with no group or other access.
    EXPECT_EQ(permissionsOf(toUtf8(*path)), 0600u);
}

TEST_F(FilesTest, UniqueTempFilesDoNotRepeat)
{
    std::set<std::wstring> names;
    for (int i = 0; i < 50; ++i) {
        const auto path = createUniqueTempFile(folder.widePath(), L"zop");
        ASSERT_TRUE(path.has_value());
        EXPECT_TRUE(names.insert(*path).second) << toUtf8(*path);
    }
    // 50 distinct paths and 50 entries in the folder show that every call created a file of its
    // own.
    EXPECT_EQ(listFolder(folder.widePath())->size(), 50u);
}

TEST_F(FilesTest, UniqueTempFileFailsInAMissingFolder)
{
    setLastError(0);
    EXPECT_FALSE(createUniqueTempFile(folder.wideChild("missing"), L"zop").has_value());
    EXPECT_EQ(lastError(), kErrorFileNotFound);
}

TEST_F(FilesTest, ListFolderGivesEntriesInNameOrder)
{
    ASSERT_TRUE(writeFile(folder.wideChild("b.txt"), "b"));
    ASSERT_TRUE(writeFile(folder.wideChild("a.txt"), "a"));
    ASSERT_TRUE(writeFile(folder.wideChild("locked.txt"), "l"));
    ASSERT_EQ(chmod(folder.child("locked.txt").c_str(), 0444), 0);
    ASSERT_TRUE(createFolder(folder.wideChild("sub")));

    // Entries come back sorted by name, not in creation order: b.txt was written before a.txt.
    const auto entries = listFolder(folder.widePath());
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), 4u);
    const struct {
        const wchar_t* name;
        bool isFolder;
        bool readOnly;
    } expected[] = {
        {L"a.txt", false, false},
        {L"b.txt", false, false},
        {L"locked.txt", false, true},
        {L"sub", true, false},
    };
    for (size_t i = 0; i < entries->size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ((*entries)[i].name, expected[i].name);
        EXPECT_EQ((*entries)[i].isFolder, expected[i].isFolder);
        EXPECT_EQ((*entries)[i].readOnly, expected[i].readOnly);
    }
}

// A link to a folder is not a folder to go into, and its target's
// permissions are not its own.
TEST_F(FilesTest, ListFolderDescribesLinksAsLinks)
{
    ASSERT_TRUE(createFolder(folder.wideChild("sub")));
    ASSERT_EQ(chmod(folder.child("sub").c_str(), 0555), 0);
    ASSERT_EQ(symlink("sub", folder.child("link").c_str()), 0);
    const auto entries = listFolder(folder.widePath());
    ASSERT_TRUE(entries.has_value());
    // "link" sorts before "sub". The link is neither a folder nor read-only, even though its
    // target is a 0555 folder.
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ((*entries)[0].name, L"link");
    EXPECT_FALSE((*entries)[0].isFolder);
    EXPECT_TRUE((*entries)[0].isSymbolicLink);
    EXPECT_FALSE((*entries)[0].readOnly);
    EXPECT_TRUE((*entries)[1].isFolder);
    EXPECT_FALSE((*entries)[1].isSymbolicLink);
    EXPECT_TRUE((*entries)[1].readOnly);
}

TEST_F(FilesTest, ListFolderOfAnEmptyFolderIsEmpty)
{
    const auto entries = listFolder(folder.widePath());
    ASSERT_TRUE(entries.has_value());
    EXPECT_TRUE(entries->empty());
}

TEST_F(FilesTest, ListFolderFailsForAMissingFolder)
{
    setLastError(0);
    EXPECT_FALSE(listFolder(folder.wideChild("missing")).has_value());
    EXPECT_EQ(lastError(), kErrorFileNotFound);
}

TEST_F(FilesTest, ReadOnlyMeansNoWriteBitForAnybody)
{
    const struct {
        mode_t mode;
        bool readOnly;
    } cases[] = {
        {0644, false}, {0600, false}, {0200, false}, {0020, false}, {0002, false},
        {0444, true},  {0555, true},  {0400, true},  {0000, true},
    };
    const std::wstring path = folder.wideChild("f");
    ASSERT_TRUE(writeFile(path, "x"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(chmod(folder.child("f").c_str(), c.mode), 0);
        const auto attributes = fileAttributes(path);
        ASSERT_TRUE(attributes.has_value());
        EXPECT_EQ(attributes->readOnly, c.readOnly);
    }
}

TEST_F(FilesTest, FileAttributesGiveSizeAndKind)
{
    ASSERT_TRUE(writeFile(folder.wideChild("five"), "12345"));
    const auto file = fileAttributes(folder.wideChild("five"));
    ASSERT_TRUE(file.has_value());
    EXPECT_FALSE(file->isFolder);
    EXPECT_EQ(file->size, 5u);

    const auto self = fileAttributes(folder.widePath());
    ASSERT_TRUE(self.has_value());
    EXPECT_TRUE(self->isFolder);
    // A folder's size is reported as 0.
    EXPECT_EQ(self->size, 0u);

    setLastError(0);
    EXPECT_FALSE(fileAttributes(folder.wideChild("missing")).has_value());
    EXPECT_EQ(lastError(), kErrorFileNotFound);
}

// A mode before the call and the mode expected after it, for a file or a folder of the given name.
struct ModeCase {
    const char* name;
    bool isFolder;
    mode_t before;
    mode_t after;
};

TEST_F(FilesTest, SetNormalAttributesGivesTheOwnerReadAndWrite)
{
    // setNormalAttributes adds owner read and write, and also owner execute for folders, and keeps
    // all other bits. For example 0070 gives 0670, 0555 gives 0755, and a closed folder 0000 gives
    // 0700 while a closed file gives 0600.
    const ModeCase cases[] = {
        {"readOnlyFile", false, 0444, 0644},   {"noBitsFile", false, 0000, 0600},
        {"groupBitsKept", false, 0070, 0670},  {"alreadyNormal", false, 0644, 0644},
        {"executableKept", false, 0555, 0755}, {"readOnlyFolder", true, 0555, 0755},
        {"closedFolder", true, 0000, 0700},    {"ownerOnlyReadFolder", true, 0400, 0700},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.child(c.name);
        if (c.isFolder) {
            ASSERT_TRUE(createFolder(fromUtf8(path)));
        } else {
            ASSERT_TRUE(writeFile(fromUtf8(path), "x"));
        }
        ASSERT_EQ(chmod(path.c_str(), c.before), 0);
        EXPECT_TRUE(setNormalAttributes(fromUtf8(path)));
        EXPECT_EQ(permissionsOf(path), c.after);
    }
}

TEST_F(FilesTest, ClearReadOnlyGivesTheOwnerWrite)
{
    // clearReadOnly adds only the owner's write bit: 0000 becomes 0200, 0444 becomes 0644, and an
    // already writable 0664 is left as it is.
    const ModeCase cases[] = {
        {"readOnlyFile", false, 0444, 0644},
        {"noBitsFile", false, 0000, 0200},
        {"writableFile", false, 0664, 0664},
        {"readOnlyFolder", true, 0555, 0755},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.child(c.name);
        if (c.isFolder) {
            ASSERT_TRUE(createFolder(fromUtf8(path)));
        } else {
            ASSERT_TRUE(writeFile(fromUtf8(path), "x"));
        }
        ASSERT_EQ(chmod(path.c_str(), c.before), 0);
        EXPECT_TRUE(clearReadOnly(fromUtf8(path)));
        EXPECT_EQ(permissionsOf(path), c.after);
        // After the call fileAttributes must no longer report the entry as read-only.
        EXPECT_FALSE(fileAttributes(fromUtf8(path))->readOnly);
    }
}

TEST_F(FilesTest, AttributeChangesRefuseALinkAndLeaveItsTarget)
{
    ASSERT_TRUE(writeFile(folder.wideChild("target"), "x"));
    ASSERT_EQ(chmod(folder.child("target").c_str(), 0444), 0);
    ASSERT_EQ(symlink("target", folder.child("link").c_str()), 0);
    setLastError(0);
    // Both changes fail on a link, the first with ELOOP, and the 0444 target keeps its mode.
    EXPECT_FALSE(setNormalAttributes(folder.wideChild("link")));
    EXPECT_EQ(lastError(), static_cast<uint32_t>(ELOOP));
    EXPECT_FALSE(clearReadOnly(folder.wideChild("link")));
    EXPECT_EQ(permissionsOf(folder.child("target")), 0444u);
}

TEST_F(FilesTest, AttributeChangesFailForAMissingEntry)
{
    setLastError(0);
    EXPECT_FALSE(setNormalAttributes(folder.wideChild("missing")));
    EXPECT_EQ(lastError(), kErrorFileNotFound);
    setLastError(0);
    EXPECT_FALSE(clearReadOnly(folder.wideChild("missing")));
    EXPECT_EQ(lastError(), kErrorFileNotFound);
}

TEST_F(FilesTest, CreateFolderFailsWhenItExistsOrItsParentIsMissing)
{
    const std::wstring path = folder.wideChild("new");
    EXPECT_TRUE(createFolder(path));
    EXPECT_TRUE(folderExists(path));

    setLastError(0);
    EXPECT_FALSE(createFolder(path));
    // An existing folder gives the raw EEXIST, while a missing parent folder gives
    // kErrorFileNotFound.
    EXPECT_EQ(lastError(), static_cast<uint32_t>(EEXIST));

    setLastError(0);
    EXPECT_FALSE(createFolder(folder.wideChild("missing/new")));
    EXPECT_EQ(lastError(), kErrorFileNotFound);
}

TEST_F(FilesTest, FolderExistsOnlyForFolders)
{
    ASSERT_TRUE(writeFile(folder.wideChild("file"), ""));
    EXPECT_TRUE(folderExists(folder.widePath()));
    // A regular file is not a folder; the error number is checked only for the missing path.
    EXPECT_FALSE(folderExists(folder.wideChild("file")));
    setLastError(0);
    EXPECT_FALSE(folderExists(folder.wideChild("missing")));
    EXPECT_EQ(lastError(), kErrorFileNotFound);
}

TEST_F(FilesTest, RemoveFolderRemovesOnlyEmptyFolders)
{
    const std::wstring full = folder.wideChild("full");
    ASSERT_TRUE(createFolder(full));
    ASSERT_TRUE(writeFile(full + L"/file", "x"));

    setLastError(0);
    // A folder with a file in it is kept and reported as ENOTEMPTY; once the file is deleted, the
    // folder can be removed.
    EXPECT_FALSE(removeFolder(full));
    EXPECT_EQ(lastError(), static_cast<uint32_t>(ENOTEMPTY));

    ASSERT_TRUE(deleteFile(full + L"/file"));
    EXPECT_TRUE(removeFolder(full));
    EXPECT_FALSE(folderExists(full));
}

TEST_F(FilesTest, DeleteFileFailsForAMissingFile)
{
    ASSERT_TRUE(writeFile(folder.wideChild("file"), "x"));
    EXPECT_TRUE(deleteFile(folder.wideChild("file")));
    setLastError(0);
    EXPECT_FALSE(deleteFile(folder.wideChild("file")));
    EXPECT_EQ(lastError(), kErrorFileNotFound);
}

TEST_F(FilesTest, WriteAndReadAreBinary)
{
    // The literal is split after \xFE so that the 'a' is not read as part of that hex escape; the
    // length 8 keeps the embedded NUL, the CR LF and the high bytes.
    const std::string bytes("\xFF\xFE"
                            "a\0b\r\n\x80",
                            8);
    const std::wstring path = folder.wideChild("bytes");
    ASSERT_TRUE(writeFile(path, bytes));
    EXPECT_EQ(readFile(path), bytes);
}

TEST_F(FilesTest, WriteFileReplacesTheContent)
{
    const std::wstring path = folder.wideChild("file");
    ASSERT_TRUE(writeFile(path, "a long first content"));
    // The shorter second write must not keep the tail of the longer first content.
    ASSERT_TRUE(writeFile(path, "short"));
    EXPECT_EQ(readFile(path), "short");
}

TEST_F(FilesTest, AppendFileCreatesThenAppends)
{
    const std::wstring path = folder.wideChild("log");
    // The first append creates the missing file, and the second adds to its end.
    ASSERT_TRUE(appendFile(path, "one\r\n"));
    ASSERT_TRUE(appendFile(path, "two\r\n"));
    EXPECT_EQ(readFile(path), "one\r\ntwo\r\n");
}

TEST_F(FilesTest, RegularFileWritesEmptyOrAppendARegularFile)
{
    const std::wstring path = folder.wideChild("log");
    // writeRegularFile empties the file before writing, while appendRegularFile adds to the end
    // and creates a missing file.
    ASSERT_TRUE(writeRegularFile(path, "a long first content"));
    ASSERT_TRUE(writeRegularFile(path, "short"));
    ASSERT_TRUE(appendRegularFile(path, "+more"));
    EXPECT_EQ(readFile(path), "short+more");
    ASSERT_TRUE(appendRegularFile(folder.wideChild("new"), "x"));
    EXPECT_EQ(readFile(folder.wideChild("new")), "x");
}

// A path that the regular-file writers must refuse, and the error number expected for it.
struct NotARegularFileCase {
    std::string path;
    uint32_t reason;
};

// Nothing at such a path is ever written to, emptied or waited on.
TEST_F(FilesTest, RegularFileWritesRefuseLinksPipesFoldersAndDevices)
{
    const std::string target = folder.child("target");
    ASSERT_TRUE(writeFile(fromUtf8(target), "keep"));
    ASSERT_EQ(symlink(target.c_str(), folder.child("link").c_str()), 0);
    // Both links are refused with ELOOP, whether they point at a regular file or at a device.
    ASSERT_EQ(symlink("/dev/null", folder.child("device-link").c_str()), 0);
    ASSERT_EQ(mkfifo(folder.child("unread-pipe").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(folder.child("read-pipe").c_str(), 0600), 0);
    // O_NONBLOCK lets this open return without a writer, and the open reader makes read-pipe a
    // pipe that does have a reader.
    const int reader = open(folder.child("read-pipe").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(createFolder(folder.wideChild("folder")));

    const std::vector<NotARegularFileCase> cases = {
        {folder.child("link"), ELOOP},
        {folder.child("device-link"), ELOOP},
        // A pipe without a reader cannot be opened for writing without waiting.
        {folder.child("unread-pipe"), ENXIO},
        {folder.child("read-pipe"), EINVAL},
        {folder.child("folder"), EISDIR},
        {"/dev/null", EINVAL},
    };
    for (const NotARegularFileCase& c : cases) {
        // Both writers are run against every case and must refuse it with the same error.
        for (auto write : {writeRegularFile, appendRegularFile}) {
            setLastError(0);
            EXPECT_FALSE(write(fromUtf8(c.path), "written")) << c.path;
            EXPECT_EQ(lastError(), c.reason) << c.path;
        }
    }
    EXPECT_EQ(readFile(fromUtf8(target)), "keep");
    char byte = 0;
    // Reading gives 0 or -1 and no byte, which shows nothing was written into the pipe.
    EXPECT_LE(read(reader, &byte, 1), 0);
    close(reader);
}

TEST_F(FilesTest, ReadFileOfALargeFileGetsEveryByte)
{
    std::string bytes;
    // Byte i is (i * 7) mod 256, so a lost or repeated stretch of the 200000 bytes changes the
    // content.
    for (int i = 0; i < 200000; ++i) {
        bytes += static_cast<char>(i * 7);
    }
    const std::wstring path = folder.wideChild("large");
    ASSERT_TRUE(writeFile(path, bytes));
    EXPECT_EQ(readFile(path), bytes);
}

TEST_F(FilesTest, ReadAndWriteFailWithTheReason)
{
    setLastError(0);
    EXPECT_FALSE(readFile(folder.wideChild("missing")).has_value());
    EXPECT_EQ(lastError(), kErrorFileNotFound);
    setLastError(0);
    // Writing or appending into a missing folder reports the file as not found, the same as
    // reading a missing file.
    EXPECT_FALSE(writeFile(folder.wideChild("missing/file"), "x"));
    EXPECT_EQ(lastError(), kErrorFileNotFound);
    setLastError(0);
    EXPECT_FALSE(appendFile(folder.wideChild("missing/file"), "x"));
    EXPECT_EQ(lastError(), kErrorFileNotFound);
}

TEST_F(FilesTest, ResolvePathIgnoringCase)
{
    ASSERT_TRUE(writeFile(folder.wideChild("Zop.xml"), ""));
    ASSERT_TRUE(writeFile(folder.wideChild("kiv.xml"), ""));
    ASSERT_TRUE(writeFile(folder.wideChild("caf\xC3\xA9.txt"), ""));
    ASSERT_TRUE(createFolder(folder.wideChild("Setup")));
    const struct {
        const char* asked;
        const char* found;
    } cases[] = {
        {"ZOP.xml", "Zop.xml"},
        {"zop.XML", "Zop.xml"},
        {"Zop.xml", "Zop.xml"},
        {"KIV.XML", "kiv.xml"},
        {"setup", "Setup"},
        {"CAF\xC3\xA9.TXT", "caf\xC3\xA9.txt"},
        {"caf\xC3\x89.txt", "caf\xC3\x89.txt"},  // only ASCII letters fold
        {"other.xml", "other.xml"},
        {"zop.xm", "zop.xm"},
        {"missing/ZOP.xml", "missing/ZOP.xml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        EXPECT_EQ(resolvePathIgnoringCase(folder.wideChild(c.asked)), folder.wideChild(c.found));
    }
}

TEST_F(FilesTest, ResolvePathIgnoringCaseKeepsTheLastError)
{
    // Failed lookups inside the missing folder must leave this marker value in lastError.
    setLastError(1234);
    EXPECT_EQ(resolvePathIgnoringCase(folder.wideChild("missing/x")),
              folder.wideChild("missing/x"));
    EXPECT_EQ(lastError(), 1234u);
}

}  // namespace
}  // namespace platform
