/*
 * Reads the wall clock and splits it into local calendar fields, reporting failure through the
 * thread's last-error code instead of throwing.
 */
#include "platform/local_time.h"

#include <cerrno>
#include <ctime>

#include "platform/last_error.h"

namespace platform {

std::optional<LocalTime> localTimeNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    if (now == static_cast<std::time_t>(-1) || localtime_r(&now, &parts) == nullptr) {
        // localtime_r need not set errno when it fails, so EOVERFLOW is recorded then and the
        // reason is never zero.
        setLastError(static_cast<uint32_t>(errno != 0 ? errno : EOVERFLOW));
        return std::nullopt;
    }
    LocalTime result;
    // std::tm counts years from 1900 and months from zero, hence the offsets.
    result.year = parts.tm_year + 1900;
    result.month = parts.tm_mon + 1;
    result.day = parts.tm_mday;
    result.hour = parts.tm_hour;
    result.minute = parts.tm_min;
    // A leap second shows as 60; Windows has no such second.
    result.second = parts.tm_sec > 59 ? 59 : parts.tm_sec;
    return result;
}

}  // namespace platform
