// Show that the tree builder, the packer and the code words follow the tie-breaks of the format
// exactly, on count tables full of equal weights: the reference builder (one scan of the
// parentless nodes in index order for every join) gives the same nodes, the same packed tree
// bytes and the same code words as the tool, for every table tried.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "encoder_fixtures.hpp"
#include "reference/model.hpp"
#include "reference/random.hpp"

namespace vesk::testing {
namespace {

using reference::below;
using reference::code_text;
using reference::Counts;

// Expects the tool to build exactly the reference's nodes, packed tree and code words.
void expect_same_as_reference(const Counts& counts, const std::string& name) {
    SCOPED_TRACE(name);
    const BuiltContext tool = build_context(counts);
    const ContextModel& context = tool.model;
    const reference::ReferenceModel expected = reference::reference_model(counts);
    ASSERT_EQ(tool.nodes.size(), expected.nodes.size());
    const auto index = [](int reference_index) {
        return reference_index == -1 ? no_node : static_cast<std::uint16_t>(reference_index);
    };
    for (std::size_t i = 0; i < expected.nodes.size(); ++i) {
        const HuffNode& node = tool.nodes[i];
        ASSERT_EQ(node.weight, expected.nodes[i].weight) << "node " << i;
        ASSERT_EQ(node.left, index(expected.nodes[i].left)) << "node " << i;
        ASSERT_EQ(node.right, index(expected.nodes[i].right)) << "node " << i;
        if (node.left == no_node) {
            ASSERT_EQ(node.byte, expected.nodes[i].byte) << "node " << i;
        }
    }
    EXPECT_EQ(context.packed_tree, expected.packed_tree);
    ASSERT_EQ(context.codes != nullptr, context.distinct > 1);
    for (unsigned byte = 0; byte < 256; ++byte) {
        ASSERT_EQ(code_text(code_word(context, byte)), expected.codes[byte]) << "byte " << byte;
    }
}

Counts counts_of(std::initializer_list<std::pair<unsigned, std::uint32_t>> entries) {
    Counts counts{};
    for (const auto& [byte, count] : entries) counts[byte] = count;
    return counts;
}

Counts every_byte(std::uint32_t (*count_of)(unsigned byte)) {
    Counts counts{};
    for (unsigned byte = 0; byte < 256; ++byte) counts[byte] = count_of(byte);
    return counts;
}

TEST(TieBreaks, TablesOfEqualWeightsBuildTheTreesOfTheOneScanPerJoin) {
    const struct {
        const char* name;
        Counts counts;
    } cases[] = {
        {"a single successor", counts_of({{0x41, 7}})},
        {"two equal successors", counts_of({{0x10, 3}, {0xF0, 3}})},
        {"two unequal successors, the higher byte rarer", counts_of({{0x41, 3}, {0x42, 1}})},
        {"a leaf and an internal node of equal weight",
         counts_of({{0x41, 1}, {0x42, 1}, {0x43, 2}})},
        {"all 256 successors once", every_byte([](unsigned) { return 1u; })},
        {"all 256 successors with one large equal count",
         every_byte([](unsigned) { return 4000u; })},
        {"pairs of doubling counts 1, 1, 2, 2, 4, 4 ...",
         every_byte([](unsigned byte) { return 1u << (byte / 2 % 16); })},
        {"doubling counts 1, 2, 4 ... repeated",
         every_byte([](unsigned byte) { return 1u << (byte % 12); })},
        {"doubling counts in descending byte order",
         every_byte([](unsigned byte) { return 1u << ((255 - byte) / 2 % 16); })},
        {"counts 1, 1, 2, 3, 5, 8 ... that give the deepest tree",
         every_byte([](unsigned byte) {
             std::uint32_t a = 1, b = 1;
             for (unsigned i = 0; i < byte % 30; ++i) {
                 const std::uint32_t next = a + b;
                 a = b;
                 b = next;
             }
             return a;
         })},
        {"weights that equal the sums of earlier joins",
         every_byte([](unsigned byte) { return byte < 128 ? 1u : 2u; })},
        {"three weights, every one of them a tie",
         every_byte([](unsigned byte) { return 1u + byte % 3; })},
        {"every other byte, equal counts",
         every_byte([](unsigned byte) { return byte % 2 == 0 ? 5u : 0u; })},
    };
    for (const auto& c : cases) expect_same_as_reference(c.counts, c.name);
}

TEST(TieBreaks, RandomTablesWithManyTiesBuildTheTreesOfTheOneScanPerJoin) {
    reference::Random random(0x71EB12EA4ull);
    for (int table = 0; table < 400; ++table) {
        Counts counts{};
        // Mostly few distinct weights, so that most choices are ties, over a random set of
        // bytes; every third table spreads its weights wide, for deep and lopsided trees.
        const std::uint32_t spread = table % 3 == 0 ? 3 : table % 3 == 1 ? 40 : 1u << 22;
        const std::uint32_t weights = 1 + below(random, spread);
        const std::uint32_t density = 1 + below(random, 8);
        for (unsigned byte = 0; byte < 256; ++byte) {
            if (below(random, 8) < density) counts[byte] = 1 + below(random, weights);
        }
        if (table % 5 == 0) counts[below(random, 256)] = 1 + below(random, 100000);
        counts[below(random, 256)] += 1;  // never an empty table
        expect_same_as_reference(counts, "random table " + std::to_string(table));
    }
}

}  // namespace
}  // namespace vesk::testing
