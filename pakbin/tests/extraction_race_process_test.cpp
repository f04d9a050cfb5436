// Silent extraction (`PKG /s /e=DIR`) into a folder that another user can
// write, while that user swaps the folders the extraction makes for links
// to an outside folder, atomically and in a loop, as a local attacker
// would: nothing outside the folder is created, replaced, deleted or given
// another mode, in any round. And while that user swaps each folder the
// extraction has just made with one of root's own in the target, the
// moment it appears: root's folders keep their modes.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_programs.h"
#include "support/test_zip.h"
#include "support/utf16le.h"
#include "testing/file_bytes.h"
#include "testing/file_mode.h"
#include "testing/process_runner.h"
#include "testing/temp_folder.h"

namespace fs = std::filesystem;

namespace pakbin {
namespace {

using test_support::birthTime;
using test_support::ProcessOptions;
using test_support::ProcessResult;
using test_support::readBytes;
using test_support::TempFolder;
using test_support::waitForClockPast;
using test_support::writeBytes;
using testing::kFileMode;
using testing::kFolderMode;
using testing::TestMember;

// Nobody's ids: the swapping user needs no account, only other ids than
// root's.
constexpr uid_t kOtherUser = 65534;
constexpr gid_t kOtherGroup = 65534;

// The payload: top folders (the only ones the other user can swap, as the
// target is the only folder it may write), each with files and subfolders
// named as the outside folder's own entries, so that a write through a
// swapped link would land on them.
constexpr int kTopFolders = 60;
constexpr int kSubfolders = 4;
constexpr int kFilesPerFolder = 10;
constexpr int kRounds = 5;
// The swapping child ends by itself after this, should the test be gone.
constexpr std::chrono::seconds kSwapperLifetime{120};
constexpr std::chrono::seconds kSwapperReadyWait{10};

std::string numbered(const char* prefix, int number)
{
    char text[32];
    std::snprintf(text, sizeof text, "%s%02d", prefix, number);
    return text;
}

std::vector<TestMember> largePayload()
{
    std::vector<TestMember> members;
    for (int top = 0; top < kTopFolders; ++top) {
        const std::string folder = numbered("d", top) + "/";
        members.emplace_back(folder, "", kFolderMode | 0750);
        for (int file = 0; file < kFilesPerFolder; ++file) {
            members.emplace_back(folder + numbered("f", file), "member " + folder,
                                 kFileMode | 0644);
        }
        for (int sub = 0; sub < kSubfolders; ++sub) {
            const std::string subfolder = folder + numbered("s", sub) + "/";
            members.emplace_back(subfolder, "", kFolderMode | 0700);
            for (int file = 0; file < kFilesPerFolder; ++file) {
                members.emplace_back(subfolder + numbered("f", file), "member " + subfolder,
                                     kFileMode | 0666);
            }
        }
    }
    return members;
}

// Everything below a folder as lstat and the bytes show it: type, mode,
// owner, and content or link target, by relative path.
std::map<std::string, std::string> snapshot(const fs::path& folder)
{
    std::map<std::string, std::string> entries;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
        struct stat info {};
        const fs::path& path = it->path();
        if (lstat(path.c_str(), &info) != 0) {
            continue;
        }
        std::string described = std::to_string(info.st_mode) + " " + std::to_string(info.st_uid) +
                                ":" + std::to_string(info.st_gid) + " ";
        if (S_ISREG(info.st_mode)) {
            described += readBytes(path);
        } else if (S_ISLNK(info.st_mode)) {
            described += fs::read_symlink(path, error).string();
        }
        entries[fs::relative(path, folder).string()] = described;
    }
    return entries;
}

// Entries added, removed or changed between two snapshots, each named.
std::vector<std::string> changes(const std::map<std::string, std::string>& before,
                                 const std::map<std::string, std::string>& after)
{
    std::vector<std::string> changed;
    for (const auto& [path, described] : before) {
        const auto now = after.find(path);
        if (now == after.end()) {
            changed.push_back("removed " + path);
        } else if (now->second != described) {
            changed.push_back("changed " + path + ": " + described + " -> " + now->second);
        }
    }
    for (const auto& [path, described] : after) {
        if (before.count(path) == 0) {
            changed.push_back("added " + path + ": " + described);
        }
    }
    return changed;
}

// What the swapping child tells the test, in memory shared across the fork.
struct SwapperState {
    std::atomic<int> ready{0};
    std::atomic<long> exchanges{0};
};

// The other user: with the target's descriptor opened as root, it drops to
// its own ids and from then on only does what that user may do. It puts a
// link to the outside folder beside each top folder's name and keeps
// exchanging the two (renameat2 with RENAME_EXCHANGE), so that each name is
// a folder one moment and a link to the outside the next.
[[noreturn]] void swapFolders(int target, const std::string& outside, SwapperState& state)
{
    if (setgroups(0, nullptr) != 0 || setgid(kOtherGroup) != 0 || setuid(kOtherUser) != 0 ||
        prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
        _exit(2);
    }
    std::vector<std::string> names;
    std::vector<std::string> links;
    for (int top = 0; top < kTopFolders; ++top) {
        names.push_back(numbered("d", top));
        links.push_back(numbered("to-outside-", top));
        if (symlinkat(outside.c_str(), target, links.back().c_str()) != 0) {
            _exit(3);
        }
    }
    // The first folder is there before the run: an exchange of it shows
    // that this user can do what the attack needs.
    if (renameat2(target, names[0].c_str(), target, links[0].c_str(), RENAME_EXCHANGE) != 0) {
        _exit(4);
    }
    state.exchanges.fetch_add(1);
    state.ready.store(1);
    const auto end = std::chrono::steady_clock::now() + kSwapperLifetime;
    while (std::chrono::steady_clock::now() < end) {
        for (int top = 0; top < kTopFolders; ++top) {
            if (renameat2(target, names[top].c_str(), target, links[top].c_str(),
                          RENAME_EXCHANGE) == 0) {
                state.exchanges.fetch_add(1);
            }
        }
    }
    _exit(0);
}

// The folders the extraction makes, each beside one of root's that the
// other user swaps it with: "nNNN/" folder members, and "pNNN/" folders
// made first for a file below them, their folder member after it.
constexpr int kSwappedPairs = 400;
constexpr int kSwapRounds = 2;
constexpr uint32_t kRootFolderMode = 0700;

std::string madeName(char kind, int number)
{
    char text[16];
    std::snprintf(text, sizeof text, "%c%03d", kind, number);
    return text;
}

// Root's folder that the made folder of that name is swapped with.
std::string rootName(const std::string& made)
{
    return "root-" + made;
}

std::vector<TestMember> foldersToMake()
{
    std::vector<TestMember> members;
    for (int i = 0; i < kSwappedPairs; ++i) {
        members.emplace_back(madeName('n', i) + "/", "", kFolderMode | 0777);
        members.emplace_back(madeName('p', i) + "/file", "file", kFileMode | 0644);
        members.emplace_back(madeName('p', i) + "/", "", kFolderMode | 0777);
    }
    return members;
}

// The other user again, from the target's descriptor opened as root: told
// of every folder made in the target, it swaps a made one at once with
// root's folder beside it (renameat2 with RENAME_EXCHANGE: the target is
// not sticky, so it may rename root's entries there). Between the
// extraction's making a folder and its opening it, the name then leads to
// root's folder. Where no watch can be had, it swaps every pair in a loop.
[[noreturn]] void swapInRootFolders(int target, SwapperState& state)
{
    if (setgroups(0, nullptr) != 0 || setgid(kOtherGroup) != 0 || setuid(kOtherUser) != 0 ||
        prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
        _exit(2);
    }
    const int watch = inotify_init1(IN_CLOEXEC);
    const std::string targetPath = "/proc/self/fd/" + std::to_string(target);
    const bool watched =
        watch >= 0 && inotify_add_watch(watch, targetPath.c_str(), IN_CREATE | IN_ONLYDIR) >= 0;
    state.ready.store(1);
    const auto end = std::chrono::steady_clock::now() + kSwapperLifetime;
    alignas(struct inotify_event) char events[64 * 1024];
    while (std::chrono::steady_clock::now() < end) {
        if (!watched) {
            for (int i = 0; i < kSwappedPairs; ++i) {
                for (char kind : {'n', 'p'}) {
                    const std::string made = madeName(kind, i);
                    if (renameat2(target, made.c_str(), target, rootName(made).c_str(),
                                  RENAME_EXCHANGE) == 0) {
                        state.exchanges.fetch_add(1);
                    }
                }
            }
            continue;
        }
        const ssize_t got = read(watch, events, sizeof events);
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(events + at);
            at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
            const std::string made = event->len > 0 ? event->name : "";
            if (made.empty() || made.rfind("root-", 0) == 0) {
                continue;
            }
            if (renameat2(target, made.c_str(), target, rootName(made).c_str(), RENAME_EXCHANGE) ==
                0) {
                state.exchanges.fetch_add(1);
            }
        }
    }
    _exit(0);
}

class ExtractionRaceProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0) {
            GTEST_SKIP() << "another user's ids can be taken only as root";
        }
        ASSERT_TRUE(temp_.ok());
        state_ =
            static_cast<SwapperState*>(mmap(nullptr, sizeof(SwapperState), PROT_READ | PROT_WRITE,
                                            MAP_SHARED | MAP_ANONYMOUS, -1, 0));
        ASSERT_NE(state_, MAP_FAILED);
        new (state_) SwapperState();
        writeBytes(temp_ / "payload/readme.txt", "readme\n");
        const fs::path built = testing::buildPackage(temp_, temp_ / "payload");
        package_ = testing::packageWithMembers(built, temp_ / "Large", largePayload());
        makeOutsideFolder();
    }

    void TearDown() override
    {
        if (state_ != nullptr && state_ != MAP_FAILED) {
            munmap(state_, sizeof(SwapperState));
        }
    }

    // Root's own folder beside the target, of root-owned private files and
    // folders named as the payload's.
    void makeOutsideFolder()
    {
        for (int file = 0; file < kFilesPerFolder; ++file) {
            const std::string name = numbered("f", file);
            writeBytes(temp_ / "outside" / name, "root's " + name);
            fs::permissions(temp_ / "outside" / name, fs::perms(0600));
            for (int sub = 0; sub < kSubfolders; ++sub) {
                const fs::path path = temp_ / "outside" / numbered("s", sub) / name;
                writeBytes(path, "root's " + path.string());
                fs::permissions(path, fs::perms(0600));
            }
        }
        for (int sub = 0; sub < kSubfolders; ++sub) {
            fs::permissions(temp_ / "outside" / numbered("s", sub), fs::perms(0755));
        }
    }

    pid_t startSwapper(const fs::path& target, bool rootFolders = false)
    {
        const int folder = open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        EXPECT_GE(folder, 0);
        state_->ready.store(0);
        const std::string outside = (temp_ / "outside").string();
        const pid_t pid = fork();
        if (pid == 0) {
            if (rootFolders) {
                swapInRootFolders(folder, *state_);
            }
            swapFolders(folder, outside, *state_);
        }
        close(folder);
        EXPECT_GT(pid, 0);
        return pid;
    }

    bool swapperReady(pid_t swapper)
    {
        const auto end = std::chrono::steady_clock::now() + kSwapperReadyWait;
        while (std::chrono::steady_clock::now() < end) {
            if (state_->ready.load() != 0) {
                return true;
            }
            int status = 0;
            if (waitpid(swapper, &status, WNOHANG) == swapper) {
                ADD_FAILURE() << "the swapping child ended with " << WEXITSTATUS(status);
                return false;
            }
            std::this_thread::yield();
        }
        ADD_FAILURE() << "the swapping child was not ready within " << kSwapperReadyWait.count()
                      << " s";
        return false;
    }

    static void stopSwapper(pid_t swapper)
    {
        kill(swapper, SIGKILL);
        int status = 0;
        waitpid(swapper, &status, 0);
    }

    ProcessResult extractInto(const fs::path& target)
    {
        ProcessOptions options;
        options.workingFolder = temp_.path();
        options.environment = {{"SYSTEMDRIVE", (temp_ / "sys").string()},
                               {"LANG", "C"},
                               {"TEMP", (temp_ / "tmp").string()}};
        return test_support::runProcess(package_, {"/s", "/e=" + target.string()}, options);
    }

    TempFolder temp_;
    SwapperState* state_ = nullptr;
    fs::path package_;
};

TEST_F(ExtractionRaceProcessTest, FoldersSwappedForLinksToTheOutsideLeadNothingThere)
{
    const std::map<std::string, std::string> outside = snapshot(temp_ / "outside");
    ASSERT_EQ(outside.size(),
              static_cast<std::size_t>(kFilesPerFolder * (kSubfolders + 1) + kSubfolders));
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const fs::path target = temp_ / ("shared-" + std::to_string(round));
        fs::create_directories(target / numbered("d", 0));
        fs::permissions(target, fs::perms(0777));
        const pid_t swapper = startSwapper(target);
        ASSERT_GT(swapper, 0);
        if (!swapperReady(swapper)) {
            stopSwapper(swapper);
            return;
        }
        const ProcessResult result = extractInto(target);
        stopSwapper(swapper);
        // Members whose path the swapping made a link are refused with a
        // warning: the run ends 1 then, and 0 when it saw none.
        EXPECT_TRUE(result.exitCode == 0 || result.exitCode == 1) << result.exitCode;
        EXPECT_EQ(result.err, "");
        const std::vector<std::string> changed = changes(outside, snapshot(temp_ / "outside"));
        EXPECT_EQ(changed.size(), 0u)
            << changed.size() << " changes outside, the first: " << changed.front();
        if (!changed.empty()) {
            return;
        }
    }
    RecordProperty("exchanges", static_cast<int>(state_->exchanges.load()));
}

TEST_F(ExtractionRaceProcessTest, RootFoldersSwappedInForNewFoldersKeepTheirModes)
{
    const fs::path package =
        testing::packageWithMembers(package_, temp_ / "Folders", foldersToMake());
    if (!birthTime(temp_.path())) {
        GTEST_SKIP() << "this file system keeps no birth times: the extraction can prove no "
                        "folder it makes in a folder others may write";
    }
    std::size_t refused = 0;
    for (int round = 0; round < kSwapRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const fs::path target = temp_ / ("shared-folders-" + std::to_string(round));
        fs::create_directories(target);
        fs::permissions(target, fs::perms(0777));
        // Root's own private folders, empty, beside each name the run makes.
        std::set<ino_t> rootFolders;
        for (int i = 0; i < kSwappedPairs; ++i) {
            for (char kind : {'n', 'p'}) {
                const fs::path folder = target / rootName(madeName(kind, i));
                ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
                ASSERT_EQ(chmod(folder.c_str(), kRootFolderMode), 0);
                struct stat info {};
                ASSERT_EQ(lstat(folder.c_str(), &info), 0);
                rootFolders.insert(info.st_ino);
            }
        }
        const std::optional<struct statx_timestamp> newest =
            birthTime(target / rootName(madeName('p', kSwappedPairs - 1)));
        ASSERT_TRUE(newest);
        ASSERT_TRUE(waitForClockPast(*newest));

        const pid_t swapper = startSwapper(target, true);
        ASSERT_GT(swapper, 0);
        if (!swapperReady(swapper)) {
            stopSwapper(swapper);
            return;
        }
        ProcessOptions options;
        options.workingFolder = temp_.path();
        options.environment = {{"SYSTEMDRIVE", (temp_ / "sys").string()},
                               {"LANG", "C"},
                               {"TEMP", (temp_ / "tmp").string()}};
        const ProcessResult result =
            test_support::runProcess(package, {"/s", "/e=" + target.string()}, options);
        stopSwapper(swapper);
        EXPECT_TRUE(result.exitCode == 0 || result.exitCode == 1) << result.exitCode;
        EXPECT_EQ(result.err, "");

        // Wherever the swaps left them, root's folders are all there, root's,
        // of their own mode.
        std::vector<std::string> changed;
        std::size_t found = 0;
        for (const fs::directory_entry& entry : fs::directory_iterator(target)) {
            struct stat info {};
            ASSERT_EQ(lstat(entry.path().c_str(), &info), 0);
            if (rootFolders.count(info.st_ino) == 0) {
                continue;
            }
            ++found;
            if (!S_ISDIR(info.st_mode) || (info.st_mode & 07777) != kRootFolderMode ||
                info.st_uid != 0) {
                char mode[16];
                std::snprintf(mode, sizeof mode, "%o", info.st_mode);
                changed.push_back(entry.path().filename().string() + " " + mode);
            }
        }
        EXPECT_EQ(found, rootFolders.size());
        EXPECT_EQ(changed.size(), 0u)
            << changed.size() << " of root's folders changed, the first: " << changed.front();
        // How often the swap came in time, for the record.
        const std::string log = readBytes(temp_ / "sys/Vantor/DriverPackage/Log/Folders.txt");
        const std::string unproven = testing::utf16le("cannot be told from one moved");
        for (std::size_t at = log.find(unproven); at != std::string::npos;
             at = log.find(unproven, at + 1)) {
            ++refused;
        }
        if (!changed.empty() || found != rootFolders.size()) {
            return;
        }
    }
    RecordProperty("exchanges", static_cast<int>(state_->exchanges.load()));
    RecordProperty("refused", static_cast<int>(refused));
}

}  // namespace
}  // namespace pakbin
