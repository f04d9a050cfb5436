// What a test that loads the library gives it of its own: a device folder,
// an install folder and an event tag (the test's name and process), so
// that the library touches nothing of the machine's or its user's. The
// named event it makes is removed when the test ends.
#pragma once

#include <semaphore.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/named_event.h"
#include "testing/scoped_environment.h"
#include "testing/temp_folder.h"

namespace hushmod_test {

class LibraryTestEnvironment {
public:
    LibraryTestEnvironment()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        environment_.set("HUSHMOD_EVENT_TAG",
                         std::string(info->name()) + "-" + std::to_string(getpid()));
        environment_.set("HUSHMOD_DEVICE_DIR", folder_.child("devices"));
        environment_.set("ProgramFiles", folder_.child("program-files"));
        eventName_ = platform::namedEventSystemName(L"Local\\HVK_WWAN_CHANNEL_REQUEST_NOTIFICATION")
                         .value_or("");
        EXPECT_FALSE(eventName_.empty());
    }
    ~LibraryTestEnvironment()
    {
        if (!eventName_.empty()) {
            sem_unlink(eventName_.c_str());
        }
    }
    LibraryTestEnvironment(const LibraryTestEnvironment&) = delete;
    LibraryTestEnvironment& operator=(const LibraryTestEnvironment&) = delete;

private:
    test_support::TempFolder folder_;
    test_support::ScopedEnvironment environment_;
    std::string eventName_;
};

}  // namespace hushmod_test
