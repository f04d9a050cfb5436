// A stand-in vendor installer for tests through the real launcher: a POSIX
// shell script put into a payload as the installer. It records what it
// received and where it ran, writes the log lines it is given, and ends as
// it is told, all through environment variables that the launcher passes
// on to it:
//   PAKTEST_RECORD     file that receives "arg X" (one per argument),
//                      "cwd X", "mode X" (the folder's permissions),
//                      "file X" (one per entry of the folder), "path X"
//   PAKTEST_LOG_LINES  lines separated by "|", written in UTF-16LE with
//                      CR LF to the log named by "/l=FILE" or "LOGFILE=FILE"
//   PAKTEST_EXIT       exit code (0 when unset)
//   PAKTEST_SIGNAL     ends itself with this signal instead
//   PAKTEST_LOCK       folder to bind-mount onto "busy" in its current
//                      folder, which then cannot be removed (needs its own
//                      mount namespace)
//   PAKTEST_LINKS      symbolic links to leave in its current folder, as
//                      "name=target" separated by "|"
//   PAKTEST_LOG_FILE   a file whose bytes are appended to the log as they
//                      are (after PAKTEST_LOG_LINES)
//   PAKTEST_LOG_AS     what it leaves in place of its log: "pipe" (a named
//                      pipe nobody writes to) or the target of a link
//   PAKTEST_WAIT       when set, it prints "waiting N" on its standard
//                      output (N the signals it was told so far) and waits
//                      up to 20 s to be told to end (then exits with 99);
//                      a signal's default action ends it, unless
//   PAKTEST_TRAP       names the signal it catches ("TERM"): each arrival
//                      is "told SIGNAL" in the record, and after
//   PAKTEST_TRAP_TIMES of them (1 when unset) it ends with PAKTEST_EXIT
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pakbin::testing {

// Writes the script, executable, at `path`.
void writeTestInstaller(const std::filesystem::path& path);

struct InstallerRecord {
    bool ran = false;
    std::vector<std::string> arguments;
    std::string currentFolder;
    std::string folderMode;
    std::vector<std::string> files;
    std::string path;
    // The signals it was told to end with, in order.
    std::vector<std::string> told;
};

InstallerRecord readInstallerRecord(const std::filesystem::path& record);

}  // namespace pakbin::testing
