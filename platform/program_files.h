// The folder where programs are installed: Windows's "Program Files".
#pragma once

#include <string>

namespace platform {

// The value of ProgramFiles when the variable is set (possibly empty), with
// every "\" turned into "/" so that a Windows-style value still names a
// folder; otherwise "/opt", where Linux installs add-on programs.
std::wstring programFilesFolder();

}  // namespace platform
