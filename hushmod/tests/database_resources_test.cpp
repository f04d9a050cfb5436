// The library carries its protocol database in its own loaded image: the
// tables are found through the library's module, also after `strip`, and
// load into the same database as the source files.
#include <dlfcn.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/core_database.h"
#include "core/pdb_database_dump.h"
#include "hushmod/tests/library_test_environment.h"
#include "platform/loaded_module.h"
#include "testing/file_bytes.h"
#include "testing/process_runner.h"
#include "testing/temp_folder.h"
#include "testing/watchdog.h"

namespace {

const std::filesystem::path kTables = HUSHMOD_DATABASE_DIR;

// Turns each LF into CRLF, then drops every trailing CRLF pair, so "a\nb\n\n" becomes "a\r\nb";
// the resources are expected in this form, with no line break after the last row.
std::string crlfForm(const std::string& text)
{
    std::string out;
    for (char ch : text) {
        out += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    }
    while (out.size() >= 2 && out.compare(out.size() - 2, 2, "\r\n") == 0) {
        out.resize(out.size() - 2);
    }
    return out;
}

// Copies the built library, strips it, loads the copy and finds its loaded image through the
// address of an export, which needs no symbol table.
class StrippedLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder_.ok());
        const std::filesystem::path copy = folder_ / "libhushmod.so";
        std::filesystem::copy_file(HUSHMOD_LIBRARY_PATH, copy);
        const auto strip = test_support::runProcess("strip", {"--strip-all", copy.string()});
        ASSERT_EQ(strip.exitCode, 0) << strip.err;
        const auto symbols = test_support::runProcess("nm", {copy.string()});
        // nm reports "no symbols" on its error stream for a file with no symbol table, so this
        // checks that strip took effect.
        ASSERT_NE(symbols.err.find("no symbols"), std::string::npos) << "not stripped";

        handle_ = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
        void* exported = dlsym(handle_, "HVKGetCommApiVersion");
        ASSERT_NE(exported, nullptr);
        module_ = platform::moduleContaining(exported);
    }
    void TearDown() override
    {
        // handle_ stays null when SetUp stopped before dlopen succeeded, so only a loaded copy is
        // closed.
        if (handle_ != nullptr) {
            const test_support::Watchdog watchdog("the library's unload");
            dlclose(handle_);
        }
    }

    hushmod_test::LibraryTestEnvironment environment_;
    test_support::TempFolder folder_;
    void* handle_ = nullptr;
    platform::LoadedModule module_;
};

// The enum table (id 133) is checked against literal rows: three lines joined by CRLF, with no
// line break after the last.
TEST_F(StrippedLibrary, HoldsTheTableFilesAsResourcesInCrLfForm)
{
    const std::optional<std::string_view> enums =
        platform::findModuleResource(module_, std::string("ZEPDB"), uint32_t{133});
    ASSERT_TRUE(enums.has_value());
    EXPECT_EQ(*enums, "50003^\"ZEP Connection Status\"^-1^0\r\n"
                      "50200^\"ZEP NET Radio Interfaces\"^-1^0\r\n"
                      "50217^\"ZEP NET Band Classes\"^-1^0");

    // Resource ids 130 to 134 map to the five table files in order; each resource must equal its
    // file after crlfForm.
    const struct {
        uint32_t id;
        const char* file;
    } tables[] = {{130, "Field.txt"},
                  {131, "Struct.txt"},
                  {132, "Entity.txt"},
                  {133, "Enum.txt"},
                  {134, "EnumEntry.txt"}};
    for (const auto& table : tables) {
        // Names the table file in any failure inside this iteration.
        SCOPED_TRACE(table.file);
        const std::optional<std::string_view> bytes =
            platform::findModuleResource(module_, std::string("ZEPDB"), table.id);
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(*bytes, crlfForm(test_support::readBytes(kTables / table.file)));
    }
}

// Both loads must succeed, and the two databases must produce identical dumps.
TEST_F(StrippedLibrary, ResourcesLoadIntoTheSameDatabaseAsTheFiles)
{
    core::cCoreDatabase fromLibrary;
    core::cCoreDatabase fromFiles;
    ASSERT_TRUE(fromLibrary.LoadFromResources(module_, L"ZEPDB"));
    ASSERT_TRUE(fromFiles.LoadFromFolder(kTables.wstring()));
    EXPECT_EQ(core::DumpDatabase(fromLibrary), core::DumpDatabase(fromFiles));
}

}  // namespace
