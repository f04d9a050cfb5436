// The running program: its own file and its command line.
#pragma once

#include <optional>
#include <string>

namespace platform {

// A loaded module (the program, or later a shared library). Resources are
// read from the module's own file.
struct Module {
    std::wstring path;
};

// The module of the running program.
const Module& currentModule();

// Full path of the running program's file; nothing when it cannot be read,
// or when it is not UTF-8 text (EILSEQ): read with replacement characters
// it would name another file.
std::optional<std::wstring> ownModulePath();

// False when the running program's path is not UTF-8 text.
bool ownModulePathIsText();

// The command-line tail of main's argc and argv, as a user would have typed
// it at a Windows prompt: the arguments after the program name joined by
// single blanks, each as it is, except that one holding a blank or tab and
// no quote character (" or ') is enclosed in double quotes.
std::wstring commandLineTail(int argc, const char* const* argv);

}  // namespace platform
