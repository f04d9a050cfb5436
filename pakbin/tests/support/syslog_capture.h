// A stand-in for the system log in tests: a datagram socket in a fresh
// folder, named to the launcher through PAKRUN_SYSLOG_SOCKET, that keeps
// every record sent to it.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testing/temp_folder.h"

namespace pakbin::testing {

// One record as the system log receives it:
// "<PRI>Mmm dd hh:mm:ss TAG[PID]: (event N, category C) TEXT".
struct SyslogRecord {
    int priority = -1;  // facility * 8 + severity
    std::string time;   // "Mmm dd hh:mm:ss"
    std::string tag;
    long pid = -1;
    unsigned eventId = 0;
    unsigned category = 0;
    std::string text;
    std::string raw;
};

// Nothing when the datagram does not have the record's shape.
std::optional<SyslogRecord> parseSyslogRecord(const std::string& datagram);

class SyslogCapture {
public:
    SyslogCapture();
    ~SyslogCapture();
    SyslogCapture(const SyslogCapture&) = delete;
    SyslogCapture& operator=(const SyslogCapture&) = delete;

    // The socket's path: the value for PAKRUN_SYSLOG_SOCKET.
    const std::string& path() const { return path_; }
    // Every datagram received since the last call, oldest first. A reader
    // thread empties the socket as records arrive, as a log daemon does, so
    // a sender never finds the queue full; after the sender has returned
    // (or its process has ended) all of its records are here.
    std::vector<std::string> takeDatagrams();
    // The same, parsed; a datagram of another shape fails the test.
    std::vector<SyslogRecord> takeRecords();

private:
    // Moves what waits in the socket into received_; called with lock_ held.
    void drainSocket();

    test_support::TempFolder folder_;
    std::string path_;
    int socket_ = -1;
    std::mutex lock_;
    std::vector<std::string> received_;
    std::atomic<bool> stopping_{false};
    std::thread reader_;
};

}  // namespace pakbin::testing
