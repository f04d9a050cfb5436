#include "platform/last_error.h"

namespace platform {

namespace {
// Per thread, like the system's own: a failure on one thread must not
// overwrite the reason another thread is about to report.
thread_local uint32_t tLastError = 0;
}  // namespace

uint32_t lastError()
{
    return tLastError;
}

void setLastError(uint32_t code)
{
    tLastError = code;
}

}  // namespace platform
