// The system's event log. Records go to the system log (the datagram socket
// named by PAKRUN_SYSLOG_SOCKET, by default "/dev/log") under an identifier of the
// caller's choosing; tests install their own sink to capture them.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

enum class EventType : uint16_t {
    Success = 0,
    Error = 1,
    Warning = 2,
    Information = 4,
};

struct EventRecord {
    std::wstring source;
    uint16_t type = 0;  // an EventType value, or any other the caller passes
    uint16_t category = 0;
    uint32_t eventId = 0;
    std::wstring text;
};

class EventLogSink {
public:
    virtual ~EventLogSink() = default;
    // Nothing is reported back: an unavailable log loses the record.
    virtual void report(const EventRecord& record) = 0;
};

// The sink in use; by default the system log.
EventLogSink& eventLog();
// Installs a sink (nullptr: back to the system log); returns the old one.
EventLogSink* setEventLogSink(EventLogSink* sink);

}  // namespace platform
