// The launcher's main routine.
#pragma once

#include <string>

namespace pakbin {

// Runs the launcher on a command-line tail. Returns (with 1) only when the
// tail is too long; every other path ends the process with its exit code.
int _tWinMain(const std::wstring& commandLineTail);

}  // namespace pakbin
