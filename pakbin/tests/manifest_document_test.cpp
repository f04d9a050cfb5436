/*
 * Checks that reading the installer manifest through ManifestMapper keeps the parser inside the
 * manifest: external general entities, external parameter entities and an external DTD are not
 * loaded, internal entities still expand, and a nested entity chain stays bounded. The fixture
 * writes a secret file into the test's temporary directory, and kivWith wraps a chosen DTD subset
 * and executable name in an installer manifest. After parsing, expectNothingLeaked scans both logs
 * for that secret or for passwd content. standardErrorOf swaps descriptor 2 for a file around a
 * callback, so a test can see what the parser printed.
 */
#include "pakbin/manifest_document.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

#include "pakbin/manifest_mapper.h"
#include "support/manifest_fixture.h"
#include "testing/file_bytes.h"

namespace pakbin {
namespace {

using testing::ManifestTest;
using testing::samplePayloadPath;

// Marker text stored in a file; finding it in the executable name or in any log means that file
// was read.
constexpr char kSecret[] = "SECRET-CONTENT-OF-ANOTHER-FILE";

class ManifestParseTest : public ManifestTest {
protected:
    // Writes the secret file before any test body runs, so the URI names a file that exists and
    // could be read if the parser followed it.
    ManifestParseTest() { secretUri_ = "file://" + writeManifest("secret.txt", kSecret); }

    // An installer manifest whose internal DTD subset is `subset` and whose
    // executable element holds `name`.
    std::string kivWith(const std::string& subset, const std::string& name)
    {
        // The subset goes verbatim inside the DOCTYPE brackets and the name goes verbatim into the
        // element, so both may carry entity declarations and references.
        return writeManifest("kiv.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                        "<!DOCTYPE KIVDefinition [\n" +
                                            subset + "\n]>\n<KIVDefinition xmlns=\"" +
                                            testing::kKivUri + "\"><executable><executablename>" +
                                            name +
                                            "</executablename></executable></KIVDefinition>\n");
    }

    // Both logs are checked, since either could carry expanded text; "root:" catches /etc/passwd,
    // whose first entry normally begins with it.
    void expectNothingLeaked()
    {
        for (const std::string& text : {defaultLog(), userLog()}) {
            EXPECT_EQ(text.find("root:"), std::string::npos);
            EXPECT_EQ(text.find(kSecret), std::string::npos);
        }
    }

    std::string secretUri_;
};

TEST_F(ManifestParseTest, ExternalEntityIsNeverRead)
{
    // Tries both a system file and the fixture's secret as the target of an external general
    // entity.
    for (const std::string& uri : {std::string("file:///etc/passwd"), secretUri_}) {
        SCOPED_TRACE(uri);
        ManifestMapper mapper(samplePayloadPath("Zop.xml"),
                              kivWith("<!ENTITY x SYSTEM \"" + uri + "\">", "Setup&x;"));
        ASSERT_TRUE(mapper.hasKivDocument());
        std::string executable;
        // Result 1 with the value "Setup" shows that the reference contributed nothing.
        ASSERT_EQ(mapper.readExecutable(executable, 1024), 1);
        EXPECT_EQ(executable, "Setup");
    }
    expectNothingLeaked();
}

TEST_F(ManifestParseTest, ExternalEntityAloneLeavesTheTextEmpty)
{
    // With the reference as the whole content, the element text ends up empty.
    ManifestMapper mapper(samplePayloadPath("Zop.xml"),
                          kivWith("<!ENTITY x SYSTEM \"" + secretUri_ + "\">", "&x;"));
    std::string executable;
    // An empty name counts as a failure: the result is 0, with one event that names the executable
    // node.
    EXPECT_EQ(mapper.readExecutable(executable, 1024), 0);
    EXPECT_EQ(executable, "");
    EXPECT_EQ(eventTexts(), std::vector<std::string>{"Error Parsing KIV Definition XML.\n Error "
                                                     "Parsing KIVDefinition/Executable Node"});
    expectNothingLeaked();
}

TEST_F(ManifestParseTest, ExternalParameterEntityIsNeverRead)
{
    // If %p; were fetched, this file would bring a definition of x holding the secret into the
    // DTD.
    writeManifest("evil.dtd", std::string("<!ENTITY x \"") + kSecret + "\">");
    ManifestMapper mapper(
        samplePayloadPath("Zop.xml"),
        kivWith("<!ENTITY % p SYSTEM \"file://" + (temp_ / "evil.dtd").string() + "\"> %p;",
                "Setup"));
    std::string executable;
    // The parse may be rejected or accepted; the only requirement is that the secret shows up
    // nowhere.
    if (mapper.hasKivDocument()) {
        mapper.readExecutable(executable, 1024);
    }
    EXPECT_EQ(executable.find(kSecret), std::string::npos);
    expectNothingLeaked();
}

TEST_F(ManifestParseTest, ExternalDtdIsNotLoaded)
{
    // A local DTD exists in the temporary directory, but the manifest names an HTTP URL on the
    // loopback address instead.
    writeManifest("kiv.dtd", "<!ATTLIST executablename extra CDATA \"x\">");
    std::string path = writeManifest(
        "kiv.xml", std::string("<?xml version=\"1.0\"?>\n<!DOCTYPE KIVDefinition SYSTEM \"") +
                       "http://127.0.0.1:9/kivdefinition.dtd\">\n<KIVDefinition xmlns=\"" +
                       testing::kKivUri +
                       "\"><executable><executablename>Setup</executablename></executable>"
                       "</KIVDefinition>\n");
    ManifestMapper mapper(samplePayloadPath("Zop.xml"), path);
    // The document must still parse and yield "Setup" without that external DTD.
    ASSERT_TRUE(mapper.hasKivDocument());
    std::string executable;
    EXPECT_EQ(mapper.readExecutable(executable, 1024), 1);
    EXPECT_EQ(executable, "Setup");
}

TEST_F(ManifestParseTest, InternalEntityGivesItsText)
{
    // An entity declared in the internal subset is replaced by its text, giving "Setup" and result
    // 1.
    ManifestMapper mapper(samplePayloadPath("Zop.xml"), kivWith("<!ENTITY n \"Setup\">", "&n;"));
    std::string executable;
    EXPECT_EQ(mapper.readExecutable(executable, 1024), 1);
    EXPECT_EQ(executable, "Setup");
}

TEST_F(ManifestParseTest, EntityExpansionBombDoesNotBlowUp)
{
    // a0 holds 32 characters and each level refers to the one before ten times, so a11 would
    // expand to 32 × 10^11 characters.
    std::string subset = "<!ENTITY a0 \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\">\n";
    for (int i = 1; i < 12; ++i) {
        std::string previous = "&a" + std::to_string(i - 1) + ";";
        std::string repeated;
        for (int k = 0; k < 10; ++k) {
            repeated += previous;
        }
        subset += "<!ENTITY a" + std::to_string(i) + " \"" + repeated + "\">\n";
    }
    ManifestMapper mapper(samplePayloadPath("Zop.xml"), kivWith(subset, "&a11;"));
    std::string executable;
    // Whether the parser refuses the document or stops the expansion, the name must stay under the
    // 1024 limit.
    if (mapper.hasKivDocument()) {
        mapper.readExecutable(executable, 1024);
    }
    EXPECT_LT(executable.size(), 1024u);
}

// What the process writes to its standard error stream while `action` runs.
template <typename Action>
std::string standardErrorOf(const std::filesystem::path& capture, Action action)
{
    // Flushes pending stdio output first, so text written before the redirect does not land in the
    // capture file.
    std::fflush(stderr);
    // Keeps a copy of the real stderr descriptor so it can be restored after the action.
    const int saved = dup(STDERR_FILENO);
    // O_TRUNC empties the file, because each loop iteration reuses the same capture path.
    const int file = open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(file, STDERR_FILENO);
    // After dup2, descriptor 2 refers to the file, so the extra descriptor can be closed.
    close(file);
    action();
    // Flushes again so anything the action buffered reaches the file before stderr is restored.
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    return test_support::readBytes(capture);
}

// libxml2 reports some failures (a text node past its size limit) on the
// standard error stream even with its error reports off; the launcher's
// own handling of a failed parse is all that shows.
TEST_F(ManifestParseTest, ParserComplaintsNeverReachStandardError)
{
    // The first body holds an oversized text node and the second a mismatched end tag; both must
    // fail to parse without printing anything.
    const std::string huge(10'000'001, 'x');
    for (const std::string& body :
         {"<executable><executablename>" + huge + "</executablename></executable>",
          std::string("<executable><executablename>Setup</executable>")}) {
        const std::string path = writeManifest("kiv.xml", testing::kivManifest(body));
        const std::string err = standardErrorOf(temp_ / "stderr", [&] {
            ManifestMapper mapper(samplePayloadPath("Zop.xml"), path);
            EXPECT_FALSE(mapper.hasKivDocument());
        });
        EXPECT_EQ(err, "");
    }
}

TEST(FormatQueryTest, CutsToTheBuffer)
{
    // The size counts the terminator: a size of 6 keeps five characters, "a[@na". The value text
    // also replaces %d.
    EXPECT_EQ(formatQuery("a[@name='%s']", "bc", 100), "a[@name='bc']");
    EXPECT_EQ(formatQuery("a[@name='%s']", "bc", 6), "a[@na");
    EXPECT_EQ(formatQuery("x='%d'", "-5", 260), "x='-5'");
}

}  // namespace
}  // namespace pakbin
