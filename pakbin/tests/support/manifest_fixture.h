// Manifests, logs and an event-log capture for the tests of the manifest
// mapping and the fixed conversion.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/event_log.h"
#include "testing/temp_folder.h"

namespace pakbin::testing {

inline constexpr char kZopUri[] =
    "http://schemas.vantor.example/keldrix/qv/2009/1/0/kivdefinition.xsd";
inline constexpr char kKivUri[] = "http://schemas.vantor.example/keldrix/qv/2/0/kivdefinition.xsd";

// A member of the sample package's payload in the source tree.
std::string samplePayloadPath(const std::string& name);

// A manifest document: the XML declaration and the root element with its
// namespace as the default namespace around `body`.
std::string zopManifest(const std::string& body, const std::string& uri = kZopUri);
std::string kivManifest(const std::string& body, const std::string& uri = kKivUri);

// Collects the event-log records while it exists. For each record it also
// keeps what the default log held at that moment, so that a test can tell
// whether the record came before the log entry.
class EventLogCapture : public platform::EventLogSink {
public:
    explicit EventLogCapture(std::filesystem::path defaultLog = {});
    ~EventLogCapture() override;
    EventLogCapture(const EventLogCapture&) = delete;
    EventLogCapture& operator=(const EventLogCapture&) = delete;

    void report(const platform::EventRecord& record) override;

    std::vector<platform::EventRecord> records;
    std::vector<std::string> defaultLogAtReport;

private:
    std::filesystem::path defaultLog_;
    platform::EventLogSink* previous_;
};

// A fresh folder, the logs set up in it (the default log in UTF-16LE and a
// "/l" ANSI user log), the message language fixed to US English and the
// event log captured.
class ManifestTest : public ::testing::Test {
protected:
    ManifestTest();
    ~ManifestTest() override;

    // Writes a file into the test's folder and returns its path.
    std::string writeManifest(const std::string& name, const std::string& bytes);

    std::string defaultLog() const;
    std::string userLog() const;
    // The default log and the user's log as they hold one entry `text`
    // written after they were created.
    static std::string defaultLogWith(const std::vector<std::string>& entries);
    static std::string userLogWith(const std::vector<std::string>& entries);
    // The event-log texts, narrowed (they are ASCII in these tests).
    std::vector<std::string> eventTexts() const;

    test_support::TempFolder temp_;
    std::filesystem::path defaultLogPath_;
    std::filesystem::path userLogPath_;
    EventLogCapture events_;
};

}  // namespace pakbin::testing
