// Feeds the manifest mapper arbitrary manifests and command lines: the
// payload is outside input, so no bytes may crash the launcher.
//
// Input: the mapping manifest, a NUL byte, the installer manifest, a NUL
// byte, the command line. Well-formed manifests never hold a NUL byte, so
// a seed made of the sample manifests splits where it should.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "pakbin/manifest_mapper.h"
#include "pakbin/password_masking.h"
#include "platform/event_log.h"
#include "platform/files.h"
#include "platform/text_encoding.h"

namespace {

class DiscardEvents : public platform::EventLogSink {
public:
    void report(const platform::EventRecord&) override {}
};

std::string_view takeUntilNul(std::string_view& rest)
{
    std::size_t end = rest.find('\0');
    std::string_view part = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    return part;
}

// One file per manifest for the whole fuzzing process, rewritten for each
// input and removed when the fuzzer ends.
class ManifestFile {
public:
    explicit ManifestFile(const wchar_t* prefix)
        : path_(platform::createUniqueTempFile(std::filesystem::temp_directory_path().wstring(),
                                               prefix)
                    .value_or(std::wstring(L"/nonexistent/") + prefix))
    {}
    ~ManifestFile() { platform::deleteFile(path_); }
    ManifestFile(const ManifestFile&) = delete;
    ManifestFile& operator=(const ManifestFile&) = delete;

    const std::wstring& path() const { return path_; }

private:
    std::wstring path_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static DiscardEvents events;
    static const ManifestFile zopFile(L"zop");
    static const ManifestFile kivFile(L"kiv");
    const std::wstring& zopPath = zopFile.path();
    const std::wstring& kivPath = kivFile.path();
    platform::setEventLogSink(&events);
    // The mapper's reports remember the passwords they mask; each input
    // starts without those of the inputs before it.
    pakbin::forgetPasswords();

    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::string_view zop = takeUntilNul(rest);
    std::string_view kiv = takeUntilNul(rest);
    std::string_view commandLine = rest;
    platform::writeFile(zopPath, zop);
    platform::writeFile(kivPath, kiv);

    pakbin::ManifestMapper mapper(platform::toUtf8(zopPath), platform::toUtf8(kivPath));
    std::wstring output;
    mapper.convertCommandLine(platform::fromUtf8(commandLine), output, 1024);
    std::string executable;
    mapper.readExecutable(executable, 1024);
    // Without an installer manifest the look-up only complains on stderr.
    if (mapper.hasKivDocument()) {
        for (int32_t code : {0, 1603, 3010, -1073741819, static_cast<int32_t>(size)}) {
            mapper.mapReturnCode(code);
        }
    }
    return 0;
}
