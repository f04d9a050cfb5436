#include "platform/event_log.h"

#include <syslog.h>

#include "platform/text_encoding.h"

namespace platform {

namespace {

int priorityOf(uint16_t type)
{
    switch (type) {
    case static_cast<uint16_t>(EventType::Error):
        return LOG_ERR;
    case static_cast<uint16_t>(EventType::Warning):
        return LOG_WARNING;
    case static_cast<uint16_t>(EventType::Information):
    case static_cast<uint16_t>(EventType::Success):
        return LOG_INFO;
    default:
        return LOG_NOTICE;
    }
}

class SyslogEventLog final : public EventLogSink {
public:
    void report(const EventRecord& record) override
    {
        // openlog keeps the identifier pointer: it must outlive the call.
        std::string ident = toUtf8(record.source);
        openlog(ident.c_str(), LOG_PID, LOG_USER);
        syslog(priorityOf(record.type), "(event %u, category %u) %s",
               static_cast<unsigned>(record.eventId), static_cast<unsigned>(record.category),
               toUtf8(record.text).c_str());
        closelog();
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
