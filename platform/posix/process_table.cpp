#include "platform/posix/process_table.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform::detail {

namespace {

// A stat line is short; its command name alone is at most 64 bytes.
constexpr std::size_t kStatLineCapacity = 1024;
// The kernel's per-process flag (PF_FORKNOEXEC, in the stat line's flags)
// that fork and vfork set in the child and running a program clears.
constexpr unsigned kForkedWithoutProgramFlag = 0x40;

bool isProcessNumber(const char* name)
{
    if (*name == '\0') {
        return false;
    }
    for (const char* c = name; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') {
            return false;
        }
    }
    return true;
}

bool readEntry(int procFolder, const char* name, ProcessEntry& entry)
{
    const std::string path = std::string(name) + "/stat";
    const int fd = openat(procFolder, path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char line[kStatLineCapacity];
    const ssize_t got = read(fd, line, sizeof line - 1);
    close(fd);
    if (got <= 0) {
        return false;
    }
    line[got] = '\0';
    // "pid (name) state parent group session terminal terminal-group flags
    // ...": the name may hold blanks and parentheses of its own, so the
    // fields are counted from the last ')'.
    const char* nameEnd = std::strrchr(line, ')');
    char state = 0;
    int parent = 0;
    int group = 0;
    unsigned flags = 0;
    if (nameEnd == nullptr || std::sscanf(nameEnd + 1, " %c %d %d %*d %*d %*d %u", &state, &parent,
                                          &group, &flags) != 4) {
        return false;
    }
    entry.pid = static_cast<pid_t>(std::atoi(name));
    entry.parent = parent;
    entry.group = group;
    entry.zombie = state == 'Z' || state == 'X';
    entry.stopped = state == 'T' || state == 't';
    entry.uninterruptible = state == 'D';
    entry.forkedWithoutProgram = (flags & kForkedWithoutProgramFlag) != 0;
    return true;
}

// Appends the process ids that the children file `path` lists; false when
// it cannot be read.
bool readChildrenFile(const std::string& path, std::vector<pid_t>& children)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    std::string text;
    char chunk[4096];
    ssize_t got = 0;
    while ((got = read(fd, chunk, sizeof chunk)) > 0) {
        text.append(chunk, static_cast<std::size_t>(got));
    }
    close(fd);
    if (got < 0) {
        return false;
    }
    const char* cursor = text.c_str();
    char* end = nullptr;
    for (long pid = std::strtol(cursor, &end, 10); end != cursor;
         pid = std::strtol(cursor, &end, 10)) {
        children.push_back(static_cast<pid_t>(pid));
        cursor = end;
    }
    return true;
}

// Whether `entry` waits in vfork for a child that stopped before it ran a
// program: it cannot run until that child is continued.
bool heldByStoppedVforkChild(const ProcessEntry& entry, const std::vector<ProcessEntry>& all)
{
    // A vfork's parent sleeps uninterruptibly (D) until its child runs a
    // program or ends, and a stop of the child holds it there; the child,
    // which borrows its parent's memory, has run no program yet. /proc
    // shows no sharing of memory as such, so a parent in D for anything
    // else (a disk) whose forked child stopped before it ran a program looks
    // the same: that holds only while the disk keeps it, and in a group
    // that was just suspended, it stops as soon as it goes on.
    if (!entry.uninterruptible) {
        return false;
    }
    for (const ProcessEntry& child : all) {
        if (child.parent == entry.pid && child.stopped && child.forkedWithoutProgram) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::vector<pid_t> listOwnChildren()
{
    std::vector<pid_t> children;
    bool complete = false;
    if (DIR* tasks = opendir("/proc/self/task")) {
        complete = true;
        while (const dirent* item = readdir(tasks)) {
            if (isProcessNumber(item->d_name) &&
                !readChildrenFile(std::string("/proc/self/task/") + item->d_name + "/children",
                                  children)) {
                complete = false;
            }
        }
        closedir(tasks);
    }
    if (complete) {
        return children;
    }
    children.clear();
    const pid_t self = getpid();
    for (const ProcessEntry& entry : listProcesses()) {
        if (entry.parent == self) {
            children.push_back(entry.pid);
        }
    }
    return children;
}

std::vector<ProcessEntry> listProcesses()
{
    std::vector<ProcessEntry> entries;
    DIR* folder = opendir("/proc");
    if (folder == nullptr) {
        return entries;
    }
    while (const dirent* item = readdir(folder)) {
        ProcessEntry entry;
        if (isProcessNumber(item->d_name) && readEntry(dirfd(folder), item->d_name, entry)) {
            entries.push_back(entry);
        }
    }
    closedir(folder);
    return entries;
}

bool groupHasOthers(pid_t group)
{
    const pid_t self = getpid();
    for (const ProcessEntry& entry : listProcesses()) {
        if (entry.group == group && entry.pid != self && !entry.zombie) {
            return true;
        }
    }
    return false;
}

bool groupIsStopped(pid_t group)
{
    const std::vector<ProcessEntry> all = listProcesses();
    for (const ProcessEntry& entry : all) {
        if (entry.group == group && !entry.zombie && !entry.stopped &&
            !heldByStoppedVforkChild(entry, all)) {
            return false;
        }
    }
    return true;
}

}  // namespace platform::detail
