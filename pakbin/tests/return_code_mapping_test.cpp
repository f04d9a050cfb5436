/*
 * Builds ManifestMapper from a pair of manifests, either the sample payload's or ones written here
 * from raw fragments, and checks mapReturnCode, findReturnCodeName and readExecutable against what
 * each should return and log. The constructor takes the Zop manifest first and the kiv manifest
 * second. An installer code is looked up among the kiv manifest's vendorreturncode entries to find
 * a name. That name's TargetReturnCode in the Zop manifest becomes the package code. A code that
 * finds no name leaves the mapper unchanged.
 */
#include <gtest/gtest.h>

#include "pakbin/manifest_mapper.h"
#include "pakbin/run_state.h"
#include "support/manifest_fixture.h"
#include "testing/case_name.h"

namespace pakbin {
namespace {

using testing::kivManifest;
using testing::ManifestTest;
using testing::samplePayloadPath;
using testing::zopManifest;

// One worked example: the code the installer ended with and the code the mapper must turn it into.
struct CodeCase {
    int32_t installerCode;
    int32_t packageCode;
};

// gtest prints a failing parameter through this, showing the installer code alone.
void PrintTo(const CodeCase& c, std::ostream* out)
{
    *out << c.installerCode;
}

class SampleReturnCodeTest : public ManifestTest, public ::testing::WithParamInterface<CodeCase> {};

// With the sample manifests, 1603 and 3010 are translated. 1641, 5 and -1 find no name and come
// back as they went in.
TEST_P(SampleReturnCodeTest, MapsThroughTheSampleManifests)
{
    ManifestMapper mapper(samplePayloadPath("ZOP.xml"), samplePayloadPath("KIV.xml"));
    EXPECT_EQ(mapper.mapReturnCode(GetParam().installerCode), GetParam().packageCode);
    // A plain mapping must record no event and add nothing to the default log.
    EXPECT_TRUE(events_.records.empty());
    EXPECT_EQ(defaultLog(), defaultLogWith({}));
}

// NamedByCodes builds each case's test name from the two fields given to it as member pointers.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, SampleReturnCodeTest,
    ::testing::Values(CodeCase{0, 0}, CodeCase{1603, 1}, CodeCase{3010, 2}, CodeCase{1641, 1641},
                      CodeCase{5, 5}, CodeCase{-1, -1}),
    (test_support::NamedByCodes<&CodeCase::installerCode, &CodeCase::packageCode>()));

TEST_F(ManifestTest, SampleNamesTheInstallerCodes)
{
    ManifestMapper mapper(samplePayloadPath("Zop.xml"), samplePayloadPath("kiv.xml"));
    std::string name;
    // The last argument is the room for the name. With 260 the whole name fits and the call
    // returns 1.
    ASSERT_EQ(mapper.findReturnCodeName(3010, name, 260), 1);
    EXPECT_EQ(name, "REBOOT_REQUIRED");
    // 1641 has no entry in the sample kiv manifest, so the lookup returns 0.
    EXPECT_EQ(mapper.findReturnCodeName(1641, name, 260), 0);
    // With a limit of 4 only three characters come back, so the limit counts one place beyond the
    // text.
    ASSERT_EQ(mapper.findReturnCodeName(1603, name, 4), 1);
    EXPECT_EQ(name, "ERR");
}

// The Zop side of the edge cases, giving target codes in forms the reading must cope with. One has
// a leading blank, one has trailing letters and one has only letters. One is out of int range, one
// uses a lowercase tag and one has a differently named element instead of a target. FIRST appears
// twice with different targets.
constexpr char kCodesZop[] = R"(<returncodes>
  <returncodemapping name="CRASH"><TargetReturnCode>9</TargetReturnCode></returncodemapping>
  <returncodemapping name="BLANK"><TargetReturnCode> 6</TargetReturnCode></returncodemapping>
  <returncodemapping name="TRAILING"><TargetReturnCode>7x</TargetReturnCode></returncodemapping>
  <returncodemapping name="LETTERS"><TargetReturnCode>abc</TargetReturnCode></returncodemapping>
  <returncodemapping name="NEGATIVE"><targetreturncode>-3</targetreturncode></returncodemapping>
  <returncodemapping name="HUGE"><TargetReturnCode>99999999999</TargetReturnCode></returncodemapping>
  <returncodemapping name="NOTARGET"><VantorReturnCode>20</VantorReturnCode></returncodemapping>
  <returncodemapping name="FIRST"><TargetReturnCode>11</TargetReturnCode></returncodemapping>
  <returncodemapping name="FIRST"><TargetReturnCode>12</TargetReturnCode></returncodemapping>
</returncodes>)";

// The kiv side, giving installer codes to names. PADDED and ZERO write 1603 with a blank or a
// leading zero. FIRST and SECOND share 23, one name holds an apostrophe, and the last mapping has
// no name.
constexpr char kCodesKiv[] = R"(<returncodes>
  <returncodemapping name="CRASH"><vendorreturncode>-1073741819</vendorreturncode></returncodemapping>
  <returncodemapping name="PADDED"><vendorreturncode> 1603</vendorreturncode></returncodemapping>
  <returncodemapping name="ZERO"><vendorreturncode>01603</vendorreturncode></returncodemapping>
  <returncodemapping name="BLANK"><vendorreturncode>16</vendorreturncode></returncodemapping>
  <returncodemapping name="TRAILING"><vendorreturncode>17</vendorreturncode></returncodemapping>
  <returncodemapping name="LETTERS"><vendorreturncode>18</vendorreturncode></returncodemapping>
  <returncodemapping name="NEGATIVE"><vendorreturncode>19</vendorreturncode></returncodemapping>
  <returncodemapping name="NOTARGET"><vendorreturncode>20</vendorreturncode></returncodemapping>
  <returncodemapping name="UNMAPPED"><vendorreturncode>21</vendorreturncode></returncodemapping>
  <returncodemapping name="HUGE"><vendorreturncode>22</vendorreturncode></returncodemapping>
  <returncodemapping name="FIRST"><vendorreturncode>23</vendorreturncode></returncodemapping>
  <returncodemapping name="SECOND"><vendorreturncode>23</vendorreturncode></returncodemapping>
  <returncodemapping name="it's"><vendorreturncode>24</vendorreturncode></returncodemapping>
  <returncodemapping><vendorreturncode>25</vendorreturncode></returncodemapping>
</returncodes>)";

class ReturnCodeEdgeTest : public ManifestTest, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(ReturnCodeEdgeTest, Maps)
{
    // writeManifest puts the fragment, wrapped by zopManifest or kivManifest into a whole
    // manifest, into a file under the fixture's folder.
    ManifestMapper mapper(writeManifest("Zop.xml", zopManifest(kCodesZop)),
                          writeManifest("kiv.xml", kivManifest(kCodesKiv)));
    // No edge case may raise an event, including the ones that end in an error code such as 1 or
    // -1.
    EXPECT_EQ(mapper.mapReturnCode(GetParam().installerCode), GetParam().packageCode);
    EXPECT_TRUE(events_.records.empty());
}

// Worked traces: 3221225477 − 2^32 = -1073741819, which is CRASH in kiv, and CRASH's target is 9.
// 22 names HUGE, whose 99999999999 is capped at 2147483647. 19 names NEGATIVE, and its -3 shows
// the lowercase tag is read. 23 picks FIRST, and the first FIRST target, 11, wins over 12.
INSTANTIATE_TEST_SUITE_P(
    Manifests, ReturnCodeEdgeTest,
    ::testing::Values(
        // 3221225477 as the installer's 32 bits.
        CodeCase{static_cast<int32_t>(3221225477u), 9},
        // Blanks and leading zeros in the installer manifest never match.
        CodeCase{1603, 1603},
        // The package code reads like atoi.
        CodeCase{16, 6}, CodeCase{17, 7}, CodeCase{18, 0}, CodeCase{19, -3},
        CodeCase{22, 2147483647},
        // A name without a target is an error of the package.
        CodeCase{20, 1},
        // A name the mapping manifest does not know passes the code on.
        CodeCase{21, 21},
        // The first installer mapping of a code names it.
        CodeCase{23, 11},
        // A name that breaks the query.
        CodeCase{24, -1},
        // A mapping without a name has none to look up.
        CodeCase{25, 25}),
    (test_support::NamedByCodes<&CodeCase::installerCode, &CodeCase::packageCode>()));

// Whether the manifests decided the package code or let the installer's
// pass: a restart follows only from a decided 6.
TEST_F(ManifestTest, TheMapperTellsWhetherTheManifestsDecidedTheCode)
{
    ManifestMapper mapper(writeManifest("Zop.xml", zopManifest(kCodesZop)),
                          writeManifest("kiv.xml", kivManifest(kCodesKiv)));
    // Each case adds whether the manifests decided the result, for the optional out parameter of
    // mapReturnCode.
    const struct {
        int32_t installerCode;
        int32_t packageCode;
        bool translated;
    } cases[] = {
        {16, 6, true},   {20, 1, true},   {23, 11, true}, {24, -1, true},
        {21, 21, false}, {25, 25, false}, {6, 6, false},
    };
    for (const auto& c : cases) {
        // Seeding the flag with the opposite of the expected value shows that the call writes it
        // in either case instead of leaving it as it was.
        bool translated = !c.translated;
        EXPECT_EQ(mapper.mapReturnCode(c.installerCode, &translated), c.packageCode)
            << c.installerCode;
        EXPECT_EQ(translated, c.translated) << c.installerCode;
    }
}

// Only the Zop manifest moves to another namespace URI. Its CRASH target of 9 is no longer found,
// so the code that kiv names CRASH passes through unchanged.
TEST_F(ManifestTest, ReturnCodesInAnotherNamespaceAreUnknown)
{
    ManifestMapper mapper(
        writeManifest("Zop.xml", zopManifest(kCodesZop, "http://schemas.other.example/z")),
        writeManifest("kiv.xml", kivManifest(kCodesKiv)));
    EXPECT_EQ(mapper.mapReturnCode(-1073741819), -1073741819);
}

TEST_F(ManifestTest, MissingManifestsPassTheCodeOn)
{
    // Both paths name the same file, which is never written, so neither manifest exists.
    ManifestMapper mapper((temp_ / "none.xml").string(), (temp_ / "none.xml").string());
    std::string name;
    ::testing::internal::CaptureStderr();
    // The lookup fails with 0 and an empty result instead of stopping the run.
    EXPECT_EQ(mapper.findReturnCodeName(1603, name, 260), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Error: unable to create new XPath context\n");
    // Without manifests the code passes on unchanged.
    EXPECT_EQ(mapper.mapReturnCode(1603), 1603);
}

// One reading of the kiv manifest's executable element. It holds the case's test name, the
// fragment placed in the manifest, the expected return of readExecutable and the command text it
// should yield. It also holds the report lines expected among the events, the default log and the
// user log.
struct ExecutableCase {
    std::string name;
    std::string executableElement;
    int result;
    std::string executable;
    std::vector<std::string> reports;
};

void PrintTo(const ExecutableCase& c, std::ostream* out)
{
    *out << c.name;
}

class ExecutableTest : public ManifestTest, public ::testing::WithParamInterface<ExecutableCase> {};

// The Zop manifest stays the sample's, so only the executable element changes from case to case.
TEST_P(ExecutableTest, Reads)
{
    const ExecutableCase& c = GetParam();
    ManifestMapper mapper(samplePayloadPath("Zop.xml"),
                          writeManifest("kiv.xml", kivManifest(c.executableElement)));
    std::string executable;
    EXPECT_EQ(mapper.readExecutable(executable, 1024), c.result);
    EXPECT_EQ(executable, c.executable);
    // Reports must show up in the same form in the event texts and in both logs.
    EXPECT_EQ(eventTexts(), c.reports);
    EXPECT_EQ(defaultLog(), defaultLogWith(c.reports));
    EXPECT_EQ(userLog(), userLogWith(c.reports));
}

// Expected when no executable element is found in the manifest's namespace.
const std::string kMissing =
    "Error Parsing KIV Definition XML.\n Missing XML Path KIVDefinition/Executable";
// Expected when the executable element exists but yields no usable name.
const std::string kNoName =
    "Error Parsing KIV Definition XML.\n Error Parsing KIVDefinition/Executable Node";

// Traces: each parameter is appended after a blank and followed by one, so "/qn" gives "Setup /qn
// ". The parameters may come before the name, and any child element of requiredparameters counts.
// Text directly inside requiredparameters, or an empty child, adds nothing. The last
// executablename wins and keeps its blanks. xmlns="" takes the element out of the manifest's
// namespace. A name as long as the 1024 limit fails.
INSTANTIATE_TEST_SUITE_P(
    Manifests, ExecutableTest,
    ::testing::Values(
        ExecutableCase{"NameAlone",
                       "<executable><executablename>Setup</executablename></executable>",
                       1,
                       "Setup",
                       {}},
        ExecutableCase{"WithParameters",
                       R"(<executable>
            <executablename>Setup</executablename>
            <requiredparameters><parameter>/qn</parameter></requiredparameters></executable>)",
                       1,
                       "Setup /qn ",
                       {}},
        ExecutableCase{"ParametersFirst",
                       R"(<executable>
            <RequiredParameters><p>/qn</p></RequiredParameters>
            <ExecutableName>msiexec /i pkg.msi</ExecutableName></executable>)",
                       1,
                       "msiexec /i pkg.msi /qn ",
                       {}},
        ExecutableCase{"TextDirectlyInRequiredParameters",
                       R"(<executable>
            <executablename>Setup</executablename>
            <requiredparameters>/x</requiredparameters></executable>)",
                       1,
                       "Setup",
                       {}},
        ExecutableCase{"EmptyParameterElement",
                       R"(<executable>
            <executablename>Setup</executablename>
            <requiredparameters><p/></requiredparameters></executable>)",
                       1,
                       "Setup",
                       {}},
        ExecutableCase{"LastNameCounts",
                       R"(<executable>
            <executablename>First</executablename>
            <executablename>Second</executablename></executable>)",
                       1,
                       "Second",
                       {}},
        ExecutableCase{"NameKeepsItsBlanks",
                       "<executable><executablename> Setup </executablename></executable>",
                       1,
                       " Setup ",
                       {}},
        ExecutableCase{
            "OnlyRequiredParameters",
            "<executable><requiredparameters><p>/qn</p></requiredparameters></executable>",
            0,
            "",
            {kNoName}},
        ExecutableCase{"EmptyName", "<executable><executablename/></executable>", 0, "", {kNoName}},
        ExecutableCase{"NoExecutable", "<behaviors/>", 0, "", {kMissing}},
        ExecutableCase{
            "ExecutableInNoNamespace",
            R"(<executable xmlns=""><executablename>Setup</executablename></executable>)",
            0,
            "",
            {kMissing}},
        ExecutableCase{"NameTooLong",
                       "<executable><executablename>" + std::string(1024, 'x') +
                           "</executablename></executable>",
                       0,
                       "",
                       {kNoName}}),
    [](const ::testing::TestParamInfo<ExecutableCase>& param) { return param.param.name; });

TEST_F(ManifestTest, SampleExecutableIsSetup)
{
    ManifestMapper mapper(samplePayloadPath("ZOP.xml"), samplePayloadPath("KIV.xml"));
    std::string executable;
    ASSERT_EQ(mapper.readExecutable(executable, 1024), 1);
    EXPECT_EQ(executable, "Setup");
}

TEST_F(ManifestTest, ExecutableTooLongForTheRunFailsTheConversion)
{
    // 260 characters fit readExecutable's limit of 1024. The unattended behaviour gives the /s
    // switch a vendor option to map to.
    std::string kiv = R"(<executable><executablename>)" + std::string(260, 'x') +
                      R"(</executablename></executable><behaviors><behavior name="unattended">
        <vendoroption><optionvalue switch="/" requiresvalue="false">s</optionvalue></vendoroption>
        </behavior></behaviors>)";
    ManifestMapper mapper(samplePayloadPath("Zop.xml"), writeManifest("kiv.xml", kivManifest(kiv)));
    std::wstring output;
    // The conversion returns 0 and leaves no installer recorded in the run state.
    EXPECT_EQ(mapper.convertThroughManifests(L"/s", output), 0);
    EXPECT_EQ(runState().installerExe, L"");
}

}  // namespace
}  // namespace pakbin
