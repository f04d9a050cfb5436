/*
 * Receives system-log datagrams on a Unix datagram socket bound in a fresh folder, and turns them
 * back into records. A reader thread polls the socket every 20 ms and drains it into received_
 * under lock_. takeDatagrams drains once more under the same lock, so anything already queued is
 * included, then hands the list over and empties it. takeRecords parses that list and fails the
 * test on any datagram that does not fit.
 */
#include "syslog_capture.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <regex>

#include <gtest/gtest.h>

#include "testing/watchdog.h"

namespace pakbin::testing {

std::optional<SyslogRecord> parseSyslogRecord(const std::string& datagram)
{
    // Example: "<14>Jan  5 09:03:07 app[42]: (event 3, category 1) done" gives priority 14, time
    // "Jan  5 09:03:07", tag "app", pid 42, event 3, category 1 and text "done". [\s\S]* lets the
    // text run across newlines.
    static const std::regex shape(
        R"(^<(\d+)>([A-Z][a-z]{2} [ 1-3]\d \d{2}:\d{2}:\d{2}) ([^\[ ]+)\[(\d+)\]: \(event (\d+), category (\d+)\) ([\s\S]*)$)");
    std::smatch match;
    if (!std::regex_match(datagram, match, shape)) {
        return std::nullopt;
    }
    SyslogRecord record;
    record.priority = std::stoi(match[1]);
    record.time = match[2];
    record.tag = match[3];
    record.pid = std::stol(match[4]);
    record.eventId = static_cast<unsigned>(std::stoul(match[5]));
    record.category = static_cast<unsigned>(std::stoul(match[6]));
    record.text = match[7];
    record.raw = datagram;
    return record;
}

SyslogCapture::SyslogCapture()
{
    if (!folder_.ok()) {
        ADD_FAILURE() << "cannot make a folder for the log socket";
        return;
    }
    path_ = folder_.child("log");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must hold the path and its terminating zero byte, hence the >= test.
    if (path_.size() >= sizeof address.sun_path) {
        ADD_FAILURE() << "socket path too long: " << path_;
        return;
    }
    std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
    // Nonblocking, so the recv loop in drainSocket ends with an error once the queue is empty
    // instead of blocking.
    socket_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket_ < 0 ||
        bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ADD_FAILURE() << "cannot bind the log socket: " << std::strerror(errno);
        return;
    }
    reader_ = std::thread([this] {
        while (!stopping_) {
            pollfd ready{socket_, POLLIN, 0};
            // The 20 ms poll limit lets the loop see stopping_ soon after the destructor sets it,
            // even when nothing arrives.
            if (poll(&ready, 1, 20) > 0) {
                std::lock_guard<std::mutex> hold(lock_);
                drainSocket();
            }
        }
    });
}

SyslogCapture::~SyslogCapture()
{
    stopping_ = true;
    test_support::joinWithin(reader_, "the log socket's reader");
    if (socket_ >= 0) {
        close(socket_);
    }
}

void SyslogCapture::drainSocket()
{
    std::vector<char> buffer(1 << 16);
    for (;;) {
        // On a datagram socket each recv returns one datagram, so received_ gets one entry per
        // record sent.
        ssize_t got = recv(socket_, buffer.data(), buffer.size(), 0);
        if (got < 0) {
            break;
        }
        received_.emplace_back(buffer.data(), static_cast<size_t>(got));
    }
}

std::vector<std::string> SyslogCapture::takeDatagrams()
{
    std::lock_guard<std::mutex> hold(lock_);
    drainSocket();
    std::vector<std::string> datagrams;
    datagrams.swap(received_);
    return datagrams;
}

std::vector<SyslogRecord> SyslogCapture::takeRecords()
{
    std::vector<SyslogRecord> records;
    for (const std::string& datagram : takeDatagrams()) {
        std::optional<SyslogRecord> record = parseSyslogRecord(datagram);
        if (!record) {
            ADD_FAILURE() << "not a log record: " << datagram;
            continue;
        }
        records.push_back(*record);
    }
    return records;
}

}  // namespace pakbin::testing
