// What the stand-in modem knows and answers: its packet-service status, its
// RF instances, its device key, and the test's overrides (mute, delay,
// error results).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tools/zepmodem/zep_messages.h"

namespace zepmodem {

inline constexpr int kServicePkt = 1;
inline constexpr int kServiceNet = 3;

inline constexpr uint16_t kMessageEventReport = 2;
inline constexpr uint16_t kMessagePacketServiceStatus = 34;
inline constexpr uint16_t kMessageRfInfo = 49;

// The error a request of a message the stand-in does not know is answered
// with.
inline constexpr uint16_t kErrorNotSupported = 0x0047;

// A result TLV that replaces the whole answer of a message.
struct ForcedResult {
    uint16_t result = 1;
    uint16_t error = 0;
};

struct Answer {
    std::string bytes;
    uint32_t delayMilliseconds = 0;
};

class Modem {
public:
    // The response to a well-formed request, or nothing when it is muted.
    std::optional<Answer> answer(int service, const RequestHeader& request) const;

    std::string statusIndication() const;
    std::string rfIndication() const;

    void setStatus(uint8_t status) { status_ = status; }
    void setRf(std::vector<RfInstance> instances) { rf_ = std::move(instances); }
    void setKey(std::string key) { key_ = std::move(key); }
    const std::string& key() const { return key_; }

    void mute(std::optional<uint16_t> messageId);
    void unmute(std::optional<uint16_t> messageId);
    void delay(uint16_t messageId, uint32_t milliseconds);
    // Nothing goes back to the usual answer.
    void result(uint16_t messageId, std::optional<ForcedResult> forced);

private:
    std::string answerTlvs(int service, uint16_t messageId) const;

    uint8_t status_ = 1;  // disconnected
    std::vector<RfInstance> rf_;
    std::string key_ = "vid_1a2b&pid_3c4d&mi_00";
    bool muteAll_ = false;
    std::set<uint16_t> muted_;
    std::map<uint16_t, uint32_t> delays_;
    std::map<uint16_t, ForcedResult> results_;
};

}  // namespace zepmodem
