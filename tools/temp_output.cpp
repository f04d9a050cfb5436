#include "tools/temp_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace pakimage {

namespace {

// The signals that end a tool run from a terminal or a build system.
constexpr int kInterruptions[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The temporary file being written, for the signal handler to remove: an
// interrupted build leaves nothing behind, as a failed one does. One
// output at a time is written; the path is complete before the flag says so.
std::string gPendingPath;
volatile std::sig_atomic_t gPending = 0;

extern "C" void removePendingOutput(int signalNumber)
{
    if (gPending != 0) {
        unlink(gPendingPath.c_str());
    }
    // The handler was a one-shot (SA_RESETHAND): the signal now ends the
    // process as it would have, once this handler returns.
    raise(signalNumber);
}

void removeOnInterruption(const std::string& path)
{
    gPending = 0;
    gPendingPath = path;
    gPending = 1;
    struct sigaction action {};
    action.sa_handler = removePendingOutput;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : kInterruptions) {
        struct sigaction previous {};
        // A signal the caller chose to ignore stays ignored.
        if (sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN) {
            sigaction(signalNumber, &action, nullptr);
        }
    }
}

void keepOnInterruption()
{
    gPending = 0;
}

std::string reason()
{
    return std::strerror(errno);
}

std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    if (slash == 0) {
        return "/";
    }
    return path.substr(0, slash);
}

std::string nameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

TempOutput::~TempOutput()
{
    if (!path_.empty() && !committed_) {
        keepOnInterruption();
        unlink(path_.c_str());
    }
}

bool TempOutput::create(const std::string& target, std::string& error)
{
    struct stat status {};
    if (stat(target.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        error = "cannot write " + target + ": it is a folder";
        return false;
    }
    // A dot name in the same folder: rename() is atomic only within one file
    // system, and a leftover from a crash does not look like a package.
    std::string pattern = folderOf(target) + "/." + nameOf(target) + ".XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
        error = "cannot write " + target + ": " + reason();
        return false;
    }
    close(fd);
    target_ = target;
    path_ = pattern;
    removeOnInterruption(path_);
    return true;
}

bool TempOutput::commit(unsigned mode, std::string& error)
{
    if (chmod(path_.c_str(), static_cast<mode_t>(mode)) != 0 ||
        rename(path_.c_str(), target_.c_str()) != 0) {
        error = "cannot write " + target_ + ": " + reason();
        return false;
    }
    keepOnInterruption();
    committed_ = true;
    return true;
}

bool writeWholeFile(const std::string& path, const std::string& bytes, std::string& error)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) {
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    if (out) {
        out.close();
    }
    if (!out) {
        error = "cannot write " + path + ": " + reason();
        return false;
    }
    return true;
}

bool readWholeFile(const std::string& path, std::string& bytes, std::string& error)
{
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        error = "cannot read " + path + ": " + reason();
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        error = "cannot read " + path + ": not a regular file";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path + ": " + reason();
        return false;
    }
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) {
        error = "cannot read " + path + ": " + reason();
        return false;
    }
    bytes = std::move(content).str();
    return true;
}

}  // namespace pakimage
