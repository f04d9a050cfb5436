/*
 * Turns a parsed request into a response from the modem's status, RF instances and the test's
 * overrides, and builds the unsolicited status and RF indications. answer checks mutes first.
 * answerTlvs then prefers a forced result over any built-in answer. The delay table only attaches
 * a wait time, which the caller has to honour.
 */
#include "tools/zepmodem/modem.h"

namespace zepmodem {

namespace {
constexpr uint8_t kRfInfoIndicationTlv = 0x11;
}  // namespace

std::string Modem::answerTlvs(int service, uint16_t messageId) const
{
    // A forced result wins for any service, even for message IDs that have a built-in answer.
    const auto forced = results_.find(messageId);
    if (forced != results_.end()) {
        return resultTlv(forced->second.result, forced->second.error);
    }
    // A one-byte status value under type 1 follows the success result TLV.
    if (service == kServicePkt && messageId == kMessagePacketServiceStatus) {
        return resultTlv(0, 0) + tlv(1, std::string(1, static_cast<char>(status_)));
    }
    if (service == kServiceNet && messageId == kMessageEventReport) {
        return resultTlv(0, 0);
    }
    if (service == kServiceNet && messageId == kMessageRfInfo) {
        return resultTlv(0, 0) + tlv(1, rfInfoValue(rf_));
    }
    return resultTlv(1, kErrorNotSupported);
}

std::optional<Answer> Modem::answer(int service, const RequestHeader& request) const
{
    // A muted request gets no reply at all, not an error.
    if (muteAll_ || muted_.count(request.messageId) != 0) {
        return std::nullopt;
    }
    Answer result;
    result.bytes = message(kResponseFlag, request.transaction, request.messageId,
                           answerTlvs(service, request.messageId));
    const auto delay = delays_.find(request.messageId);
    if (delay != delays_.end()) {
        result.delayMilliseconds = delay->second;
    }
    return result;
}

std::string Modem::statusIndication() const
{
    const std::string value{static_cast<char>(status_), '\0'};  // reconfigure required: no
    return message(kIndicationFlag, 0, kMessagePacketServiceStatus, tlv(1, value));
}

std::string Modem::rfIndication() const
{
    // The RF list rides on the event report message under type 0x11, not the type 1 used in the RF
    // info response.
    return message(kIndicationFlag, 0, kMessageEventReport,
                   tlv(kRfInfoIndicationTlv, rfInfoValue(rf_)));
}

void Modem::mute(std::optional<uint16_t> messageId)
{
    if (messageId) {
        muted_.insert(*messageId);
    } else {
        muteAll_ = true;
    }
}

void Modem::unmute(std::optional<uint16_t> messageId)
{
    if (messageId) {
        muted_.erase(*messageId);
    } else {
        muteAll_ = false;
        // Unmuting all also clears every per-message mute.
        muted_.clear();
    }
}

void Modem::delay(uint16_t messageId, uint32_t milliseconds)
{
    // A zero delay removes the entry, so answer leaves delayMilliseconds at 0 and the reply goes
    // out at once.
    if (milliseconds == 0) {
        delays_.erase(messageId);
    } else {
        delays_[messageId] = milliseconds;
    }
}

void Modem::result(uint16_t messageId, std::optional<ForcedResult> forced)
{
    if (forced) {
        results_[messageId] = *forced;
    } else {
        results_.erase(messageId);
    }
}

}  // namespace zepmodem
