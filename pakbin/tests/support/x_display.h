// A virtual X display (Xvfb) for tests that drive real windows, the X tools
// that act on it (xdotool for input, ImageMagick's import for screenshots),
// and programs started in the background on it.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "testing/process_runner.h"

namespace pakbin::testing {

// The program's full path when it is on PATH.
std::optional<std::filesystem::path> findProgram(const std::string& name);

class XDisplay {
public:
    // Starts Xvfb on a display number the server picks itself, so that
    // tests running side by side never meet.
    XDisplay();
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    bool running() const { return pid_ > 0 && !name_.empty(); }
    // ":N"; kept after the server was killed.
    const std::string& name() const { return name_; }

    // Ends the server as kill(1) does (SIGTERM) and returns once it has
    // ended: its clients find their connection closed, as when a server
    // crashes or an ssh -X connection drops. Ended so, it takes its socket
    // away with it instead of leaving it in the system's X folder.
    void killServer();

    // Runs an X tool found on PATH against this display.
    test_support::ProcessResult tool(const std::string& program,
                                     const std::vector<std::string>& args) const;

    // The first visible window whose name matches `pattern` (a regular
    // expression) and that is not in `except`; waits for it up to a minute.
    std::optional<std::string> waitForWindow(const std::string& pattern,
                                             const std::vector<std::string>& except = {}) const;
    // Whether the window still exists and is visible.
    bool windowVisible(const std::string& window) const;

    struct Geometry {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };
    std::optional<Geometry> geometry(const std::string& window) const;

    void click(const std::string& window, int x, int y) const;
    void keys(const std::string& window, const std::vector<std::string>& keys) const;
    void type(const std::string& window, const std::string& text) const;
    bool screenshot(const std::filesystem::path& file) const;

private:
    void start();
    void stop();

    int pid_ = -1;
    std::string name_;
};

// A program running in the background with its output in files.
class BackgroundProcess {
public:
    BackgroundProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const test_support::ProcessOptions& options,
                      const std::filesystem::path& outFile, const std::filesystem::path& errFile);
    // Ends the program (by its id) when it still runs.
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // Its exit code once it ended, waiting up to a minute; nothing when it
    // still runs then.
    std::optional<int> waitForExit();

private:
    void start();
    void stop();

    int pid_ = -1;
    std::optional<int> exitCode_;
};

// Polls `condition` for up to a minute, pausing between tries; its last
// answer.
bool waitUntil(const std::function<bool()>& condition);

}  // namespace pakbin::testing
