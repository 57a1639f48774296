#include <algorithm>

#include "coding/coding.hpp"

namespace vesk {

namespace {

// The two queues of the tree builder. Taking the parentless node of least weight, the lowest
// index winning a tie, is the same as taking the front of whichever queue has the lighter
// front, the leaf queue winning a tie:
// - the leaves are sorted by weight, then by index;
// - internal nodes are made in order of non-decreasing weight, and every one of them has a
//   higher index than every leaf and than every internal node made before it.
struct NodeQueues {
    const std::vector<HuffNode>& nodes;
    std::array<std::uint16_t, 256> leaf_order{};
    unsigned next_leaf = 0;
    unsigned leaf_count = 0;
    unsigned next_internal = 0;  // index into `nodes` of the oldest parentless internal node

    std::uint16_t take_lightest() {
        const bool have_leaf = next_leaf < leaf_count;
        const bool have_internal = next_internal < nodes.size();
        if (have_leaf && (!have_internal || nodes[leaf_order[next_leaf]].weight <=
                                                nodes[next_internal].weight)) {
            return leaf_order[next_leaf++];
        }
        return static_cast<std::uint16_t>(next_internal++);
    }
};

template <typename Visit>
void walk_pre_order(const std::vector<HuffNode>& nodes, Visit&& visit) {
    // Each entry: a node and its path from the root, as in `CodeWord`.
    struct Step {
        std::uint16_t node;
        std::uint32_t depth;
        std::uint64_t path;
    };
    std::array<Step, 512> pending;  // a tree of n leaves never has more than n pending nodes
    std::size_t top = 0;
    pending[top++] = {static_cast<std::uint16_t>(nodes.size() - 1), 0, 0};
    while (top > 0) {
        const Step step = pending[--top];
        const HuffNode& node = nodes[step.node];
        visit(node, step.depth, step.path);
        if (node.left != no_node) {
            pending[top++] = {node.right, step.depth + 1, (step.path << 1) | 1};
            pending[top++] = {node.left, step.depth + 1, step.path << 1};
        }
    }
}

}  // namespace

void build_context_table(ContextTable& table, std::span<const std::uint8_t> stream) {
    std::array<bool, 256> exists{};
    std::uint8_t previous = 0;
    for (const std::uint8_t byte : stream) {
        exists[previous] = true;
        previous = byte;
    }
    for (unsigned byte = 0; byte < 256; ++byte) {
        table.slots[byte].reset();
        if (exists[byte]) table.slots[byte] = std::make_unique<ByteContext>();
    }
}

void count_successors(ContextTable& table, std::span<const std::uint8_t> stream) {
    std::array<std::uint32_t*, 256> rows{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        if (ByteContext* context = table.slots[byte].get()) {
            context->counts.fill(0);
            rows[byte] = context->counts.data();
        }
    }
    // Every byte but the last is followed by another, so it has a context, and so has 0.
    std::uint8_t previous = 0;
    for (const std::uint8_t byte : stream) {
        ++rows[previous][byte];
        previous = byte;
    }
    for (const auto& slot : table.slots) {
        if (!slot) continue;
        slot->distinct = static_cast<unsigned>(
            std::count_if(slot->counts.begin(), slot->counts.end(),
                          [](std::uint32_t count) { return count != 0; }));
    }
}

void build_tree(ByteContext& context) {
    std::vector<HuffNode>& nodes = context.nodes;
    nodes.clear();
    nodes.reserve(2 * context.distinct - 1);
    // Sort keys: weight above, index below, so that equal weights keep their index order.
    std::array<std::uint64_t, 256> keys;
    for (unsigned byte = 0; byte < 256; ++byte) {
        if (context.counts[byte] == 0) continue;
        HuffNode leaf;
        leaf.weight = context.counts[byte];
        leaf.byte = static_cast<std::uint8_t>(byte);
        keys[nodes.size()] = (std::uint64_t{leaf.weight} << 8) | nodes.size();
        nodes.push_back(leaf);
    }
    const unsigned leaf_count = static_cast<unsigned>(nodes.size());
    std::sort(keys.begin(), keys.begin() + leaf_count);

    NodeQueues queues{nodes};
    for (unsigned i = 0; i < leaf_count; ++i) {
        queues.leaf_order[i] = static_cast<std::uint16_t>(keys[i] & 0xFF);
    }
    queues.leaf_count = leaf_count;
    queues.next_internal = leaf_count;
    while (nodes.size() < 2 * std::size_t{leaf_count} - 1) {
        const std::uint16_t a = queues.take_lightest();
        const std::uint16_t b = queues.take_lightest();
        const auto joined = static_cast<std::uint16_t>(nodes.size());
        HuffNode internal;
        internal.weight = nodes[a].weight + nodes[b].weight;
        internal.left = a;
        internal.right = b;
        nodes[a].parent = joined;
        nodes[b].parent = joined;
        nodes.push_back(internal);
    }
}

void pack_tree(ByteContext& context) {
    context.packed_size = packed_tree_size(context.distinct);
    context.packed_tree = alloc_zeroed(context.packed_size);
    std::uint8_t* shape = context.packed_tree.data();
    std::uint8_t* leaf = shape + (context.packed_size - context.distinct);
    unsigned bit = 0;
    walk_pre_order(context.nodes, [&](const HuffNode& node, std::uint32_t, std::uint64_t) {
        if (node.left == no_node) {
            shape[bit >> 3] |= static_cast<std::uint8_t>(0x80u >> (bit & 7));
            *leaf++ = node.byte;
        }
        ++bit;
    });
}

void build_code_words(ByteContext& context) {
    context.codes = {};
    if (context.distinct < 2) return;
    walk_pre_order(context.nodes,
                   [&](const HuffNode& node, std::uint32_t depth, std::uint64_t path) {
                       if (node.left == no_node) context.codes[node.byte] = {depth, path};
                   });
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
