// The indications the worker reads out of the PKT and NET servers' logs:
// packet service status reports and RF info reports.
#include "core/message_field_adapters.h"
#include "core/protocol_log.h"
#include "core/zep_service_message.h"
#include "hushmod/chushmod.h"
#include "hushmod/zep_enumerations.h"

namespace {

constexpr int32_t kPacketServiceStatusReport = 34;
constexpr int32_t kRFInfoReport = 2;
// "PKT/Packet Service Status Report/Status" and "NET/Event Report/RF Info".
const core::sPDBEntityKey kStatusReportKey{14, kPacketServiceStatusReport, 1};
const core::sPDBEntityKey kRFInfoReportKey{20, kRFInfoReport, 17};
// An RF info instance is three values after the count.
constexpr size_t kValuesPerRFInstance = 3;

// The report's parsed values, or none when the entry is not a valid
// indication of that message ID.
std::vector<uint64_t> ReportValues(const sProtocolBuffer& buffer, int32_t messageID,
                                   const core::sPDBEntityKey& key, core::cCoreDatabase& database)
{
    std::vector<uint64_t> values;
    const sZEPServiceBuffer message(buffer.GetSharedBuffer());
    if (!message.IsValid() || (message.GetData()[0] & kZEPFlagIndication) == 0 ||
        message.GetMessageID() != messageID) {
        return values;
    }
    for (const core::sParsedField& field :
         core::ParseTLVFields(key, core::SplitServiceMessage(message), database, message)) {
        values.push_back(field.rawValue);
    }
    return values;
}

}  // namespace

void chushmod::ProcessIndications()
{
    ProcessLog(mServerPKT, mPKTLogIndex);
    ProcessLog(mServerNET, mNETLogIndex);
}

void chushmod::ProcessLog(cZEPProtocolServer& server, uint32_t& nextIndex)
{
    cProtocolLog& log = server.GetLog();
    const uint32_t count = log.GetCount();
    if (nextIndex >= count) {
        return;
    }
    // The log holds only its last entries; whatever fell out before them is
    // gone, so the walk starts at the oldest one held and never does more
    // than a log's worth of work, however far the modem ran ahead. The last
    // state it reported is always among the newest entries.
    uint32_t index = nextIndex;
    if (count - index > kProtocolLogCapacity) {
        index = count - kProtocolLogCapacity;
    }
    const int32_t receiveType = GetServiceProtocolType(server.GetService(), false);
    for (; index < count; ++index) {
        const sProtocolBuffer entry = log.GetBuffer(index);
        if (!entry.IsValid() || entry.GetType() != receiveType) {
            continue;
        }
        if (&server == &mServerPKT) {
            OnPacketServiceStatusReport(entry);
        } else {
            OnRFInfoReport(entry);
        }
    }
    nextIndex = count;
}

void chushmod::OnPacketServiceStatusReport(const sProtocolBuffer& buffer)
{
    const std::vector<uint64_t> values =
        ReportValues(buffer, kPacketServiceStatusReport, kStatusReportKey, mDatabase);
    if (values.empty()) {
        return;
    }
    if (static_cast<uint32_t>(values[0]) == eZEPConnectionConnected) {
        mbDataSessionUp = true;
        QueryRFInfo();
    } else {
        UpdateRequestedChannel(0, 0, 0);
        mbDataSessionUp = false;
    }
}

void chushmod::OnRFInfoReport(const sProtocolBuffer& buffer)
{
    const std::vector<uint64_t> values =
        ReportValues(buffer, kRFInfoReport, kRFInfoReportKey, mDatabase);
    sRadioInterfaceMap map;
    if (!values.empty()) {
        const auto instances = static_cast<uint8_t>(values[0]);
        if (instances >= 1 && values.size() >= kValuesPerRFInstance * instances + 1) {
            for (size_t k = 0; k < instances; ++k) {
                const size_t first = 1 + kValuesPerRFInstance * k;
                AddRadioInterface(map, static_cast<uint32_t>(values[first]),
                                  static_cast<uint32_t>(values[first + 1]),
                                  static_cast<uint32_t>(values[first + 2] & 0xFFFF));
            }
        }
    }
    SelectRadioInterface(map);
}
