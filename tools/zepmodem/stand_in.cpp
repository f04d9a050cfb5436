/*
 * Routes each datagram to the control-code handler or to the modem's request answering, queues
 * answers that carry a delay, and applies text commands to the modem and the endpoints. Replies
 * are sent without blocking. Delayed answers wait in delayed_ until sendDueAnswers finds them due,
 * so the caller should wait no longer than nextDueMilliseconds before calling it. Unplugging,
 * closing channels and connectionClosed discard queued answers for the descriptors they end.
 */
#include "tools/zepmodem/stand_in.h"

#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <limits>
#include <sstream>

namespace zepmodem {

namespace {

constexpr uint32_t kCodeServiceDeviceName = 0x223430;
constexpr uint32_t kCodeDeviceKey = 0x223444;
// Windows error numbers of the control-code replies.
constexpr uint32_t kErrorInvalidFunction = 1;
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorMoreData = 234;
constexpr size_t kMaximumRfInstances = 255;

// Reads four bytes at offset as little-endian, so bytes 01 02 00 00 give 0x0201. The caller must
// make sure offset + 4 is within bytes.
uint32_t word(const std::string& bytes, size_t offset)
{
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
    }
    return value;
}

// Inverse of word: 234 becomes ea 00 00 00.
std::string wordBytes(uint32_t value)
{
    std::string bytes;
    for (size_t i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
    return bytes;
}

bool isService(unsigned value)
{
    // Only 1 through 7 and 224 through 227 are accepted; any other service byte gets the
    // invalid-parameter error.
    return (value >= 1 && value <= 7) || (value >= 224 && value <= 227);
}

// A decimal number within `limit`.
bool number(const std::string& text, uint64_t limit, uint64_t& value)
{
    // At most ten digits keeps stoull within 64 bits, so it cannot throw. The limit check then
    // rejects, for example, "256" against 255, but value has still been written.
    if (text.empty() || text.size() > 10 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    value = std::stoull(text);
    return value <= limit;
}

void sendTo(int fd, const std::string& bytes)
{
    // MSG_DONTWAIT and MSG_NOSIGNAL make a full or closed socket lose the datagram rather than
    // stall the loop or raise SIGPIPE. Send errors are not reported.
    send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

}  // namespace

namespace {

bool gStampLines = false;

}  // namespace

void stampLines()
{
    gStampLines = true;
}

void say(const std::string& line)
{
    std::string text;
    if (gStampLines) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        // Seconds and nanoseconds are folded into one count: 2 s and 5 ns give 2000000005.
        text = std::to_string(static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec) + " ";
    }
    text += line + "\n";
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

void StandIn::control(const Connection& connection, const std::string& bytes)
{
    // A control datagram is a 4-byte code, a 4-byte output capacity, then the input. A shorter one
    // is logged and gets no reply.
    if (bytes.size() < 8) {
        say("invalid control " + toHex(bytes));
        return;
    }
    const uint32_t code = word(bytes, 0);
    const uint32_t capacity = word(bytes, 4);
    const std::string input = bytes.substr(8);
    char codeText[16];
    std::snprintf(codeText, sizeof codeText, "0x%06x", code);
    say(std::string("control ") + codeText + " " + toHex(input));
    uint32_t result = 0;
    std::string output;
    if (code == kCodeServiceDeviceName) {
        const unsigned service = input.empty() ? 0 : static_cast<unsigned char>(input[0]);
        if (input.size() != 1 || !isService(service)) {
            result = kErrorInvalidParameter;
        } else {
            // The service is registered with the endpoints before its device name is returned.
            endpoints_.addService(static_cast<int>(service));
            // The trailing NUL counts against the client's capacity.
            output = endpoints_.serviceDeviceName(static_cast<int>(service)) + '\0';
        }
    } else if (code == kCodeDeviceKey) {
        output = modem_.key() + '\0';
    } else {
        result = kErrorInvalidFunction;
    }
    // Output that does not fit turns any result into the more-data error and sends no bytes. For
    // example, a 10-character key plus its NUL is 11 bytes, which fails against a capacity of 10.
    if (output.size() > capacity) {
        result = kErrorMoreData;
        output.clear();
    }
    // Every reply is a 4-byte result followed by the output, which is empty on any error.
    sendTo(connection.fd, wordBytes(result) + output);
}

void StandIn::request(const Connection& connection, const std::string& bytes)
{
    const std::string service = std::to_string(connection.service);
    // A malformed request is logged and gets no reply.
    const std::optional<RequestHeader> header = readRequest(bytes);
    if (!header) {
        say("invalid " + service + " " + toHex(bytes));
        return;
    }
    say("request " + service + " " + std::to_string(header->messageId) + " " +
        std::to_string(header->transaction) + " " + toHex(bytes));
    const std::optional<Answer> answer = modem_.answer(connection.service, *header);
    if (!answer) {
        return;
    }
    if (answer->delayMilliseconds == 0) {
        sendTo(connection.fd, answer->bytes);
    } else {
        // A queued answer keeps only the fd and its bytes, which is why closing or unplugging has
        // to purge delayed_.
        delayed_.push_back(
            DelayedAnswer{Clock::now() + std::chrono::milliseconds(answer->delayMilliseconds),
                          connection.fd, answer->bytes});
    }
}

void StandIn::received(const Connection& connection, const std::string& bytes)
{
    if (connection.service == kControlDevice) {
        control(connection, bytes);
    } else {
        request(connection, bytes);
    }
}

void StandIn::connectionClosed(int fd)
{
    // Drops every queued answer for this fd so it is never written to a closed descriptor.
    delayed_.erase(std::remove_if(delayed_.begin(), delayed_.end(),
                                  [fd](const DelayedAnswer& answer) { return answer.fd == fd; }),
                   delayed_.end());
}

int StandIn::nextDueMilliseconds() const
{
    if (delayed_.empty()) {
        return -1;
    }
    // The queue is unsorted, so the earliest due time is found by a full scan.
    Clock::time_point next = Clock::time_point::max();
    for (const DelayedAnswer& answer : delayed_) {
        next = std::min(next, answer.due);
    }
    // Rounding up keeps a poll timeout from waking before the answer is due. Overdue answers give
    // 0, and very long waits are clamped into int.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
    return static_cast<int>(std::clamp<int64_t>(left, 0, std::numeric_limits<int>::max()));
}

void StandIn::sendDueAnswers()
{
    const Clock::time_point now = Clock::now();
    // Rebuilding the vector keeps the answers that are not yet due in their queued order.
    std::vector<DelayedAnswer> waiting;
    for (DelayedAnswer& answer : delayed_) {
        if (answer.due <= now) {
            sendTo(answer.fd, answer.bytes);
        } else {
            waiting.push_back(std::move(answer));
        }
    }
    delayed_ = std::move(waiting);
}

std::string StandIn::apply(const std::string& verb, const std::vector<std::string>& words,
                           const std::string& rest)
{
    uint64_t first = 0;
    uint64_t second = 0;
    if (verb == "status") {
        if (words.size() != 1 || !number(words[0], 255, first)) {
            return "usage: status S";
        }
        modem_.setStatus(static_cast<uint8_t>(first));
        // Each status change is also pushed as an indication to the packet service's clients.
        endpoints_.sendToService(kServicePkt, modem_.statusIndication());
    } else if (verb == "rf") {
        // Words come in triples of radio, band and channel. The limit of 255 matches the one-byte
        // count in the RF value. An empty list is accepted and clears the instances.
        if (words.size() % 3 != 0 || words.size() / 3 > kMaximumRfInstances) {
            return "usage: rf RI BC CH [RI BC CH ...]";
        }
        std::vector<RfInstance> instances;
        for (size_t i = 0; i < words.size(); i += 3) {
            uint64_t radio = 0;
            uint64_t band = 0;
            uint64_t channel = 0;
            if (!number(words[i], 255, radio) || !number(words[i + 1], 65535, band) ||
                !number(words[i + 2], 65535, channel)) {
                return "usage: rf RI BC CH [RI BC CH ...]";
            }
            instances.push_back(RfInstance{static_cast<uint8_t>(radio), static_cast<uint16_t>(band),
                                           static_cast<uint16_t>(channel)});
        }
        modem_.setRf(std::move(instances));
        endpoints_.sendToService(kServiceNet, modem_.rfIndication());
    } else if (verb == "unplug" && words.empty()) {
        endpoints_.unplug();
        delayed_.clear();
    } else if (verb == "plug" && words.empty()) {
        if (!endpoints_.plug()) {
            return "cannot plug";
        }
    } else if (verb == "close-channels" && words.empty()) {
        endpoints_.closeServiceConnections();
        delayed_.clear();
    } else if (verb == "mute" || verb == "unmute") {
        std::optional<uint16_t> messageId;
        if (words.size() != 1 || (words[0] != "all" && !number(words[0], 65535, first))) {
            return "usage: " + verb + " MSGID|all";
        }
        if (words[0] != "all") {
            messageId = static_cast<uint16_t>(first);
        }
        // Without a message ID, both calls act on every message.
        verb == "mute" ? modem_.mute(messageId) : modem_.unmute(messageId);
    } else if (verb == "delay") {
        if (words.size() != 2 || !number(words[0], 65535, first) ||
            !number(words[1], 3600000, second)) {
            return "usage: delay MSGID MS";
        }
        modem_.delay(static_cast<uint16_t>(first), static_cast<uint32_t>(second));
    } else if (verb == "result") {
        // RESULT defaults to 1 when only MSGID and ERROR are given.
        uint64_t code = 1;
        if ((words.size() != 2 && words.size() != 3) || !number(words[0], 65535, first) ||
            !number(words[1], 65535, second) ||
            (words.size() == 3 && !number(words[2], 65535, code))) {
            return "usage: result MSGID ERROR [RESULT]";
        }
        std::optional<ForcedResult> forced;
        // ERROR 0 without RESULT clears the override, so "result 49 0" restores the usual RF
        // answer. "result 49 0 0" instead forces a bare success with no RF TLV.
        if (second != 0 || words.size() == 3) {
            forced = ForcedResult{static_cast<uint16_t>(code), static_cast<uint16_t>(second)};
        }
        modem_.result(static_cast<uint16_t>(first), forced);
    } else if (verb == "raw") {
        const std::optional<std::string> bytes =
            words.size() == 2 ? fromHex(words[1]) : std::nullopt;
        if (!bytes || !number(words[0], 255, first)) {
            return "usage: raw SERVICE HEX";
        }
        endpoints_.sendToService(static_cast<int>(first), *bytes);
    } else if (verb == "key") {
        // The key is the whole rest of the line, spaces included.
        modem_.setKey(rest);
    } else if (verb == "clients" && words.empty()) {
        say("clients " + std::to_string(endpoints_.connections().size()));
    } else {
        return "unknown command";
    }
    return {};
}

bool StandIn::command(const std::string& line)
{
    std::istringstream stream(line);
    std::string verb;
    stream >> verb;
    if (verb.empty()) {
        return true;
    }
    if (verb == "quit") {
        return false;
    }
    std::string rest;
    // rest is the line after the verb with its leading blanks dropped, and words splits it on
    // whitespace.
    std::getline(stream >> std::ws, rest);
    std::vector<std::string> words;
    std::istringstream restStream(rest);
    for (std::string word; restStream >> word;) {
        words.push_back(word);
    }
    const std::string problem = apply(verb, words, rest);
    // Every command that is not blank echoes as "ok LINE" or "error LINE: PROBLEM".
    say(problem.empty() ? "ok " + line : "error " + line + ": " + problem);
    return true;
}

}  // namespace zepmodem
