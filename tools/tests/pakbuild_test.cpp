// pakbuild run as a process, on payloads made for each test; the packages
// it writes are read back byte by byte.
#include <fcntl.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "platform/image_file.h"
#include "platform/resources.h"
#include "testing/file_bytes.h"
#include "testing/file_mode.h"
#include "testing/process_runner.h"
#include "testing/temp_folder.h"
#include "tools/image_writer.h"

namespace pakimage {
namespace {

using namespace std::string_literals;
using test_support::readBytes;
using test_support::runProcess;
using test_support::withOwnEnvironment;
using test_support::writeBytes;

// Reads a little-endian 16-bit field as zip stores it: the bytes 0x50 0x4B give 0x4B50. Each byte
// passes through unsigned char so that a byte above 0x7F is not sign-extended into the upper bits.
uint32_t get16(const std::string& bytes, size_t at)
{
    return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}
// Reads the low half first, so the bytes 50 4B 05 06 give 0x06054B50; the caller must keep at + 4
// within the string.
uint32_t get32(const std::string& bytes, size_t at)
{
    return get16(bytes, at) | get16(bytes, at + 2) << 16;
}

// Widens each character to a UTF-16LE unit by adding a zero high byte, so "Ab" becomes "A\0b\0";
// only ASCII text maps correctly this way.
std::string utf16(const std::string& ascii)
{
    std::string bytes;
    for (char c : ascii) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

// mode is the POSIX st_mode taken from the high 16 bits of the external attributes.
// localHeaderOffset counts from byte 0 of the package, launcher included.
struct ZipMember {
    uint32_t versionMadeBy = 0;
    uint32_t method = 0;
    uint32_t mode = 0;
    uint32_t localHeaderOffset = 0;
};

// The central directory of a package, read from the end record without a
// comment; every offset in it must count from the start of the file.
std::map<std::string, ZipMember> centralDirectory(const std::string& package)
{
    std::map<std::string, ZipMember> members;
    // A file shorter than an end record fails here and returns an empty map, so no read below runs
    // past the string.
    EXPECT_GE(package.size(), 22u);
    if (package.size() < 22) {
        return members;
    }
    // With no archive comment the end record fills the last 22 bytes: the entry count is at +10,
    // the directory size at +12 and the directory offset at +16.
    const size_t end = package.size() - 22;
    EXPECT_EQ(get32(package, end), 0x06054b50u) << "end record, no comment";
    const uint32_t count = get16(package, end + 10);
    const uint32_t size = get32(package, end + 12);
    size_t at = get32(package, end + 16);
    // If offsets counted from the payload start instead, at + size would fall short by the
    // launcher's length; with a 40000-byte launcher it would be end minus 40000.
    EXPECT_EQ(at + size, end) << "central directory offset counts from the file start";
    // The at + 46 guard ends the walk at the end record even when count claims more entries than
    // fit, so a bad count shows up as too few members.
    for (uint32_t i = 0; i < count && at + 46 <= end; ++i) {
        EXPECT_EQ(get32(package, at), 0x02014b50u);
        ZipMember member;
        // Central header layout: version made by at +4, method at +10, name length at +28, extra
        // and comment lengths at +30 and +32, external attributes at +38, local header offset at
        // +42, and the name from +46.
        member.versionMadeBy = get16(package, at + 4);
        member.method = get16(package, at + 10);
        member.mode = get32(package, at + 38) >> 16;
        member.localHeaderOffset = get32(package, at + 42);
        const uint32_t nameLength = get16(package, at + 28);
        const std::string name = package.substr(at + 46, nameLength);
        EXPECT_EQ(package.substr(member.localHeaderOffset, 4), "PK\x03\x04"s) << name;
        members[name] = member;
        // Skips the fixed 46 bytes plus the name, extra field and comment: a 9-byte name such as
        // Setup.exe, with neither extra field nor comment, moves on 55 bytes.
        at += 46 + nameLength + get16(package, at + 30) + get16(package, at + 32);
    }
    return members;
}

// Member contents as a zip reader sees them.
std::map<std::string, std::string> unzipAll(const std::string& path)
{
    std::map<std::string, std::string> contents;
    unzFile zip = unzOpen64(path.c_str());
    EXPECT_NE(zip, nullptr);
    if (zip == nullptr) {
        return contents;
    }
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
        char name[512] = {};
        unz_file_info64 info{};
        EXPECT_EQ(unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0),
                  UNZ_OK);
        EXPECT_EQ(unzOpenCurrentFile(zip), UNZ_OK);
        // The buffer is sized from the header's uncompressed size. A zero-length member skips the
        // read and still lands in the map as an empty string.
        std::string data(static_cast<size_t>(info.uncompressed_size), '\0');
        if (!data.empty()) {
            EXPECT_EQ(unzReadCurrentFile(zip, data.data(), static_cast<unsigned>(data.size())),
                      static_cast<int>(data.size()));
        }
        // minizip compares the CRC when a fully read member is closed, so a wrong checksum shows
        // up here as a result other than UNZ_OK.
        EXPECT_EQ(unzCloseCurrentFile(zip), UNZ_OK) << name << ": checksum";
        contents[name] = data;
    }
    unzClose(zip);
    return contents;
}

// On a parse failure the EXPECT prints readImage's error text, and the empty optional lets the
// caller's ASSERT_TRUE stop the test.
std::optional<Image> packageImage(const std::string& path)
{
    std::string error;
    std::optional<Image> image = readImage(readBytes(path), error);
    EXPECT_TRUE(image) << error;
    return image;
}

// Looks only in language 0. The returned copy keeps the NUL pakbuild appends, so a 3-byte resource
// file reads back as 4 bytes.
std::optional<std::string> rcdata(const Image& image, const std::string& name)
{
    const platform::ResourceEntry* entry =
        image.resources.find(platform::resource_type::kRcdata, name, 0);
    if (entry == nullptr) {
        return std::nullopt;
    }
    return entry->data;
}

class PakbuildTest : public ::testing::Test {
protected:
    // Builds a payload of 3 top-level entries and 4 in drivers: an executable script, a
    // compressible file, a relative link, an empty file and an empty folder, each with a mode the
    // tests expect.
    void SetUp() override
    {
        ASSERT_TRUE(folder_.ok());
        payload_ = folder_.child("payload");
        resources_ = folder_.child("resources");
        out_ = folder_.child("out");
        for (const std::string& dir :
             {payload_, payload_ + "/drivers", payload_ + "/drivers/empty", resources_, out_}) {
            std::filesystem::create_directory(dir);
        }
        writeBytes(payload_ + "/Setup.exe", "#!/bin/sh\necho setup\n");
        chmod((payload_ + "/Setup.exe").c_str(), 0755);
        // 5000 repeated characters compress well, so this member is expected to be deflated
        // (method 8); mode 0640 checks that the group and other bits are recorded as set.
        writeBytes(payload_ + "/package.xml", std::string(5000, 'x') + "<package/>");
        chmod((payload_ + "/package.xml").c_str(), 0640);
        writeBytes(payload_ + "/drivers/modem.ko", "driver");
        // The relative target stays inside the payload and is stored as a link member whose
        // content is the text "modem.ko".
        std::filesystem::create_symlink("modem.ko", payload_ + "/drivers/current");
        writeBytes(payload_ + "/drivers/empty.txt", "");
        // Every mode the package records is set here, whatever the user's
        // umask made of the rest.
        for (const char* file : {"/drivers/modem.ko", "/drivers/empty.txt"}) {
            chmod((payload_ + file).c_str(), 0644);
        }
        for (const char* folder : {"/drivers", "/drivers/empty"}) {
            chmod((payload_ + folder).c_str(), 0755);
        }
    }

    // Every build names the test image as launcher, so the default-launcher lookup plays no part;
    // extra options such as {"--resources", dir} follow the fixed ones.
    test_support::ProcessResult build(std::vector<std::string> extra)
    {
        std::vector<std::string> arguments{"--payload",  payload_,
                                           "--out",      out_ + "/package.bin",
                                           "--launcher", PAK_TEST_IMAGE_PATH};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return runProcess(PAKBUILD_PATH, arguments, withOwnEnvironment());
    }

    // payload_, resources_ and out_ are children of folder_. out_ starts empty, and several tests
    // count its entries to show that no temporary file remained.
    test_support::TempFolder folder_;
    std::string payload_;
    std::string resources_;
    std::string out_;
};

TEST_F(PakbuildTest, PackageIsTheLauncherWithItsPayloadAppended)
{
    // CAPTION, SURROGATE and HELP_MSG come back as RCDATA entries of the same name, while
    // picture.gif is looked up under the BINARY type.
    writeBytes(resources_ + "/CAPTION", "Vantor Mini-Card Driver 3.1.2 (Release A05)");
    writeBytes(resources_ + "/SURROGATE", "");
    writeBytes(resources_ + "/HELP_MSG", "line one\nline two");
    writeBytes(resources_ + "/picture.gif", "GIF89a...");
    test_support::ProcessResult result = build({"--resources", resources_});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::string path = out_ + "/package.bin";
    EXPECT_EQ(test_support::fileMode(path), 0755u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out_), {}), 1)
        << "no temporary file left";

    const std::string package = readBytes(path);
    std::optional<Image> image = packageImage(path);
    ASSERT_TRUE(image);
    // Each text gets one NUL appended, so the empty SURROGATE file becomes exactly "\0". The
    // resources folder gave no DESC, SUBDIRNAME or SUPPORTLOGDIR, so those stay absent.
    EXPECT_EQ(rcdata(*image, "CAPTION"), "Vantor Mini-Card Driver 3.1.2 (Release A05)\0"s);
    EXPECT_EQ(rcdata(*image, "SURROGATE"), "\0"s);
    EXPECT_EQ(rcdata(*image, "HELP_MSG"), "line one\nline two\0"s);
    EXPECT_FALSE(rcdata(*image, "DESC"));
    EXPECT_FALSE(rcdata(*image, "SUBDIRNAME"));
    EXPECT_FALSE(rcdata(*image, "SUPPORTLOGDIR"));
    // The picture is found under the string type "BINARY" with numeric ID 120 and language 1033,
    // not among the RCDATA names.
    const platform::ResourceEntry* picture = image->resources.find("BINARY"s, uint32_t{120}, 1033);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->data, "GIF89a...");
    // The launcher's own resources are kept.
    EXPECT_NE(image->resources.find(platform::resource_type::kMessageTable, uint32_t{1}, 1031),
              nullptr);
    EXPECT_NE(image->resources.find(platform::resource_type::kGroupIcon, uint32_t{5}), nullptr);
    EXPECT_NE(image->resources.find(platform::resource_type::kManifest, uint32_t{1}), nullptr);
    // The version block is the package's own, in one language.
    const platform::ResourceEntry* version =
        image->resources.find(platform::resource_type::kVersion, uint32_t{1}, 1033);
    ASSERT_NE(version, nullptr);
    // Version strings in a version resource are UTF-16LE, so the expected text, which embeds the
    // start of CAPTION, is widened before the search.
    EXPECT_NE(version->data.find(utf16("Vantor Driver Package: Vantor Mini-Card Driver 3.1.2")),
              std::string::npos);

    // BIN_LEN: the file's length, digits and NULs in 21 bytes.
    const std::string length = std::to_string(package.size());
    // For a package of 1234567 bytes the value is "1234567" plus 14 NULs; the count is of the
    // finished file, this resource included.
    EXPECT_EQ(rcdata(*image, "BIN_LEN"), length + std::string(21 - length.size(), '\0'));

    // The payload starts where the image ends, offsets counted from the file start.
    std::optional<platform::ImageLayout> layout = platform::readImageLayout(package);
    ASSERT_TRUE(layout);
    EXPECT_EQ(package.substr(layout->imageEnd(), 4), "PK\x03\x04"s);
    std::map<std::string, ZipMember> members = centralDirectory(package);
    // Modes are POSIX st_mode values with type bits 0100 for a file, 040 for a folder and 0120 for
    // a link. Folders and the link are stored (method 0); files are deflated (8), even the empty
    // one.
    const std::map<std::string, std::pair<uint32_t, uint32_t>> expected{
        // name: mode, method
        {"Setup.exe", {0100755, 8}},         {"drivers/", {040755, 0}},
        {"drivers/current", {0120777, 0}},   {"drivers/empty/", {040755, 0}},
        {"drivers/empty.txt", {0100644, 8}}, {"drivers/modem.ko", {0100644, 8}},
        {"package.xml", {0100640, 8}},
    };
    ASSERT_EQ(members.size(), expected.size());
    for (const auto& [name, modeAndMethod] : expected) {
        SCOPED_TRACE(name);
        ASSERT_EQ(members.count(name), 1u);
        // 788 puts host system 3 (Unix) in the high byte, under which the high attribute bits are
        // read as a mode, and format version 2.0 (20) in the low byte.
        EXPECT_EQ(members[name].versionMadeBy, (3u << 8) | 20);
        EXPECT_EQ(members[name].mode, modeAndMethod.first);
        EXPECT_EQ(members[name].method, modeAndMethod.second);
    }
    // Setup.exe comes first in byte order of names, since 'S' (0x53) sorts before 'd' (0x64) and
    // 'p' (0x70), so its local header must sit right at imageEnd.
    EXPECT_EQ(members["Setup.exe"].localHeaderOffset, layout->imageEnd())
        << "sorted, first member first";

    std::map<std::string, std::string> contents = unzipAll(path);
    EXPECT_EQ(contents["Setup.exe"], "#!/bin/sh\necho setup\n");
    EXPECT_EQ(contents["package.xml"], std::string(5000, 'x') + "<package/>");
    EXPECT_EQ(contents["drivers/current"], "modem.ko");
    EXPECT_EQ(contents["drivers/empty.txt"], "");

    // A zip reader that checks every offset and checksum agrees.
    if (access("/usr/bin/unzip", X_OK) == 0) {
        test_support::ProcessResult check =
            runProcess("/usr/bin/unzip", {"-t", path}, withOwnEnvironment());
        EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    }

    // The package still runs as the launcher it was made from.
    result = runProcess(path, {}, withOwnEnvironment());
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "Finish\r\n");
}

TEST_F(PakbuildTest, WithoutResourcesOnlyTheLengthIsSet)
{
    // With no --resources none of the RCDATA texts is written, while BIN_LEN is still added.
    ASSERT_EQ(build({}).exitCode, 0);
    std::optional<Image> image = packageImage(out_ + "/package.bin");
    ASSERT_TRUE(image);
    for (const char* name :
         {"CAPTION", "DESC", "HELP_MSG", "SUBDIRNAME", "SUPPORTLOGDIR", "SURROGATE"}) {
        EXPECT_FALSE(rcdata(*image, name)) << name;
    }
    EXPECT_TRUE(rcdata(*image, "BIN_LEN"));
}

TEST_F(PakbuildTest, APackageAsLauncherLosesItsOldPackageResources)
{
    // The first build carries a CAPTION and a PNG picture. Both are then removed from the
    // resources folder, DESC is added and drivers is deleted, leaving a payload of Setup.exe and
    // package.xml.
    writeBytes(resources_ + "/CAPTION", "old");
    writeBytes(resources_ + "/picture.png", "png");
    ASSERT_EQ(build({"--resources", resources_}).exitCode, 0);
    std::filesystem::rename(out_ + "/package.bin", folder_.child("first.bin"));
    std::filesystem::remove(resources_ + "/CAPTION");
    std::filesystem::remove(resources_ + "/picture.png");
    writeBytes(resources_ + "/DESC", "{\\rtf1 new}");
    std::filesystem::remove_all(payload_ + "/drivers");

    // This build takes the first package as its launcher and spells each option in the
    // --name=value form.
    test_support::ProcessResult result =
        runProcess(PAKBUILD_PATH,
                   {"--payload=" + payload_, "--out=" + out_ + "/package.bin",
                    "--launcher=" + folder_.child("first.bin"), "--resources=" + resources_},
                   withOwnEnvironment());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string package = readBytes(out_ + "/package.bin");
    std::optional<Image> image = packageImage(out_ + "/package.bin");
    ASSERT_TRUE(image);
    // The first package's CAPTION and BINARY picture must not carry over through the launcher,
    // while the new DESC gets its NUL.
    EXPECT_FALSE(rcdata(*image, "CAPTION"));
    EXPECT_EQ(rcdata(*image, "DESC"), "{\\rtf1 new}\0"s);
    EXPECT_EQ(image->resources.find("BINARY"s, uint32_t{120}), nullptr);
    // strtoll stops at the first NUL of the padding, so only the digits are compared; they must
    // match the new file, not the first package it was built from.
    EXPECT_EQ(std::strtoll(rcdata(*image, "BIN_LEN")->c_str(), nullptr, 10),
              static_cast<long long>(package.size()));
    // Only Setup.exe and package.xml remain. centralDirectory reads the final end record, so the
    // first package's seven members must not appear in it.
    EXPECT_EQ(centralDirectory(package).size(), 2u) << "the old payload is gone";
}

// Packages carry the launcher without debug information, pakrun.bin,
// where there is one.
TEST_F(PakbuildTest, DefaultLauncherIsPakrunBinElsePakrunBesideIt)
{
    // The pakbuild copy sits in a private bin folder, so the lookup beside it sees only the
    // launchers the test puts there.
    const std::string bin = folder_.child("bin");
    std::filesystem::create_directory(bin);
    std::filesystem::copy_file(PAKBUILD_PATH, bin + "/pakbuild");
    std::filesystem::permissions(bin + "/pakbuild", std::filesystem::perms(0755));

    const std::vector<std::string> arguments{"--payload", payload_, "--out", out_ + "/package.bin"};
    test_support::ProcessResult result =
        runProcess(bin + "/pakbuild", arguments, withOwnEnvironment());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "pakbuild: no pakrun.bin or pakrun found beside pakbuild; name one with "
                          "--launcher\n");

    std::filesystem::copy_file(PAK_TEST_IMAGE_PATH, bin + "/pakrun");
    result = runProcess(bin + "/pakbuild", arguments, withOwnEnvironment());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(runProcess(out_ + "/package.bin", {}, withOwnEnvironment()).out, "Finish\r\n");

    // A launcher told apart by its texts.
    std::filesystem::copy_file(PAK_TEST_IMAGE_PATH, bin + "/pakrun.bin");
    // pakrc rewrites message 0x3 of pakrun.bin to "Stripped", so the package's output tells which
    // launcher was chosen; "Stripped\r\n" shows that pakrun.bin wins when both are present.
    writeBytes(folder_.child("messages.txt"), "[1033]\n0x3\tStripped\n");
    result = runProcess(
        PAKRC_PATH, {"--image", bin + "/pakrun.bin", "--messages", folder_.child("messages.txt")},
        withOwnEnvironment());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    result = runProcess(bin + "/pakbuild", arguments, withOwnEnvironment());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(runProcess(out_ + "/package.bin", {}, withOwnEnvironment()).out, "Stripped\r\n");
}

TEST_F(PakbuildTest, HelpDescribesTheOptions)
{
    test_support::ProcessResult result =
        runProcess(PAKBUILD_PATH, {"--help"}, withOwnEnvironment());
    EXPECT_EQ(result.exitCode, 0);
    for (const char* word : {"--payload DIR", "--out FILE", "--resources DIR", "--launcher FILE",
                             "picture", "BIN_LEN"}) {
        EXPECT_NE(result.out.find(word), std::string::npos) << word;
    }
}

TEST_F(PakbuildTest, BadInputFailsWithOneLineAndNoPackage)
{
    writeBytes(folder_.child("a-file"), "x");
    writeBytes(folder_.child("script"), "#!/bin/sh\n");
    const std::string twoPictures = folder_.child("two-pictures");
    std::filesystem::create_directory(twoPictures);
    writeBytes(twoPictures + "/picture.gif", "g");
    writeBytes(twoPictures + "/picture.png", "p");
    const std::string folderAsCaption = folder_.child("folder-as-caption");
    // CAPTION is a folder here, which pakbuild reports as "not a regular file".
    std::filesystem::create_directories(folderAsCaption + "/CAPTION");
    const std::string danglingDesc = folder_.child("dangling-desc");
    std::filesystem::create_directory(danglingDesc);
    // DESC is a link to a name that does not exist, so reading it fails with No such file or
    // directory.
    std::filesystem::create_symlink("nowhere", danglingDesc + "/DESC");
    const std::string payloadWithPipe = folder_.child("payload-with-pipe");
    std::filesystem::create_directory(payloadWithPipe);
    writeBytes(payloadWithPipe + "/a.txt", "a");
    // A FIFO is neither a file, a folder nor a link.
    mkfifo((payloadWithPipe + "/z.pipe").c_str(), 0644);
    // Links the launcher would refuse to unpack, and a name it could not read.
    const std::string escapingLink = folder_.child("escaping-link");
    writeBytes(escapingLink + "/a.txt", "a");
    std::filesystem::create_directory(escapingLink + "/sub");
    // From sub/out, "../../outside" climbs past sub and the escaping-link folder itself, to
    // folder_/outside.
    std::filesystem::create_symlink("../../outside", escapingLink + "/sub/out");
    const std::string absoluteLink = folder_.child("absolute-link");
    std::filesystem::create_directory(absoluteLink);
    std::filesystem::create_symlink("/etc", absoluteLink + "/etc");
    const std::string latin1Name = folder_.child("latin1-name");
    // A lone 0xE9 byte with no continuation bytes is not valid UTF-8.
    writeBytes(latin1Name + "/caf\xE9.txt", "x");
    // One member more than the archive's end record can count.
    const std::string crowded = folder_.child("crowded");
    std::filesystem::create_directory(crowded);
    // 0x10000 is 65536 empty files, one more than the 65535 that the end record's 16-bit count can
    // hold.
    for (int i = 0; i < 0x10000; ++i) {
        const int fd = open((crowded + "/" + std::to_string(i)).c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << i;
        close(fd);
    }

    const std::string out = out_ + "/package.bin";
    const std::string launcher = PAK_TEST_IMAGE_PATH;
    // exitCode is 2 for option errors and 1 for failures on the named files or their contents.
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int exitCode;
        std::string message;  // start of the line after "pakbuild: "
    };
    const Case cases[] = {
        {"noArguments", {}, 2, "--payload DIR is required"},
        {"noOut", {"--payload", payload_}, 2, "--out FILE is required"},
        {"unknownOption",
         {"--payload", payload_, "--out", out, "--sign"},
         2,
         "unknown option '--sign'"},
        {"missingValue", {"--payload", payload_, "--out"}, 2, "option --out needs a value"},
        {"givenTwice",
         {"--payload", payload_, "--payload", payload_, "--out", out},
         2,
         "option --payload is given twice"},
        {"missingPayload",
         {"--payload", folder_.child("none"), "--out", out, "--launcher", launcher},
         1,
         "payload folder " + folder_.child("none") + ": No such file or directory"},
        {"payloadIsAFile",
         {"--payload", folder_.child("a-file"), "--out", out, "--launcher", launcher},
         1,
         "payload folder " + folder_.child("a-file") + ": not a folder"},
        {"missingResources",
         {"--payload", payload_, "--out", out, "--launcher", launcher, "--resources",
          folder_.child("none")},
         1,
         "resources folder " + folder_.child("none") + ": No such file or directory"},
        {"unreadableResource",
         {"--payload", payload_, "--out", out, "--launcher", launcher, "--resources",
          folderAsCaption},
         1,
         "cannot read " + folderAsCaption + "/CAPTION: not a regular file"},
        {"danglingResource",
         {"--payload", payload_, "--out", out, "--launcher", launcher, "--resources", danglingDesc},
         1,
         "cannot read " + danglingDesc + "/DESC: No such file or directory"},
        {"twoPictures",
         {"--payload", payload_, "--out", out, "--launcher", launcher, "--resources", twoPictures},
         1,
         "resources folder " + twoPictures + " holds more than one picture file"},
        {"outputFolderMissing",
         {"--payload", payload_, "--out", folder_.child("none/package.bin"), "--launcher",
          launcher},
         1,
         "cannot write " + folder_.child("none/package.bin") + ": No such file or directory"},
        {"outputIsAFolder",
         {"--payload", payload_, "--out", out_, "--launcher", launcher},
         1,
         "cannot write " + out_ + ": it is a folder"},
        {"launcherMissing",
         {"--payload", payload_, "--out", out, "--launcher", folder_.child("none")},
         1,
         "cannot read " + folder_.child("none") + ": No such file or directory"},
        {"launcherNotOurs",
         {"--payload", payload_, "--out", out, "--launcher", folder_.child("script")},
         1,
         "launcher " + folder_.child("script") + " is not a pakrun image"},
        {"payloadHoldsAPipe",
         {"--payload", payloadWithPipe, "--out", out, "--launcher", launcher},
         1,
         "cannot pack " + payloadWithPipe + "/z.pipe: not a file, folder or symbolic link"},
        {"linkLeavesThePayload",
         {"--payload", escapingLink, "--out", out, "--launcher", launcher},
         1,
         "cannot pack " + escapingLink +
             "/sub/out: its link target \"../../outside\" leaves the payload folder"},
        {"absoluteLink",
         {"--payload", absoluteLink, "--out", out, "--launcher", launcher},
         1,
         "cannot pack " + absoluteLink +
             "/etc: its link target \"/etc\" leaves the payload folder"},
        {"nameNotUtf8",
         {"--payload", latin1Name, "--out", out, "--launcher", launcher},
         1,
         "cannot pack " + latin1Name + "/caf\xE9.txt: its name is not UTF-8 text"},
        {"moreMembersThanTheArchiveCounts",
         {"--payload", crowded, "--out", out, "--launcher", launcher},
         1,
         "payload folder " + crowded +
             " holds 65536 files, folders and links; a package holds at most 65535"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::ProcessResult result =
            runProcess(PAKBUILD_PATH, c.arguments, withOwnEnvironment());
        EXPECT_EQ(result.exitCode, c.exitCode);
        // rfind with position 0 can only match at the start, so this tests that stderr starts with
        // the message.
        EXPECT_EQ(result.err.rfind("pakbuild: " + c.message, 0), 0u) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        // out_ must be empty after every case, so no package and no temporary file is left; this
        // also keeps each case from seeing the output of the one before it.
        EXPECT_TRUE(std::filesystem::is_empty(out_)) << "no package, no temporary file";
    }
}

// Written inside the payload folder, the package would pack its own
// growing self until the disk is full: refused before anything is written,
// also where the output's folder reaches into the payload through a link.
TEST_F(PakbuildTest, OutputInsideThePayloadIsRefused)
{
    // "into" links to payload/drivers, so into/package.bin names a path outside the payload that
    // resolves inside it.
    std::filesystem::create_directory_symlink(payload_ + "/drivers", folder_.child("into"));
    const std::string outputs[] = {payload_ + "/package.bin", payload_ + "/drivers/package.bin",
                                   folder_.child("into/package.bin")};
    for (const std::string& output : outputs) {
        SCOPED_TRACE(output);
        test_support::ProcessResult result =
            runProcess(PAKBUILD_PATH,
                       {"--payload", payload_, "--out", output, "--launcher", PAK_TEST_IMAGE_PATH},
                       withOwnEnvironment());
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, "pakbuild: cannot write " + output +
                                  ": it would lie inside the payload folder " + payload_ + "\n");
        // 3 top-level entries and 4 in drivers are exactly what SetUp made, so the refused run
        // added nothing to either folder.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(payload_), {}), 3)
            << "nothing added to the payload";
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(payload_ + "/drivers"), {}), 4);
    }
    // A folder beside the payload whose name begins like it is outside.
    std::filesystem::create_directory(payload_ + "-out");
    test_support::ProcessResult beside =
        runProcess(PAKBUILD_PATH,
                   {"--payload", payload_, "--out", payload_ + "-out/package.bin", "--launcher",
                    PAK_TEST_IMAGE_PATH},
                   withOwnEnvironment());
    EXPECT_EQ(beside.exitCode, 0) << beside.err;
}

TEST_F(PakbuildTest, AFailedBuildLeavesTheOldPackageAsItWas)
{
    writeBytes(out_ + "/package.bin", "old package");
    // The FIFO makes the build fail with exit 1. "zz.pipe" sorts after every other top-level name,
    // so it comes last in the name order of members.
    mkfifo((payload_ + "/zz.pipe").c_str(), 0644);
    test_support::ProcessResult result = build({});
    EXPECT_EQ(result.exitCode, 1);
    // The target keeps its 11 bytes and out_ holds nothing else, so the failed build neither
    // replaced the old package nor left a temporary file.
    EXPECT_EQ(readBytes(out_ + "/package.bin"), "old package");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out_), {}), 1);
}

}  // namespace
}  // namespace pakimage
