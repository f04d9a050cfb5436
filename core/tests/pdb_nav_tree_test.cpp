/*
 * Checks the tree of nodes a database builds for an entity from its struct rows. Each fragment
 * becomes one node, and siblings are linked by next in sequence order. A struct fragment's child
 * leads to the first node of the nested struct. viewOf flattens a tree into list indices so whole
 * layouts compare as vectors, and the BuiltTree fixture loads small tables of fields, struct rows
 * and entities into a cCoreDatabase. The tests also cover which fields a tree records as
 * referenced, and how the database caches trees by entity key, drops them on Clear or a reload,
 * and caches nothing for keys that fail.
 */
#include "core/pdb_nav_tree.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/core_database.h"
#include "core/tests/table_database.h"

namespace core {
namespace {

// The fragments of a tree in node-list order: struct ID and sequence of
// each, with what its links point at.
struct NodeView {
    uint32_t structID;
    uint32_t sequence;
    uint32_t fieldID;  // 0 without a field
    int next;          // index in the list, -1 for none
    // Index of the first node of the nested struct, or -1 like next.
    int child;

    // The defaulted comparison lets EXPECT_EQ compare whole vectors of views, and the printer
    // below lets gtest show each node of a mismatch.
    bool operator==(const NodeView&) const = default;
};

std::ostream& operator<<(std::ostream& out, const NodeView& node)
{
    return out << "{" << node.structID << "," << node.sequence << " field " << node.fieldID
               << " next " << node.next << " child " << node.child << "}";
}

std::vector<NodeView> viewOf(const cPDBNavTree& tree)
{
    // The list is depth first: walking the links in that order finds every
    // node once.
    std::vector<const sPDBNavNode*> order;
    // A lambda cannot name itself, so it takes itself as a parameter. It loops along the next
    // links and descends into each child before moving on, so a nested struct's nodes directly
    // follow the node that holds them.
    auto walk = [&](auto& self, const sPDBNavNode* node) -> void {
        for (; node != nullptr; node = node->next) {
            order.push_back(node);
            self(self, node->child);
        }
    };
    walk(walk, tree.GetFirstNode());
    // A linear search; order never holds nullptr, so an absent link maps to -1.
    auto indexOf = [&](const sPDBNavNode* node) {
        for (size_t i = 0; i < order.size(); ++i) {
            if (order[i] == node) {
                return static_cast<int>(i);
            }
        }
        return -1;
    };
    std::vector<NodeView> view;
    for (const sPDBNavNode* node : order) {
        // A node without a field, such as one leading to a nested struct, shows fieldID 0.
        view.push_back({node->fragment->structID, node->fragment->sequence,
                        node->field != nullptr ? node->field->fieldID : 0, indexOf(node->next),
                        indexOf(node->child)});
    }
    return view;
}

TEST(NavTree, TheRfInfoEntityCompilesWithItsNestedInstance)
{
    cCoreDatabase database;
    ASSERT_TRUE(loadLibraryTables(database));
    cPDBNavTree* tree = database.GetNavTree({20, 2, 17});
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->GetEntity().name, L"NET/Event Report/RF Info");
    EXPECT_EQ(tree->GetNodeCount(), 5u);
    // Struct 50235 has two rows. Sequence 0 holds field 52067. Sequence 1 holds no field but
    // leads, through child index 2, to the three field rows of struct 50232, which chain by next
    // to 3 and 4 and end with -1.
    EXPECT_EQ(viewOf(*tree), (std::vector<NodeView>{{50235, 0, 52067, 1, -1},
                                                    {50235, 1, 0, -1, 2},
                                                    {50232, 0, 52004, 3, -1},
                                                    {50232, 1, 52063, 4, -1},
                                                    {50232, 2, 52064, -1, -1}}));
    // No field of the nested struct is referenced by any row, so 52067 is the only entry.
    EXPECT_EQ(tree->GetReferencedFields(), (PDBTrackedValues{{52067, {false, 0}}}));
}

class BuiltTree : public ::testing::Test {
protected:
    // Puts four field rows (IDs 1 to 3 of 8 bits, 4 of 64 bits) ahead of the given struct and
    // entity rows, and leaves the last two tables empty. ASSERT_TRUE in a void helper only returns
    // from the helper, so the test body still runs after a failed load.
    void load(const std::string& structs, const std::string& entities)
    {
        ASSERT_TRUE(loadTables(database_, {"1^\"A\"^8^0^2^0\n"
                                           "2^\"B\"^8^0^2^0\n"
                                           "3^\"C\"^8^0^2^0\n"
                                           "4^\"S\"^64^0^9^0\n",
                                           structs, entities, "", ""}));
    }

    cCoreDatabase database_;
};

TEST_F(BuiltTree, RecordsEveryFieldThatModifiersAndPaddingsNeed)
{
    // Every row is a top-level field, so the tree has eight nodes. Fields 1 and 2 are named by the
    // texts '1 f= 2' and '1 2'. Field 3 is named by '3 f* 2', by the length text '3', and field 1
    // again by the type 3 row at sequence 5, whose value names a field. The constant count '4' at
    // sequence 7 names no field, so 4 is never recorded.
    load("100^0^0^1^\"\"^-1^0^\"\"\n"
         "100^1^0^2^\"\"^-1^0^\"\"\n"
         "100^2^0^3^\"\"^-1^5^\"1 f= 2\"\n"
         "100^3^0^3^\"\"^-1^6^\"1 2\"\n"
         "100^4^0^3^\"\"^-1^7^\"3 f* 2\"\n"
         "100^5^3^1^\"\"^-1^0^\"\"\n"
         "100^6^0^4^\"\"^-1^9^\"3\"\n"
         "100^7^0^3^\"\"^-1^1^\"4\"\n",
         "12^\"1,1\"^\"E/All\"^100^-1\n");
    const cPDBNavTree* tree = database_.GetNavTree({12, 1, 1});
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->GetNodeCount(), 8u);
    // The referenced fields here get a default-constructed tracked value.
    EXPECT_EQ(tree->GetReferencedFields(), (PDBTrackedValues{{1, {}}, {2, {}}, {3, {}}}));
}

TEST_F(BuiltTree, SequencesWithGapsAreTakenInOrder)
{
    // Struct 100 uses sequences 0, 5 and 9 and struct 101 uses 0 and 40; nodes follow ascending
    // sequence even though the numbers are not consecutive.
    load("100^0^0^1^\"\"^-1^0^\"\"\n"
         "100^5^1^101^\"\"^-1^0^\"\"\n"
         "100^9^0^3^\"\"^-1^0^\"\"\n"
         "101^0^0^2^\"\"^-1^0^\"\"\n"
         "101^40^0^2^\"\"^-1^0^\"\"\n",
         "12^\"1,1\"^\"E/Gaps\"^100^-1\n");
    const cPDBNavTree* tree = database_.GetNavTree({12, 1, 1});
    ASSERT_NE(tree, nullptr);
    // Sequence 5 is a struct fragment. Its child is index 2, the first of struct 101's two nodes,
    // and its next skips past them to index 4, sequence 9.
    EXPECT_EQ(viewOf(*tree), (std::vector<NodeView>{{100, 0, 1, 1, -1},
                                                    {100, 5, 0, 4, 2},
                                                    {101, 0, 2, 3, -1},
                                                    {101, 40, 2, -1, -1},
                                                    {100, 9, 3, -1, -1}}));
}

TEST_F(BuiltTree, OnlyTreesThatBuildAreCachedAndAClearDropsThem)
{
    // Entity 1,2 names struct -1, so its tree is built but holds no nodes.
    load("100^0^0^1^\"\"^-1^0^\"\"\n"
         "200^1^0^1^\"\"^-1^0^\"\"\n",
         "12^\"1,1\"^\"E/One\"^100^-1\n"
         "12^\"1,2\"^\"E/None\"^-1^-1\n");

    cPDBNavTree* one = database_.GetNavTree({12, 1, 1});
    ASSERT_NE(one, nullptr);
    // A second lookup returns the same pointer, so the first tree was cached.
    EXPECT_EQ(database_.GetNavTree({12, 1, 1}), one);
    cPDBNavTree* none = database_.GetNavTree({12, 1, 2});
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->GetNodeCount(), 0u);
    EXPECT_EQ(none->GetFirstNode(), nullptr);
    EXPECT_EQ(database_.GetNavTreeCount(), 2u);

    // An unknown entity and a key with a single number after the type both give nullptr and leave
    // the count at two, so failed lookups add nothing to the cache.
    EXPECT_EQ(database_.GetNavTree({12, 1, 3}), nullptr);
    EXPECT_EQ(database_.GetNavTree({12, 1}), nullptr);
    EXPECT_EQ(database_.GetNavTreeCount(), 2u);

    // Afterwards the key that built a tree before gives nullptr, so Clear takes away more than the
    // cached trees.
    database_.Clear();
    EXPECT_EQ(database_.GetNavTreeCount(), 0u);
    EXPECT_EQ(database_.GetNavTree({12, 1, 1}), nullptr);
}

TEST_F(BuiltTree, AStructWithoutItsFirstRowCannotBeBuilt)
{
    load("100^0^0^1^\"\"^-1^0^\"\"\n"
         "200^1^0^2^\"\"^-1^0^\"\"\n",
         "12^\"1,1\"^\"E/One\"^100^-1\n");
    // A tree built directly from the same tables, outside the database's cache.
    cPDBNavTree tree(database_);
    ASSERT_TRUE(tree.Build({12, 1, 1}));
    const sPDBFragment* rowOne = database_.FindFragment(200, 1);
    ASSERT_NE(rowOne, nullptr);
    // A struct is built from the row it is given; the database gives none
    // for (200, 0), so a fragment naming struct 200 has nothing to build.
    EXPECT_EQ(database_.FindFragment(200, 0), nullptr);
    sPDBFragment missing = *rowOne;
    missing.sequence = 0;
    cPDBNavTree other(database_);
    EXPECT_FALSE(other.AddStruct(missing, nullptr));
    // Build also fails when the key has no entity row.
    EXPECT_FALSE(other.Build({12, 9, 9}));
}

TEST_F(BuiltTree, AReloadRebuildsFromTheNewTables)
{
    load("100^0^0^1^\"\"^-1^0^\"\"\n", "12^\"1,1\"^\"E/One\"^100^-1\n");
    ASSERT_NE(database_.GetNavTree({12, 1, 1}), nullptr);
    // The second load replaces the tables and empties the tree cache, so the next lookup builds
    // again from two rows instead of returning the one-node tree.
    load("100^0^0^1^\"\"^-1^0^\"\"\n"
         "100^1^0^2^\"\"^-1^0^\"\"\n",
         "12^\"1,1\"^\"E/One\"^100^-1\n");
    EXPECT_EQ(database_.GetNavTreeCount(), 0u);
    const cPDBNavTree* tree = database_.GetNavTree({12, 1, 1});
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->GetNodeCount(), 2u);
}

}  // namespace
}  // namespace core
