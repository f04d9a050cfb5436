/*
 * Tests ResourceTable's byte format and lookups, then moduleResources and loadResource, which read
 * such a table from a file. The fixed kSampleBytes pins the format: serialize must produce it,
 * parse must accept and reproduce it, and every prefix or corruption of it must be rejected. The
 * module tests check that a table read for a module is kept, and that files without a readable
 * table give nothing.
 */
#include "platform/resources.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/tests/image_test_support.h"
#include "testing/file_bytes.h"
#include "testing/temp_folder.h"

namespace platform {
namespace {

using namespace std::string_literals;

// Two entries that differ in every field; kSampleBytes is their serialized form.
ResourceTable sampleTable()
{
    ResourceTable table;
    // The s suffix keeps the trailing NUL, so the data is two bytes; a plain "x\0" would stop at
    // the NUL and give one.
    table.set({resource_type::kRcdata, "AB"s, kNeutralLanguage, "x\0"s});
    table.set({resource_type::kBinary, uint32_t{120}, 1033, "G"});
    return table;
}

// The literal is split so that a hex escape never runs into the characters after it, since "\x00"
// directly followed by "AB" would read as one escape. The final s keeps the embedded NUL bytes in
// the string.
const std::string kSampleBytes = "PAKRSRC1"
                                 "\x02\x00\x00\x00"
                                 // RCDATA "AB", neutral, 2 bytes
                                 "\x00\x0a\x00\x00\x00"
                                 "\x01\x02\x00"
                                 "AB"
                                 "\x00\x00"
                                 "\x02\x00\x00\x00\x00\x00\x00\x00"
                                 "x\0"
                                 // "BINARY" 120, language 1033, 1 byte
                                 "\x01\x06\x00"
                                 "BINARY"
                                 "\x00\x78\x00\x00\x00"
                                 "\x09\x04"
                                 "\x01\x00\x00\x00\x00\x00\x00\x00"
                                 "G"s;

TEST(ResourceTableTest, SerializesToTheDocumentedBytes)
{
    EXPECT_EQ(sampleTable().serialize(), kSampleBytes);
}

TEST(ResourceTableTest, ParsesWhatItSerialized)
{
    std::optional<ResourceTable> table = ResourceTable::parse(kSampleBytes);
    ASSERT_TRUE(table);
    ASSERT_EQ(table->entries().size(), 2u);
    EXPECT_EQ(table->entries()[0].type, ResourceId(uint32_t{10}));
    EXPECT_EQ(table->entries()[0].name, ResourceId("AB"s));
    EXPECT_EQ(table->entries()[0].data, "x\0"s);
    EXPECT_EQ(table->entries()[1].type, ResourceId("BINARY"s));
    EXPECT_EQ(table->entries()[1].language, 1033);
    EXPECT_EQ(table->serialize(), kSampleBytes);
}

TEST(ResourceTableTest, EmptyTableRoundTrips)
{
    const std::string bytes = ResourceTable().serialize();
    EXPECT_EQ(bytes, "PAKRSRC1\0\0\0\0"s);
    std::optional<ResourceTable> table = ResourceTable::parse(bytes);
    ASSERT_TRUE(table);
    EXPECT_TRUE(table->entries().empty());
}

TEST(ResourceTableTest, MalformedBytesAreRejected)
{
    // Every strict prefix, from zero bytes up to one short of the whole, must fail, so no read may
    // run past the end of the input.
    for (size_t length = 0; length < kSampleBytes.size(); ++length) {
        EXPECT_FALSE(ResourceTable::parse(kSampleBytes.substr(0, length))) << length;
    }
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Each copy corrupts one spot. badKind sets byte 12, just past the eight magic bytes and the
    // four after them, to 2. hugeCount fills those four bytes with 0xff, and hugeSize fills the
    // eight bytes at offset 25 with 0xff. Each must be rejected.
    std::string badKind = kSampleBytes;
    badKind[12] = 2;
    std::string hugeCount = kSampleBytes;
    hugeCount.replace(8, 4, "\xff\xff\xff\xff");
    std::string hugeSize = kSampleBytes;
    hugeSize.replace(25, 8, "\xff\xff\xff\xff\xff\xff\xff\xff");
    const Case cases[] = {
        {"trailingByte", kSampleBytes + "!"}, {"wrongMagic", "PAKRSRC2" + kSampleBytes.substr(8)},
        {"unknownIdKind", badKind},           {"moreEntriesThanBytes", hugeCount},
        {"dataLongerThanTable", hugeSize},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(ResourceTable::parse(c.bytes)) << c.name;
    }
}

TEST(ResourceTableTest, DataOffsetsPointAtEachEntrysData)
{
    // dataOffsets gives, per entry, where its data starts within the serialized bytes. The substr
    // checks show each offset lands on that entry's data, and a trailing byte makes it fail just
    // as parse does.
    std::optional<std::vector<uint64_t>> offsets = ResourceTable::dataOffsets(kSampleBytes);
    ASSERT_TRUE(offsets);
    ASSERT_EQ(offsets->size(), 2u);
    EXPECT_EQ(kSampleBytes.substr((*offsets)[0], 2), "x\0"s);
    EXPECT_EQ(kSampleBytes.substr((*offsets)[1], 1), "G");
    EXPECT_FALSE(ResourceTable::dataOffsets(kSampleBytes + "!"));
}

TEST(ResourceTableTest, LookUpWithoutLanguageFallsBackLikeFindResource)
{
    struct Case {
        const char* name;
        std::vector<uint16_t> stored;
        std::optional<uint16_t> found;
    };
    // The expected order is language 0 first, then 1033, then whichever matching entry was stored
    // first, as {1041, 1031} gives 1041.
    const Case cases[] = {
        {"neutralFirst", {1031, 1033, 0}, 0},
        {"thenUsEnglish", {1031, 1033}, 1033},
        {"thenFirstStored", {1041, 1031}, 1041},
        {"none", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResourceTable table;
        for (uint16_t language : c.stored) {
            table.set({uint32_t{11}, uint32_t{1}, language, std::to_string(language)});
        }
        // A neutral entry under another name makes sure the fallback only looks at entries whose
        // type and name both match; in "none" find must still return null.
        table.set({uint32_t{11}, uint32_t{2}, 0, "other name"});
        const ResourceEntry* entry = table.find(uint32_t{11}, uint32_t{1});
        if (!c.found) {
            EXPECT_EQ(entry, nullptr);
        } else {
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->language, *c.found);
        }
    }
}

TEST(ResourceTableTest, SetReplacesAndRemoveTakesEveryLanguage)
{
    ResourceTable table;
    table.set({resource_type::kRcdata, "CAPTION"s, 0, "old"});
    table.set({resource_type::kRcdata, "CAPTION"s, 0, "new"});
    table.set({resource_type::kRcdata, "CAPTION"s, 1033, "english"});
    table.set({resource_type::kRcdata, "DESC"s, 0, "desc"});
    ASSERT_EQ(table.entries().size(), 3u);
    EXPECT_EQ(table.find(resource_type::kRcdata, "CAPTION"s, 0)->data, "new");
    // With a language given, find does not fall back: 1031 is not stored, so it returns null even
    // though 0 and 1033 are.
    EXPECT_EQ(table.find(resource_type::kRcdata, "CAPTION"s, 1031), nullptr);
    // A text name and a number are different names, as are types.
    EXPECT_EQ(table.find(resource_type::kRcdata, uint32_t{0}), nullptr);
    EXPECT_EQ(table.find(resource_type::kBinary, "CAPTION"s), nullptr);
    // remove takes a type and name and drops every language stored under them, leaving only
    // "DESC".
    table.remove(resource_type::kRcdata, "CAPTION"s);
    ASSERT_EQ(table.entries().size(), 1u);
    EXPECT_EQ(table.entries()[0].data, "desc");
}

TEST(ModuleResourcesTest, ReadsTheTableBehindTheExecutable)
{
    test_support::TempFolder folder;
    ASSERT_TRUE(folder.ok());
    ResourceTable table = sampleTable();
    table.set({resource_type::kRcdata, "AB"s, 1031, "german"});
    test_support::writeBytes(folder.child("image"),
                             test_support::imageWithTable(table) + "payload after the image");
    const Module module{folder.wideChild("image")};

    const ResourceTable* read = moduleResources(module);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->serialize(), table.serialize());
    EXPECT_EQ(moduleResources(module), read);  // kept, not read again

    EXPECT_EQ(loadResource(module, resource_type::kRcdata, "AB"s), "x\0"s);
    EXPECT_EQ(loadResource(module, resource_type::kRcdata, "AB"s, 1031), "german");
    EXPECT_EQ(loadResource(module, resource_type::kBinary, uint32_t{120}), "G");
    EXPECT_EQ(loadResource(module, resource_type::kBinary, uint32_t{120}, 1033), "G");
    // Language 0 asked for explicitly finds nothing, since name 120 is stored only under 1033 and
    // an explicit language does not fall back.
    EXPECT_FALSE(loadResource(module, resource_type::kBinary, uint32_t{120}, 0));
    EXPECT_FALSE(loadResource(module, resource_type::kRcdata, "CAPTION"s));
}

TEST(ModuleResourcesTest, FilesWithoutATableHaveNoResources)
{
    test_support::TempFolder folder;
    ASSERT_TRUE(folder.ok());
    test_support::writeBytes(folder.child("bare"), test_support::ownExecutableBytes());
    test_support::writeBytes(folder.child("text"), "not a program");

    std::string damaged = test_support::imageWithTable(sampleTable());
    damaged.resize(damaged.size() - 1);  // the record promises one byte more
    test_support::writeBytes(folder.child("damaged"), damaged);

    // Covers no table, not a program, a truncated table and no file at all.
    for (const char* name : {"bare", "text", "damaged", "missing"}) {
        SCOPED_TRACE(name);
        const Module module{folder.wideChild(name)};
        EXPECT_EQ(moduleResources(module), nullptr);
        EXPECT_FALSE(loadResource(module, resource_type::kRcdata, "AB"s));
    }
}

}  // namespace
}  // namespace platform
