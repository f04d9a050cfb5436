// The interactive launcher: the main dialog and the usage box.
#pragma once

namespace pakbin {

// Runs the main dialog modally; it stores the result of its last action in
// runState().exitCode.
void runMainDialog();

// Shows the usage text unless silent. Returns 1.
int showHelp(bool silent);

}  // namespace pakbin
