#include <algorithm>
#include <cstdlib>

#include "coding/coding.hpp"

namespace vesk {

namespace {

// How often each byte pair occurs in a stream, indexed by successor << 8 | context byte: the
// order in which a little-endian 16-bit load at the context byte finds them.
// calloc rather than a vector: the pages of pairs that never occur stay untouched.
struct FreeBlock {
    void operator()(void* block) const { std::free(block); }
};
using PairCounts = std::unique_ptr<std::uint32_t[], FreeBlock>;

unsigned pair_at(const std::uint8_t* at) { return at[0] | unsigned{at[1]} << 8; }

// REQUIRES: `stream` is not empty.
PairCounts count_pairs(std::span<const std::uint8_t> stream) {
    PairCounts pairs(static_cast<std::uint32_t*>(std::calloc(65536, sizeof(std::uint32_t))));
    if (!pairs) fail("Allocate memory error\n");
    std::uint32_t* const counts = pairs.get();
    const std::uint8_t* const bytes = stream.data();
    const std::size_t size = stream.size();
    ++counts[unsigned{bytes[0]} << 8];  // the first byte follows the context byte 0
    std::size_t at = 1;
    for (; at + 4 <= size; at += 4) {
        ++counts[pair_at(bytes + at - 1)];
        ++counts[pair_at(bytes + at)];
        ++counts[pair_at(bytes + at + 1)];
        ++counts[pair_at(bytes + at + 2)];
    }
    for (; at < size; ++at) ++counts[pair_at(bytes + at - 1)];
    return pairs;
}

}  // namespace

void build_context_table(ContextTable& table, std::span<const std::uint8_t> stream) {
    for (auto& slot : table.slots) slot.reset();
    if (stream.empty()) return;
    const PairCounts pairs = count_pairs(stream);
    for (unsigned byte = 0; byte < 256; ++byte) {
        std::array<std::uint32_t, 256> counts;
        std::uint32_t any = 0;
        for (unsigned successor = 0; successor < 256; ++successor) {
            counts[successor] = pairs[successor << 8 | byte];
            any |= counts[successor];
        }
        if (any == 0) continue;  // never followed by another byte
        table.slots[byte] = std::make_unique<ByteContext>();
        table.slots[byte]->counts = counts;
    }
}

void count_successors(ContextTable& table, std::span<const std::uint8_t>) {
    for (const auto& slot : table.slots) {
        if (!slot) continue;
        unsigned distinct = 0;
        for (const std::uint32_t count : slot->counts) distinct += count != 0 ? 1 : 0;
        slot->distinct = distinct;
    }
}

void build_tree(ByteContext& context) {
    std::vector<HuffNode>& nodes = context.nodes;
    const unsigned leaf_count = context.distinct;
    const unsigned node_count = 2 * leaf_count - 1;
    nodes.assign(node_count, HuffNode{});
    // The leaf queue: sort keys of weight above and index below, so that equal weights keep
    // their index order.
    std::array<std::uint64_t, 256> leaf_queue;
    unsigned leaf = 0;
    for (unsigned byte = 0; byte < 256; ++byte) {
        const std::uint32_t count = context.counts[byte];
        if (count == 0) continue;
        nodes[leaf].weight = count;
        nodes[leaf].byte = static_cast<std::uint8_t>(byte);
        leaf_queue[leaf] = std::uint64_t{count} << 8 | leaf;
        ++leaf;
    }
    std::sort(leaf_queue.begin(), leaf_queue.begin() + leaf_count);

    // Taking the parentless node of least weight, the lowest index winning a tie, is taking
    // the front of whichever queue has the lighter front, the leaf queue winning a tie: the
    // internal nodes are made in order of non-decreasing weight, and each has a higher index
    // than every leaf and every internal node made before it.
    unsigned next_leaf = 0;
    unsigned next_internal = leaf_count;
    auto take_lightest = [&](unsigned made) -> unsigned {
        if (next_leaf < leaf_count &&
            (next_internal == made || (leaf_queue[next_leaf] >> 8) <= nodes[next_internal].weight)) {
            return static_cast<unsigned>(leaf_queue[next_leaf++] & 0xFF);
        }
        return next_internal++;
    };
    for (unsigned made = leaf_count; made < node_count; ++made) {
        const unsigned a = take_lightest(made);
        const unsigned b = take_lightest(made);
        HuffNode& internal = nodes[made];
        internal.weight = nodes[a].weight + nodes[b].weight;
        internal.left = static_cast<std::uint16_t>(a);
        internal.right = static_cast<std::uint16_t>(b);
        nodes[a].parent = static_cast<std::uint16_t>(made);
        nodes[b].parent = static_cast<std::uint16_t>(made);
    }
}

void pack_tree(ByteContext& context) {
    context.packed_size = packed_tree_size(context.distinct);
    context.packed_tree = alloc_zeroed(context.packed_size);
    std::uint8_t* const shape = context.packed_tree.data();
    std::uint8_t* leaf = shape + (context.packed_size - context.distinct);
    const HuffNode* const nodes = context.nodes.data();
    // Pre-order: a node, then its left subtree, then its right one. A tree of n leaves never
    // has more than n nodes waiting.
    std::array<std::uint16_t, 256> pending;
    std::size_t waiting = 0;
    pending[waiting++] = static_cast<std::uint16_t>(context.nodes.size() - 1);
    for (unsigned bit = 0; waiting > 0; ++bit) {
        const HuffNode& node = nodes[pending[--waiting]];
        if (node.left == no_node) {
            shape[bit >> 3] |= static_cast<std::uint8_t>(0x80u >> (bit & 7));
            *leaf++ = node.byte;
        } else {
            pending[waiting++] = node.right;
            pending[waiting++] = node.left;
        }
    }
}

void build_code_words(ByteContext& context) {
    for (CodeWord& code : context.codes) {
        if (code.bit_count != 0) code = {};
    }
    if (context.distinct < 2) return;
    const std::vector<HuffNode>& nodes = context.nodes;
    // Every parent has a higher index than its children, so going down from the root sets
    // each node's path before its children's.
    std::array<CodeWord, 511> paths;
    const std::size_t root = nodes.size() - 1;
    paths[root] = {};
    for (std::size_t node = root; node >= context.distinct; --node) {
        const CodeWord step{paths[node].bit_count + 1, paths[node].bits << 1};
        paths[nodes[node].left] = step;
        paths[nodes[node].right] = {step.bit_count, step.bits | 1};
    }
    for (std::size_t leaf = 0; leaf < context.distinct; ++leaf) {
        context.codes[nodes[leaf].byte] = paths[leaf];
    }
}

void build_trees(ContextTable& table) {
    for (const auto& slot : table.slots) {
        if (slot) build_tree(*slot);
    }
}

void pack_trees(ContextTable& table) {
    for (const auto& slot : table.slots) {
        if (slot) pack_tree(*slot);
    }
}

void build_codes(ContextTable& table) {
    for (const auto& slot : table.slots) {
        if (slot) build_code_words(*slot);
    }
}

}  // namespace vesk
