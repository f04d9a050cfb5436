#include "platform/loaded_module.h"

#include <cstdint>
#include <cstdio>

#include <gtest/gtest.h>

namespace {

// A resource table built into this test program the way pakres builds one
// into a module: "TEST" 7 holds "hello", "TEST" "abc" is empty.
struct TestNote {
    uint32_t nameSize;
    uint32_t dataSize;
    uint32_t type;
    char name[8];
    unsigned char data[64];
};

__attribute__((used, section(".note.pakrsrc"), aligned(4))) const TestNote kTestNote = {
    8,
    62,
    1,
    "PAKRSRC",
    {'P', 'A', 'K', 'R', 'S', 'R', 'C', '1', 2,   0,   0,   0,               // magic, two entries
     1,   4,   0,   'T', 'E', 'S', 'T', 0,   7,   0,   0,   0,   0,   0,     // "TEST" 7, neutral
     5,   0,   0,   0,   0,   0,   0,   0,   'h', 'e', 'l', 'l', 'o',        // five bytes
     1,   4,   0,   'T', 'E', 'S', 'T', 1,   3,   0,   'a', 'b', 'c', 0, 0,  // "TEST" "abc"
     0,   0,   0,   0,   0,   0,   0,   0}};                                 // no bytes

}  // namespace

namespace platform {
namespace {

TEST(LoadedModuleTest, FindsResourcesBuiltIntoItsOwnImage)
{
    const std::optional<std::string_view> hello =
        findModuleResource(thisModule(), std::string("TEST"), uint32_t{7});
    ASSERT_TRUE(hello.has_value());
    EXPECT_EQ(*hello, "hello");

    const std::optional<std::string_view> empty =
        findModuleResource(thisModule(), std::string("TEST"), std::string("abc"));
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
}

TEST(LoadedModuleTest, MissingResourcesAndModulesGiveNothing)
{
    EXPECT_FALSE(findModuleResource(thisModule(), std::string("TEST"), uint32_t{8}));
    EXPECT_FALSE(findModuleResource(thisModule(), uint32_t{7}, uint32_t{7}));
    // The C library is loaded but carries no resources of ours.
    EXPECT_FALSE(findModuleResource(moduleContaining(reinterpret_cast<const void*>(&std::puts)),
                                    std::string("TEST"), uint32_t{7}));
    EXPECT_FALSE(findModuleResource(LoadedModule{}, std::string("TEST"), uint32_t{7}));
}

TEST(LoadedModuleTest, AnyAddressInsideTheImageNamesTheModule)
{
    const LoadedModule byData = moduleContaining(&kTestNote);
    EXPECT_EQ(findModuleResource(byData, std::string("TEST"), uint32_t{7}), "hello");
}

}  // namespace
}  // namespace platform
