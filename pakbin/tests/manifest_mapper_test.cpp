/*
 * Drives ManifestMapper through whole conversions of a launcher command line into installer
 * options. It uses a mapping manifest, whose behaviours and parameters list the accepted options,
 * and an installer manifest, which spells out the options each behaviour or parameter produces.
 * Parameterised suites run command lines through the sample payload's manifests and compare the
 * result code, the produced options, the recorded installer executable, the event reports and both
 * logs. Other suites write small manifests into the fixture's temporary directory to pin down
 * namespaces, requirement matching, name order, containers and placeholders, and the effect of a
 * broken manifest on every call. The last tests check the length limits.
 */
#include "pakbin/manifest_mapper.h"

#include <gtest/gtest.h>

#include "pakbin/run_state.h"
#include "support/manifest_fixture.h"
#include "testing/case_name.h"

namespace pakbin {
namespace {

using testing::kivManifest;
using testing::ManifestTest;
using testing::samplePayloadPath;
using testing::zopManifest;

// A log option with a temporary-file path, used to check that such a path passes through
// unchanged.
constexpr char kLogOption[] = "/l=/tmp/zop1A2B_tmp/zop3C4D.tmp";

// Copies each byte into a wchar_t of the same value, which is enough for the ASCII texts these
// tests use.
std::wstring wide(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

// The update run names the manifests in capitals; the payload writes them
// as the package maker did.
ManifestMapper sampleMapper()
{
    return ManifestMapper(samplePayloadPath("ZOP.xml"), samplePayloadPath("KIV.xml"));
}

// One run through the sample manifests. result is 1 on success and 0 on failure, and
// installerOptions is the expected output text.
struct ConversionCase {
    std::string commandLine;
    int result;
    std::string installerOptions;
    // What was reported, to the event log and both logs alike.
    std::vector<std::string> reports;
};

// Prints the command line in quotes, so gtest failure output shows leading and trailing blanks.
void PrintTo(const ConversionCase& c, std::ostream* out)
{
    *out << '"' << c.commandLine << '"';
}

class SampleConversionTest : public ManifestTest,
                             public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(SampleConversionTest, ConvertsThroughTheSampleManifests)
{
    const ConversionCase& c = GetParam();
    ManifestMapper mapper = sampleMapper();
    std::wstring output;
    // convertThroughManifests takes no buffer size, unlike convertCommandLine further down.
    EXPECT_EQ(mapper.convertThroughManifests(wide(c.commandLine), output), c.result);
    EXPECT_EQ(output, wide(c.installerOptions));
    // The installer executable is recorded only when the conversion succeeds; a failure leaves it
    // empty.
    EXPECT_EQ(runState().installerExe, c.result == 1 ? L"Setup" : L"");
    EXPECT_EQ(eventTexts(), c.reports);
    // Every report goes to the event log with type 1 and source KIV.
    for (const platform::EventRecord& record : events_.records) {
        EXPECT_EQ(record.type, 1);
        EXPECT_EQ(record.source, L"KIV");
    }
    // Each report must also appear in both logs, in the form built by the fixture's helpers.
    EXPECT_EQ(defaultLog(), defaultLogWith(c.reports));
    EXPECT_EQ(userLog(), userLogWith(c.reports));
}

// In the sample, the log option comes first in the output and the behaviour's options follow: "/s
// /l=/tmp/T/a.tmp" gives "/l=/tmp/T/a.tmp /s". /drivers adds /vEXTRACTDRIVERS with its value. /i
// and a repeated /s change nothing, and the log option alone gives an empty text with success. /x
// matches no behaviour, while /f, /e= and /r each report an undefined option, naming a behaviour
// the installer manifest lacks.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, SampleConversionTest,
    ::testing::Values(
        ConversionCase{"/s /l=/tmp/T/a.tmp", 1, "/l=/tmp/T/a.tmp /s", {}},
        ConversionCase{"/s /drivers=/opt/D /l=/tmp/T/a.tmp",
                       1,
                       "/l=/tmp/T/a.tmp /s /vEXTRACTDRIVERS=/opt/D",
                       {}},
        ConversionCase{"/s /i /l=/tmp/T/a.tmp", 1, "/l=/tmp/T/a.tmp /s", {}},
        ConversionCase{"/s /s /l=/tmp/T/a.tmp", 1, "/l=/tmp/T/a.tmp /s", {}},
        ConversionCase{"/l=/tmp/T/a.tmp", 1, "", {}},
        ConversionCase{"-s /l=/tmp/T/a.tmp", 1, "", {}},
        ConversionCase{"/s /x /l=/tmp/T/a.tmp", 0, "", {"Invalid Param Passed to KIV Package"}},
        ConversionCase{"/s /f /l=/tmp/T/a.tmp", 0, "", {"\nUndefined option:  force"}},
        ConversionCase{"/s /e=/tmp/X /l=/tmp/T/a.tmp", 0, "", {"\nUndefined option:  extractall"}},
        ConversionCase{"/s /r /l=/tmp/T/a.tmp", 0, "", {"\nUndefined option:  forcerestart"}}),
    test_support::NamedByText<&ConversionCase::commandLine>());

// Cases on splitting a command line into options and values: a "/" inside a word starts no option,
// a value runs up to the blank before the next option, and a stray second blank becomes part of
// the following option.
INSTANTIATE_TEST_SUITE_P(
    LinuxPaths, SampleConversionTest,
    ::testing::Values(
        // An empty option text becomes the log option behind a blank.
        ConversionCase{std::string(" ") + kLogOption, 1, "", {}},
        ConversionCase{std::string("/s ") + kLogOption, 1, std::string(kLogOption) + " /s", {}},
        // "/" and "-" inside a word stay part of the value.
        ConversionCase{"/s /drivers=/opt/my-drivers/x /l=/tmp/a-b/c.tmp",
                       1,
                       "/l=/tmp/a-b/c.tmp /s /vEXTRACTDRIVERS=/opt/my-drivers/x",
                       {}},
        // A value keeps its blanks; only the blank before the next option goes.
        ConversionCase{"/s /drivers=/opt/My Drivers /l=/tmp/a.tmp",
                       1,
                       "/l=/tmp/a.tmp /s /vEXTRACTDRIVERS=/opt/My Drivers",
                       {}},
        // Trailing blanks of the command line are dropped.
        ConversionCase{"/s /l=/tmp/a.tmp   ", 1, "/l=/tmp/a.tmp /s", {}},
        // A "/" inside a word is no option start: /s/f is one option "s/f".
        ConversionCase{"/s/f /l=/tmp/a.tmp", 0, "", {"Invalid Param Passed to KIV Package"}},
        // The behaviour's value is that of the last option with a value.
        ConversionCase{"/s /drivers=/A /drivers=/B /l=/tmp/a.tmp",
                       1,
                       "/l=/tmp/a.tmp /s /vEXTRACTDRIVERS=/B",
                       {}},
        // "/l=" with nothing after it is the option "l=", which no rule lists.
        ConversionCase{"/s /l=", 0, "", {"Invalid Param Passed to KIV Package"}},
        // "/l" alone is the log parameter without a value.
        ConversionCase{"/s /l", 1, "/l= /s", {}},
        // Option names are exact.
        ConversionCase{"/S /l=/tmp/a.tmp", 0, "", {"Invalid Param Passed to KIV Package"}},
        // Two blanks leave one blank in the option, which then matches nothing.
        ConversionCase{"/s  /l=/tmp/a.tmp", 0, "", {"Invalid Param Passed to KIV Package"}}),
    test_support::NamedByText<&ConversionCase::commandLine>());

// defaultLogAtReport holds the default log's contents at each event report. Matching the log with
// no reports shows that the event is written before anything about it reaches the log.
TEST_F(ManifestTest, ReportGoesToTheEventLogBeforeTheLogs)
{
    ManifestMapper mapper = sampleMapper();
    std::wstring output;
    // /f selects a behaviour that the sample installer manifest lacks, so the call fails with
    // exactly one report.
    ASSERT_EQ(mapper.convertCommandLine(L"/s /f", output, 1024), 0);
    ASSERT_EQ(events_.defaultLogAtReport.size(), 1u);
    EXPECT_EQ(events_.defaultLogAtReport[0], defaultLogWith({}));
}

TEST_F(ManifestTest, MissingManifestsReportTheCommandLine)
{
    // No file was written at this path in the temporary directory, so the mapping manifest is
    // missing.
    ManifestMapper mapper((temp_ / "ZOP.xml").string(), samplePayloadPath("KIV.xml"));
    std::wstring output;
    EXPECT_EQ(mapper.convertThroughManifests(L"/s /l=/tmp/a.tmp", output), 0);
    // The report quotes the whole command line after a fixed prefix.
    std::vector<std::string> reports{"Error converting following parameter /s /l=/tmp/a.tmp"};
    EXPECT_EQ(eventTexts(), reports);
    EXPECT_EQ(defaultLog(), defaultLogWith(reports));
    EXPECT_EQ(userLog(), userLogWith(reports));
    // installerExe stays empty because the conversion failed.
    EXPECT_EQ(runState().installerExe, L"");
}

// name becomes the test's name; bytes are the entire file content.
struct BrokenManifestCase {
    std::string name;
    std::string bytes;
};

void PrintTo(const BrokenManifestCase& c, std::ostream* out)
{
    *out << c.name;
}

class BrokenManifestTest : public ManifestTest,
                           public ::testing::WithParamInterface<BrokenManifestCase> {};

TEST_P(BrokenManifestTest, LeavesTheDocumentAbsent)
{
    // The same bytes serve as the mapping manifest of one mapper and as the installer manifest of
    // the other.
    std::string broken = writeManifest("broken.xml", GetParam().bytes);
    ManifestMapper zopBroken(broken, samplePayloadPath("kiv.xml"));
    ManifestMapper kivBroken(samplePayloadPath("Zop.xml"), broken);
    EXPECT_FALSE(zopBroken.hasZopDocument());
    EXPECT_FALSE(kivBroken.hasKivDocument());

    std::wstring output;
    // With either document absent, conversion fails and reports the command line.
    EXPECT_EQ(zopBroken.convertCommandLine(L"/s", output, 1024), 0);
    EXPECT_EQ(kivBroken.convertCommandLine(L"/s", output, 1024), 0);
    EXPECT_EQ(output, L"");
    std::string executable;
    EXPECT_EQ(kivBroken.readExecutable(executable, 1024), 0);
    // mapReturnCode hands the code back unchanged when its document is absent.
    EXPECT_EQ(kivBroken.mapReturnCode(1603), 1603);
    EXPECT_EQ(zopBroken.mapReturnCode(1603), 1603);
    // Only the two conversions report; readExecutable and mapReturnCode add no event text.
    std::vector<std::string> reports(2, "Error converting following parameter /s");
    EXPECT_EQ(eventTexts(), reports);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BrokenManifestTest,
    ::testing::Values(BrokenManifestCase{"Empty", ""},
                      BrokenManifestCase{"Truncated", "<?xml version=\"1.0\"?>\n<KIVDefinition"},
                      BrokenManifestCase{"Unclosed", "<zopkivmapping><behaviors></zopkivmapping>"},
                      BrokenManifestCase{"NotXml", "\x00\xff\xfe garbage"},
                      BrokenManifestCase{"TwoRoots", "<a/><b/>"}),
    [](const ::testing::TestParamInfo<BrokenManifestCase>& param) { return param.param.name; });

// Manifests for the edge cases: a mapping manifest with one behaviour
// "unattended" (s mandatory, i excluded) and the log parameter, and the
// installer manifest's counterparts.
constexpr char kPlainZopBehaviors[] = R"(
  <behaviors>
    <behavior name="unattended">
      <VantorOption requirement="mandatory">s</VantorOption>
      <VantorOption requirement="excluded">i</VantorOption>
    </behavior>
  </behaviors>)";
// The logfile parameter is taken from option l.
constexpr char kPlainZopParameters[] = R"(
  <parameters>
    <parametermapping name="logfile"><VantorOption>l</VantorOption></parametermapping>
  </parameters>)";
// Spells the logfile parameter as switch "/", name l and delimiter "=", so a value x becomes
// "/l=x".
constexpr char kPlainKivParameters[] = R"(
  <parameters>
    <parametermapping name="logfile">
      <vendoroption><optionvalue switch="/" valuedelimiter="=">l</optionvalue></vendoroption>
    </parametermapping>
  </parameters>)";

// An installer manifest that names Setup as its executable, with the given behaviours and the
// plain logfile parameter.
std::string plainKiv(const std::string& behaviors)
{
    return kivManifest("<executable><executablename>Setup</executablename></executable>\n" +
                       behaviors + kPlainKivParameters);
}

// The unattended behaviour produces "/s" and takes no value.
constexpr char kPlainKivUnattended[] = R"(
  <behaviors>
    <behavior name="unattended">
      <vendoroption><optionvalue switch="/" requiresvalue="false">s</optionvalue></vendoroption>
    </behavior>
  </behaviors>)";

// zop and kiv are complete manifest texts, written to the temporary directory for one case.
struct EdgeCase {
    std::string name;
    std::string zop;
    std::string kiv;
    std::string commandLine;
    int result;
    std::string installerOptions;
    std::vector<std::string> reports;
};

void PrintTo(const EdgeCase& c, std::ostream* out)
{
    *out << c.name;
}

class MappingEdgeTest : public ManifestTest, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(MappingEdgeTest, Converts)
{
    const EdgeCase& c = GetParam();
    ManifestMapper mapper(writeManifest("Zop.xml", c.zop), writeManifest("kiv.xml", c.kiv));
    std::wstring output;
    // Parameters are resolved even when no option picks a behaviour. With an empty command line, a
    // parameter that lists no options is still looked up and reports as undefined if the installer
    // manifest lacks it. When found, its options lead the output, as in "/z /l=/x /s".
    EXPECT_EQ(mapper.convertCommandLine(wide(c.commandLine), output, 1024), c.result);
    // Blanks from empty options stay in the output: a vendoroption whose first child is neither
    // optionvalue nor container yields an empty option, hence " /s". A container gives its switch
    // and value, then its options in quotes, as in /v"QUIET=1".
    EXPECT_EQ(output, wide(c.installerOptions));
    // A behaviour name containing a quote makes the conversion fail with no report at all.
    EXPECT_EQ(eventTexts(), c.reports);
    EXPECT_EQ(defaultLog(), defaultLogWith(c.reports));
}

// The mapping manifest with the unattended behaviour and the logfile parameter, in the namespace
// that zopManifest uses when given none.
const std::string kPlainZop = zopManifest(std::string(kPlainZopBehaviors) + kPlainZopParameters);
// With kPlainZop, "/s /l=/x" gives "/l=/x /s": the parameter's options come before the
// behaviour's.
const std::string kPlainKiv = plainKiv(kPlainKivUnattended);
// The report given when no behaviour's rules match, for example "/s /i" with i excluded, or "/s
// /q" where q's requirement is neither mandatory nor excluded.
const std::string kNoBehavior = "Invalid Param Passed to KIV Package";

// Elements are found only in the expected namespace. A mapping manifest without it, in another
// namespace, or with a nested element reset to no namespace matches no behaviour, and an installer
// manifest in another namespace leaves logfile undefined. Behaviour names are exact, but
// requirement values and element names such as OptionValue or Container match in any case.
// Behaviours are tried in name order, so alpha beats beta, and only a name's first rule counts.
// With "/s=ab", "p%d%s%s" becomes "/p%dabab:ab".
INSTANTIATE_TEST_SUITE_P(
    Manifests, MappingEdgeTest,
    ::testing::Values(
        EdgeCase{"PlainManifests", kPlainZop, kPlainKiv, "/s /l=/x", 1, "/l=/x /s", {}},
        EdgeCase{"ZopWithoutNamespace",
                 R"(<?xml version="1.0"?><zopkivmapping>)" + std::string(kPlainZopBehaviors) +
                     kPlainZopParameters + "</zopkivmapping>",
                 kPlainKiv,
                 "/s /l=/x",
                 0,
                 "",
                 {kNoBehavior}},
        EdgeCase{"ZopInAnotherNamespace",
                 zopManifest(std::string(kPlainZopBehaviors) + kPlainZopParameters,
                             "http://schemas.other.example/keldrix/qv/2009/1/0/kivdefinition.xsd"),
                 kPlainKiv,
                 "/s /l=/x",
                 0,
                 "",
                 {kNoBehavior}},
        EdgeCase{"ZopNamespaceOnRootOnly",
                 zopManifest(R"(<behaviors xmlns=""><behavior name="unattended">
                     <VantorOption requirement="mandatory">s</VantorOption></behavior></behaviors>)"),
                 kPlainKiv,
                 "/s",
                 0,
                 "",
                 {kNoBehavior}},
        EdgeCase{"KivInAnotherNamespace",
                 kPlainZop,
                 kivManifest(std::string(kPlainKivUnattended) + kPlainKivParameters,
                             "http://schemas.other.example/keldrix/qv/2/0/kivdefinition.xsd"),
                 "/s /l=/x",
                 0,
                 "",
                 {"\nUndefined option:  logfile"}},
        EdgeCase{"NoBehaviorsParameterOptionsAlone",
                 zopManifest(kPlainZopParameters),
                 kPlainKiv,
                 "/l=/x",
                 1,
                 "",
                 {}},
        EdgeCase{"NoBehaviorsOtherOption",
                 zopManifest(kPlainZopParameters),
                 kPlainKiv,
                 "/s /l=/x",
                 0,
                 "",
                 {kNoBehavior}},
        EdgeCase{"BehaviorNamesAreExact",
                 zopManifest(R"(<behaviors><behavior name="Unattended">
                     <VantorOption requirement="mandatory">s</VantorOption></behavior></behaviors>)"),
                 kPlainKiv,
                 "/s",
                 0,
                 "",
                 {"\nUndefined option:  Unattended"}},
        EdgeCase{"RequirementInCapitals",
                 zopManifest(R"(<behaviors><behavior name="unattended">
                     <VantorOption requirement="MANDATORY">s</VantorOption>
                     <VantorOption requirement="Excluded">i</VantorOption></behavior></behaviors>)"),
                 kPlainKiv,
                 "/s",
                 1,
                 "/s",
                 {}},
        EdgeCase{"ExcludedOptionRulesOut", kPlainZop, kPlainKiv, "/s /i", 0, "", {kNoBehavior}},
        EdgeCase{"OtherRequirementIsIgnored",
                 zopManifest(R"(<behaviors><behavior name="unattended">
                     <VantorOption requirement="mandatory">s</VantorOption>
                     <VantorOption requirement="optional">q</VantorOption>
                     <VantorOption>n</VantorOption></behavior></behaviors>)"),
                 kPlainKiv,
                 "/s /q",
                 0,
                 "",
                 {kNoBehavior}},
        EdgeCase{"IgnoredOptionIsNotMandatory",
                 zopManifest(R"(<behaviors><behavior name="unattended">
                     <VantorOption requirement="mandatory">s</VantorOption>
                     <VantorOption requirement="optional">q</VantorOption></behavior></behaviors>)"),
                 kPlainKiv,
                 "/s",
                 1,
                 "/s",
                 {}},
        EdgeCase{"OptionValueInAnyCase",
                 kPlainZop,
                 plainKiv(R"(<behaviors><behavior name="unattended"><vendoroption>
                     <OptionValue switch="/" requiresvalue="FALSE">s</OptionValue>
                     </vendoroption></behavior></behaviors>)"),
                 "/s",
                 1,
                 "/s",
                 {}},
        EdgeCase{"ParameterWithoutOptionsIsAlwaysSatisfied",
                 zopManifest(std::string(kPlainZopBehaviors) +
                             R"(<parameters><parametermapping name="always"/>
                     <parametermapping name="logfile"><VantorOption>l</VantorOption></parametermapping>
                     </parameters>)"),
                 kivManifest(std::string(kPlainKivUnattended) + R"(<parameters>
                     <parametermapping name="always"><vendoroption>
                       <optionvalue switch="/" requiresvalue="false">z</optionvalue>
                     </vendoroption></parametermapping>
                     <parametermapping name="logfile"><vendoroption>
                       <optionvalue switch="/" valuedelimiter="=">l</optionvalue>
                     </vendoroption></parametermapping></parameters>)"),
                 "/s /l=/x",
                 1,
                 "/z /l=/x /s",
                 {}},
        EdgeCase{"ParametersWithoutBehaviorOptionGiveNothing",
                 zopManifest(std::string(kPlainZopBehaviors) +
                             R"(<parameters><parametermapping name="always"/></parameters>)"),
                 kivManifest(R"(<parameters><parametermapping name="always"><vendoroption>
                       <optionvalue switch="/" requiresvalue="false">z</optionvalue>
                     </vendoroption></parametermapping></parameters>)"),
                 "",
                 1,
                 "",
                 {}},
        EdgeCase{"SatisfiedParameterIsResolvedEvenWithoutBehaviorOption",
                 zopManifest(std::string(kPlainZopBehaviors) +
                             R"(<parameters><parametermapping name="always"/></parameters>)"),
                 kPlainKiv,
                 "",
                 0,
                 "",
                 {"\nUndefined option:  always"}},
        EdgeCase{"FirstSatisfiedBehaviorInNameOrderWins",
                 zopManifest(R"(<behaviors>
                     <behavior name="beta"><VantorOption requirement="mandatory">s</VantorOption></behavior>
                     <behavior name="alpha"><VantorOption requirement="mandatory">s</VantorOption></behavior>
                     </behaviors>)"),
                 plainKiv(R"(<behaviors>
                     <behavior name="beta"><vendoroption>
                       <optionvalue switch="/" requiresvalue="false">b</optionvalue></vendoroption></behavior>
                     <behavior name="alpha"><vendoroption>
                       <optionvalue switch="/" requiresvalue="false">a</optionvalue></vendoroption></behavior>
                     </behaviors>)"),
                 "/s",
                 1,
                 "/a",
                 {}},
        EdgeCase{"FirstRuleOfANameCounts",
                 zopManifest(R"(<behaviors>
                     <behavior name="unattended"><VantorOption requirement="mandatory">s</VantorOption></behavior>
                     <behavior name="unattended"><VantorOption requirement="mandatory">q</VantorOption></behavior>
                     </behaviors>)"),
                 kPlainKiv,
                 "/s",
                 1,
                 "/s",
                 {}},
        EdgeCase{"ContainerGroupIsEnclosedInQuotes",
                 kPlainZop,
                 plainKiv(R"(<behaviors><behavior name="unattended">
                     <vendoroption><optionvalue switch="/" requiresvalue="false">s</optionvalue></vendoroption>
                     <vendoroption><container>
                       <containervalue switch="/">v</containervalue>
                       <option requiresvalue="false">QUIET=1</option>
                     </container></vendoroption></behavior></behaviors>)"),
                 "/s /l=/tmp/T/a.tmp",
                 1,
                 "/l=/tmp/T/a.tmp /s /v\"QUIET=1\"",
                 {}},
        EdgeCase{"PlainOptionAfterContainerJoinsItsGroup",
                 kPlainZop,
                 plainKiv(R"(<behaviors><behavior name="unattended">
                     <vendoroption><Container>
                       <ContainerValue switch="/">v</ContainerValue>
                       <option requiresvalue="false">FIRST=1</option>
                       <option requiresvalue="false">QUIET=1</option>
                     </Container></vendoroption>
                     <vendoroption><optionvalue requiresvalue="false">REBOOT=0</optionvalue></vendoroption>
                     </behavior></behaviors>)"),
                 "/s",
                 1,
                 "/v\"QUIET=1 REBOOT=0\"",
                 {}},
        EdgeCase{"ValueFillsEveryPlaceholderAndKeepsPercent",
                 kPlainZop,
                 plainKiv(R"(<behaviors><behavior name="unattended"><vendoroption>
                     <optionvalue switch="/" valuedelimiter=":">p%d%s%s</optionvalue>
                     </vendoroption></behavior></behaviors>)"),
                 "/s=ab",
                 1,
                 "/p%dabab:ab",
                 {}},
        EdgeCase{"OtherFirstChildGivesEmptyOption",
                 kPlainZop,
                 plainKiv(R"(<behaviors><behavior name="unattended">
                     <vendoroption><something>x</something></vendoroption>
                     <vendoroption><optionvalue switch="/" requiresvalue="false">s</optionvalue></vendoroption>
                     </behavior></behaviors>)"),
                 "/s",
                 1,
                 " /s",
                 {}},
        EdgeCase{"WhitespaceAndCommentsBetweenElements",
                 zopManifest(R"(<!-- c --><behaviors>
                     <!-- c --><behavior name="unattended">
                     <!-- c -->
                     <VantorOption requirement="mandatory">s</VantorOption></behavior></behaviors>)"),
                 plainKiv(R"(<behaviors><behavior name="unattended">
                     <!-- c --><vendoroption>
                     <!-- c --><optionvalue switch="/" requiresvalue="false">s</optionvalue>
                     </vendoroption></behavior></behaviors>)"),
                 "/s",
                 1,
                 "/s",
                 {}},
        EdgeCase{"NameWithQuoteFailsSilently",
                 zopManifest(R"(<behaviors><behavior name="it's"><VantorOption
                     requirement="mandatory">s</VantorOption></behavior></behaviors>)"),
                 kPlainKiv,
                 "/s",
                 0,
                 "",
                 {}}),
    [](const ::testing::TestParamInfo<EdgeCase>& param) { return param.param.name; });

TEST_F(ManifestTest, OverlongCommandLineFails)
{
    ManifestMapper mapper = sampleMapper();
    std::wstring output;
    std::wstring options = L"/s";
    // "/s" plus 340 × " /s" is 2 + 1020 = 1022 characters. One trailing blank gives 1023 and
    // passes; two give 1024 and fail.
    for (int i = 0; i < 340; ++i) {
        options += L" /s";
    }
    // Trailing blanks count towards the limit before they are dropped.
    EXPECT_EQ(mapper.convertCommandLine(options + L" ", output, 1024), 1);
    // The 341 copies of /s collapse into one.
    EXPECT_EQ(output, L"/s");
    output.clear();
    EXPECT_EQ(mapper.convertCommandLine(options + L"  ", output, 1024), 0);
}

TEST_F(ManifestTest, OverlongValueFails)
{
    ManifestMapper mapper = sampleMapper();
    std::wstring output;
    // A value of 259 characters passes and 260 fails, so a value holds at most 259 characters.
    EXPECT_EQ(mapper.convertCommandLine(L"/s /l=" + std::wstring(259, L'x'), output, 1024), 1);
    output.clear();
    EXPECT_EQ(mapper.convertCommandLine(L"/s /l=" + std::wstring(260, L'x'), output, 1024), 0);
}

TEST_F(ManifestTest, InstallerCommandLineMustFitTheBuffer)
{
    ManifestMapper mapper = sampleMapper();
    // The output "/l=" + 200 × x + " /s" is 3 + 200 + 3 = 206 characters, so a size of 207 fits it
    // with the terminator.
    std::wstring output;
    // "/l=" + value + " /s" must leave room for the terminator.
    EXPECT_EQ(mapper.convertCommandLine(L"/s /l=" + std::wstring(200, L'x'), output, 207), 1);
    output.clear();
    // A size of 206 leaves no room for the terminator, so the call fails.
    EXPECT_EQ(mapper.convertCommandLine(L"/s /l=" + std::wstring(200, L'x'), output, 206), 0);
}

}  // namespace
}  // namespace pakbin
