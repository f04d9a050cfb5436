#include "platform/forked_child.h"

#include <unistd.h>

namespace platform {

namespace {

constinit pid_t gLoadingProcess = 0;

// Before every other initialiser of the module, any of which may already
// ask: the process that runs them is the one that loaded it.
[[gnu::constructor(101)]] void recordLoadingProcess()
{
    gLoadingProcess = getpid();
}

}  // namespace

bool isForkedChild()
{
    return getpid() != gLoadingProcess;
}

}  // namespace platform
