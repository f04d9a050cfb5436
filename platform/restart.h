// Restarting the machine. An outside effect no test may allow, so it goes
// through a replaceable interface.
#pragma once

#include <string>

namespace platform {

struct RestartRequest {
    bool force = false;    // close programs without asking them
    bool reboot = false;   // start again after the shutdown
    std::wstring message;  // shown to logged-on users; may be empty
    unsigned timeoutSeconds = 0;
};

class SystemRestarter {
public:
    virtual ~SystemRestarter() = default;
    // True when the system accepted the request.
    virtual bool requestRestart(const RestartRequest& request) = 0;
};

// The restarter in use: by default the system's "shutdown" command, found
// on PATH, asked to restart after the timeout rounded up to whole minutes
// ("shutdown -r +M [message]", "now" for no timeout, -h for no reboot).
// "force" changes nothing there: the system's shutdown ends every program
// alike. It is true when shutdown accepted the request (exit code 0).
SystemRestarter& systemRestarter();
// Installs a restarter (nullptr: back to the system's); returns the old one.
SystemRestarter* setSystemRestarter(SystemRestarter* restarter);

}  // namespace platform
