// Option and exit-code mapping through the package's two manifests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "pakbin/manifest_document.h"
#include "pakbin/mapping_rule.h"

namespace pakbin {

// Limits of the mapper's texts, terminator included.
inline constexpr std::size_t kMappingCommandLineCapacity = 1024;
inline constexpr std::size_t kOptionValueCapacity = 260;
inline constexpr std::size_t kNarrowOptionCapacity = 1024;
inline constexpr std::size_t kVendorOptionCapacity = 1024;
inline constexpr std::size_t kVendorQueryCapacity = 1024;
inline constexpr std::size_t kReturnCodeQueryCapacity = 260;
inline constexpr std::size_t kReturnCodeNameCapacity = 260;
inline constexpr std::size_t kExecutableTextCapacity = 1024;

class ManifestMapper {
public:
    // Parses both files; a file that is missing or not well-formed leaves
    // its document absent. Paths are narrow texts in the system code page;
    // the last component is found without regard to case.
    ManifestMapper(const std::string& zopPath, const std::string& kivPath);
    ~ManifestMapper();
    ManifestMapper(const ManifestMapper&) = delete;
    ManifestMapper& operator=(const ManifestMapper&) = delete;

    // Converts the pass-through options into `output` and sets the run's
    // installer executable; 1 when both succeed.
    int convertThroughManifests(const std::wstring& commandLine, std::wstring& output);
    int convertCommandLine(const std::wstring& commandLine, std::wstring& output, std::size_t size);

    // The package's exit code for the installer's. `translated`, when
    // given, tells whether the manifests decided it, rather than the
    // installer's code passing through unchanged.
    int32_t mapReturnCode(int32_t installerCode, bool* translated = nullptr);
    int findReturnCodeName(int32_t installerCode, std::string& name, std::size_t size);
    int readExecutable(std::string& executable, std::size_t size);

    bool hasZopDocument() const { return zopDocument != nullptr; }
    bool hasKivDocument() const { return kivDocument != nullptr; }

private:
    using RuleMap = std::map<std::string, MappingRule>;
    // Group key (switch and name of a container, empty for the plain group)
    // to its option texts, and to the text written on both sides of them.
    using GroupMap = std::map<std::wstring, std::wstring>;

    int loadRules();
    int loadBehaviors();
    int loadParameters();
    int loadRuleKind(const char* query, bool parameter, RuleMap& rules);
    int applyOption(const std::wstring& option);
    int buildVendorCommandLine(std::wstring& output, std::size_t size);
    int resolveVendorOptions(const MappingRule& rule, GroupMap& groups, GroupMap& enclosures);

    std::unique_ptr<ManifestDocument> zopDocument;
    std::unique_ptr<ManifestDocument> kivDocument;
    RuleMap behaviors;
    RuleMap parameters;
    int32_t behaviorOptionSeen = 0;
};

}  // namespace pakbin
