/*
 * Shows message boxes through a replaceable backend; with none installed, each box becomes one
 * "caption: text" line on standard error. setMessageBoxBackend swaps the backend in and hands back
 * the one it replaced, so a caller can restore it afterwards.
 */
#include "platform/message_box.h"

#include <cstdio>
#include <string>

#include "platform/text_encoding.h"

namespace platform {

namespace {

class StandardErrorBackend final : public MessageBoxBackend {
public:
    void show(const MessageBoxRequest& request) override { writeBoxToStandardError(request); }
};

// The launcher has one thread; the backend is swapped only around it.
MessageBoxBackend* gInstalledBackend = nullptr;

MessageBoxBackend& backendInUse()
{
    // Built on first use and used whenever gInstalledBackend is null.
    static StandardErrorBackend standardError;
    return gInstalledBackend != nullptr ? *gInstalledBackend : standardError;
}

}  // namespace

void writeBoxToStandardError(const MessageBoxRequest& request)
{
    // An empty caption falls back to kDefaultBoxCaption.
    const std::wstring& caption = request.caption.empty() ? kDefaultBoxCaption : request.caption;
    const std::string line = toUtf8(caption) + ": " + toUtf8(request.text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    // Flushed at once so the line is written out even if nothing else reaches stderr afterwards.
    std::fflush(stderr);
}

void showMessageBox(const MessageBoxRequest& request)
{
    backendInUse().show(request);
}

MessageBoxBackend* setMessageBoxBackend(MessageBoxBackend* backend)
{
    MessageBoxBackend* previous = gInstalledBackend;
    gInstalledBackend = backend;
    return previous;
}

}  // namespace platform
