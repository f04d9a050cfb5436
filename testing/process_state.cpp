#include "testing/process_state.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace test_support {

namespace {

// The line of /proc/PID/stat after the name, "" when it cannot be read.
// The name may hold a ')' of its own, so the last one ends it.
std::string statAfterName(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t end = line.rfind(')');
    return end == std::string::npos ? std::string() : line.substr(end + 1);
}

}  // namespace

char processState(pid_t pid)
{
    const std::string fields = statAfterName(pid);
    return fields.size() < 2 ? '?' : fields[1];
}

std::vector<pid_t> sessionProcesses(pid_t session)
{
    std::vector<pid_t> processes;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry.path().filename().c_str()));
        char state = 0;
        int its = 0;
        if (pid > 0 &&
            std::sscanf(statAfterName(pid).c_str(), " %c %*d %*d %d", &state, &its) == 2 &&
            its == session && state != 'Z') {
            processes.push_back(pid);
        }
    }
    return processes;
}

}  // namespace test_support
