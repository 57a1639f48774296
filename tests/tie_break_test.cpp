// Show that the tree builder, the packer and the code words follow the tie-breaks of the format
// exactly, on count tables full of equal weights: a literal builder written here (one scan of
// the parentless nodes in index order for every join) gives the same nodes, the same packed
// tree bytes and the same code words as the tool, for every table tried.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "coding/coding.hpp"

namespace vesk {
namespace {

using Counts = std::array<std::uint32_t, 256>;

// --- The literal builder. ---

struct LiteralNode {
    std::uint32_t weight = 0;
    int parent = -1;
    int left = -1;
    int right = -1;
    unsigned byte = 0;
};

std::vector<LiteralNode> literal_tree(const Counts& counts) {
    std::vector<LiteralNode> nodes;
    for (unsigned byte = 0; byte < 256; ++byte) {
        if (counts[byte] != 0) nodes.push_back({counts[byte], -1, -1, -1, byte});
    }
    const std::size_t leaves = nodes.size();
    while (nodes.size() < 2 * leaves - 1) {
        int a = -1;
        int b = -1;
        for (int x = 0; x < static_cast<int>(nodes.size()); ++x) {
            if (nodes[x].parent != -1) continue;
            if (a == -1 || nodes[x].weight < nodes[a].weight) {
                b = a;
                a = x;
            } else if (b == -1 || nodes[x].weight < nodes[b].weight) {
                b = x;
            }
        }
        const int joined = static_cast<int>(nodes.size());
        nodes.push_back({nodes[a].weight + nodes[b].weight, -1, a, b, 0});
        nodes[a].parent = joined;
        nodes[b].parent = joined;
    }
    return nodes;
}

void literal_walk(const std::vector<LiteralNode>& nodes, int node, std::vector<bool>& shape,
                  std::vector<std::uint8_t>& leaf_bytes) {
    const bool leaf = nodes[node].left == -1;
    shape.push_back(leaf);
    if (leaf) {
        leaf_bytes.push_back(static_cast<std::uint8_t>(nodes[node].byte));
        return;
    }
    literal_walk(nodes, nodes[node].left, shape, leaf_bytes);
    literal_walk(nodes, nodes[node].right, shape, leaf_bytes);
}

std::vector<std::uint8_t> literal_packed_tree(const std::vector<LiteralNode>& nodes) {
    std::vector<bool> shape;
    std::vector<std::uint8_t> leaf_bytes;
    literal_walk(nodes, static_cast<int>(nodes.size()) - 1, shape, leaf_bytes);
    std::vector<std::uint8_t> packed((shape.size() + 7) / 8, 0);
    for (std::size_t bit = 0; bit < shape.size(); ++bit) {
        if (shape[bit]) packed[bit / 8] |= static_cast<std::uint8_t>(0x80 >> (bit % 8));
    }
    packed.insert(packed.end(), leaf_bytes.begin(), leaf_bytes.end());
    return packed;
}

// The code word of every byte as a string of '0' and '1', the step out of the root first.
std::array<std::string, 256> literal_codes(const std::vector<LiteralNode>& nodes) {
    std::array<std::string, 256> codes;
    const std::size_t leaves = (nodes.size() + 1) / 2;
    if (leaves < 2) return codes;
    for (std::size_t leaf = 0; leaf < leaves; ++leaf) {
        std::string path;
        for (int node = static_cast<int>(leaf); nodes[node].parent != -1;
             node = nodes[node].parent) {
            path.insert(path.begin(), nodes[nodes[node].parent].right == node ? '1' : '0');
        }
        codes[nodes[leaf].byte] = path;
    }
    return codes;
}

std::string code_text(const CodeWord& code) {
    std::string text;
    for (std::uint32_t bit = code.bit_count; bit > 0; --bit) {
        text.push_back((code.bits >> (bit - 1)) & 1 ? '1' : '0');
    }
    return text;
}

// --- The tool's builder against the literal one. ---

void expect_same_as_literal(const Counts& counts, const std::string& name) {
    SCOPED_TRACE(name);
    ByteContext context;
    context.counts = counts;
    for (const std::uint32_t count : counts) context.distinct += count != 0 ? 1 : 0;
    build_tree(context);
    pack_tree(context);
    build_code_words(context);

    const std::vector<LiteralNode> literal = literal_tree(counts);
    ASSERT_EQ(context.nodes.size(), literal.size());
    for (std::size_t i = 0; i < literal.size(); ++i) {
        const HuffNode& node = context.nodes[i];
        const auto index = [](int literal_index) {
            return literal_index == -1 ? no_node : static_cast<std::uint16_t>(literal_index);
        };
        ASSERT_EQ(node.weight, literal[i].weight) << "node " << i;
        ASSERT_EQ(node.parent, index(literal[i].parent)) << "node " << i;
        ASSERT_EQ(node.left, index(literal[i].left)) << "node " << i;
        ASSERT_EQ(node.right, index(literal[i].right)) << "node " << i;
        if (node.left == no_node) {
            ASSERT_EQ(node.byte, literal[i].byte) << "node " << i;
        }
    }
    const std::vector<std::uint8_t> packed = literal_packed_tree(literal);
    EXPECT_EQ(context.packed_size, packed.size());
    EXPECT_EQ(context.packed_tree, packed);
    const std::array<std::string, 256> codes = literal_codes(literal);
    ASSERT_EQ(context.codes.size(), context.distinct > 1 ? 256u : 0u);
    for (unsigned byte = 0; byte < context.codes.size(); ++byte) {
        ASSERT_EQ(code_text(context.codes[byte]), codes[byte]) << "byte " << byte;
    }
}

// splitmix64, so that every run tries the same tables.
struct Random {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::uint32_t below(std::uint32_t count) { return static_cast<std::uint32_t>(next() % count); }
};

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

TEST(TieBreaks, TablesOfEqualWeightsBuildTheTreesOfTheLiteralScan) {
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
    for (const auto& c : cases) expect_same_as_literal(c.counts, c.name);
}

TEST(TieBreaks, RandomTablesWithManyTiesBuildTheTreesOfTheLiteralScan) {
    Random random{0x71EB12EA4ull};
    for (int table = 0; table < 400; ++table) {
        Counts counts{};
        // Few distinct weights, so that most choices are ties, over a random set of bytes.
        const std::uint32_t weights = 1 + random.below(table % 2 == 0 ? 3 : 40);
        const std::uint32_t density = 1 + random.below(8);
        for (unsigned byte = 0; byte < 256; ++byte) {
            if (random.below(8) < density) counts[byte] = 1 + random.below(weights);
        }
        if (table % 5 == 0) counts[random.below(256)] = 1 + random.below(100000);
        counts[random.below(256)] += 1;  // never an empty table
        expect_same_as_literal(counts, "random table " + std::to_string(table));
    }
}

}  // namespace
}  // namespace vesk
