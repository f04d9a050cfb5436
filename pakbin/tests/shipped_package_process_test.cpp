// A package as pakbuild makes it by default: the launcher without debug
// information, its manifest and version block, small and working.
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/image_file.h"
#include "platform/resources.h"
#include "platform/text_encoding.h"
#include "support/test_programs.h"
#include "support/version_block_reader.h"
#include "testing/file_bytes.h"
#include "testing/process_runner.h"
#include "testing/temp_folder.h"

namespace fs = std::filesystem;

namespace pakbin {
namespace {

using test_support::ProcessOptions;
using test_support::ProcessResult;
using test_support::runProcess;
using test_support::TempFolder;

// The size a package without payload or resources stays under. The
// sanitizers' instrumentation and shadow data make any launcher large: the
// limit holds for the build that is shipped.
constexpr std::uintmax_t kEmptyPackageLimit = 1'000'000;
#ifdef PAK_SANITIZED_BUILD
// Instrumented builds skip the size check but still compare the layouts.
constexpr bool kSizeLimitApplies = false;
#else
constexpr bool kSizeLimitApplies = true;
#endif

// Runs pakbuild and the built package as separate processes inside a temporary folder of their
// own.
class ShippedPackageProcessTest : public ::testing::Test {
protected:
    // build always passes this folder as the payload, so it has to exist even when empty.
    void SetUp() override { fs::create_directories(temp_ / "payload"); }

    // pakbuild with its default launcher; `resources` as files of a
    // resources folder.
    // Resources are read once per file and process: each package of a test
    // gets a name of its own.
    fs::path build(const std::string& packageName,
                   const std::map<std::string, std::string>& resources = {})
    {
        const fs::path package = temp_ / packageName;
        std::vector<std::string> args{"--payload", (temp_ / "payload").string(), "--out",
                                      package.string()};
        // --resources is passed only when a test gives resources. Each file is written under its
        // map key as its name.
        if (!resources.empty()) {
            for (const auto& [name, bytes] : resources) {
                test_support::writeBytes(temp_ / "resources" / name, bytes);
            }
            args.push_back("--resources");
            args.push_back((temp_ / "resources").string());
        }
        // EXPECT rather than ASSERT: the path comes back even if pakbuild failed, and later checks
        // on it report what is missing.
        ProcessResult result = runProcess(testing::pakbuildPath(), args);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return package;
    }

    ProcessResult run(const fs::path& package, const std::vector<std::string>& args)
    {
        ProcessOptions options;
        options.workingFolder = temp_.path();
        // Points SYSTEMDRIVE and TEMP into the test folder and the syslog socket at a path there
        // that the test never creates. LANG is fixed to C so the output text stays the same.
        options.environment = {{"SYSTEMDRIVE", (temp_ / "sys").string()},
                               {"TEMP", (temp_ / "tmp").string()},
                               {"LANG", "C"},
                               {"PAKRUN_SYSLOG_SOCKET", (temp_ / "no-syslog").string()}};
        return runProcess(package, args, options);
    }

    // Opens the package file as a module and loads the resource of the given type and language
    // with id 1. An absent resource yields no value.
    static std::optional<std::string> resource(const fs::path& package, uint32_t type,
                                               uint16_t language)
    {
        return platform::loadResource(platform::Module{platform::fromUtf8(package.string())}, type,
                                      uint32_t{1}, language);
    }

    TempFolder temp_;
};

TEST_F(ShippedPackageProcessTest, EmptyPackageCarriesTheLauncherWithoutDebugInformation)
{
    PAK_SKIP_UNLESS_THE_LAUNCHER_RUNS();
    const fs::path package = build("Empty");
    // The limit counts the whole package, even though its payload folder is empty and it has no
    // resources.
    if (kSizeLimitApplies) {
        EXPECT_LT(fs::file_size(package), kEmptyPackageLimit);
    }
    const std::optional<platform::ImageLayout> shipped =
        platform::readImageLayoutOfFile(platform::fromUtf8(package.string()));
    const std::optional<platform::ImageLayout> stripped =
        platform::readImageLayoutOfFile(platform::fromUtf8(PAKRUN_STRIPPED_PATH));
    ASSERT_TRUE(shipped && stripped);
    // The launcher part of the package must have the stripped launcher's size, so the package
    // carries that copy and not the full one.
    EXPECT_EQ(shipped->executableSize, stripped->executableSize);
    // Confirms stripping made a difference at all; otherwise the size comparison above would prove
    // nothing.
    EXPECT_LT(fs::file_size(PAKRUN_STRIPPED_PATH), fs::file_size(testing::pakrunPath()));

    // Its resources came through the stripping: the usage text is the
    // message table's.
    ProcessResult result = run(package, {"/?"});
    // /? exits with 0 and writes the usage to stderr.
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.err.find("Vantor Driver Package: Vantor Driver Package Generator 1.0"),
              std::string::npos)
        << result.err;
}

TEST_F(ShippedPackageProcessTest, VersionBlockNamesTheLauncherAndTheRelease)
{
    const std::string caption = "Vantor Mini-Card Driver 3.1.2 (Release A05)";
    // The VERSION file ends in a newline, which must not reach ProductVersion.
    const fs::path package = build("Release", {{"CAPTION", caption}, {"VERSION", "3.1.2\n"}});
    const std::optional<std::string> bytes =
        resource(package, platform::resource_type::kVersion, 1033);
    ASSERT_TRUE(bytes);
    const std::optional<testing::VersionBlock> block = testing::readVersionBlock(*bytes);
    ASSERT_TRUE(block);
    const std::map<std::string, std::string> expected = {
        {"CompanyName", "Vantor Technologies, Inc."},
        {"FileDescription", "Vantor Driver Package: " + caption},
        {"FileVersion", PAK_PROJECT_VERSION},
        {"InternalName", "pakrun.bin"},
        {"LegalCopyright", "Copyright (C) Vantor Technologies, Inc. All rights reserved."},
        {"OriginalFilename", "pakrun.bin"},
        {"ProductName", caption},
        {"ProductVersion", "3.1.2"},
    };
    EXPECT_EQ(block->stringTables,
              (std::map<std::string, std::map<std::string, std::string>>{{"040904B0", expected}}));
    // Language 1033 (0x0409) and code page 0x04B0 in the two halves. The string table key
    // "040904B0" names the same pair in the other order.
    EXPECT_EQ(block->translation, 0x04B00409u);
    // 3.1.2 packs as 3 and 1 in the high word and 2 and 0 in the low one.
    EXPECT_EQ(block->productVersionHigh, 0x00030001u);
    EXPECT_EQ(block->productVersionLow, 0x00020000u);

    // Without a caption the block names the one a package without one shows.
    std::optional<testing::VersionBlock> bare = testing::readVersionBlock(
        resource(build("Bare"), platform::resource_type::kVersion, 1033).value_or(""));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->stringTables["040904B0"]["ProductName"], "Vantor Driver Package");
    // Without a VERSION file the entry is absent rather than empty.
    EXPECT_EQ(bare->stringTables["040904B0"].count("ProductVersion"), 0u);
}

TEST_F(ShippedPackageProcessTest, ManifestAsksForAdministratorRights)
{
    const std::optional<std::string> manifest =
        resource(build("Pkg"), platform::resource_type::kManifest, platform::kNeutralLanguage);
    ASSERT_TRUE(manifest);
    // XML_PARSE_NONET keeps the parser from fetching anything over the network while reading the
    // manifest.
    xmlDoc* document = xmlReadMemory(manifest->data(), static_cast<int>(manifest->size()), nullptr,
                                     nullptr, XML_PARSE_NONET);
    ASSERT_NE(document, nullptr) << *manifest;
    xmlXPathContext* context = xmlXPathNewContext(document);
    // The prefixes bind to the manifest's two namespaces, since XPath cannot match unprefixed
    // names to a default namespace.
    xmlXPathRegisterNs(context, BAD_CAST "v1", BAD_CAST "urn:schemas-microsoft-com:asm.v1");
    xmlXPathRegisterNs(context, BAD_CAST "v3", BAD_CAST "urn:schemas-microsoft-com:asm.v3");
    xmlXPathObject* found = xmlXPathEvalExpression(
        BAD_CAST "/v1:assembly/v3:trustInfo/v3:security/v3:requestedPrivileges/"
                 "v3:requestedExecutionLevel[@level='requireAdministrator'][@uiAccess='false']",
        context);
    ASSERT_NE(found, nullptr);
    // Exactly one execution level must match, and it must hold both the administrator level and
    // uiAccess set to false.
    EXPECT_EQ(xmlXPathNodeSetGetLength(found->nodesetval), 1);
    // Freed in the reverse of the order they were made, the result first and the document last.
    xmlXPathFreeObject(found);
    xmlXPathFreeContext(context);
    xmlFreeDoc(document);
}

}  // namespace
}  // namespace pakbin
