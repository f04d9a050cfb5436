// Helpers of the tools' tests: a fresh folder per test, whole-file reads and
// writes, and running the real tools as processes.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace pakimage::test_support {

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tools-test-XXXXXX").string();
        // mkdtemp fills in the XXXXXX of the pattern in place, which is why the pattern is a
        // mutable string; when it fails, path_ stays empty and ok() reports false.
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~TempFolder() {
        // Errors are swallowed into an error_code so that the destructor never throws.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    std::string child(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Reads the whole file as binary; a file that cannot be opened yields an empty string.
inline std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

inline void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Single-quotes text for the POSIX shell. Each quote inside becomes '\'' (close, escaped quote,
// reopen), so it's turns into 'it'\''s'.
inline std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char ch : text) {
        if (ch == '\'') {
            out += "'\\''";
        } else {
            out += ch;
        }
    }
    return out + "'";
}

struct RunResult {
    // Stays -1 when the shell could not be started or the program did not exit normally, for
    // example when a signal killed it.
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs a program with arguments through the shell, capturing both streams
// into files of `folder`.
inline RunResult run(const std::string& folder, const std::string& program,
                     const std::vector<std::string>& arguments) {
    std::string command = quoted(program);
    for (const std::string& argument : arguments) command += " " + quoted(argument);
    const std::string outPath = folder + "/.stdout";
    const std::string errPath = folder + "/.stderr";
    // Standard input comes from /dev/null, so a tool that reads it sees end of input instead of
    // waiting. The capture files have fixed names inside folder.
    command += " >" + quoted(outPath) + " 2>" + quoted(errPath) + " </dev/null";
    const int status = std::system(command.c_str());
    RunResult result;
    if (status != -1 && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    result.out = readBytes(outPath);
    result.err = readBytes(errPath);
    // The capture files are removed so they do not remain among the test's own files.
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    return result;
}

// Gives the permission bits together with setuid, setgid and sticky (07777). A failed stat also
// gives 0, the same as an existing file with no bits set.
inline unsigned fileMode(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return 0;
    return status.st_mode & 07777;
}

}  // namespace pakimage::test_support
