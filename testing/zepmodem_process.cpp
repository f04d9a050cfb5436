/*
 * Runs the zepmodem program with pipes on its standard input and output, sends it one-line
 * commands and reads its answers. Output is read in chunks into buffer_ and split into lines with
 * an optional leading stamp; "request" lines go to requests_, all others to lines_. Every waiting
 * method consumes these queues under a deadline taken once at its start, so reads after the first
 * do not extend the wait. The constructor waits for "ready"; quit, endInput and terminate each end
 * the program in a different way and reap it through waitForExit, and the destructor quits a
 * program still running.
 */
#include "testing/zepmodem_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/child_exit.h"
#include "testing/poll_timeout.h"
#include "testing/process_runner.h"

namespace test_support {

namespace {

using Clock = std::chrono::steady_clock;

// The pointers point into the strings' own buffers, so texts must outlive the result and must not
// change meanwhile; the trailing null ends argv or envp.
std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> result;
    for (std::string& text : texts) {
        result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
}

}  // namespace

ZepModemProcess::ZepModemProcess(const std::filesystem::path& program,
                                 const std::filesystem::path& folder, const std::string& name)
    : folder_(folder)
{
    // A stand-in that ended early must fail the test, not kill it when the
    // next command meets a closed pipe.
    signal(SIGPIPE, SIG_IGN);
    std::error_code ignored;
    std::filesystem::create_directories(folder_, ignored);
    int toChild[2];
    int fromChild[2];
    // O_CLOEXEC keeps these ends out of other children; the dup2 actions below give the child
    // clean copies on descriptors 0 and 1 only.
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "cannot make a pipe: " << std::strerror(errno);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard error is not redirected, so the program's error output goes to the test's own.
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    std::vector<std::string> arguments{program.string(), "--dir", folder_.string(),
                                       "--name",         name,    "--stamp"};
    std::vector<char*> argv = pointers(arguments);
    std::vector<std::string> environment = childEnvironment(ProcessOptions{});
    std::vector<char*> envp = pointers(environment);
    const int spawned =
        posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the child's ends, so that the child's exit gives end of file on output_
    // and closing input_ gives the child end of file.
    close(toChild[0]);
    close(fromChild[1]);
    input_ = toChild[1];
    output_ = fromChild[0];
    if (spawned != 0) {
        // posix_spawn may leave pid_ unspecified when it fails, so it is reset to mark that
        // nothing runs.
        pid_ = -1;
        ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(spawned);
        return;
    }
    // False when "ready" does not come within kWait, which also fails the test.
    ready_ = lineStartingWith("ready", kWait).has_value();
}

ZepModemProcess::~ZepModemProcess()
{
    if (pid_ > 0) {
        quit();
    }
    if (input_ >= 0) {
        close(input_);
    }
    if (output_ >= 0) {
        close(output_);
    }
}

bool ZepModemProcess::readSome(Clock::time_point deadline)
{
    const int timeout = pollTimeoutUntil(deadline);
    // A zero timeout means the deadline has passed.
    if (timeout == 0 || output_ < 0) {
        return false;
    }
    pollfd entry{output_, POLLIN, 0};
    // Both a poll error and a timeout end the wait with false.
    if (poll(&entry, 1, timeout) <= 0) {
        return false;
    }
    return readChunk();
}

bool ZepModemProcess::readChunk()
{
    char chunk[4096];
    const ssize_t count = read(output_, chunk, sizeof chunk);
    // 0 is end of file: the program closed its output.
    if (count <= 0) {
        return false;
    }
    buffer_.append(chunk, static_cast<size_t>(count));
    size_t end = 0;
    while ((end = buffer_.find('\n')) != std::string::npos) {
        Line line{std::chrono::nanoseconds(0), buffer_.substr(0, end)};
        buffer_.erase(0, end + 1);
        // "STAMP TEXT": the stand-in's monotonic clock in nanoseconds.
        const size_t blank = line.text.find(' ');
        // A stamp is taken only when the text starts with digits followed directly by a blank:
        // "123 ok x" gives stamp 123 and text "ok x", while "ok 5" keeps stamp 0 and its whole
        // text.
        if (blank != std::string::npos && blank > 0 &&
            line.text.find_first_not_of("0123456789") == blank) {
            line.stamp = std::chrono::nanoseconds(std::stoll(line.text.substr(0, blank)));
            line.text.erase(0, blank + 1);
        }
        // rfind with position 0 is a prefix test; the words after "request " fill the request's
        // fields in order.
        if (line.text.rfind("request ", 0) == 0) {
            std::istringstream words(line.text.substr(8));
            ZepRequest request;
            words >> request.service >> request.messageId >> request.transaction >> request.hex;
            requests_.push_back(request);
        } else {
            lines_.push_back(std::move(line));
        }
    }
    return true;
}

std::optional<std::string> ZepModemProcess::lineStartingWith(const std::string& prefix,
                                                             std::chrono::milliseconds wait)
{
    const Clock::time_point deadline = Clock::now() + wait;
    for (;;) {
        // Lines that do not match are dropped on the way, so looking for "b" also consumes an
        // earlier "a".
        while (!lines_.empty()) {
            std::string line = std::move(lines_.front().text);
            lines_.pop_front();
            if (line.rfind(prefix, 0) == 0) {
                return line;
            }
        }
        if (!readSome(deadline)) {
            ADD_FAILURE() << "zepmodem said no \"" << prefix << "\" in time";
            return std::nullopt;
        }
    }
}

bool ZepModemProcess::command(const std::string& line)
{
    const std::string text = line + "\n";
    if (input_ < 0 ||
        write(input_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        ADD_FAILURE() << "cannot send \"" << line << "\" to zepmodem";
        return false;
    }
    const Clock::time_point deadline = Clock::now() + kWait;
    for (;;) {
        while (!lines_.empty()) {
            const std::string answer = std::move(lines_.front().text);
            lines_.pop_front();
            // Success needs the exact echo "ok " plus the command; an error only needs to start
            // with "error " plus the command, so it can carry a reason. Other lines before the
            // answer are discarded.
            if (answer == "ok " + line) {
                return true;
            }
            if (answer.rfind("error " + line, 0) == 0) {
                ADD_FAILURE() << "zepmodem: " << answer;
                return false;
            }
        }
        if (!readSome(deadline)) {
            ADD_FAILURE() << "zepmodem did not answer \"" << line << "\"";
            return false;
        }
    }
}

std::optional<ZepRequest> ZepModemProcess::nextRequest(std::chrono::milliseconds wait)
{
    const Clock::time_point deadline = Clock::now() + wait;
    while (requests_.empty()) {
        if (!readSome(deadline)) {
            ADD_FAILURE() << "zepmodem received no request in time";
            return std::nullopt;
        }
    }
    ZepRequest request = requests_.front();
    requests_.pop_front();
    return request;
}

bool ZepModemProcess::noRequestWithin(std::chrono::milliseconds wait)
{
    const Clock::time_point deadline = Clock::now() + wait;
    // Stops at the first request, or when nothing more arrives before the deadline or the output
    // has ended.
    while (requests_.empty() && readSome(deadline)) {
    }
    return requests_.empty();
}

void ZepModemProcess::drain()
{
    // Only what is in the pipe already: a stand-in that never stops
    // talking must not keep the test here.
    const Clock::time_point deadline = Clock::now() + kWait;
    for (;;) {
        pollfd entry{output_, POLLIN, 0};
        // A zero poll timeout takes only what is already in the pipe.
        if (output_ < 0 || poll(&entry, 1, 0) <= 0 || !readChunk()) {
            break;
        }
        if (Clock::now() >= deadline) {
            ADD_FAILURE() << "zepmodem kept talking for " << kWait.count() << " ms";
            break;
        }
    }
    // Cleared after the reads, so that later waits see only what comes after the drain.
    lines_.clear();
    requests_.clear();
}

std::vector<std::chrono::nanoseconds>
ZepModemProcess::stampsOfNextLines(const std::string& prefix, int count,
                                   std::chrono::milliseconds wait)
{
    // The drain makes the stamps come only from lines read after this call.
    drain();
    const Clock::time_point deadline = Clock::now() + wait;
    std::vector<std::chrono::nanoseconds> stamps;
    while (static_cast<int>(stamps.size()) < count) {
        if (lines_.empty() && !readSome(deadline)) {
            ADD_FAILURE() << "zepmodem said " << stamps.size() << " of " << count << " \"" << prefix
                          << "\" lines in time";
            break;
        }
        // Lines without the prefix are consumed as well; the loop stops at count stamps, so lines
        // after those stay queued for the next call.
        for (; !lines_.empty() && static_cast<int>(stamps.size()) < count; lines_.pop_front()) {
            if (lines_.front().text.rfind(prefix, 0) == 0) {
                stamps.push_back(lines_.front().stamp);
            }
        }
    }
    return stamps;
}

bool ZepModemProcess::awaitNoClients(std::chrono::milliseconds wait)
{
    const Clock::time_point deadline = Clock::now() + wait;
    for (;;) {
        const char text[] = "clients\n";
        if (input_ < 0 || write(input_, text, sizeof text - 1) != sizeof text - 1) {
            ADD_FAILURE() << "cannot send \"clients\" to zepmodem";
            return false;
        }
        // Rounding up keeps a fraction of a millisecond as a real wait, and the 1 ms floor covers
        // a deadline already passed.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        const std::optional<std::string> answer =
            lineStartingWith("clients ", std::max(left, std::chrono::milliseconds(1)));
        // Each "clients N" line is followed by "ok clients"; taking it here keeps it from being
        // read as the answer of the next round.
        if (!answer || !lineStartingWith("ok clients", kWait)) {
            return false;
        }
        if (*answer == "clients 0") {
            return true;
        }
        if (Clock::now() >= deadline) {
            ADD_FAILURE() << "zepmodem still has clients: " << *answer;
            return false;
        }
        // Each answer comes a turn of its loop later, in which it reads on
        // every connection; a short pause spares the processor meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

int ZepModemProcess::waitForExit()
{
    const Clock::time_point deadline = Clock::now() + kWait;
    int status = 0;
    while (Clock::now() < deadline) {
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            pid_ = -1;
            // Exit code as given, or 128 plus the signal for a killed program.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        // What it still prints is read, so that a full pipe cannot keep it
        // from ending.
        if (!readSome(Clock::now() + std::chrono::milliseconds(5))) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ADD_FAILURE() << "zepmodem did not end; killed";
    // endChild kills and reaps, so no zombie is left behind.
    endChild(pid_, SIGKILL, kKilledChildWait, "zepmodem");
    pid_ = -1;
    return -1;
}

bool ZepModemProcess::pause()
{
    // SIGSTOP halts the program, so it answers nothing until resume.
    return pid_ > 0 && kill(pid_, SIGSTOP) == 0;
}

bool ZepModemProcess::resume()
{
    return pid_ > 0 && kill(pid_, SIGCONT) == 0;
}

int ZepModemProcess::quit()
{
    if (pid_ <= 0) {
        return -1;
    }
    // A test that failed while it was paused must still see it end.
    resume();
    const char text[] = "quit\n";
    // A failed write is ignored: waitForExit still bounds the wait and kills the program if it
    // does not end.
    [[maybe_unused]] const ssize_t written = write(input_, text, sizeof text - 1);
    return waitForExit();
}

int ZepModemProcess::endInput()
{
    if (pid_ <= 0) {
        return -1;
    }
    // Closing the pipe gives the program end of file on its standard input.
    close(input_);
    input_ = -1;
    return waitForExit();
}

int ZepModemProcess::terminate()
{
    if (pid_ <= 0) {
        return -1;
    }
    // The result of kill is ignored; waitForExit decides the outcome.
    kill(pid_, SIGTERM);
    return waitForExit();
}

}  // namespace test_support
