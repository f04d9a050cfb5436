// zepmodem: the modem and its driver, played for tests, the demo and the
// benchmarks.
//
//   zepmodem --dir DIR [--name NAME] [--stamp]
//
// Makes the network-adapter interface DIR/interfaces/NAME, the control
// device DIR/NAME_1 and, as the driver is asked for them, one device
// DIR/NAME_zepS per ZEP service S; prints "ready" once they listen. Reads
// one command a line on standard input and ends on "quit", at the end of
// input, or on SIGTERM or SIGINT, removing everything it made. With
// --stamp every line it prints starts with the time it was said. See the
// README for the commands and what it prints.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/zepmodem/stand_in.h"

namespace {

volatile std::sig_atomic_t gStop = 0;

void onStopSignal(int)
{
    gStop = 1;
}

bool validName(const std::string& name)
{
    return !name.empty() && name.size() <= 32 && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

int usage()
{
    std::fputs("usage: zepmodem --dir DIR [--name NAME] [--stamp]\n"
               "NAME: lower-case letters, digits, '_' and '-'\n",
               stderr);
    return 2;
}

// Reads what standard input has; false at its end.
bool readInput(std::string& pending, zepmodem::StandIn& standIn, bool& quit)
{
    char buffer[4096];
    const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
    if (count < 0) {
        return errno == EINTR || errno == EAGAIN;
    }
    if (count == 0) {
        return false;
    }
    pending.append(buffer, static_cast<size_t>(count));
    size_t end = 0;
    while (!quit && (end = pending.find('\n')) != std::string::npos) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        quit = !standIn.command(line);
    }
    return true;
}

void serveConnection(int fd, zepmodem::StandIn& standIn)
{
    const std::vector<zepmodem::Connection> connections = standIn.endpoints().connections();
    const auto found = std::find_if(connections.begin(), connections.end(),
                                    [fd](const zepmodem::Connection& c) { return c.fd == fd; });
    if (found == connections.end()) {
        return;
    }
    std::string bytes(70000, '\0');
    const ssize_t count = recv(fd, bytes.data(), bytes.size(), MSG_DONTWAIT);
    if (count < 0 && (errno == EAGAIN || errno == EINTR)) {
        return;
    }
    if (count <= 0) {
        standIn.connectionClosed(fd);
        standIn.endpoints().closeConnection(fd);
        return;
    }
    bytes.resize(static_cast<size_t>(count));
    standIn.received(*found, bytes);
}

}  // namespace

int main(int argc, char** argv)
{
    std::string folder;
    std::string name = "hvkemu0";
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if ((option == "--dir" || option == "--name") && i + 1 < argc) {
            (option == "--dir" ? folder : name) = argv[++i];
        } else if (option == "--stamp") {
            zepmodem::stampLines();
        } else {
            return usage();
        }
    }
    if (folder.empty() || !validName(name)) {
        return usage();
    }

    signal(SIGPIPE, SIG_IGN);
    struct sigaction stop {};
    stop.sa_handler = onStopSignal;
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGINT, &stop, nullptr);
    // The signals arrive only inside ppoll, so none is lost between a look
    // at the flag and the wait.
    sigset_t blocked;
    sigset_t waiting;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGINT);
    sigprocmask(SIG_BLOCK, &blocked, &waiting);
    sigdelset(&waiting, SIGTERM);
    sigdelset(&waiting, SIGINT);

    zepmodem::StandIn standIn(folder, name);
    if (!standIn.start()) {
        return 1;
    }
    zepmodem::say("ready");

    std::string pending;
    bool quit = false;
    bool inputOpen = true;
    while (!quit && inputOpen && gStop == 0) {
        std::vector<pollfd> entries{pollfd{STDIN_FILENO, POLLIN, 0}};
        const std::vector<pollfd> devices = standIn.endpoints().pollEntries();
        entries.insert(entries.end(), devices.begin(), devices.end());
        const int due = standIn.nextDueMilliseconds();
        timespec timeout{due / 1000, static_cast<long>(due % 1000) * 1000000L};
        const int ready =
            ppoll(entries.data(), entries.size(), due < 0 ? nullptr : &timeout, &waiting);
        if (ready < 0 && errno != EINTR) {
            std::fprintf(stderr, "zepmodem: poll: %s\n", std::strerror(errno));
            return 1;
        }
        standIn.sendDueAnswers();
        if (ready <= 0) {
            continue;
        }
        // Connections first, then commands, then requests: a client that
        // connected before a command was written gets the command's
        // indications, and a command written before a request applies to it.
        for (size_t i = 1; i < entries.size(); ++i) {
            if (entries[i].revents != 0 && standIn.endpoints().acceptOn(entries[i].fd)) {
                entries[i].revents = 0;
            }
        }
        if (entries[0].revents != 0) {
            inputOpen = readInput(pending, standIn, quit);
        }
        for (size_t i = 1; i < entries.size() && !quit; ++i) {
            if (entries[i].revents != 0) {
                serveConnection(entries[i].fd, standIn);
            }
        }
    }
    return 0;
}
