// Problems found while reading the manifests go to every record the run
// keeps, so that a support engineer finds them in whichever one is at hand.
#pragma once

#include <string>

namespace pakbin {

// The event log as an error record, then the default log, then the user's
// log.
void reportManifestError(const std::wstring& text);

}  // namespace pakbin
