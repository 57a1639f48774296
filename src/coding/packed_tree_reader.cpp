// Reading a packed tree back: the inverse of `pack_tree`.
#include <array>
#include <vector>

#include "coding/coding.hpp"
#include "support/assert.hpp"

namespace vesk {

namespace {

constexpr unsigned max_leaves = 256;
constexpr unsigned max_nodes = 2 * max_leaves - 1;

// The shape bits of one tree in pre-order, true for a leaf.
struct TreeShape {
    std::array<bool, max_nodes> is_leaf{};
    unsigned node_count = 0;
    unsigned leaf_count = 0;
};

// Walks the shape bits until every internal node has both of its children. A tree with more
// internal nodes than 255 cannot have 256 leaves or fewer, so the walk stops there and never
// reads more than 511 bits.
TreeShape read_shape(unsigned context_byte, std::span<const std::uint8_t> shape) {
    TreeShape tree;
    unsigned open_places = 1;  // children still to be read; the root to begin with
    while (open_places > 0) {
        const unsigned bit = tree.node_count;
        if (bit / 8 >= shape.size()) {
            fail({.code = Code::tree_past_area, .numbers = {context_byte}});
        }
        const bool leaf = (shape[bit / 8] & (0x80u >> (bit % 8))) != 0;
        if (!leaf && tree.node_count - tree.leaf_count == max_leaves - 1) {
            fail({.code = Code::tree_too_many_leaves, .numbers = {context_byte}});
        }
        tree.is_leaf[tree.node_count++] = leaf;
        if (leaf) {
            ++tree.leaf_count;
            --open_places;
        } else {
            ++open_places;
        }
    }
    return tree;
}

// Appends the internal nodes of the subtree whose pre-order walk starts at `next_node`, each
// after its children, and returns the index of the subtree's root.
struct NodeRebuilder {
    const TreeShape& shape;
    std::span<const std::uint8_t> leaf_bytes;  // in pre-order
    const std::array<std::uint16_t, 256>& leaf_index;
    std::vector<HuffNode>& nodes;
    unsigned next_node = 0;
    unsigned next_leaf = 0;

    std::uint16_t rebuild() {
        if (shape.is_leaf[next_node++]) return leaf_index[leaf_bytes[next_leaf++]];
        const std::uint16_t left = rebuild();
        const std::uint16_t right = rebuild();
        const auto joined = static_cast<std::uint16_t>(nodes.size());
        HuffNode internal;
        internal.left = left;
        internal.right = right;
        nodes.push_back(internal);
        return joined;
    }
};

}  // namespace

ContextTree unpack_tree(unsigned context_byte, std::span<const std::uint8_t> shape,
                        std::span<const std::uint8_t> leaves) {
    const TreeShape shape_bits = read_shape(context_byte, shape);
    const unsigned n = shape_bits.leaf_count;
    if (leaves.size() < n) {
        fail({.code = Code::tree_past_area, .numbers = {context_byte}});
    }
    const std::span<const std::uint8_t> leaf_bytes = leaves.first(n);

    std::array<bool, 256> seen{};
    for (const std::uint8_t byte : leaf_bytes) {
        if (seen[byte]) {
            fail({.code = Code::tree_leaf_twice, .numbers = {context_byte, byte}});
        }
        seen[byte] = true;
    }

    ContextTree tree;
    tree.leaf_count = n;
    // The leaves in ascending byte order, as the tree builder numbers them.
    std::array<std::uint16_t, 256> leaf_index{};
    tree.nodes.reserve(2 * std::size_t{n} - 1);
    for (unsigned byte = 0; byte < 256; ++byte) {
        if (!seen[byte]) continue;
        leaf_index[byte] = static_cast<std::uint16_t>(tree.nodes.size());
        HuffNode leaf;
        leaf.byte = static_cast<std::uint8_t>(byte);
        tree.nodes.push_back(leaf);
    }
    NodeRebuilder rebuilder{shape_bits, leaf_bytes, leaf_index, tree.nodes};
    rebuilder.rebuild();
    VESK_ASSERT(tree.nodes.size() == 2 * std::size_t{n} - 1, "a tree of n leaves has 2n - 1 nodes");
    return tree;
}

}  // namespace vesk
