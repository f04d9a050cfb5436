#include "platform/open_folder.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/last_error.h"
#include "platform/text_encoding.h"
#include "testing/file_bytes.h"
#include "testing/file_mode.h"
#include "testing/temp_folder.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

using test_support::birthTime;
using test_support::fileMode;
using test_support::waitForClockPast;
using test_support::readBytes;
using test_support::TempFolder;
using test_support::writeBytes;

// Everything below a folder, links as their targets, files as their bytes
// and modes: what a test compares before and after.
std::map<std::string, std::string> contentsOf(const fs::path& folder)
{
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const fs::path& path = entry.path();
        std::string described = std::to_string(fileMode(path)) + " ";
        if (entry.is_symlink()) {
            described = "link " + fs::read_symlink(path).string();
        } else if (entry.is_regular_file()) {
            described += readBytes(path);
        }
        entries[fs::relative(path, folder).string()] = described;
    }
    return entries;
}

class OpenFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp_.ok());
        writeBytes(temp_ / "outside/a/b/c/file", "outside");
        writeBytes(temp_ / "outside/a/b/file", "outside");
        writeBytes(temp_ / "outside/file", "outside");
        fs::permissions(temp_ / "outside/file", fs::perms(0600));
        fs::create_directories(temp_ / "tree/a/b/c");
        outside_ = contentsOf(temp_ / "outside");
        ASSERT_TRUE(tree_.open(temp_.wideChild("tree")));
    }

    void expectOutsideUntouched() { EXPECT_EQ(contentsOf(temp_ / "outside"), outside_); }

    TempFolder temp_;
    OpenFolder tree_;
    std::map<std::string, std::string> outside_;
};

// Walks "a/b/c" from the tree one component at a time, as the extraction
// walks a member's folders: a link at any component ends the walk there.
TEST_F(OpenFolderTest, ALinkAtAnyComponentOfAWalkIsNeverEntered)
{
    const std::vector<std::string> components = {"a", "b", "c"};
    for (std::size_t linked = 0; linked < components.size(); ++linked) {
        SCOPED_TRACE("link at " + components[linked]);
        fs::path real = temp_ / "tree";
        fs::path outside = temp_ / "outside";
        for (std::size_t i = 0; i <= linked; ++i) {
            real /= components[i];
            outside /= components[i];
        }
        fs::rename(real, temp_ / "moved-away");
        fs::create_directory_symlink(outside, real);

        OpenFolder folder;
        std::size_t entered = 0;
        for (; entered < components.size(); ++entered) {
            OpenFolder next;
            if (!(entered == 0 ? tree_ : folder)
                     .openSubfolder(fromUtf8(components[entered]), next)) {
                break;
            }
            folder = std::move(next);
        }
        EXPECT_EQ(entered, linked);
        EXPECT_EQ(lastError(), static_cast<uint32_t>(ELOOP));

        fs::remove(real);
        fs::rename(temp_ / "moved-away", real);
        expectOutsideUntouched();
    }
}

// Each operation on a name that holds a link to a file or folder outside:
// it works on the link itself or fails, and what the link points to keeps
// everything.
TEST_F(OpenFolderTest, EachOperationOnALinkLeavesItsTargetAlone)
{
    struct Case {
        const char* what;
        std::function<bool(const OpenFolder&, const std::wstring&)> operation;
        bool succeeds;
        uint32_t error;  // when it fails
        EntryType after;
    };
    const Case cases[] = {
        {"open as subfolder",
         [](const OpenFolder& folder, const std::wstring& name) {
             OpenFolder subfolder;
             return folder.openSubfolder(name, subfolder);
         },
         false, ELOOP, EntryType::SymbolicLink},
        {"create as subfolder",
         [](const OpenFolder& folder, const std::wstring& name) {
             return folder.createSubfolder(name);
         },
         false, EEXIST, EntryType::SymbolicLink},
        {"create a file",
         [](const OpenFolder& folder, const std::wstring& name) {
             OutputFile out;
             return out.create(folder, name) && out.write("member") &&
                    out.setPermissionBits(0644) && out.close();
         },
         true, 0, EntryType::File},
        {"create a link",
         [](const OpenFolder& folder, const std::wstring& name) {
             return folder.createSymbolicLink(L"elsewhere", name);
         },
         true, 0, EntryType::SymbolicLink},
        {"remove",
         [](const OpenFolder& folder, const std::wstring& name) {
             return folder.removeNonFolder(name);
         },
         true, 0, EntryType::Missing},
    };
    for (const char* target : {"outside/file", "outside/a"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " on a link to " + target);
            fs::remove(temp_ / "tree/link");
            fs::create_symlink(temp_ / target, temp_ / "tree/link");
            EXPECT_EQ(tree_.entryType(L"link"), EntryType::SymbolicLink);
            setLastError(0);
            EXPECT_EQ(c.operation(tree_, L"link"), c.succeeds);
            if (!c.succeeds) {
                EXPECT_EQ(lastError(), c.error);
            }
            EXPECT_EQ(tree_.entryType(L"link"), c.after);
            expectOutsideUntouched();
        }
    }
    EXPECT_EQ(readBytes(temp_ / "tree/link"), "");
}

// A name is one entry of the folder: nothing that climbs out, names the
// folder itself or walks several folders in one step.
TEST_F(OpenFolderTest, NamesThatAreNotOneComponentAreRefused)
{
    const std::wstring names[] = {
        L"", L".", L"..", L"a/b", L"../outside", L"/", std::wstring(L"a\0b", 3)};
    for (const std::wstring& name : names) {
        SCOPED_TRACE(toUtf8(name));
        OpenFolder subfolder;
        OutputFile out;
        const std::vector<std::pair<const char*, bool>> results = {
            {"open", tree_.openSubfolder(name, subfolder)},
            {"create folder", tree_.createSubfolder(name)},
            {"create file", out.create(tree_, name)},
            {"create link", tree_.createSymbolicLink(L"x", name)},
            {"remove", tree_.removeNonFolder(name)},
        };
        for (const auto& [what, done] : results) {
            EXPECT_FALSE(done) << what;
        }
        EXPECT_EQ(lastError(), static_cast<uint32_t>(EINVAL));
        EXPECT_EQ(tree_.entryType(name), EntryType::Missing);
    }
    expectOutsideUntouched();
    EXPECT_TRUE(fs::is_directory(temp_ / "tree/a/b"));
}

// Whoever swaps a folder for a link once it is open changes nothing of
// where the work goes: the open folder is the one it was, wherever it is
// now named.
TEST_F(OpenFolderTest, AFolderSwappedForALinkAfterItWasOpenedKeepsTheWorkInside)
{
    OpenFolder a;
    ASSERT_TRUE(tree_.openSubfolder(L"a", a));
    const std::optional<EntryIdentity> identity = a.identity();
    fs::rename(temp_ / "tree/a", temp_ / "tree/moved");
    fs::create_directory_symlink(temp_ / "outside/a", temp_ / "tree/a");

    OutputFile out;
    ASSERT_TRUE(out.create(a, L"file"));
    ASSERT_TRUE(out.write("member"));
    ASSERT_TRUE(out.close());
    ASSERT_TRUE(a.createSubfolder(L"new"));
    ASSERT_TRUE(a.createSymbolicLink(L"file", L"link"));
    ASSERT_TRUE(a.setPermissionBits(0750));
    ASSERT_TRUE(a.removeNonFolder(L"link"));

    expectOutsideUntouched();
    EXPECT_EQ(readBytes(temp_ / "tree/moved/file"), "member");
    EXPECT_TRUE(fs::is_directory(temp_ / "tree/moved/new"));
    EXPECT_EQ(fileMode(temp_ / "tree/moved"), 0750u);
    OpenFolder moved;
    ASSERT_TRUE(tree_.openSubfolder(L"moved", moved));
    EXPECT_EQ(moved.identity(), identity);
    // A walk may step down in place.
    ASSERT_TRUE(moved.openSubfolder(L"b", moved));
    EXPECT_EQ(moved.entryType(L"c"), EntryType::Folder);
}

TEST_F(OpenFolderTest, EntriesAreMadeRemovedAndGivenTheirModeRelativeToTheFolder)
{
    ASSERT_TRUE(tree_.createSubfolder(L"made"));
    EXPECT_EQ(tree_.entryType(L"made"), EntryType::Folder);
    EXPECT_FALSE(tree_.createSubfolder(L"made"));
    EXPECT_EQ(lastError(), static_cast<uint32_t>(EEXIST));
    EXPECT_FALSE(tree_.removeNonFolder(L"made"));
    EXPECT_EQ(lastError(), static_cast<uint32_t>(EISDIR));
    EXPECT_FALSE(tree_.removeNonFolder(L"missing"));
    EXPECT_EQ(lastError(), kErrorFileNotFound);

    OpenFolder made;
    ASSERT_TRUE(tree_.openSubfolder(L"made", made));
    const struct {
        uint32_t given;
        unsigned expected;
    } modes[] = {{0700, 0700}, {04755, 0755}, {02750, 0750}, {01777, 0777}, {040705, 0705}};
    for (const auto& m : modes) {
        SCOPED_TRACE(m.given);
        ASSERT_TRUE(made.setPermissionBits(m.given));
        EXPECT_EQ(fileMode(temp_ / "tree/made"), m.expected);
        OutputFile out;
        ASSERT_TRUE(out.create(made, L"file"));
        ASSERT_TRUE(out.setPermissionBits(m.given));
        ASSERT_TRUE(out.close());
        EXPECT_EQ(fileMode(temp_ / "tree/made/file"), m.expected);
    }
    made.setPermissionBits(0755);

    // A file of that name is replaced, a folder is not.
    OutputFile out;
    ASSERT_TRUE(out.create(made, L"file"));
    ASSERT_TRUE(out.close());
    EXPECT_EQ(readBytes(temp_ / "tree/made/file"), "");
    EXPECT_FALSE(out.create(tree_, L"made"));
    EXPECT_EQ(lastError(), static_cast<uint32_t>(EEXIST));
    EXPECT_TRUE(fs::is_directory(temp_ / "tree/made"));

    ASSERT_TRUE(made.removeNonFolder(L"file"));
    EXPECT_FALSE(fs::exists(temp_ / "tree/made/file"));
    EXPECT_EQ(tree_.entryType(L"none"), EntryType::Missing);
}

// The folder the caller chose is reached as any program reaches it, also
// through a link in its path; only what lies below is held to the rules.
TEST_F(OpenFolderTest, TheChosenFolderIsOpenedThroughALinkInItsPath)
{
    fs::create_directory_symlink(temp_ / "tree", temp_ / "chosen");
    OpenFolder chosen;
    ASSERT_TRUE(chosen.open(temp_.wideChild("chosen/a")));
    EXPECT_EQ(chosen.entryType(L"b"), EntryType::Folder);
    EXPECT_FALSE(chosen.open(temp_.wideChild("outside/file")));
    EXPECT_EQ(lastError(), static_cast<uint32_t>(ENOTDIR));
    EXPECT_FALSE(chosen.isOpen());
    EXPECT_FALSE(chosen.open(temp_.wideChild("missing")));
    EXPECT_EQ(lastError(), kErrorFileNotFound);
}

// Between the making and the opening, whoever may rename entries of the
// folder can put something else under the name. What is opened counts as
// made only when nothing could have been put there or it is proven young
// enough to be the folder made; anything older, a link, a folder holding
// something, is Unproven and opened for nothing.
TEST_F(OpenFolderTest, AFolderMadeIsOpenedOnlyWhenItIsProvenTheOneMade)
{
    if (!birthTime(temp_.path())) {
        GTEST_SKIP() << "this file system keeps no birth times, the proof in a folder that "
                        "others may write";
    }
    const fs::path tree = temp_ / "tree";
    struct Case {
        const char* what;
        unsigned treeMode;
        // Done between the making and the opening of "made".
        std::function<void()> meanwhile;
        MadeFolder result;
        bool olderOpened = false;
    };
    auto swapWith = [&tree](const char* other) {
        return [&tree, other] {
            ASSERT_EQ(renameat2(AT_FDCWD, (tree / "made").c_str(), AT_FDCWD, (tree / other).c_str(),
                                RENAME_EXCHANGE),
                      0);
        };
    };
    const Case cases[] = {
        {"nothing, in a folder only its owner may write", 0755, [] {}, MadeFolder::Made},
        {"nothing, in a folder others may write", 0777, [] {}, MadeFolder::Made},
        {"nothing, in a sticky folder others may write", 01777, [] {}, MadeFolder::Made},
        {"an older empty folder swapped in, in a folder others may write", 0777, swapWith("older"),
         MadeFolder::Unproven},
        {"an older empty folder swapped in, in a folder others may write through its group", 0775,
         swapWith("older"), MadeFolder::Unproven},
        // Only this user or root could have swapped it: taken as made.
        {"an older empty folder swapped in, in a folder only its owner may write", 0755,
         swapWith("older"), MadeFolder::Made, true},
        {"a link swapped in", 0777,
         [&tree] {
             fs::rename(tree / "made", tree / "away");
             fs::create_directory_symlink(tree / "older", tree / "made");
         },
         MadeFolder::Unproven},
        {"a file put inside", 0755, [&tree] { writeBytes(tree / "made/file", "x"); },
         MadeFolder::Unproven},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(tree);
        fs::create_directories(tree / "older");
        fs::permissions(tree / "older", fs::perms(0700));
        const std::optional<struct statx_timestamp> older = birthTime(tree / "older");
        ASSERT_TRUE(older);
        ASSERT_TRUE(waitForClockPast(*older));
        fs::permissions(tree, fs::perms(c.treeMode));
        ASSERT_TRUE(tree_.open(temp_.wideChild("tree")));
        const std::optional<EntryIdentity> olderIdentity = [&] {
            OpenFolder folder;
            return tree_.openSubfolder(L"older", folder) ? folder.identity() : std::nullopt;
        }();
        int calls = 0;
        setFolderMakingPause([&](const std::wstring& name) {
            ++calls;
            EXPECT_EQ(name, L"made");
            c.meanwhile();
        });
        OpenFolder made;
        const MadeFolder result = tree_.makeSubfolder(L"made", made);
        setFolderMakingPause(nullptr);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(made.isOpen(), result == MadeFolder::Made);
        if (made.isOpen()) {
            EXPECT_EQ(made.identity() == olderIdentity, c.olderOpened);
        }
        fs::permissions(tree, fs::perms(0755));
    }
    fs::remove_all(tree);
    ASSERT_TRUE(fs::create_directory(tree));
    ASSERT_TRUE(tree_.open(temp_.wideChild("tree")));
    OpenFolder made;
    ASSERT_TRUE(tree_.createSubfolder(L"taken"));
    EXPECT_EQ(tree_.makeSubfolder(L"taken", made), MadeFolder::Failed);
    EXPECT_EQ(lastError(), static_cast<uint32_t>(EEXIST));
    EXPECT_EQ(tree_.makeSubfolder(L"..", made), MadeFolder::Failed);
    EXPECT_EQ(lastError(), static_cast<uint32_t>(EINVAL));
    EXPECT_FALSE(made.isOpen());
}

}  // namespace
}  // namespace platform
