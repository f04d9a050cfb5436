/*
 * Writes one record to the system event log under source KIV and category 1. The event id comes
 * from the type: 1 for information or type 0, 2 for a warning, and 3 for any other type, errors
 * included.
 */
#include "pakbin/event_report.h"

#include "platform/event_log.h"

namespace pakbin {

namespace {

constexpr uint16_t kCategory = 1;

uint32_t eventIdFor(uint16_t eventType)
{
    if (eventType == 0 || eventType == kEventInformation) {
        return 1;
    }
    if (eventType == kEventWarning) {
        return 2;
    }
    return 3;
}

}  // namespace

void reportEvent(const std::wstring& text, uint16_t eventType)
{
    platform::EventRecord record;
    record.source = L"KIV";
    record.type = eventType;
    record.category = kCategory;
    record.eventId = eventIdFor(eventType);
    record.text = text;
    platform::eventLog().report(record);
}

}  // namespace pakbin
