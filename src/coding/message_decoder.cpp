// The message decoder: the inverse of `encode_messages` for one message.
//
// A code is read with one look-up: the next bits of the message, as many as the context's
// table is indexed by, give the leaf they begin with and the length of its code. Only a code
// longer than the index is read a bit at a time, down the tree from its root.
#include <algorithm>

#include "coding/coding.hpp"
#include "support/assert.hpp"

namespace vesk {

namespace {

// In a context with one leaf a byte costs no bits, so a run of such contexts reads nothing.
// The run is decided by the previous byte and by whether the next byte is a high or a low
// byte: after 512 bytes without a bit one of those 512 states has come back, and the run goes
// round for ever.
constexpr unsigned max_bytes_without_bits = 512;

// The zero bytes after a message's code bytes in its padded copy: the 8 bytes that the bit
// window reads when it is filled at the last code byte (or just past it).
constexpr std::size_t padding_bytes = 8;

// The deepest leaf of the subtree at `node`, which lies `depth` steps below the root, or
// `limit` when the subtree reaches that deep. Goes no deeper than `limit`.
unsigned depth_up_to(const std::vector<HuffNode>& nodes, std::uint16_t node, unsigned depth,
                     unsigned limit) {
    const HuffNode& here = nodes[node];
    if (here.left == no_node || depth == limit) return depth;
    return std::max(depth_up_to(nodes, here.left, depth + 1, limit),
                    depth_up_to(nodes, here.right, depth + 1, limit));
}

// One context's table, filled from its tree.
struct SlotFiller {
    const std::vector<HuffNode>& nodes;
    const std::array<ContextDecoding, 256>& contexts;  // every context, for the ways past some
    unsigned index_bits;
    std::span<DecodeSlot> slots;

    // Fills the slots of every index that begins with the path `prefix` to `node`, `depth`
    // steps long, and returns how many it filled.
    std::size_t fill(std::uint16_t node, unsigned depth, unsigned prefix) const;
};

std::size_t SlotFiller::fill(std::uint16_t node, unsigned depth, unsigned prefix) const {
    const HuffNode& here = nodes[node];
    if (here.left == no_node) {
        const unsigned free_bits = index_bits - depth;  // the bits after the code
        DecodeSlot leaf;
        leaf.byte = here.byte;
        leaf.bit_count = static_cast<std::uint8_t>(depth);
        const ContextDecoding& next = contexts[here.byte];
        if (next.kind == ContextKind::one_leaf) {
            const ContextDecoding& after = contexts[next.leaf];
            if (after.kind == ContextKind::lookup) {
                leaf.free_byte = next.leaf;
                leaf.then_index_bits = after.index_bits;
                leaf.then_first_slot = after.first_slot;
            }
        }
        std::fill_n(slots.begin() + (prefix << free_bits), std::size_t{1} << free_bits, leaf);
        return std::size_t{1} << free_bits;
    }
    if (depth == index_bits) {
        slots[prefix] = DecodeSlot{};
        return 1;
    }
    return fill(here.left, depth + 1, prefix << 1) + fill(here.right, depth + 1, prefix << 1 | 1);
}

// Reads the code of a byte a bit at a time, from the root of its context's tree `nodes`, and
// returns its byte; `next_bit` is the first bit of the code, and then the bit after it.
std::uint8_t read_long_code(const std::vector<HuffNode>& nodes, std::span<const std::uint8_t> code,
                            std::size_t total_bits, std::size_t& next_bit, unsigned page,
                            unsigned index) {
    std::size_t node = nodes.size() - 1;
    while (nodes[node].left != no_node) {
        if (next_bit == total_bits) fail({.code = Code::message_out_of_bits, .numbers = {message_index(page, index)}});
        const unsigned bit = (code[next_bit / 8] >> (7 - next_bit % 8)) & 1u;
        ++next_bit;
        node = bit != 0 ? nodes[node].right : nodes[node].left;
    }
    return nodes[node].byte;
}

}  // namespace

MessageDecoder make_message_decoder(const TreeTable& trees) {
    MessageDecoder decoder;
    decoder.trees = &trees;
    std::size_t slot_count = 0;
    for (unsigned byte = 0; byte < 256; ++byte) {
        const ContextTree* tree = trees.slots[byte].get();
        if (tree == nullptr) continue;
        const std::vector<HuffNode>& nodes = tree->nodes;
        VESK_ASSERT(!nodes.empty(), "a tree has a root");
        const auto root = static_cast<std::uint16_t>(nodes.size() - 1);
        ContextDecoding& decoding = decoder.contexts[byte];
        if (nodes[root].left == no_node) {
            decoding.kind = ContextKind::one_leaf;
            decoding.leaf = nodes[root].byte;
            continue;
        }
        decoding.kind = ContextKind::lookup;
        decoding.index_bits =
            static_cast<std::uint8_t>(depth_up_to(nodes, root, 0, max_index_bits));
        decoding.first_slot = static_cast<std::uint32_t>(slot_count);
        slot_count += std::size_t{1} << decoding.index_bits;
    }

    decoder.slots.resize(slot_count);
    for (unsigned byte = 0; byte < 256; ++byte) {
        const ContextDecoding& decoding = decoder.contexts[byte];
        if (decoding.kind != ContextKind::lookup) continue;
        const std::vector<HuffNode>& nodes = trees.slots[byte]->nodes;
        const std::size_t size = std::size_t{1} << decoding.index_bits;
        const SlotFiller filler{nodes, decoder.contexts, decoding.index_bits,
                                std::span(decoder.slots).subspan(decoding.first_slot, size)};
        const std::size_t filled = filler.fill(static_cast<std::uint16_t>(nodes.size() - 1), 0, 0);
        VESK_ASSERT(filled == size,
                    "the tree is full, so each index begins with the code of one leaf or leads "
                    "to one internal node index_bits steps down: the slots are filled once each");
    }
    return decoder;
}

void decode_message(const MessageDecoder& decoder, std::span<const std::uint8_t> code_bytes,
                    unsigned page, unsigned index, Bytes& symbols) {
    VESK_ASSERT(code_bytes.size() <= max_code_bytes, "a length byte counts at most 255 bytes");
    // The code bytes, then zeros: the bit window reads 8 bytes from any bit up to the end.
    std::array<std::uint8_t, max_code_bytes + padding_bytes> padded;
    std::copy(code_bytes.begin(), code_bytes.end(), padded.begin());
    std::fill_n(padded.begin() + static_cast<std::ptrdiff_t>(code_bytes.size()), padding_bytes, 0);
    const std::size_t total_bits = 8 * code_bytes.size();
    std::size_t next_bit = 0;

    // The bits from `next_bit` on, most significant bit first, held in a register: the first
    // `window_bits` of them are the code bits and the zeros after them, the rest 0. Filled
    // again when a look-up needs more.
    std::uint64_t window = 0;
    unsigned window_bits = 0;
    auto fill_window = [&] {
        const std::uint8_t* at = padded.data() + next_bit / 8;
        const std::uint64_t word =
            std::uint64_t{at[0]} << 56 | std::uint64_t{at[1]} << 48 | std::uint64_t{at[2]} << 40 |
            std::uint64_t{at[3]} << 32 | std::uint64_t{at[4]} << 24 | std::uint64_t{at[5]} << 16 |
            std::uint64_t{at[6]} << 8 | std::uint64_t{at[7]};
        window = word << (next_bit % 8);
        window_bits = 64 - static_cast<unsigned>(next_bit % 8);
    };

    const ContextDecoding* const contexts = decoder.contexts.data();
    const DecodeSlot* const slots = decoder.slots.data();
    std::uint8_t previous = 0;  // every message starts in context 0
    unsigned bytes_without_bits = 0;
    // What the slot of the last byte decoded told of the next two (see DecodeSlot): the byte
    // after it, and the table of the context of that byte.
    bool free_next = false;
    bool table_known = false;
    std::uint8_t free_byte = 0;
    unsigned known_index_bits = 0;
    std::uint32_t known_first_slot = 0;

    auto decode_byte = [&]() -> std::uint8_t {
        if (free_next) {
            free_next = false;
            table_known = true;
            bytes_without_bits = 1;  // after a byte read with bits
            previous = free_byte;
            return previous;
        }
        unsigned index_bits = known_index_bits;
        std::uint32_t first_slot = known_first_slot;
        if (!table_known) {
            const ContextDecoding& context = contexts[previous];
            if (context.kind == ContextKind::one_leaf) {
                if (++bytes_without_bits > max_bytes_without_bits) {
                    fail({.code = Code::message_never_ends, .numbers = {message_index(page, index)}});
                }
                previous = context.leaf;
                return previous;
            }
            if (context.kind == ContextKind::absent) {
                fail({.code = Code::message_no_context,
                      .numbers = {message_index(page, index), previous}});
            }
            index_bits = context.index_bits;
            first_slot = context.first_slot;
        }
        table_known = false;
        bytes_without_bits = 0;
        // Past the last code bit the window holds 0 bits. A code that ends within the code
        // bits has the same slot whatever bits follow it, and one that runs past them is where
        // the code bits end inside a code: either way the walk a bit at a time does the same.
        if (window_bits < index_bits) fill_window();
        const DecodeSlot slot = slots[first_slot + (window >> (64 - index_bits))];
        if (slot.bit_count != 0) {
            window <<= slot.bit_count;
            window_bits -= slot.bit_count;
            next_bit += slot.bit_count;
            if (next_bit > total_bits) fail({.code = Code::message_out_of_bits, .numbers = {message_index(page, index)}});
            previous = slot.byte;
            free_next = slot.then_index_bits != 0;
            free_byte = slot.free_byte;
            known_index_bits = slot.then_index_bits;
            known_first_slot = slot.then_first_slot;
            return previous;
        }
        // A code longer than the index: read a bit at a time, from the root.
        window_bits = 0;
        previous = read_long_code(decoder.trees->slots[previous]->nodes, padded, total_bits,
                                  next_bit, page, index);
        return previous;
    };

    // The symbols decoded and not yet appended to `symbols`, which are appended 256 bytes at a
    // time: most messages take one append (those of the realistic script of the benchmarks
    // hold 110 symbols on average).
    std::array<std::uint8_t, 256> decoded;
    std::size_t decoded_count = 0;
    for (;;) {
        const std::uint8_t high = decode_byte();
        const std::uint8_t low = decode_byte();
        decoded[decoded_count] = high;
        decoded[decoded_count + 1] = low;
        decoded_count += 2;
        if (high == 0 && low == 0) break;
        if (decoded_count == decoded.size()) {
            symbols.insert(symbols.end(), decoded.begin(), decoded.end());
            decoded_count = 0;
        }
    }
    symbols.insert(symbols.end(), decoded.begin(),
                   decoded.begin() + static_cast<std::ptrdiff_t>(decoded_count));

    // What is left must be the 0 bits that fill up the last code byte.
    const bool whole_bytes_left = code_bytes.size() - (next_bit + 7) / 8 > 0;
    const bool fill_bits_set =
        next_bit % 8 != 0 && (padded[next_bit / 8] & (0xFFu >> (next_bit % 8))) != 0;
    if (whole_bytes_left || fill_bits_set) {
        fail({.code = Code::message_bits_after_end, .numbers = {message_index(page, index)}});
    }
}

}  // namespace vesk
