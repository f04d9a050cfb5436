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
    // "pid (name) state parent group ...": the name may hold blanks and
    // parentheses of its own, so the fields are counted from the last ')'.
    const char* nameEnd = std::strrchr(line, ')');
    char state = 0;
    int parent = 0;
    int group = 0;
    if (nameEnd == nullptr || std::sscanf(nameEnd + 1, " %c %d %d", &state, &parent, &group) != 3) {
        return false;
    }
    entry.pid = static_cast<pid_t>(std::atoi(name));
    entry.parent = parent;
    entry.group = group;
    entry.zombie = state == 'Z' || state == 'X';
    entry.stopped = state == 'T' || state == 't';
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
    for (const ProcessEntry& entry : listProcesses()) {
        if (entry.group == group && !entry.zombie && !entry.stopped) {
            return false;
        }
    }
    return true;
}

}  // namespace platform::detail
