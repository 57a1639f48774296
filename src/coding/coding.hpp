// Context coding: an order-1 Huffman model over the bytes of the symbol stream, and the
// message encoder that frames and packs the coded messages into pages.
//
// Read me first:
// - The context of a byte is the byte before it in the whole stream, which is taken as plain
//   bytes: the two bytes of a symbol are coded one after the other, the second in the context
//   of the first. The first byte of the stream is coded in context 0.
// - Every message ends with the symbol 0x0000, whose low byte is 0, so every message starts in
//   context 0 and can be decoded on its own.
// - A context with a single distinct successor codes that byte with no bits at all.
// - The tie-breaks of the tree builder define the file. The trees must never be "improved":
//   a different but equally good tree gives a different file, and the game reads the file.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "support/support.hpp"

namespace vesk {

inline constexpr std::uint16_t no_node = 0xFFFF;

struct HuffNode {
    std::uint32_t weight = 0;  // a leaf's count, or the sum of its children's weights
    std::uint16_t left = no_node;   // the 0 branch; no_node for a leaf
    std::uint16_t right = no_node;  // the 1 branch; no_node for a leaf
    std::uint8_t byte = 0;          // leaves only
};

// The path from a tree's root to one leaf, kept right-aligned in `bits`: the first step (0 for
// a left child, 1 for a right child) is bit `bit_count - 1`, the last step bit 0. A count of 0
// means the byte has no code in this context. Trees built from 32-bit weights are at most 46
// levels deep, so a code always fits.
inline constexpr unsigned max_code_bits = 46;

struct CodeWord {
    std::uint32_t bit_count = 0;
    std::uint64_t bits = 0;
};

// The code of every byte in one context, as the coder looks it up by the byte to code:
// `bits[b]` the code word of b, right-aligned as in CodeWord, and `lengths[b]` its bit count,
// or `no_code` for a byte that never follows the context. (Bit counts fit in the low 6 bits.)
inline constexpr std::uint8_t no_code = 0x40;

struct CodeRow {
    std::array<std::uint64_t, 256> bits;
    std::array<std::uint8_t, 256> lengths;
};

// The encoder's model of one context byte: the counts of its successors, and what the tree
// built from them gives, its packed form and the code of every successor. The tree itself is
// built in a scratch and not kept.
//
// The packed tree is what the message file stores: ceil((2n - 1) / 8) shape bytes, one bit per
// node in pre-order (1 for a leaf, 0 for an internal node, most significant bit first, the
// unused low bits of the last byte 0), followed by the n leaf bytes in the same pre-order.
struct ContextModel {
    std::array<std::uint32_t, 256> counts{};  // counts[b]: how often b follows this byte
    unsigned distinct = 0;                    // n, the number of non-zero counts
    Bytes packed_tree;                        // packed_tree_size(n) bytes
    // The code of every successor, for n >= 2. None at all for n = 1: that byte costs no bits,
    // and the context's other fields stay within a few cache lines.
    std::unique_ptr<CodeRow> codes;
    // The bits of all the codes of the bytes counted in this context.
    std::uint64_t code_bits = 0;
};

// The code word of `byte` in `context`; a bit count of 0 where it has none, and for every byte
// of a context with a single successor.
CodeWord code_word(const ContextModel& context, unsigned byte);

// The 256 context models, indexed by the preceding byte; a slot owns a model or is empty.
struct ContextTable {
    std::array<std::unique_ptr<ContextModel>, 256> slots;
};

// How often each byte pair occurs, indexed by successor << 8 | context byte (65,536 counts).
// Taken from calloc, so that the pages of pairs that never occur are never touched.
struct FreeBlock {
    void operator()(void* block) const;
};
using PairCounts = std::unique_ptr<std::uint32_t[], FreeBlock>;

// --- What the coder never reaches. ---

// The part of a stream cut off past the first symbol of its 4,097th message, as its pair
// counts: the coder refuses a stream at that symbol, the first of a 17th page ("Too many
// pages"), and reads nothing past it, and the model needs only the counts of the rest's byte
// pairs. So a coder reading a script far past the limit keeps in memory only what it codes;
// the model built from the rest and these counts is that of the whole stream.
struct UnreachedSymbols {
    std::size_t scanned = 0;     // the bytes looked at for the ends of messages
    std::size_t messages = 0;    // the messages that end in them
    std::size_t kept = 0;        // once found, the bytes the coder reads (0 before)
    std::uint8_t last_byte = 0;  // the last byte cut off, the context of the next
    PairCounts pairs;            // of the bytes cut off, each with the byte before; none yet
};

// Cuts off what the coder never reaches of `stream`, once it is known, and adds its pairs to
// `unreached`; called as the stream grows, each time with the same `unreached`.
// REQUIRES: `stream` holds whole symbols, and has only grown since the last call.
void cut_unreached(Bytes& stream, UnreachedSymbols& unreached);

// --- The model. ---

// Gives a context to byte 0 and to every byte value that is followed by another byte, with
// the counts of its successors: the one pass over the stream that finds the contexts counts
// the byte pairs too. With `unreached`, the stream is what cut_unreached left of one, and its
// counts are those of the whole.
ContextTable build_context_table(std::span<const std::uint8_t> stream,
                                 const UnreachedSymbols* unreached = nullptr);
// Completes the counts of every context: their distinct number.
void count_successors(ContextTable& table);

// Builds every context's Huffman tree, in one scratch of nodes, and from it the context's
// packed tree and code row: the nodes are not kept.
// REQUIRES: the counts are complete (count_successors).
void build_trees(ContextTable& table);

// The model of `stream`, and of what was cut off it with `unreached`: the three steps above.
ContextTable build_model(std::span<const std::uint8_t> stream,
                         const UnreachedSymbols* unreached = nullptr);

// The steps for one context, for tools and tests that build or read a single tree.
// Builds the tree of the context's counts into `nodes`.
// REQUIRES: `context.counts` and `context.distinct` are set (distinct >= 1), and `nodes` has
// room for 2 * distinct - 1 nodes.
void build_tree(const ContextModel& context, std::span<HuffNode> nodes);
// REQUIRES: `nodes` holds the tree of `context.distinct` leaves.
void pack_tree(ContextModel& context, std::span<const HuffNode> nodes);
// Gives the context its code row, or none when it has a single successor.
// REQUIRES: `nodes` holds the tree of `context.distinct` leaves.
void build_code_row(ContextModel& context, std::span<const HuffNode> nodes);

inline constexpr std::size_t packed_tree_size(unsigned distinct) {
    return distinct + (2 * distinct + 6) / 8;
}

// --- The message encoder. ---

inline constexpr unsigned max_pages = 16;
inline constexpr unsigned messages_per_page = 256;
inline constexpr std::size_t max_messages = std::size_t{max_pages} * messages_per_page;
inline constexpr unsigned max_paragraph_symbols = 256;
inline constexpr unsigned max_code_bytes = 255;  // what the length byte can count

// A message's index over the whole stream, from its page and its place in the page.
constexpr unsigned message_index(unsigned page, unsigned in_page) {
    return page * messages_per_page + in_page;
}

// The symbols the coder gives a meaning to, when they are not an argument of the symbol
// before: how many of the symbols after this one are its arguments (0x0008 to 0x000C, 0x000F
// and 0x0011 take one, 0x000E two), and whether it ends a paragraph (0x0000, which also ends
// the message, 0x0001 and 0x0002).
constexpr unsigned argument_count(unsigned symbol) {
    switch (symbol) {
    case 0x0008: case 0x0009: case 0x000A: case 0x000B: case 0x000C: case 0x000F: case 0x0011:
        return 1;
    case 0x000E:
        return 2;
    default:
        return 0;
    }
}
constexpr bool ends_paragraph(unsigned symbol) { return symbol <= 0x0002; }

// The coded messages, one after the other from offset 0, each a length byte L and L code
// bytes (the code bits of its bytes, most significant bit first, the last byte filled up with
// 0 bits). After the last message comes one more length byte, reserved and 0, which
// `coded_size` counts.
struct CodedStream {
    RawBytes bytes;  // at least `coded_size` long; what follows it is unset
    std::size_t coded_size = 0;
};

// What the layout of a file reads of a coded stream: its size, and whether its last byte is 0.
struct CodedExtent {
    std::size_t coded_size = 0;
    bool last_byte_zero = false;
};

// The offset in the coded stream of the first length byte of every page.
struct PageStarts {
    std::array<std::uint32_t, max_pages> starts{};
    unsigned page_count = 0;

    std::span<const std::uint32_t> in_use() const { return std::span(starts).first(page_count); }
};

// What encode_messages makes.
struct CodedMessages {
    CodedStream coded;
    PageStarts pages;
};

// What a script does against the limits of the format, for a report that lists every fault at
// once: with one, encode_messages records where the tool would stop at the first, and goes on.
struct CodingReport {
    struct LongParagraph {
        unsigned message;        // counted from 0 over the whole stream
        unsigned symbols;        // the paragraph's whole length, above 256
        std::size_t symbol_at;   // the offset in the stream of its 257th symbol
    };
    // Where every page starts in the coded stream, the 17th and later ones too.
    std::vector<std::uint32_t> page_starts;
    // The code bytes of every message in order, those over 255 too.
    std::vector<std::uint32_t> message_bytes;
    std::vector<LongParagraph> long_paragraphs;
    // The stream ends in symbols after its last terminator, or in half a symbol.
    bool unterminated = false;
};

// Codes every message of `stream` with the model in `table`, 256 messages to a page.
// Diagnostics: "Too many pages\n", "Impossible error\n",
// "Message 0x%X%02X has a paragraph with %d symbols\n",
// "Message 0x%X%02X has %d coded bytes\n", "Message 0x%X%02X is not terminated\n".
// With a `report`, every limit the script breaks is recorded there instead, and coding goes
// on to the end of the stream; the coded stream then lays out as the file would be, past
// every limit ("Impossible error" still fails). `pages` holds the first 16 pages.
// REQUIRES: `table` was built from `stream`.
CodedMessages encode_messages(const ContextTable& table, std::span<const std::uint8_t> stream,
                              CodingReport* report = nullptr);

// As encode_messages with `report`, which it fills the same, but stores no code bit: the
// stream's size is counted from the lengths of the codes. Its last byte is known to be 0 when
// the stream ends in a terminator or in a message of no code byte; otherwise (the code bytes of
// an unterminated message) it depends on the bits, and nullopt is returned.
// REQUIRES: as encode_messages.
std::optional<CodedExtent> count_messages(const ContextTable& table,
                                          std::span<const std::uint8_t> stream,
                                          CodingReport& report);

// Holds every message of `stream` to the limits as encode_messages does, and fails as it does,
// but stores no code bit, only counts them: for a file that cannot fit whatever its pages
// hold, whose messages are still held to their limits first, as the coder reports those
// before the file's size.
void check_message_limits(const ContextTable& table, std::span<const std::uint8_t> stream);

// --- Reading the trees and the messages back, for the decoder. ---

// A context read back from a message file: the tree its packed tree describes. With n
// leaves, `nodes` holds the n leaves in ascending order of their byte value, then the n - 1
// internal nodes, each after both of its children (the last is the root); weights are 0.
struct ContextTree {
    unsigned leaf_count = 0;  // n
    std::vector<HuffNode> nodes;
};

// The 256 trees of a file, indexed by the preceding byte; a slot owns a tree or is empty.
struct TreeTable {
    std::array<std::unique_ptr<ContextTree>, 256> slots;
};

// Rebuilds a context's tree from a packed tree read out of a file. `shape` holds the bytes
// from the tree's shape bits to the end of the area they may use, `leaves` the same from its
// leaf bytes; the shape bits are walked in pre-order until the tree is complete, which gives
// the leaf count n, and then n leaf bytes are taken.
// Diagnostics name `context_byte`: "Tree of context 0x%02X runs past the end of the tree
// area\n", "Tree of context 0x%02X has more than 256 leaves\n", "Tree of context 0x%02X has
// the leaf 0x%02X twice\n".
ContextTree unpack_tree(unsigned context_byte, std::span<const std::uint8_t> shape,
                        std::span<const std::uint8_t> leaves);

// What decode_message reads codes with, made once for the trees of a file. A context with two
// or more leaves has a table of 2^k slots, k being the depth of its deepest leaf or
// max_index_bits if that is less: the slot at the value of the next k bits of a message holds
// the leaf that a code beginning with those bits leads to and the length of that code. A code
// longer than k bits is read a bit at a time from the root.
//
// At most 10 bits: a table then holds at most 1,024 slots, 8 KiB, and all of them 2 MiB at
// worst. The largest contexts of a file have deeper trees, but few of its codes are longer
// (445 of the 96,026 codes of the realistic script of the benchmarks); each bit less costs
// that script about 8% more time decoding, a bit more saves it nothing.
inline constexpr unsigned max_index_bits = 10;

struct DecodeSlot {
    std::uint8_t byte = 0;       // the leaf's byte
    std::uint8_t bit_count = 0;  // the length of its code; 0 for a code longer than the index
    // A way past a context with one leaf, as after nearly every byte of 8-bit text, which is
    // followed by 0: when the context of `byte` has the one leaf `free_byte`, whose context has
    // a table, `then_index_bits` and `then_first_slot` are that table's, and the two bytes
    // after `byte` are decoded without a look-up of their contexts. Otherwise
    // then_index_bits is 0.
    std::uint8_t free_byte = 0;
    std::uint8_t then_index_bits = 0;
    std::uint32_t then_first_slot = 0;
};

enum class ContextKind : std::uint8_t {
    absent,    // no context: a byte after this one cannot be decoded
    one_leaf,  // its byte is coded with no bits
    lookup,    // two or more leaves, and a table of slots
};

struct ContextDecoding {
    ContextKind kind = ContextKind::absent;
    std::uint8_t leaf = 0;         // one_leaf: the byte
    std::uint8_t index_bits = 0;   // lookup: k, from 1 to max_index_bits
    std::uint32_t first_slot = 0;  // lookup: where its 2^k slots begin in `slots`
};

struct MessageDecoder {
    const TreeTable* trees = nullptr;  // for the codes longer than their index
    std::array<ContextDecoding, 256> contexts{};
    // The tables of the contexts with two or more leaves, one after the other in the order of
    // their context bytes; none for the other contexts.
    std::vector<DecodeSlot> slots;
};

// The decoder of the trees in `trees`, which must outlive it.
// REQUIRES: every tree in `trees` is whole, with its root last, as unpack_tree makes them.
MessageDecoder make_message_decoder(const TreeTable& trees);

// Decodes one message from its code bytes (those after its length byte), from context 0, and
// appends its symbols, high byte first, up to and including the terminator 0x0000. Every code
// byte must be used and the fill bits after the terminator must be 0.
// Diagnostics name the message by `page` and its `index` within the page:
// "Message 0x%X%02X runs out of bits\n",
// "Message 0x%X%02X codes a byte after 0x%02X, which has no context\n",
// "Message 0x%X%02X never ends\n" (its trees code bytes without bits in an endless loop),
// "Message 0x%X%02X has code bits after its end\n".
// REQUIRES: `code_bytes` holds at most max_code_bytes bytes.
void decode_message(const MessageDecoder& decoder, std::span<const std::uint8_t> code_bytes,
                    unsigned page, unsigned index, Bytes& symbols);

}  // namespace vesk
