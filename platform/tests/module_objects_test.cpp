// What a library frees when it is unloaded. Each case runs in a child
// process: the release also frees the layer's own tables, which the rest of
// a test program still uses.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/module_objects.h"

namespace {

using platform::ModuleObjectRank;

std::vector<std::string>& freed()
{
    static std::vector<std::string> names;
    return names;
}

struct Named {
    std::string name;
    ~Named() { freed().push_back(name); }
};

// Ends the child with 0 when the objects were freed in `expected` order,
// else prints the order seen and ends with 1.
[[noreturn]] void exitComparing(const std::vector<std::string>& expected)
{
    if (freed() == expected) {
        std::exit(0);
    }
    for (const std::string& name : freed()) {
        std::fprintf(stderr, "%s; ", name.c_str());
    }
    std::exit(1);
}

TEST(ModuleObjectsTest, FreedRankByRankTheLaterMadeFirst)
{
    EXPECT_EXIT(
        {
            platform::madeForTheModule(new Named{"lock 1"}, ModuleObjectRank::Locks);
            platform::madeForTheModule(new Named{"registry 1"}, ModuleObjectRank::Registries);
            platform::madeForTheModule(new Named{"owner"}, ModuleObjectRank::Owners);
            platform::madeForTheModule(new Named{"lock 2"}, ModuleObjectRank::Locks);
            platform::madeForTheModule(new Named{"registry 2"}, ModuleObjectRank::Registries);
            platform::releaseModuleObjects();
            exitComparing({"owner", "registry 2", "registry 1", "lock 2", "lock 1"});
        },
        ::testing::ExitedWithCode(0), "");
}

// An owner's objects may take a lock for the first time while they are
// destroyed: that lock is made then and still freed.
TEST(ModuleObjectsTest, AnObjectMadeWhileFreeingIsFreedInItsRank)
{
    EXPECT_EXIT(
        {
            platform::madeForTheModule(new Named{"lock"}, ModuleObjectRank::Locks);
            platform::keepForTheModule(
                new Named{"owner"},
                [](void* kept) {
                    platform::madeForTheModule(new Named{"late lock"}, ModuleObjectRank::Locks);
                    delete static_cast<Named*>(kept);
                },
                ModuleObjectRank::Owners);
            platform::releaseModuleObjects();
            exitComparing({"owner", "late lock", "lock"});
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ModuleObjectsTest, ASecondReleaseFreesNothingAgain)
{
    EXPECT_EXIT(
        {
            platform::madeForTheModule(new Named{"lock"}, ModuleObjectRank::Locks);
            platform::releaseModuleObjects();
            platform::releaseModuleObjects();
            exitComparing({"lock"});
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
