#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "coding/coding.hpp"
#include "support/assert.hpp"
#include "support/sse2.hpp"

namespace vesk {

namespace {

// One 16-bit load.
unsigned pair_at(const std::uint8_t* at) {
    std::uint16_t pair;
    std::memcpy(&pair, at, 2);
    if constexpr (std::endian::native == std::endian::big) {
        pair = static_cast<std::uint16_t>(pair << 8 | pair >> 8);
    }
    return pair;
}

PairCounts zero_pair_counts() {
    PairCounts pairs(static_cast<std::uint32_t*>(std::calloc(65536, sizeof(std::uint32_t))));
    if (!pairs) fail(Code::allocate_memory_error);
    return pairs;
}

// Adds the pairs of `bytes`, the first of them after `before`, to `counts`: the order in which
// a little-endian 16-bit load at the context byte finds them.
// REQUIRES: `bytes` is not empty.
void add_pairs(std::uint32_t* const counts, unsigned before, std::span<const std::uint8_t> bytes) {
    ++counts[unsigned{bytes[0]} << 8 | before];
    // Each pair starts at its context byte: at every byte but the last.
    const std::uint8_t* pair = bytes.data();
    const std::uint8_t* const last = pair + bytes.size() - 1;
    for (; last - pair >= 8; pair += 8) {
        ++counts[pair_at(pair)];
        ++counts[pair_at(pair + 1)];
        ++counts[pair_at(pair + 2)];
        ++counts[pair_at(pair + 3)];
        ++counts[pair_at(pair + 4)];
        ++counts[pair_at(pair + 5)];
        ++counts[pair_at(pair + 6)];
        ++counts[pair_at(pair + 7)];
    }
    for (; pair != last; ++pair) ++counts[pair_at(pair)];
}

// Below this length a stream is counted straight into its contexts, found by a first pass:
// the flat table of 65,536 pairs costs more to bring into memory than it saves.
// REQUIRES: `stream` is not empty.
constexpr std::size_t flat_count_length = 0x40000;

// The counts of the context of `byte`, which is given one the first time it is followed.
std::uint32_t* context_counts(ContextTable& table, std::array<std::uint32_t*, 256>& rows,
                              unsigned byte) {
    if (rows[byte] == nullptr) {
        table.slots[byte] = std::make_unique<ContextModel>();
        rows[byte] = table.slots[byte]->counts.data();
    }
    return rows[byte];
}

// Whether the 8 symbols from `at` all have the high byte 0, as nearly all of 8-bit text does.
bool high_bytes_zero(const std::uint8_t* at) {
    std::uint64_t first;
    std::uint64_t second;
    std::memcpy(&first, at, 8);
    std::memcpy(&second, at + 8, 8);
    // The bytes at even offsets, in either byte order.
    constexpr std::uint64_t even = std::endian::native == std::endian::little
                                       ? 0x00FF00FF00FF00FFull
                                       : 0xFF00FF00FF00FF00ull;
    return ((first | second) & even) == 0;
}

void count_into_contexts(ContextTable& table, std::span<const std::uint8_t> stream) {
    std::array<std::uint32_t*, 256> rows{};  // the counts of each context made so far
    // The pairs of the symbols whose high byte is 0, in runs of 8 such symbols: (0, low) and
    // (the byte before, 0), counted apart and added to their contexts at the end; two of each,
    // taken in turn, so that a count raised twice in a row does not wait on itself.
    std::array<std::array<std::uint32_t, 256>, 2> after_zero{};
    std::array<std::array<std::uint32_t, 256>, 2> before_zero{};
    const std::uint8_t* at = stream.data();
    const std::uint8_t* const end = at + stream.size();
    unsigned previous = 0;  // the first byte follows byte 0
    // Every other run of bytes, a byte at a time: the counts of the byte before, found once
    // that byte is followed; each row is looked up as soon as its byte is read.
    auto count_bytes = [&](const std::uint8_t* const stop) {
        std::uint32_t* row = context_counts(table, rows, previous);
        for (; stop - at >= 4; at += 4) {
            const unsigned b0 = at[0];
            const unsigned b1 = at[1];
            const unsigned b2 = at[2];
            const unsigned b3 = at[3];
            if (row == nullptr) row = context_counts(table, rows, at[-1]);
            ++row[b0];
            std::uint32_t* row1 = rows[b0];
            if (row1 == nullptr) row1 = context_counts(table, rows, b0);
            ++row1[b1];
            std::uint32_t* row2 = rows[b1];
            if (row2 == nullptr) row2 = context_counts(table, rows, b1);
            ++row2[b2];
            std::uint32_t* row3 = rows[b2];
            if (row3 == nullptr) row3 = context_counts(table, rows, b2);
            ++row3[b3];
            row = rows[b3];  // null while b3 is not yet followed
        }
        for (; at != stop; ++at) {
            if (row == nullptr) row = context_counts(table, rows, at[-1]);
            ++row[*at];
            row = rows[*at];
        }
        previous = at[-1];
    };
    while (end - at >= 16) {
        if (!high_bytes_zero(at)) {
            count_bytes(at + 16);
            continue;
        }
        for (unsigned i = 0; i < 16; i += 4) {
            const unsigned first = at[i + 1];
            const unsigned second = at[i + 3];
            ++before_zero[0][previous];
            ++after_zero[0][first];
            ++before_zero[1][first];
            ++after_zero[1][second];
            previous = second;
        }
        at += 16;
    }
    if (at != end) count_bytes(end);
    for (unsigned byte = 0; byte < 256; ++byte) {
        if (const std::uint32_t count = before_zero[0][byte] + before_zero[1][byte]) {
            context_counts(table, rows, byte)[0] += count;
        }
        if (const std::uint32_t count = after_zero[0][byte] + after_zero[1][byte]) {
            context_counts(table, rows, 0)[byte] += count;
        }
    }
}

// The indices of the first `leaf_count` nodes in order of weight, equal weights in order of
// index: a stable radix sort, one pass per byte of `heaviest`, the largest weight, from the
// lowest byte up.
std::array<std::uint8_t, 256> leaves_by_weight(std::span<const HuffNode> nodes,
                                               unsigned leaf_count, std::uint32_t heaviest) {
    std::array<std::uint8_t, 256> order;
    std::array<std::uint8_t, 256> sorted;
    for (unsigned i = 0; i < leaf_count; ++i) order[i] = static_cast<std::uint8_t>(i);
    for (unsigned shift = 0; shift < 32 && (heaviest >> shift) != 0; shift += 8) {
        // Digits above that of the heaviest weight are empty.
        const unsigned digits = (heaviest >> shift) > 0xFF ? 256 : (heaviest >> shift) + 1;
        std::array<std::uint16_t, 257> starts{};
        for (unsigned i = 0; i < leaf_count; ++i) ++starts[((nodes[i].weight >> shift) & 0xFF) + 1];
        for (unsigned digit = 1; digit < digits; ++digit) starts[digit] += starts[digit - 1];
        for (unsigned i = 0; i < leaf_count; ++i) {
            const unsigned index = order[i];
            sorted[starts[(nodes[index].weight >> shift) & 0xFF]++] = static_cast<std::uint8_t>(index);
        }
        order = sorted;
    }
    return order;
}

}  // namespace

void FreeBlock::operator()(void* block) const { std::free(block); }

ContextTable build_context_table(std::span<const std::uint8_t> stream,
                                 const UnreachedSymbols* unreached) {
    ContextTable table;
    if (stream.empty()) return table;
    const std::uint32_t* const cut_pairs =
        unreached != nullptr ? unreached->pairs.get() : nullptr;
    // What was cut off is in the flat table's order, and is added to it.
    if (stream.size() < flat_count_length && cut_pairs == nullptr) {
        count_into_contexts(table, stream);
        return table;
    }
    const PairCounts pairs = zero_pair_counts();
    add_pairs(pairs.get(), 0, stream);  // the first byte follows the context byte 0
    for (unsigned byte = 0; byte < 256; ++byte) {
        std::array<std::uint32_t, 256> counts;
        std::uint32_t any = 0;
        for (unsigned successor = 0; successor < 256; ++successor) {
            const unsigned pair = successor << 8 | byte;
            counts[successor] = pairs[pair] + (cut_pairs != nullptr ? cut_pairs[pair] : 0);
            any |= counts[successor];
        }
        if (any == 0) continue;  // never followed by another byte
        table.slots[byte] = std::make_unique<ContextModel>();
        table.slots[byte]->counts = counts;
    }
    return table;
}

void cut_unreached(Bytes& stream, UnreachedSymbols& unreached) {
    VESK_ASSERT(stream.size() % 2 == 0 && stream.size() >= unreached.scanned,
                "the stream holds whole symbols and has only grown");
    if (unreached.kept == 0) {
        // The ends of messages, the symbols 0x0000, up to the 4,096th; the symbol after it is
        // the last one the coder reads.
        const std::uint8_t* const bytes = stream.data();
        std::size_t at = unreached.scanned;
        std::size_t messages = unreached.messages;
#ifdef VESK_SSE2
        // Eight symbols at a time while the 4,096th end cannot be among them.
        for (; stream.size() - at >= 16 && max_messages - messages > 8; at += 16) {
            const __m128i symbols = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
            const auto ends = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_cmpeq_epi16(symbols, _mm_setzero_si128())));
            if (ends != 0) messages += static_cast<unsigned>(std::popcount(ends)) / 2;
        }
#endif
        for (; at < stream.size() && messages < max_messages; at += 2) {
            messages += bytes[at] == 0 && bytes[at + 1] == 0 ? 1 : 0;
        }
        unreached.scanned = at;
        unreached.messages = messages;
        if (messages < max_messages || stream.size() - at < 2) return;
        unreached.kept = at + 2;
    }
    if (stream.size() <= unreached.kept) return;
    // The first byte cut follows the last one kept; after that, the last one cut before it.
    unsigned before = unreached.last_byte;
    if (!unreached.pairs) {
        unreached.pairs = zero_pair_counts();
        before = stream[unreached.kept - 1];
    }
    add_pairs(unreached.pairs.get(), before, std::span(stream).subspan(unreached.kept));
    unreached.last_byte = stream.back();
    stream.resize(unreached.kept);
}

void count_successors(ContextTable& table) {
    for (const auto& slot : table.slots) {
        if (!slot) continue;
        unsigned distinct = 0;
        for (const std::uint32_t count : slot->counts) distinct += count != 0 ? 1 : 0;
        slot->distinct = distinct;
    }
}

void build_tree(const ContextModel& context, std::span<HuffNode> nodes) {
    const unsigned leaf_count = context.distinct;
    VESK_ASSERT(leaf_count >= 1 && leaf_count <= 256, "a context has 1 to 256 successors");
    const unsigned node_count = 2 * leaf_count - 1;
    VESK_ASSERT(nodes.size() >= node_count, "the scratch has room for the whole tree");
    // Every node is written whole below, each leaf here and each internal node as it is made.
    unsigned leaf = 0;
    std::uint32_t heaviest = 0;
    for (unsigned byte = 0; byte < 256; ++byte) {
        const std::uint32_t count = context.counts[byte];
        if (count == 0) continue;
        nodes[leaf] = HuffNode{count, no_node, no_node, static_cast<std::uint8_t>(byte)};
        heaviest = std::max(heaviest, count);
        ++leaf;
    }
    VESK_ASSERT(leaf == leaf_count, "distinct is the number of non-zero counts");
    const std::array<std::uint8_t, 256> leaf_order = leaves_by_weight(nodes, leaf_count, heaviest);

    // Taking the parentless node of least weight, the lowest index winning a tie, is taking
    // the front of whichever queue has the lighter front, the leaf queue winning a tie: the
    // leaves in order of weight, then index; the internal nodes in the order they are made,
    // which is of non-decreasing weight, each with a higher index than every leaf and every
    // internal node made before it. Each queue ends in a weight above every 32-bit one.
    constexpr std::uint64_t no_weight = std::uint64_t{1} << 32;
    std::array<std::uint64_t, 257> leaf_weights;
    for (unsigned i = 0; i < leaf_count; ++i) leaf_weights[i] = nodes[leaf_order[i]].weight;
    leaf_weights[leaf_count] = no_weight;
    std::array<std::uint64_t, 256> internal_weights;  // in the order they are made
    unsigned next_leaf = 0;
    unsigned next_internal = 0;
    auto take_lightest = [&](std::uint64_t& weight) -> unsigned {
        if (leaf_weights[next_leaf] <= internal_weights[next_internal]) {
            weight = leaf_weights[next_leaf];
            return leaf_order[next_leaf++];
        }
        weight = internal_weights[next_internal];
        return leaf_count + next_internal++;
    };
    for (unsigned made = 0; made + 1 < leaf_count; ++made) {
        internal_weights[made] = no_weight;  // not made yet
        std::uint64_t a_weight = 0;
        std::uint64_t b_weight = 0;
        const unsigned a = take_lightest(a_weight);
        const unsigned b = take_lightest(b_weight);
        const auto weight = static_cast<std::uint32_t>(a_weight + b_weight);
        internal_weights[made] = weight;
        nodes[leaf_count + made] =
            HuffNode{weight, static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(b), 0};
    }
}

void pack_tree(ContextModel& context, std::span<const HuffNode> tree) {
    const unsigned leaf_count = context.distinct;
    const std::size_t packed_size = packed_tree_size(leaf_count);
    const unsigned root = 2 * leaf_count - 2;
    context.packed_tree = alloc_zeroed(packed_size);
    std::uint8_t* const shape = context.packed_tree.data();
    std::uint8_t* const leaf_bytes = shape + (packed_size - leaf_count);
    const HuffNode* const nodes = tree.data();
    // Pre-order: a node, then its left subtree, then its right one. So a node's left child
    // comes right after it, and its right child after the 2l - 1 nodes of a left subtree of l
    // leaves; the leaves before the right child are those before the node and the left
    // subtree's. Each place is found from the parent's, with no walk and no branch: children
    // have lower indices than their parent, and leaves lower ones than internal nodes.
    std::array<std::uint16_t, 2 * 256 - 1> leaves_below;
    for (unsigned leaf = 0; leaf < leaf_count; ++leaf) leaves_below[leaf] = 1;
    for (unsigned node = leaf_count; node <= root; ++node) {
        leaves_below[node] = static_cast<std::uint16_t>(leaves_below[nodes[node].left] +
                                                        leaves_below[nodes[node].right]);
    }
    std::array<std::uint16_t, 2 * 256 - 1> place;          // in pre-order
    std::array<std::uint16_t, 2 * 256 - 1> leaves_before;  // in pre-order
    place[root] = 0;
    leaves_before[root] = 0;
    for (unsigned node = root; node >= leaf_count; --node) {
        const unsigned left = nodes[node].left;
        const unsigned right = nodes[node].right;
        const unsigned left_leaves = leaves_below[left];
        place[left] = static_cast<std::uint16_t>(place[node] + 1);
        place[right] = static_cast<std::uint16_t>(place[node] + 2 * left_leaves);
        leaves_before[left] = leaves_before[node];
        leaves_before[right] = static_cast<std::uint16_t>(leaves_before[node] + left_leaves);
    }
    // A leaf's bit is 1, an internal node's stays 0.
    for (unsigned leaf = 0; leaf < leaf_count; ++leaf) {
        const unsigned bit = place[leaf];
        VESK_ASSERT(bit <= root && leaves_before[leaf] < leaf_count,
                    "every leaf has its place in pre-order");
        shape[bit >> 3] = static_cast<std::uint8_t>(shape[bit >> 3] | 0x80u >> (bit & 7));
        leaf_bytes[leaves_before[leaf]] = nodes[leaf].byte;
    }
}

void build_code_row(ContextModel& context, std::span<const HuffNode> tree) {
    const unsigned leaf_count = context.distinct;
    if (leaf_count < 2) {
        context.codes.reset();
        return;
    }
    // Only the codes of the bytes that follow are written; every other byte gets none.
    context.codes = make_unset<CodeRow>();
    CodeRow& row = *context.codes;
    row.lengths.fill(no_code);
    const HuffNode* const nodes = tree.data();
    // Each node's path from the root behind a leading 1 bit, which tells its length (codes
    // have at most 46 bits). Every parent has a higher index than its children, so going
    // down from the root gives each node its path before its children.
    std::array<std::uint64_t, 511> marked_paths;
    if constexpr (asserts_on) marked_paths.fill(0);  // so that a leaf without a path shows
    const unsigned root = 2 * leaf_count - 2;
    marked_paths[root] = 1;
    for (unsigned node = root; node >= leaf_count; --node) {
        const std::uint64_t path = marked_paths[node] << 1;
        marked_paths[nodes[node].left] = path;
        marked_paths[nodes[node].right] = path | 1;
    }
    // What the context's bytes cost in all: each leaf's count times its code's length.
    std::uint64_t code_bits = 0;
    for (unsigned leaf = 0; leaf < leaf_count; ++leaf) {
        const std::uint64_t marked = marked_paths[leaf];
        const auto bit_count = static_cast<std::uint32_t>(std::bit_width(marked) - 1);
        VESK_ASSERT(bit_count >= 1 && bit_count <= max_code_bits,
                    "every leaf lies on a path from the root, at most 46 steps long");
        const std::uint8_t byte = nodes[leaf].byte;
        row.bits[byte] = marked ^ (std::uint64_t{1} << bit_count);
        row.lengths[byte] = static_cast<std::uint8_t>(bit_count);
        code_bits += std::uint64_t{nodes[leaf].weight} * bit_count;
    }
    context.code_bits = code_bits;
}

CodeWord code_word(const ContextModel& context, unsigned byte) {
    if (!context.codes || context.codes->lengths[byte] == no_code) return {};
    return {context.codes->lengths[byte], context.codes->bits[byte]};
}

void build_trees(ContextTable& table) {
    // One tree at a time: each is packed and gives its codes, and then its nodes are done with.
    std::array<HuffNode, 2 * 256 - 1> scratch;
    for (const auto& slot : table.slots) {
        if (!slot) continue;
        const std::span<HuffNode> nodes(scratch.data(), 2 * std::size_t{slot->distinct} - 1);
        build_tree(*slot, nodes);
        pack_tree(*slot, nodes);
        build_code_row(*slot, nodes);
    }
}

ContextTable build_model(std::span<const std::uint8_t> stream, const UnreachedSymbols* unreached) {
    ContextTable table = build_context_table(stream, unreached);
    count_successors(table);
    build_trees(table);
    return table;
}

}  // namespace vesk
