// pakrun with hooks for what a test cannot bring about from outside, each
// switched on by environment variables:
//
// While the update run removes its temporary folder, a folder named "swap"
// in it is moved away and replaced by a link, right between the removal
// finding it and going into it, as a process racing the launcher could do.
//   PAKTEST_SWAP_TARGET    where the link points
//   PAKTEST_SWAP_AWAY      where the real folder goes
//
// The installer runs for real, but its exit code is reported as this 32-bit
// number, as Windows would hand it over (a Linux process ends with 0 to 255).
//   PAKTEST_INSTALLER_CODE the code, in decimal
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include <unistd.h>

#include "pakbin/launcher_main.h"
#include "platform/folder_tree.h"
#include "platform/module.h"
#include "platform/process.h"
#include "platform/text_encoding.h"

namespace {

void swapFolderDuringRemoval(const char* target, const char* away)
{
    platform::setFolderTreeWalkPause([target, away](const std::wstring& folder) {
        const std::string path = platform::toUtf8(folder);
        const std::string suffix = "/swap";
        if (path.size() < suffix.size() ||
            path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0) {
            return;
        }
        if (std::rename(path.c_str(), away) != 0 || symlink(target, path.c_str()) != 0) {
            std::perror("test_launcher");
        }
    });
}

class WideExitCode final : public platform::ProcessRunner {
public:
    explicit WideExitCode(uint32_t code) : code_(code) {}
    void install()
    {
        system_ = &platform::processRunner();
        platform::setProcessRunner(this);
    }

    std::optional<platform::ProcessEnd> run(const platform::ProcessRequest& request) override
    {
        std::optional<platform::ProcessEnd> end = system_->run(request);
        if (end) {
            end->exitCode = code_;
        }
        return end;
    }

private:
    uint32_t code_;
    platform::ProcessRunner* system_ = nullptr;
};

}  // namespace

int main(int argc, char** argv)
{
    const char* target = std::getenv("PAKTEST_SWAP_TARGET");
    const char* away = std::getenv("PAKTEST_SWAP_AWAY");
    if (target != nullptr && away != nullptr) {
        swapFolderDuringRemoval(target, away);
    }
    static std::optional<WideExitCode> wideExitCode;
    if (const char* code = std::getenv("PAKTEST_INSTALLER_CODE")) {
        wideExitCode.emplace(static_cast<uint32_t>(std::strtoul(code, nullptr, 10)));
        wideExitCode->install();
    }
    return pakbin::_tWinMain(platform::commandLineTail(argc, argv));
}
