// Writing a file so that its name never shows a half-written state: the
// bytes go to a temporary file beside it, which replaces the named file in
// one rename when everything is written, and is removed otherwise: on
// failure, and when an interrupting signal (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT) ends the program meanwhile.
#pragma once

#include <string>

namespace pakimage {

class TempOutput {
public:
    TempOutput() = default;
    ~TempOutput();
    TempOutput(const TempOutput&) = delete;
    TempOutput& operator=(const TempOutput&) = delete;

    // Makes an empty temporary file in the folder of `target`.
    bool create(const std::string& target, std::string& error);
    const std::string& path() const { return path_; }

    // Gives the temporary file `mode` and moves it onto the target name.
    bool commit(unsigned mode, std::string& error);

private:
    std::string target_;
    std::string path_;
    bool committed_ = false;
};

// Writes `bytes` over the file's whole content.
bool writeWholeFile(const std::string& path, const std::string& bytes, std::string& error);
// Reads a file whole; the error names the file and the reason.
bool readWholeFile(const std::string& path, std::string& bytes, std::string& error);

}  // namespace pakimage
