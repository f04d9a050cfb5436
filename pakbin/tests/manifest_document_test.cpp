#include "pakbin/manifest_document.h"

#include <gtest/gtest.h>

#include "pakbin/manifest_mapper.h"
#include "support/manifest_fixture.h"

namespace pakbin {
namespace {

using testing::ManifestTest;
using testing::samplePayloadPath;

constexpr char kSecret[] = "SECRET-CONTENT-OF-ANOTHER-FILE";

class ManifestParseTest : public ManifestTest {
protected:
    ManifestParseTest() { secretUri_ = "file://" + writeManifest("secret.txt", kSecret); }

    // An installer manifest whose internal DTD subset is `subset` and whose
    // executable element holds `name`.
    std::string kivWith(const std::string& subset, const std::string& name)
    {
        return writeManifest("kiv.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                        "<!DOCTYPE KIVDefinition [\n" +
                                            subset + "\n]>\n<KIVDefinition xmlns=\"" +
                                            testing::kKivUri + "\"><executable><executablename>" +
                                            name +
                                            "</executablename></executable></KIVDefinition>\n");
    }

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
    for (const std::string& uri : {std::string("file:///etc/passwd"), secretUri_}) {
        SCOPED_TRACE(uri);
        ManifestMapper mapper(samplePayloadPath("Zop.xml"),
                              kivWith("<!ENTITY x SYSTEM \"" + uri + "\">", "Setup&x;"));
        ASSERT_TRUE(mapper.hasKivDocument());
        std::string executable;
        ASSERT_EQ(mapper.readExecutable(executable, 1024), 1);
        EXPECT_EQ(executable, "Setup");
    }
    expectNothingLeaked();
}

TEST_F(ManifestParseTest, ExternalEntityAloneLeavesTheTextEmpty)
{
    ManifestMapper mapper(samplePayloadPath("Zop.xml"),
                          kivWith("<!ENTITY x SYSTEM \"" + secretUri_ + "\">", "&x;"));
    std::string executable;
    EXPECT_EQ(mapper.readExecutable(executable, 1024), 0);
    EXPECT_EQ(executable, "");
    EXPECT_EQ(eventTexts(), std::vector<std::string>{"Error Parsing KIV Definition XML.\n Error "
                                                     "Parsing KIVDefinition/Executable Node"});
    expectNothingLeaked();
}

TEST_F(ManifestParseTest, ExternalParameterEntityIsNeverRead)
{
    writeManifest("evil.dtd", std::string("<!ENTITY x \"") + kSecret + "\">");
    ManifestMapper mapper(
        samplePayloadPath("Zop.xml"),
        kivWith("<!ENTITY % p SYSTEM \"file://" + (temp_ / "evil.dtd").string() + "\"> %p;",
                "Setup"));
    std::string executable;
    if (mapper.hasKivDocument()) {
        mapper.readExecutable(executable, 1024);
    }
    EXPECT_EQ(executable.find(kSecret), std::string::npos);
    expectNothingLeaked();
}

TEST_F(ManifestParseTest, ExternalDtdIsNotLoaded)
{
    writeManifest("kiv.dtd", "<!ATTLIST executablename extra CDATA \"x\">");
    std::string path = writeManifest(
        "kiv.xml", std::string("<?xml version=\"1.0\"?>\n<!DOCTYPE KIVDefinition SYSTEM \"") +
                       "http://127.0.0.1:9/kivdefinition.dtd\">\n<KIVDefinition xmlns=\"" +
                       testing::kKivUri +
                       "\"><executable><executablename>Setup</executablename></executable>"
                       "</KIVDefinition>\n");
    ManifestMapper mapper(samplePayloadPath("Zop.xml"), path);
    ASSERT_TRUE(mapper.hasKivDocument());
    std::string executable;
    EXPECT_EQ(mapper.readExecutable(executable, 1024), 1);
    EXPECT_EQ(executable, "Setup");
}

TEST_F(ManifestParseTest, InternalEntityGivesItsText)
{
    ManifestMapper mapper(samplePayloadPath("Zop.xml"), kivWith("<!ENTITY n \"Setup\">", "&n;"));
    std::string executable;
    EXPECT_EQ(mapper.readExecutable(executable, 1024), 1);
    EXPECT_EQ(executable, "Setup");
}

TEST_F(ManifestParseTest, EntityExpansionBombDoesNotBlowUp)
{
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
    if (mapper.hasKivDocument()) {
        mapper.readExecutable(executable, 1024);
    }
    EXPECT_LT(executable.size(), 1024u);
}

TEST(FormatQueryTest, CutsToTheBuffer)
{
    EXPECT_EQ(formatQuery("a[@name='%s']", "bc", 100), "a[@name='bc']");
    EXPECT_EQ(formatQuery("a[@name='%s']", "bc", 6), "a[@na");
    EXPECT_EQ(formatQuery("x='%d'", "-5", 260), "x='-5'");
}

}  // namespace
}  // namespace pakbin
