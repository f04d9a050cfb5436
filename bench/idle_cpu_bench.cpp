// What an idle library costs the process that loaded it: the process's CPU
// time over a stretch in which nothing changes, scaled to a minute. Each
// case runs in a fresh process of its own, all four side by side:
//   - a process that has not loaded the library (its one thread sleeps);
//   - one whose only other thread wakes every 100 ms in a bare epoll_wait,
//     which is the least a 100 ms poll can cost;
//   - the library loaded with no modem present (each poll lists the
//     device folder's interfaces);
//   - the library loaded and connected to zepmodem (each poll checks the
//     device with its driver); the stand-in's own CPU time is shown beside.
//
//   build/bench/hushmod_idle_cpu_bench [SECONDS] [REPEATS]   (20 and 3 by default)
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_statistics.h"
#include "bench/library_host.h"
#include "bench/zepmodem_stand_in.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// Long enough for the library to connect and settle into its poll.
constexpr auto kSettle = 2s;

struct Case {
    const char* name;
    const char* label;
};
constexpr Case kCases[] = {
    {"peer", "a process without the library"},
    {"waker", "a thread waking every 100 ms"},
    {"no-modem", "library loaded, no modem"},
    {"modem", "library loaded, modem connected"},
};

// The whole process's CPU time, every thread, user and system.
double processCpuMilliseconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto micro = [](const timeval& t) { return t.tv_sec * 1e6 + t.tv_usec; };
    return (micro(usage.ru_utime) + micro(usage.ru_stime)) / 1000.0;
}

// Another process's CPU time, from the scheduler's nanosecond count.
double otherCpuMilliseconds(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/schedstat");
    double nanoseconds = 0;
    file >> nanoseconds;
    return nanoseconds / 1e6;
}

// One case in this process; prints "CPU_MS STANDIN_MS" for the stretch.
int measureCase(const std::string& name, int seconds)
{
    std::atomic<bool> stop{false};
    std::thread waker;
    std::optional<bench::StandIn> standIn;
    std::unique_ptr<bench::LibraryHost> library;
    std::string emptyFolder;
    if (name == "waker") {
        waker = std::thread([&stop] {
            const int poller = epoll_create1(EPOLL_CLOEXEC);
            epoll_event event{};
            while (!stop) {
                epoll_wait(poller, &event, 1, 100);
            }
            close(poller);
        });
    } else if (name == "no-modem") {
        char pattern[] = "/tmp/hushmod-bench-XXXXXX";
        emptyFolder = mkdtemp(pattern);
        setenv("HUSHMOD_DEVICE_DIR", emptyFolder.c_str(), 1);
        library = std::make_unique<bench::LibraryHost>();
    } else if (name == "modem") {
        standIn.emplace();
        library = std::make_unique<bench::LibraryHost>();
        if (!standIn->ready() || !library->ok() || !standIn->awaitLine("request 3 49 ")) {
            std::fputs("hushmod_idle_cpu_bench: the library did not connect to zepmodem\n", stderr);
            return 1;
        }
    } else if (name != "peer") {
        return 2;
    }
    if (library && !library->ok()) {
        std::fprintf(stderr, "hushmod_idle_cpu_bench: %s\n", library->error().c_str());
        return 1;
    }
    std::this_thread::sleep_for(kSettle);
    const double cpuStart = processCpuMilliseconds();
    const double standInStart = standIn ? otherCpuMilliseconds(standIn->pid()) : 0;
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double cpu = processCpuMilliseconds() - cpuStart;
    const double standInCpu = standIn ? otherCpuMilliseconds(standIn->pid()) - standInStart : 0;
    std::printf("%.3f %.3f\n", cpu, standInCpu);
    std::fflush(stdout);
    stop = true;
    if (waker.joinable()) {
        waker.join();
    }
    library.reset();
    if (!emptyFolder.empty()) {
        std::filesystem::remove_all(emptyFolder);
    }
    return 0;
}

struct Child {
    pid_t pid = -1;
    int output = -1;
};

Child startCase(const std::string& name, int seconds)
{
    int pipeEnds[2];
    Child child;
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        return child;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    std::string program = "/proc/self/exe";
    std::string option = "--case";
    std::string caseName = name;
    std::string secondsText = std::to_string(seconds);
    std::vector<char*> argv{program.data(), option.data(), caseName.data(), secondsText.data(),
                            nullptr};
    if (posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        child.pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    child.output = pipeEnds[0];
    return child;
}

struct Outcome {
    std::optional<std::pair<double, double>> figures;
    // Why the process ended other than with 0 after its figures.
    std::string fault;
};

Outcome finishCase(const Child& child)
{
    std::string text;
    char buffer[256];
    ssize_t count = 0;
    while ((count = read(child.output, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<size_t>(count));
    }
    close(child.output);
    Outcome outcome;
    int status = 0;
    if (child.pid < 0 || waitpid(child.pid, &status, 0) != child.pid) {
        outcome.fault = "it did not start";
        return outcome;
    }
    if (WIFSIGNALED(status)) {
        outcome.fault = "it was ended by signal " + std::to_string(WTERMSIG(status));
    } else if (WEXITSTATUS(status) != 0) {
        outcome.fault = "it ended with " + std::to_string(WEXITSTATUS(status));
    }
    std::pair<double, double> figures;
    if (std::sscanf(text.c_str(), "%lf %lf", &figures.first, &figures.second) == 2) {
        outcome.figures = figures;
    }
    return outcome;
}

struct Summary {
    double median;
    double low;
    double high;
};

Summary summarise(std::vector<double> perMinute)
{
    std::sort(perMinute.begin(), perMinute.end());
    return {bench::percentile(perMinute, 50), perMinute.front(), perMinute.back()};
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--case") {
        return measureCase(argv[2], std::atoi(argv[3]));
    }
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
    if (argc > 3 || seconds < 1 || repeats < 1) {
        std::fputs("usage: hushmod_idle_cpu_bench [SECONDS] [REPEATS]\n", stderr);
        return 2;
    }
    const double toMinute = 60.0 / seconds;
    std::map<std::string, std::vector<double>> cpu;
    std::vector<double> standInCpu;
    bool faults = false;
    for (int run = 0; run < repeats; ++run) {
        std::vector<Child> children;
        bool missing = false;
        for (const Case& entry : kCases) {
            children.push_back(startCase(entry.name, seconds));
        }
        for (size_t i = 0; i < children.size(); ++i) {
            const Outcome outcome = finishCase(children[i]);
            // A process that fails after its figures (as it unloads the
            // library) still measured its stretch; the failure is shown.
            if (!outcome.fault.empty()) {
                std::fprintf(stderr, "hushmod_idle_cpu_bench: the case \"%s\": %s%s\n",
                             kCases[i].name, outcome.fault.c_str(),
                             outcome.figures ? ", after its figures" : "");
                faults = true;
            }
            if (!outcome.figures) {
                missing = true;
                continue;
            }
            cpu[kCases[i].name].push_back(outcome.figures->first * toMinute);
            if (std::string(kCases[i].name) == "modem") {
                standInCpu.push_back(outcome.figures->second * toMinute);
            }
        }
        if (missing) {
            return 1;
        }
    }
    const double wakerMedian = summarise(cpu["waker"]).median;
    std::printf("idle CPU time per minute, %d runs of %d s each: median (min-max)\n", repeats,
                seconds);
    for (const Case& entry : kCases) {
        const Summary s = summarise(cpu[entry.name]);
        std::printf("  %-34s %7.1f ms (%5.1f-%5.1f)  %6.3f %% of a core  %5.2f x the waker\n",
                    entry.label, s.median, s.low, s.high, s.median / 600.0,
                    wakerMedian > 0 ? s.median / wakerMedian : 0.0);
    }
    const Summary modem = summarise(standInCpu);
    std::printf("  %-34s %7.1f ms (%5.1f-%5.1f)\n", "zepmodem, answering those checks",
                modem.median, modem.low, modem.high);
    return faults ? 1 : 0;
}
