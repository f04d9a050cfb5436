// The package check on real package files made by pakbuild, signed with
// throw-away certificates that each test run makes for itself. The trust
// store is the test's own root alone (SSL_CERT_FILE, and an empty
// SSL_CERT_DIR), so the machine's own roots play no part.
#include "pakbin/package_check.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pakbin/log_files.h"
#include "pakbin/run_state.h"
#include "platform/code_signature.h"
#include "platform/image_file.h"
#include "platform/message_box.h"
#include "platform/resources.h"
#include "support/openssl_signature.h"
#include "support/test_programs.h"
#include "support/utf16le.h"
#include "testing/file_bytes.h"
#include "testing/process_runner.h"
#include "testing/temp_folder.h"
#include "testing/test_certificates.h"

namespace fs = std::filesystem;

namespace pakbin {
namespace {

using test_support::readBytes;
using test_support::runProcess;
using test_support::TempFolder;
using test_support::TestCertificates;
using test_support::writeBytes;
using testing::utf16le;

// Test names from the cases' own names.
struct CaseName {
    // Works for any case struct with a name member; gtest needs these names to be unique and made
    // of letters, digits and underscores.
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& test) const
    {
        return test.param.name;
    }
};

// Replaces the message box backend during each test and keeps every request instead of showing it,
// so tests can count boxes and check owner, text, caption and icon.
class RecordingBoxes : public platform::MessageBoxBackend {
public:
    void show(const platform::MessageBoxRequest& request) override { shown.push_back(request); }
    std::vector<platform::MessageBoxRequest> shown;
};

// The default log's bytes after the given entries.
std::string logBytes(const std::vector<std::string>& entries)
{
    // The log starts with the UTF-16LE byte order mark and each entry is followed by its own line
    // end and one more; logBytes({}) is just the two mark bytes, the state of a freshly created
    // log.
    std::string bytes("\xFF\xFE", 2);
    for (const std::string& entry : entries) {
        bytes += utf16le(entry) + utf16le("\r\n\r\n");
    }
    return bytes;
}

const std::string kAuthenticated = "Package authenticated";
const std::string kFailure = "Authentication failure";
const std::string kCancelled = "Update process is cancelled (authentication failure)";
const std::wstring kChangedText =
    L"This package has been changed since its release from Vantor. You cannot use this package to "
    L"perform update tasks.";

// Opening with in and out together keeps the rest of the file, so only the given bytes change and
// the size stays the same unless the write runs past the end.
void patchFile(const fs::path& path, uint64_t offset, const std::string& bytes)
{
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(file.good()) << path;
}

// Least significant byte first, always eight bytes; for example 0x0102 gives 02 01 and six zero
// bytes.
std::string littleEndian64(uint64_t value)
{
    std::string bytes;
    for (int i = 0; i < 8; ++i) {
        bytes += static_cast<char>((value >> (8 * i)) & 0xff);
    }
    return bytes;
}

platform::ImageLayout layoutOf(const fs::path& path)
{
    std::optional<platform::ImageLayout> layout = platform::readImageLayoutOfFile(path.wstring());
    EXPECT_TRUE(layout.has_value()) << path;
    // On a file that cannot be parsed the test is marked failed but goes on with a default layout.
    return layout.value_or(platform::ImageLayout{});
}

// File offset of a resource's data: lets a test rewrite BIN_LEN or hide it.
uint64_t resourceDataOffset(const fs::path& path, const std::string& name)
{
    const platform::ImageLayout layout = layoutOf(path);
    // Copies out just the resource section so the table is parsed with offsets counted from its
    // start.
    const std::string table =
        readBytes(path).substr(layout.directory.resourceOffset, layout.directory.resourceSize);
    std::optional<platform::ResourceTable> parsed = platform::ResourceTable::parse(table);
    std::optional<std::vector<uint64_t>> offsets = platform::ResourceTable::dataOffsets(table);
    EXPECT_TRUE(parsed && offsets);
    // 0 signals failure; the EXPECT above has already failed the test.
    if (!parsed || !offsets) {
        return 0;
    }
    for (size_t i = 0; i < parsed->entries().size(); ++i) {
        // Entries and data offsets are matched by index, so parse and dataOffsets must list
        // resources in the same order.
        if (parsed->entries()[i].name == platform::ResourceId(name)) {
            // The data offset is relative to the section, so the section's file offset is added
            // back.
            return layout.directory.resourceOffset + (*offsets)[i];
        }
    }
    ADD_FAILURE() << "no resource " << name;
    return 0;
}

class PackageCheckTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // One certificate folder serves the whole suite; each test builds its packages in its own
        // temp_.
        pki_ = std::make_unique<TempFolder>();
        const TestCertificates certificates(pki_->path().string());
        ASSERT_TRUE(certificates.makeRoot("root"));
        ASSERT_TRUE(certificates.makeRoot("stranger"));
        ASSERT_TRUE(certificates.issue("signer", "root", TestCertificates::kCodeSigning));
        // intermediate is a CA under root and chained is issued by it, so chained reaches root
        // only through intermediate.
        ASSERT_TRUE(certificates.issue("intermediate", "root", TestCertificates::kIntermediate));
        ASSERT_TRUE(certificates.issue("chained", "intermediate", TestCertificates::kCodeSigning));
        ASSERT_TRUE(certificates.issue("untrusted", "stranger", TestCertificates::kCodeSigning));
        // The last argument gives the certificate that the expired signer case below expects to be
        // refused.
        ASSERT_TRUE(certificates.issue("expired", "root", TestCertificates::kCodeSigning, -1));
        // Three end certificates: server allows only server authentication, plain names no usages,
        // and encipherment allows key agreement without digital signatures.
        ASSERT_TRUE(certificates.issue("server", "root",
                                       "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth"));
        ASSERT_TRUE(certificates.issue("plain", "root", "basicConstraints=CA:FALSE"));
        ASSERT_TRUE(certificates.issue("encipherment", "root",
                                       "basicConstraints=CA:FALSE\nkeyUsage=keyAgreement\n"
                                       "extendedKeyUsage=codeSigning"));
        fs::create_directory(pki_->path() / "no-certificates");
    }
    static void TearDownTestSuite() { pki_.reset(); }

    void SetUp() override
    {
        setenv("SSL_CERT_FILE", (pki_->path() / "root.pem").c_str(), 1);
        setenv("SSL_CERT_DIR", (pki_->path() / "no-certificates").c_str(), 1);
        // LANG=C with LC_ALL and LC_MESSAGES unset makes the log entries come out in the wording
        // of kAuthenticated and the other constants.
        setenv("LANG", "C", 1);
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        // Global run and log state are reset so one test's flags and log settings do not carry
        // into the next.
        runState() = RunState();
        logState() = LogState();
        logState().defaultLogPath = (temp_ / "default.log").wstring();
        // The fresh log holds only its byte order mark, which is what logBytes({}) expects when a
        // check writes nothing.
        ASSERT_EQ(createLogFile(logState().defaultLogPath), 1);
        logState().defaultLogOn = true;
        // The previous backend is kept so TearDown can put it back; until then every box goes to
        // boxes_.
        previousBoxes_ = platform::setMessageBoxBackend(&boxes_);
        fs::create_directory(temp_ / "payload");
        // A 4096-byte payload gives each package data past the image for tests to change.
        writeBytes(temp_ / "payload" / "readme.txt", std::string(4096, 'r'));
    }
    void TearDown() override
    {
        platform::setMessageBoxBackend(previousBoxes_);
        // Clears the log state before temp_, and the log file in it, is destroyed.
        logState() = LogState();
    }

    // A package made by pakbuild, signed by `signer` when one is named.
    fs::path makePackage(const std::string& name, const std::string& signer = "",
                         const std::string& chain = "")
    {
        const fs::path out = temp_ / name;
        std::vector<std::string> args{"--payload",  (temp_ / "payload").string(),
                                      "--out",      out.string(),
                                      "--launcher", testing::pakrunPath().string()};
        // Unsigned packages get no signing arguments; a signer adds its key and certificate files.
        if (!signer.empty()) {
            const TestCertificates certificates(pki_->path().string());
            args.insert(args.end(), {"--sign-key", certificates.key(signer), "--sign-cert",
                                     certificates.certificate(signer)});
        }
        // The chain file is sent along so the intermediate is embedded with the signature.
        if (!chain.empty()) {
            args.insert(args.end(), {"--sign-chain", (pki_->path() / (chain + ".pem")).string()});
        }
        const test_support::ProcessResult result = runProcess(testing::pakbuildPath(), args);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return out;
    }

    int check(const fs::path& package, bool silent = false)
    {
        // Checks the given file instead of the running program, with the test's window handle as
        // the box owner.
        return checkPackage(platform::Module{package.wstring()}, window(), silent);
    }

    std::string defaultLog() const { return readBytes(temp_ / "default.log"); }

    // Any non-null handle will do: the backend only records it.
    platform::WindowHandle window()
    {
        // The member's address is used only as a distinct non-null value to compare box owners
        // against.
        return reinterpret_cast<platform::WindowHandle>(&windowStandIn_);
    }

    static std::unique_ptr<TempFolder> pki_;
    TempFolder temp_;
    RecordingBoxes boxes_;
    platform::MessageBoxBackend* previousBoxes_ = nullptr;
    int windowStandIn_ = 0;
};

std::unique_ptr<TempFolder> PackageCheckTest::pki_;

TEST_F(PackageCheckTest, SignedPackagePassesWithoutMessages)
{
    const fs::path package = makePackage("signed", "signer");
    // hasEmbeddedSignature gives 1 for a signature that verifies against the trust store and 0
    // otherwise, as the signer cases below show.
    EXPECT_EQ(hasEmbeddedSignature(package.wstring()), 1);
    EXPECT_EQ(check(package), 1);
    // A passing signature logs nothing, not even Package authenticated, which only the length path
    // writes.
    EXPECT_EQ(defaultLog(), logBytes({}));
    EXPECT_TRUE(boxes_.shown.empty());
}

TEST_F(PackageCheckTest, SignatureThroughIntermediateSentAlongPasses)
{
    const fs::path withChain = makePackage("with-chain", "chained", "intermediate");
    // Without the intermediate sent along, chained cannot reach root, the only certificate in the
    // store.
    const fs::path withoutChain = makePackage("without-chain", "chained");
    EXPECT_EQ(hasEmbeddedSignature(withChain.wstring()), 1);
    EXPECT_EQ(hasEmbeddedSignature(withoutChain.wstring()), 0);
}

TEST_F(PackageCheckTest, ChangedPayloadByteIsRefusedWithBoxAndMessages)
{
    const fs::path package = makePackage("changed", "signer");
    // Forty bytes past the image's end falls in the 4096-byte payload data, which the signature
    // covers.
    const uint64_t payloadByte = layoutOf(package).imageEnd() + 40;
    std::string bytes = readBytes(package);
    patchFile(package, payloadByte, std::string(1, static_cast<char>(bytes[payloadByte] ^ 0x01)));

    EXPECT_EQ(hasEmbeddedSignature(package.wstring()), 0);
    EXPECT_EQ(check(package), 0);
    // A refusal logs two entries, failure then cancellation.
    EXPECT_EQ(defaultLog(), logBytes({kFailure, kCancelled}));
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_EQ(boxes_.shown[0].owner, window());
    EXPECT_EQ(boxes_.shown[0].text, kChangedText);
    // The box's caption is empty, not the Error caption text.
    EXPECT_EQ(boxes_.shown[0].caption, L"");
    EXPECT_EQ(boxes_.shown[0].icon, platform::BoxIcon::Error);
}

TEST_F(PackageCheckTest, ChangedSignedPackageInSilentRunShowsNoBox)
{
    const fs::path package = makePackage("changed-silent", "signer");
    const uint64_t payloadByte = layoutOf(package).imageEnd() + 40;
    std::string bytes = readBytes(package);
    patchFile(package, payloadByte, std::string(1, static_cast<char>(bytes[payloadByte] ^ 0x01)));

    // Silent keeps the same return value and log entries but shows no box.
    EXPECT_EQ(check(package, true), 0);
    EXPECT_EQ(defaultLog(), logBytes({kFailure, kCancelled}));
    EXPECT_TRUE(boxes_.shown.empty());
}

// A signature that does not verify leaves the decision to the recorded
// length, which a signed package (longer by its signature) never meets.
TEST_F(PackageCheckTest, UntrustedSignerFallsBackToTheLengthCheck)
{
    const fs::path package = makePackage("untrusted", "untrusted");
    EXPECT_EQ(hasEmbeddedSignature(package.wstring()), 0);
    EXPECT_EQ(check(package, true), 0);
    EXPECT_EQ(defaultLog(), logBytes({kFailure, kCancelled}));

    // Cut the signature away and the same file passes on its length.
    const platform::ImageLayout layout = layoutOf(package);
    // Zeroing the 16 bytes of certificate offset and size removes the signature's record, so the
    // file reads as unsigned.
    patchFile(package, layout.directoryOffset + platform::kCertificateFieldsOffset,
              std::string(16, '\0'));
    // BIN_LEN holds 21 bytes of decimal text; stoull stops at the first non-digit, so the padding
    // after the number is ignored.
    const uint64_t unsignedLength =
        std::stoull(readBytes(package).substr(resourceDataOffset(package, "BIN_LEN"), 21));
    // Cutting to the recorded length drops the signature block, so the file again has the length
    // recorded before signing.
    fs::resize_file(package, unsignedLength);
    EXPECT_EQ(check(package, true), 1);
    // The log keeps the earlier refusal and adds one success entry.
    EXPECT_EQ(defaultLog(), logBytes({kFailure, kCancelled, kAuthenticated}));
}

struct SignerCase {
    const char* name;  // the signer's certificate
    int expected;
};
void PrintTo(const SignerCase& entry, std::ostream* out)
{
    *out << entry.name;
}

class SignerTest : public PackageCheckTest, public ::testing::WithParamInterface<SignerCase> {};

// Signed with the openssl command line: pakbuild refuses the certificates
// that may not sign code, while a launcher must refuse them all the same.
TEST_P(SignerTest, SignatureVerifiesOnlyForACurrentCodeSigningCertificateOfTheTrustStore)
{
    // Built unsigned, then signed outside pakbuild so that even certificates pakbuild refuses end
    // up embedded.
    const fs::path package = makePackage("package");
    const TestCertificates certificates(pki_->path().string());
    testing::signWithOpenssl(package, certificates.key(GetParam().name),
                             certificates.certificate(GetParam().name));
    EXPECT_EQ(hasEmbeddedSignature(package.wstring()), GetParam().expected) << GetParam().name;
}

// plain passes because a certificate naming no usages is not restricted; intermediate fails as a
// CA even though it chains to root.
INSTANTIATE_TEST_SUITE_P(Signers, SignerTest,
                         ::testing::Values(SignerCase{"signer", 1},  // code signing
                                           SignerCase{"plain", 1},   // no usages named: any
                                           SignerCase{"server", 0},  // server authentication only
                                           SignerCase{"encipherment", 0},   // no digital signatures
                                           SignerCase{"expired", 0},        // no longer valid
                                           SignerCase{"untrusted", 0},      // root not in the store
                                           SignerCase{"intermediate", 0}),  // a CA, not for code
                         CaseName());

struct LengthCase {
    const char* name;
    int64_t change;  // bytes added to (or cut from) the package as built
    int expected;
};
void PrintTo(const LengthCase& entry, std::ostream* out)
{
    *out << entry.name;
}

class LengthTest : public PackageCheckTest, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(LengthTest, UnsignedPackagePassesOnlyAtItsRecordedLength)
{
    const fs::path package = makePackage("package");
    // The change is added to the built size, so -1 cuts the last byte and +1 appends a zero byte.
    const auto size = static_cast<int64_t>(fs::file_size(package));
    fs::resize_file(package, static_cast<uintmax_t>(size + GetParam().change));

    EXPECT_EQ(hasEmbeddedSignature(package.wstring()), 0);
    EXPECT_EQ(check(package), GetParam().expected);
    // A pass logs only Package authenticated and shows no box; a failure logs the refusal pair and
    // shows one box, since the check is not silent.
    if (GetParam().expected == 1) {
        EXPECT_EQ(defaultLog(), logBytes({kAuthenticated}));
        EXPECT_TRUE(boxes_.shown.empty());
    } else {
        EXPECT_EQ(defaultLog(), logBytes({kFailure, kCancelled}));
        EXPECT_EQ(boxes_.shown.size(), 1u);
    }
}

// An unsigned package passes only at its exact recorded length; one byte either way is refused.
INSTANTIATE_TEST_SUITE_P(Lengths, LengthTest,
                         ::testing::Values(LengthCase{"exact", 0, 1}, LengthCase{"oneMore", 1, 0},
                                           LengthCase{"oneLess", -1, 0}),
                         CaseName());

struct RecordedTextCase {
    const char* name;
    std::string text;  // BIN_LEN's 21 bytes, {} standing for the real length
    bool passes;
};
void PrintTo(const RecordedTextCase& entry, std::ostream* out)
{
    *out << entry.name;
}

class RecordedTextTest : public PackageCheckTest,
                         public ::testing::WithParamInterface<RecordedTextCase> {};

// BIN_LEN is read the way the C run-time reads a decimal number.
TEST_P(RecordedTextTest, RecordedLengthIsReadAsADecimalNumber)
{
    const fs::path package = makePackage("package");
    const std::string size = std::to_string(fs::file_size(package));
    // {} in the case text is replaced by the package's real size in decimal, so "000{}" becomes
    // three zeros followed by the size.
    std::string text = GetParam().text;
    const size_t slot = text.find("{}");
    if (slot != std::string::npos) {
        text.replace(slot, 2, size);
    }
    // Padded with zero bytes, or cut, to exactly 21 bytes so the slot is fully replaced and
    // nothing of the old value remains.
    text.resize(21, '\0');
    patchFile(package, resourceDataOffset(package, "BIN_LEN"), text);
    EXPECT_EQ(check(package, true), GetParam().passes ? 1 : 0) << text;
}

// Leading white space, a plus sign, leading zeros and trailing letters all still pass; a minus
// sign, a leading letter and empty text fail, and so does the all-ones value, which
// packageFileSize also reports for a missing file.
INSTANTIATE_TEST_SUITE_P(Texts, RecordedTextTest,
                         ::testing::Values(RecordedTextCase{"plain", "{}", true},
                                           RecordedTextCase{"leadingBlanks", " \t{}", true},
                                           RecordedTextCase{"plusSign", "+{}", true},
                                           RecordedTextCase{"trailingText", "{}abc", true},
                                           RecordedTextCase{"leadingZeros", "000{}", true},
                                           RecordedTextCase{"minusSign", "-{}", false},
                                           RecordedTextCase{"letterFirst", "x{}", false},
                                           RecordedTextCase{"empty", "", false},
                                           RecordedTextCase{"allBitsSet", "18446744073709551615",
                                                            false}),
                         CaseName());

TEST_F(PackageCheckTest, NoRecordedLengthAndNoSignatureIsRefusedWithoutAMessage)
{
    const fs::path package = makePackage("no-length");
    // Rename the resource: "BIN_LEN" becomes "BIN_LEX".
    const uint64_t dataOffset = resourceDataOffset(package, "BIN_LEN");
    const std::string bytes = readBytes(package);
    // Searches backward from the data for the last copy of the name; the assertion below requires
    // it to lie inside the resource section.
    const size_t name = bytes.rfind("BIN_LEN", dataOffset);
    ASSERT_NE(name, std::string::npos);
    ASSERT_GE(name, layoutOf(package).directory.resourceOffset);
    // name + 6 is the seventh character, so only the final N becomes X.
    patchFile(package, name + 6, "X");

    // With no BIN_LEN and no signature the check fails with no log entry and no box, even though
    // silent is false.
    EXPECT_EQ(check(package), 0);
    EXPECT_EQ(defaultLog(), logBytes({}));
    EXPECT_TRUE(boxes_.shown.empty());
}

TEST_F(PackageCheckTest, TheRunningProgramWithoutRecordedLengthIsRefusedWithoutAMessage)
{
    // This overload checks the running test program, which carries no recorded length.
    EXPECT_EQ(checkPackage(window(), false), 0);
    EXPECT_EQ(defaultLog(), logBytes({}));
    EXPECT_TRUE(boxes_.shown.empty());
}

TEST_F(PackageCheckTest, MissingFileHasAllBitsSetAsItsSize)
{
    // A file that cannot be opened reports all 64 bits set as its size, a value no recorded length
    // passes at.
    EXPECT_EQ(packageFileSize((temp_ / "missing").wstring()), ~uint64_t{0});
    EXPECT_EQ(hasEmbeddedSignature((temp_ / "missing").wstring()), 0);
}

// Beyond 4 GiB the whole 64-bit size counts; a sparse file costs no disk.
// Resources are read once per file and kept, so each recorded length gets
// a package of its own.
TEST_F(PackageCheckTest, PackageOver4GiBComparesWithItsFullSize)
{
    // 2^32 + 77 = 4294967373, whose low 32 bits are 77; the low-half case records that 77 and must
    // fail against the full size.
    const uint64_t large = (uint64_t{1} << 32) + 77;
    struct {
        const char* name;
        uint64_t recorded;
        int expected;
    } const cases[] = {{"full", large, 1}, {"low-half", large & 0xffffffffu, 0}};
    for (const auto& entry : cases) {
        const fs::path package = makePackage(entry.name);
        std::string text = std::to_string(entry.recorded);
        text.resize(21, '\0');
        patchFile(package, resourceDataOffset(package, "BIN_LEN"), text);
        fs::resize_file(package, large);
        EXPECT_EQ(packageFileSize(package.wstring()), large);
        EXPECT_EQ(check(package, true), entry.expected) << entry.name;
    }
    // Both packages log into the same file: one pass from the full case, then the refusal pair
    // from the low-half case.
    EXPECT_EQ(defaultLog(), logBytes({kAuthenticated, kFailure, kCancelled}));
}

// Damaged signature blocks and certificate fields: each only fails the
// signature (and nothing crashes, hangs or allocates what a field claims).
struct DamageCase {
    // Each case rewrites one part of a valid signature; every one must make the check fail.
    const char* name;
    // Given the file's size, the record's offset and the block's offset and
    // size, returns (file offset, bytes) to write; an offset of ~0 means
    // "append".
    std::pair<uint64_t, std::string> (*damage)(uint64_t fileSize, uint64_t record, uint64_t block,
                                               uint64_t blockSize);
};

void PrintTo(const DamageCase& entry, std::ostream* out)
{
    *out << entry.name;
}

class DamagedSignatureTest : public PackageCheckTest,
                             public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedSignatureTest, DamageOnlyFailsTheSignature)
{
    const fs::path package = makePackage("package", "signer");
    // The package must verify before damage, so the 0 afterwards comes from the damage alone.
    ASSERT_EQ(hasEmbeddedSignature(package.wstring()), 1);
    const platform::ImageLayout layout = layoutOf(package);
    const auto [offset, bytes] =
        GetParam().damage(fs::file_size(package), layout.directoryOffset,
                          layout.directory.certificateOffset, layout.directory.certificateSize);
    // ~0 means append: the bytes go after the file's end and the block itself is left unchanged.
    if (offset == ~uint64_t{0}) {
        std::ofstream(package, std::ios::binary | std::ios::app) << bytes;
    } else {
        patchFile(package, offset, bytes);
    }
    EXPECT_EQ(hasEmbeddedSignature(package.wstring()), 0);
    EXPECT_EQ(check(package, true), 0);
}

// File offset of the record's pair of 8-byte fields, certificate offset then size, that the first
// cases rewrite.
uint64_t fields(uint64_t record)
{
    return record + platform::kCertificateFieldsOffset;
}

INSTANTIATE_TEST_SUITE_P(
    Damages, DamagedSignatureTest,
    ::testing::Values(DamageCase{"offsetPastTheEnd",
                                 [](uint64_t size, uint64_t record, uint64_t, uint64_t blockSize) {
                                     // Keeps the true size but places the block 8 bytes past the
                                     // file's end.
                                     return std::pair(fields(record),
                                                      littleEndian64(size + 8) +
                                                          littleEndian64(blockSize));
                                 }},
                      DamageCase{"hugeSize",
                                 [](uint64_t, uint64_t record, uint64_t block, uint64_t) {
                                     // Keeps the offset but claims a size near 2^64, which must be
                                     // refused without allocating it.
                                     return std::pair(fields(record),
                                                      littleEndian64(block) +
                                                          littleEndian64(~uint64_t{0} - 7));
                                 }},
                      DamageCase{"sizeOverflowsOffset",
                                 [](uint64_t, uint64_t record, uint64_t, uint64_t) {
                                     // An offset near 2^64, so offset plus 16 wraps past zero to
                                     // 8.
                                     return std::pair(fields(record),
                                                      littleEndian64(~uint64_t{0} - 7) +
                                                          littleEndian64(16));
                                 }},
                      DamageCase{"offsetNotAligned",
                                 [](uint64_t, uint64_t record, uint64_t block, uint64_t blockSize) {
                                     // Moves the start 4 bytes on and shortens the size by 4, so
                                     // the block still ends where it did but no longer starts at
                                     // its real place.
                                     return std::pair(fields(record),
                                                      littleEndian64(block + 4) +
                                                          littleEndian64(blockSize - 4));
                                 }},
                      DamageCase{"offsetInsideTheRecord",
                                 [](uint64_t size, uint64_t record, uint64_t, uint64_t) {
                                     // Claims the block starts at the record itself and runs to
                                     // the end of the file.
                                     return std::pair(fields(record),
                                                      littleEndian64(record) +
                                                          littleEndian64(size - record));
                                 }},
                      DamageCase{"blockNotAtTheEnd",
                                 [](uint64_t, uint64_t, uint64_t, uint64_t) {
                                     // Appends 8 zero bytes, so the block stays put but no longer
                                     // reaches the file's end.
                                     return std::pair(~uint64_t{0}, std::string(8, '\0'));
                                 }},
                      DamageCase{"lengthFieldHuge",
                                 [](uint64_t, uint64_t, uint64_t block, uint64_t) {
                                     // Sets the block's first four bytes to all ones, a length far
                                     // beyond the block.
                                     return std::pair(block, std::string("\xff\xff\xff\xff", 4));
                                 }},
                      DamageCase{"lengthFieldShort",
                                 [](uint64_t, uint64_t, uint64_t block, uint64_t blockSize) {
                                     // Writes blockSize - 1 as a four-byte length, one short of
                                     // the real block.
                                     return std::pair(block,
                                                      littleEndian64(blockSize - 1).substr(0, 4));
                                 }},
                      DamageCase{"otherRevision",
                                 [](uint64_t, uint64_t, uint64_t block, uint64_t) {
                                     // Changes the two bytes at block + 4, the field the case
                                     // calls the revision.
                                     return std::pair(block + 4, std::string("\x00\x01", 2));
                                 }},
                      DamageCase{"otherType",
                                 [](uint64_t, uint64_t, uint64_t block, uint64_t) {
                                     // Changes the two bytes at block + 6, the field the case
                                     // calls the type.
                                     return std::pair(block + 6, std::string("\x01\x00", 2));
                                 }},
                      DamageCase{"garbageSignedData",
                                 [](uint64_t, uint64_t, uint64_t block, uint64_t blockSize) {
                                     // Fills everything after the block's 8-byte header with one
                                     // repeated byte, so there is nothing left to parse as signed
                                     // data.
                                     return std::pair(
                                         block + 8,
                                         std::string(static_cast<size_t>(blockSize - 8), '\x5a'));
                                 }},
                      DamageCase{"signatureByteChanged",
                                 [](uint64_t size, uint64_t, uint64_t, uint64_t) {
                                     // The signature value sits at the end of the SignedData.
                                     return std::pair(size - 5, std::string("\x00\x00\x00", 3));
                                 }},
                      DamageCase{"paddingChanged",
                                 [](uint64_t, uint64_t, uint64_t block, uint64_t) {
                                     // Changes the byte just before the block, outside the block
                                     // itself.
                                     return std::pair(block - 1, std::string("\x01", 1));
                                 }}),
    CaseName());

}  // namespace
}  // namespace pakbin
