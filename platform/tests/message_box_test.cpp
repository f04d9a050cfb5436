/*
 * Checks showMessageBox. With no backend installed it writes caption, colon, text and a newline to
 * standard error in UTF-8, using "Error" when the caption is empty. Once setMessageBoxBackend
 * installs a backend, requests go only to that backend and nothing is written.
 * setMessageBoxBackend returns the previous backend, so the test both checks and restores the
 * empty state.
 */
#include "platform/message_box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

TEST(MessageBoxTest, WithoutABackendTheBoxGoesToStandardError)
{
    const struct {
        const char* name;
        MessageBoxRequest request;
        std::string written;
    } cases[] = {
        {"captionAndText",
         {nullptr, L"Package is damaged.", L"Modem Update", BoxIcon::Error},
         "Modem Update: Package is damaged.\n"},
        {"defaultCaption",
         {nullptr, L"Unhandled exception caught.", L"", BoxIcon::None},
         "Error: Unhandled exception caught.\n"},
        {"utf8",
         {nullptr, L"Fertig \u00FC", L"Aktualisierung", BoxIcon::Information},
         "Aktualisierung: Fertig \xC3\xBC\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::testing::internal::CaptureStderr();
        showMessageBox(c.request);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.written);
    }
}

// Keeps every request it is shown, so the test can inspect them after the backend is removed
// again.
class RecordingBackend final : public MessageBoxBackend {
public:
    void show(const MessageBoxRequest& request) override { shown.push_back(request); }
    std::vector<MessageBoxRequest> shown;
};

TEST(MessageBoxTest, AnInstalledBackendGetsTheRequest)
{
    RecordingBackend recording;
    // nullptr here shows no backend was installed, which the standard error cases also depend on.
    EXPECT_EQ(setMessageBoxBackend(&recording), nullptr);
    ::testing::internal::CaptureStderr();
    showMessageBox({nullptr, L"text", L"", BoxIcon::Warning});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(setMessageBoxBackend(nullptr), &recording);

    ASSERT_EQ(recording.shown.size(), 1u);
    EXPECT_EQ(recording.shown[0].text, L"text");
    EXPECT_EQ(recording.shown[0].caption, L"");
    EXPECT_EQ(recording.shown[0].icon, BoxIcon::Warning);
}

}  // namespace
}  // namespace platform
