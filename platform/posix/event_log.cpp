#include "platform/event_log.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/environment.h"
#include "platform/local_time.h"
#include "platform/text_encoding.h"

namespace platform {

namespace {

// The records are written the way the C library's syslog writes them, but
// to a socket a test can name: glibc offers no way to choose it.
constexpr const wchar_t* kSocketVariable = L"PAKRUN_SYSLOG_SOCKET";
constexpr const char* kDefaultSocket = "/dev/log";
constexpr int kFacilityUser = 1;
constexpr time_t kSendLimitSeconds = 1;

int severityOf(uint16_t type)
{
    switch (type) {
    case static_cast<uint16_t>(EventType::Error):
        return 3;
    case static_cast<uint16_t>(EventType::Warning):
        return 4;
    case static_cast<uint16_t>(EventType::Information):
    case static_cast<uint16_t>(EventType::Success):
        return 6;
    default:
        return 5;
    }
}

// "Mmm dd hh:mm:ss" with the day padded by a blank; month names are fixed
// English whatever the locale, as the format asks.
std::string recordTime()
{
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::optional<LocalTime> now = localTimeNow();
    if (!now) {
        return "Jan  1 00:00:00";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%s %2d %02d:%02d:%02d", kMonths[(now->month - 1) % 12],
                  now->day, now->hour, now->minute, now->second);
    return text;
}

std::string socketPath()
{
    const std::optional<std::wstring> named = getEnvironmentVariable(kSocketVariable);
    if (named && !named->empty()) {
        return toUtf8(*named);
    }
    return kDefaultSocket;
}

class SyslogEventLog final : public EventLogSink {
public:
    void report(const EventRecord& record) override
    {
        const int priority = kFacilityUser * 8 + severityOf(record.type);
        char head[64];
        std::snprintf(head, sizeof head, "<%d>", priority);
        char body[96];
        std::snprintf(body, sizeof body, "[%ld]: (event %u, category %u) ",
                      static_cast<long>(getpid()), static_cast<unsigned>(record.eventId),
                      static_cast<unsigned>(record.category));
        const std::string datagram =
            head + recordTime() + " " + toUtf8(record.source) + body + toUtf8(record.text);

        const std::string path = socketPath();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path) {
            return;
        }
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

        // Nothing is reported back: a missing or full log loses the record.
        // A log that stops reading must not stall an update, so a full queue
        // is waited on for a moment only.
        const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return;
        }
        const timeval sendLimit{kSendLimitSeconds, 0};
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
        sendto(fd, datagram.data(), datagram.size(), MSG_NOSIGNAL,
               reinterpret_cast<const sockaddr*>(&address), sizeof address);
        close(fd);
    }
};

SyslogEventLog systemLog;
EventLogSink* currentSink = nullptr;

}  // namespace

EventLogSink& eventLog()
{
    return currentSink != nullptr ? *currentSink : systemLog;
}

EventLogSink* setEventLogSink(EventLogSink* sink)
{
    EventLogSink* previous = currentSink;
    currentSink = sink;
    return previous;
}

}  // namespace platform
