/*
 * Sends one manifest problem to the event log as an error, then to the logs.
 */
#include "pakbin/manifest_report.h"

#include "pakbin/event_report.h"
#include "pakbin/log_files.h"

namespace pakbin {

void reportManifestError(const std::wstring& text)
{
    reportEvent(text, kEventError);
    writeToLogs(text);
}

}  // namespace pakbin
