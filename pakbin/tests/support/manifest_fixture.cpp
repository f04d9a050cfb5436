/*
 * Supplies manifest texts, sample payload paths and the expected log contents for the manifest
 * tests, plus a fixture that resets the global run and log state. EventLogCapture installs itself
 * as the platform's event-log sink when built and puts back the previous sink when destroyed.
 * ManifestTest's members are built in declaration order, so the temp folder exists before the log
 * paths are taken from it and the capture gets the default log's path.
 */
#include "manifest_fixture.h"

#include "pakbin/log_files.h"
#include "pakbin/run_state.h"
#include "platform/environment.h"
#include "test_programs.h"
#include "testing/file_bytes.h"
#include "utf16le.h"

namespace pakbin::testing {

namespace {

std::string manifest(const std::string& root, const std::string& uri, const std::string& body)
{
    // The root element declares the namespace as its default, so the body's elements need no
    // prefix.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + " xmlns=\"" + uri + "\">\n" +
           body + "\n</" + root + ">\n";
}

std::string crlf(const std::string& text)
{
    std::string result;
    for (char c : text) {
        if (c == '\n') {
            // A CR is put before every LF, whatever precedes it.
            result += '\r';
        }
        result += c;
    }
    return result;
}

}  // namespace

std::string samplePayloadPath(const std::string& name)
{
    return (sourceDir() / "examples" / "payload" / name).string();
}

std::string zopManifest(const std::string& body, const std::string& uri)
{
    return manifest("zopkivmapping", uri, body);
}

std::string kivManifest(const std::string& body, const std::string& uri)
{
    return manifest("KIVDefinition", uri, body);
}

EventLogCapture::EventLogCapture(std::filesystem::path defaultLog)
    : defaultLog_(std::move(defaultLog)), previous_(platform::setEventLogSink(this))
{}

EventLogCapture::~EventLogCapture()
{
    platform::setEventLogSink(previous_);
}

void EventLogCapture::report(const platform::EventRecord& record)
{
    records.push_back(record);
    std::error_code error;
    // When the default log does not exist yet, an empty text is kept, so defaultLogAtReport stays
    // as long as records. The error_code overload keeps exists from throwing.
    defaultLogAtReport.push_back(std::filesystem::exists(defaultLog_, error)
                                     ? test_support::readBytes(defaultLog_)
                                     : std::string());
}

ManifestTest::ManifestTest()
    : defaultLogPath_(temp_ / "default.txt"), userLogPath_(temp_ / "user.log"),
      events_(defaultLogPath_)
{
    platform::setEnvironmentVariable(L"LC_ALL", L"C");
    platform::setEnvironmentVariable(L"LANG", L"C");
    // Run and log state are process-wide; resetting them here and in the destructor keeps one
    // test's state out of the next.
    runState() = RunState();
    LogState& logs = logState();
    logs = LogState();
    logs.defaultLogPath = defaultLogPath_.wstring();
    logs.userLogPath = userLogPath_.wstring();
    // Both log files are created before logging is switched on.
    createLogFile(logs.defaultLogPath);
    createAnsiLogFile(logs.userLogPath);
    logs.defaultLogOn = true;
    logs.ansiLogOn = true;
}

ManifestTest::~ManifestTest()
{
    logState() = LogState();
    runState() = RunState();
}

std::string ManifestTest::writeManifest(const std::string& name, const std::string& bytes)
{
    test_support::writeBytes(temp_ / name, bytes);
    return (temp_ / name).string();
}

std::string ManifestTest::defaultLog() const
{
    return test_support::readBytes(defaultLogPath_);
}

std::string ManifestTest::userLog() const
{
    return test_support::readBytes(userLogPath_);
}

std::string ManifestTest::defaultLogWith(const std::vector<std::string>& entries)
{
    // The default log starts with the UTF-16LE byte order mark. Each entry is CRLF-converted,
    // followed by a blank line and encoded as UTF-16LE.
    std::string bytes("\xFF\xFE", 2);
    for (const std::string& entry : entries) {
        bytes += utf16le(crlf(entry) + "\r\n\r\n");
    }
    return bytes;
}

std::string ManifestTest::userLogWith(const std::vector<std::string>& entries)
{
    std::string bytes;
    for (const std::string& entry : entries) {
        // The user log has no mark: each entry plus two newlines becomes entry, CRLF, CRLF.
        bytes += crlf(entry + "\n\n");
    }
    return bytes;
}

std::vector<std::string> ManifestTest::eventTexts() const
{
    std::vector<std::string> texts;
    for (const platform::EventRecord& record : events_.records) {
        // Each wide character is narrowed by plain conversion of its value.
        texts.emplace_back(record.text.begin(), record.text.end());
    }
    return texts;
}

}  // namespace pakbin::testing
