// Feeds arbitrary bytes to the payload extraction as the package's zip,
// through the reader the launcher uses (pakbin/unzip_library.cpp and
// pakbin/member_reader.cpp), extracted into a fresh folder for each input.
// No input may crash it, leak a descriptor or a file, or leave anything
// outside that folder: the folder sits alone in a watched folder, which
// must hold nothing else afterwards, and every link extracted must resolve
// inside it.
//
// The work folder of the process holds the input as "archive" and the
// watched folder "watched"; the fresh folder is "watched/out". Every
// descriptor on anything in the work folder must be closed again.
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

#include "pakbin/unzip_library.h"
#include "platform/files.h"
#include "platform/folder_tree.h"
#include "platform/text_encoding.h"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "payload_extraction_fuzz: %s\n", what.c_str());
    std::abort();
}

// Where the work folder goes: a memory file system where there is one, as
// a folder written and removed for every input would otherwise make the
// disk the fuzzer's pace.
fs::path workBase()
{
    std::error_code error;
    return fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
}

// The process's own folder, removed when the fuzzer ends.
class WorkFolder {
public:
    WorkFolder()
    {
        std::string pattern = (workBase() / "payload-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            fail("cannot make a work folder");
        }
        // As the system names it, so that what a descriptor leads to
        // compares with it.
        path_ = fs::canonical(pattern);
        fs::create_directory(watched());
    }
    ~WorkFolder() { platform::removeFolderTree(platform::fromUtf8(path_.string())); }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    fs::path archive() const { return path_ / "archive"; }
    fs::path watched() const { return path_ / "watched"; }
    fs::path out() const { return watched() / "out"; }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

bool isInside(const fs::path& path, const fs::path& folder)
{
    const std::string text = path.string();
    const std::string top = folder.string();
    return text == top || text.rfind(top + "/", 0) == 0;
}

// The descriptors open in this process, by number.
std::set<std::string> openDescriptors()
{
    std::set<std::string> numbers;
    std::error_code error;
    for (fs::directory_iterator it("/proc/self/fd", error);
         !error && it != fs::directory_iterator(); it.increment(error)) {
        numbers.insert(it->path().filename().string());
    }
    return numbers;
}

// Descriptors opened since `before` and left open on the archive or on
// anything in the work folder. Only those are looked at: what the fuzzer
// had open before (its corpus, its logs) is none of the extraction's, and
// where its log lies follows the checkout's path, which no run may follow.
std::size_t descriptorsLeftInto(const fs::path& folder, const std::set<std::string>& before)
{
    std::size_t count = 0;
    for (const std::string& number : openDescriptors()) {
        if (before.count(number) != 0) {
            continue;
        }
        std::error_code unreadable;
        const fs::path target = fs::read_symlink(fs::path("/proc/self/fd") / number, unreadable);
        if (!unreadable && isInside(target, folder)) {
            ++count;
        }
    }
    return count;
}

// Fails unless every name in the folder is one of `allowed`.
void expectOnly(const fs::path& folder, std::initializer_list<std::string_view> allowed)
{
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
            fail("\"" + name + "\" appeared in " + folder.string());
        }
    }
}

// Members' modes may close folders even to their owner; run as another
// user than root, the fuzzer could then neither look inside nor remove
// them. Each folder is opened up before the walk goes into it.
void openUp(const fs::path& out)
{
    std::error_code error;
    fs::permissions(out, fs::perms::owner_all, fs::perm_options::add, error);
    for (fs::recursive_directory_iterator it(out, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_symlink()) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
        }
    }
}

// Every link extracted leads inside the folder, followed as any program
// would follow it; a link loop leads nowhere.
void expectLinksInside(const fs::path& out)
{
    const fs::path top = fs::canonical(out);
    std::error_code error;
    for (fs::recursive_directory_iterator it(out, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_symlink()) {
            continue;
        }
        std::error_code unresolved;
        const fs::path resolved = fs::weakly_canonical(it->path(), unresolved);
        if (!unresolved && !isInside(resolved, top)) {
            fail("the link " + it->path().string() + " leads to " + resolved.string());
        }
    }
}

unsigned long discardText(const char*, unsigned long size)
{
    return size;
}

int replaceAlways(const char*)
{
    return pakbin::kReplaceYes;
}

int cancelPasswords(char*, int, const char*, const char*)
{
    return pakbin::kPasswordCancelAll;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static const WorkFolder work;

    const std::set<std::string> descriptorsBefore = openDescriptors();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (!platform::writeFile(platform::fromUtf8(work.archive().string()), bytes)) {
        fail("cannot write the archive");
    }
    // The launcher's settings (see payload_extraction.cpp).
    pakbin::UnzipOptions options;
    options.promptToOverwrite = true;
    options.recreateFolders = true;
    options.zipFileName = work.archive().string();
    options.extractDir = work.out().string();
    pakbin::UnzipCallbacks callbacks;
    callbacks.print = discardText;
    callbacks.replace = replaceAlways;
    callbacks.password = cancelPasswords;
    pakbin::singleEntryUnzip(options, callbacks);

    expectOnly(work.watched(), {"out"});
    expectOnly(work.path(), {"archive", "watched"});
    if (fs::exists(work.out())) {
        openUp(work.out());
        expectLinksInside(work.out());
        if (!platform::removeFolderTree(platform::fromUtf8(work.out().string()))) {
            fail("the extracted folder cannot be removed");
        }
    }
    expectOnly(work.watched(), {});
    if (descriptorsLeftInto(work.path(), descriptorsBefore) != 0) {
        fail("a descriptor was left open");
    }
    return 0;
}
