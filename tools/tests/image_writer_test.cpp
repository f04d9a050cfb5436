/*
 * Checks the image reader and writer against the prebuilt test image. readImage must find the
 * expected resources, and writeImage must give back the input byte for byte. Reading must drop
 * trailing payload and the directory's certificate fields. resourceDataOffset must locate a
 * resource's data in the written file, and input that is not an image or is damaged must be
 * refused with a message. Each test reads the image afresh, so a change made in one test never
 * reaches another.
 */
#include "tools/image_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/image_file.h"
#include "platform/message_table.h"
#include "testing/file_bytes.h"

namespace pakimage {
namespace {

using namespace std::string_literals;

TEST(ImageWriterTest, TheTestImageCarriesMessagesIconsManifestAndVersion)
{
    // readImage takes the whole file as a string. When it returns an empty optional it fills
    // error, which the ASSERT streams into the failure message.
    const std::string bytes = test_support::readBytes(PAK_TEST_IMAGE_PATH);
    std::string error;
    std::optional<Image> image = readImage(bytes, error);
    ASSERT_TRUE(image) << error;
    // Each of the six language ids needs its own message table under the same name. Entry 0x3 here
    // keeps a CR LF ending, while parseMessageSource gives plain "Finish" for the same id.
    for (uint16_t language : {1033, 1031, 1036, 1041, 2052, 3082}) {
        const platform::ResourceEntry* entry = image->resources.find(
            platform::resource_type::kMessageTable, platform::kMessageTableName, language);
        ASSERT_NE(entry, nullptr) << language;
        std::optional<platform::MessageTable> table = platform::decodeMessageTable(entry->data);
        ASSERT_TRUE(table);
        EXPECT_EQ(table->at(0x3), L"Finish\r\n");
    }
    // Group icons are looked up by numeric id with no language argument. Each must equal its .ico
    // file in the source tree byte for byte.
    const platform::ResourceEntry* icon =
        image->resources.find(platform::resource_type::kGroupIcon, uint32_t{5});
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->data, test_support::readBytes(PAK_SOURCE_DIR "/pakbin/resources/package.ico"));
    icon = image->resources.find(platform::resource_type::kGroupIcon, uint32_t{118});
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->data,
              test_support::readBytes(PAK_SOURCE_DIR "/pakbin/resources/package-small.ico"));
    const platform::ResourceEntry* manifest =
        image->resources.find(platform::resource_type::kManifest, uint32_t{1});
    ASSERT_NE(manifest, nullptr);
    EXPECT_EQ(manifest->data,
              test_support::readBytes(PAK_SOURCE_DIR "/pakbin/resources/pakrun.manifest"));
    // Six message tables, two icons, the manifest and the version make ten, so the size check
    // proves that the image holds no other resource.
    EXPECT_NE(image->resources.find(platform::resource_type::kVersion, uint32_t{1}, 1033), nullptr);
    EXPECT_EQ(image->resources.entries().size(), 10u);
}

TEST(ImageWriterTest, WritingWhatWasReadGivesTheSameBytes)
{
    const std::string bytes = test_support::readBytes(PAK_TEST_IMAGE_PATH);
    std::string error;
    std::optional<Image> image = readImage(bytes, error);
    ASSERT_TRUE(image) << error;
    // Round trip: reading an image and writing it unchanged must reproduce the input exactly, down
    // to every offset and pad byte.
    EXPECT_EQ(writeImage(*image), bytes);
}

TEST(ImageWriterTest, PayloadAndCertificateFieldsAreDropped)
{
    const std::string bytes = test_support::readBytes(PAK_TEST_IMAGE_PATH);
    std::string error;
    std::optional<Image> image = readImage(bytes, error);
    ASSERT_TRUE(image) << error;
    // A directory with a nonzero certificate offset and size is encoded over the 48 bytes at
    // directoryOffset, so the image looks signed. "payload" is then appended past the image's end.
    platform::ImageDirectory signedDirectory;
    signedDirectory.certificateOffset = 12345;
    signedDirectory.certificateSize = 99;
    image->executable.replace(image->directoryOffset, 48,
                              platform::encodeImageDirectory(signedDirectory));
    const std::string package = writeImage(*image) + "payload";

    // Reading the doctored file must drop both the trailing bytes and the certificate fields.
    // Rewriting it gives the original bytes, both fields read back as zero, and imageEnd equals
    // the original file size.
    std::optional<Image> again = readImage(package, error);
    ASSERT_TRUE(again) << error;
    EXPECT_EQ(writeImage(*again), bytes);
    std::optional<platform::ImageLayout> layout = platform::readImageLayout(writeImage(*again));
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->directory.certificateOffset, 0u);
    EXPECT_EQ(layout->directory.certificateSize, 0u);
    EXPECT_EQ(layout->imageEnd(), bytes.size());
}

TEST(ImageWriterTest, ResourceDataOffsetFindsTheBytesInTheFile)
{
    const std::string bytes = test_support::readBytes(PAK_TEST_IMAGE_PATH);
    std::string error;
    std::optional<Image> image = readImage(bytes, error);
    ASSERT_TRUE(image) << error;
    // set adds an RCDATA entry named BIN_LEN, language 0, with ten bytes of data, so the written
    // file grows a resource that the test image lacks.
    image->resources.set({platform::resource_type::kRcdata, "BIN_LEN"s, 0, "0123456789"});
    const std::string written = writeImage(*image);
    // resourceDataOffset parses the written bytes again and returns the file offset of the entry's
    // data, so ten bytes from that offset must be the data that was set.
    std::optional<uint64_t> offset =
        resourceDataOffset(written, platform::resource_type::kRcdata, "BIN_LEN"s, 0);
    ASSERT_TRUE(offset);
    EXPECT_EQ(written.substr(*offset, 10), "0123456789");
    // A language the entry was not set for, and bytes that are not an image at all, both give an
    // empty optional rather than an error.
    EXPECT_FALSE(resourceDataOffset(written, platform::resource_type::kRcdata, "BIN_LEN"s, 1033));
    EXPECT_FALSE(resourceDataOffset("garbage", platform::resource_type::kRcdata, "BIN_LEN"s, 0));
}

TEST(ImageWriterTest, ForeignOrDamagedFilesAreRefused)
{
    const std::string bytes = test_support::readBytes(PAK_TEST_IMAGE_PATH);
    std::string error;
    // A shell script has no image directory and gets that exact message. /bin/sh is refused too,
    // but its message is not checked.
    EXPECT_FALSE(readImage("#!/bin/sh\necho hi\n", error));
    EXPECT_EQ(error, "not a program file with an image directory");
    EXPECT_FALSE(readImage(test_support::readBytes("/bin/sh"), error));

    std::optional<platform::ImageLayout> layout = platform::readImageLayout(bytes);
    ASSERT_TRUE(layout);
    std::string damaged = bytes;
    // Breaking the table's first byte and cutting the file's last byte both give the damaged-table
    // message. The same error string is reused across calls, so each check sees the latest
    // failure.
    damaged[layout->directory.resourceOffset] = 'X';  // the table's magic
    EXPECT_FALSE(readImage(damaged, error));
    EXPECT_EQ(error, "its resource table is damaged");
    EXPECT_FALSE(readImage(bytes.substr(0, bytes.size() - 1), error));
    EXPECT_EQ(error, "its resource table is damaged");
}

}  // namespace
}  // namespace pakimage
