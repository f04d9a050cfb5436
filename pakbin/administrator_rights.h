// The launcher's manifest asks for administrator rights for the whole
// program ("requireAdministrator"). Windows grants them, or refuses to
// start the program, before any of it runs; on Linux the rights are root's
// and the launcher checks them itself, first of all.
#pragma once

namespace pakbin {

// The exit code of a start without the rights, as a refused elevation
// gives its caller a failure.
inline constexpr int kRightsRefusedExitCode = 1;

// True when the program runs with administrator rights. Otherwise says so
// (a message box, or standard error without a display) and returns false:
// nothing else of the program may run, not even its usage text, and
// nothing is logged or written.
bool requireAdministratorRights();

}  // namespace pakbin
