// The modem stand-in (tools/zepmodem) run by a test: started in the test's
// own device folder, driven by commands, and read for the requests it
// received. Every wait is bounded; a wait that runs out fails the test.
#pragma once

#include <chrono>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace test_support {

// One "request SERVICE MSGID TXN HEX" line.
struct ZepRequest {
    int service = 0;
    int messageId = 0;
    int transaction = 0;
    std::string hex;  // the whole message, lower-case
};

class ZepModemProcess {
public:
    static constexpr std::chrono::milliseconds kWait{10000};

    // Starts `program` with --dir `folder` (made when missing), --name
    // `name` and --stamp, and waits for "ready"; ok() says whether that
    // worked.
    ZepModemProcess(const std::filesystem::path& program, const std::filesystem::path& folder,
                    const std::string& name = "hvkemu0");
    // Sends "quit" and waits for the end; kills it when it does not end.
    ~ZepModemProcess();
    ZepModemProcess(const ZepModemProcess&) = delete;
    ZepModemProcess& operator=(const ZepModemProcess&) = delete;

    bool ok() const { return ready_; }
    const std::filesystem::path& folder() const { return folder_; }

    // Sends a command line and waits for its "ok"; false (and a test
    // failure) on "error" or silence.
    bool command(const std::string& line);

    // The next request line, or nothing (and a test failure) when none comes
    // within `wait`.
    std::optional<ZepRequest> nextRequest(std::chrono::milliseconds wait = kWait);
    // True when no request line arrives within `wait`.
    bool noRequestWithin(std::chrono::milliseconds wait);
    // Drops every line, requests included, that it has said so far: what a
    // test reads next was said after this call began.
    void drain();
    // Drains what it has said so far, then gives when it said each of the
    // next `count` lines starting with `prefix`, on the monotonic clock (its
    // own stamp, taken before it acted on what the line reports); fewer,
    // with a test failure, when they do not all come within `wait`. Other
    // lines are dropped.
    std::vector<std::chrono::nanoseconds> stampsOfNextLines(const std::string& prefix, int count,
                                                            std::chrono::milliseconds wait = kWait);
    // True once no client holds a connection to it: every connection a
    // client closed has been read to its end, so every request sent on it
    // has been said. False, with a test failure, when that does not come
    // within `wait`.
    bool awaitNoClients(std::chrono::milliseconds wait = kWait);

    // Stops it where it is (SIGSTOP), so that it reads nothing, and lets it
    // go on (SIGCONT).
    bool pause();
    bool resume();

    // Asks it to quit and returns its exit code (-1 when it had to be
    // killed).
    int quit();
    // Ends it with SIGTERM and returns its exit code.
    int terminate();
    // Closes its standard input and returns its exit code.
    int endInput();

private:
    struct Line {
        std::chrono::nanoseconds stamp{0};
        std::string text;
    };

    // Reads lines until one starts with `prefix` (requests are kept aside).
    std::optional<std::string> lineStartingWith(const std::string& prefix,
                                                std::chrono::milliseconds wait);
    bool readSome(std::chrono::steady_clock::time_point deadline);
    // Reads one chunk from the pipe into lines and requests.
    bool readChunk();
    int waitForExit();

    std::filesystem::path folder_;
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    bool ready_ = false;
    std::string buffer_;
    std::deque<Line> lines_;
    std::deque<ZepRequest> requests_;
};

}  // namespace test_support
