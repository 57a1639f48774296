#include <algorithm>
#include <bit>
#include <cstring>
#include <cstdlib>
#include <memory>

#include "coding/coding.hpp"

namespace vesk {

namespace {

constexpr std::size_t messages_capacity = 0x100000;  // 16 pages of 256 full messages

// The symbols the coder gives a meaning to: they end a message or a paragraph, or take
// arguments. Every other symbol is plain text.
constexpr unsigned last_control_symbol = 0x0011;

// The codes of every context in two flat tables indexed by the byte pair (byte << 8 | context
// byte), the order in which a little-endian 16-bit load at the context byte finds them, so
// that the coder finds a code with one look-up:
// - lengths: the code's bit count in the low 6 bits, plus `codable` when the byte can be
//   coded in that context (it follows the context byte; a context with a single successor
//   codes every byte with 0 bits). The entries that end a control symbol (context 0, bytes
//   0x00 to 0x11) also carry `control`, or are `uncodable_control`, so that one sum of two
//   entries tells whether a symbol is plain text that can be coded (see code_plain_symbols).
// - bits: the code word, right-aligned as in `CodeWord`.
// Codes have at most 46 bits (trees of 32-bit weights), so the bit count fits in 6 bits.
constexpr std::uint8_t bit_count_mask = 0x3F;
constexpr std::uint8_t codable = 0x40;
constexpr std::uint8_t control = 0x80;
constexpr std::uint8_t uncodable_control = 0xBF;

struct FreeBlock {
    void operator()(void* block) const { std::free(block); }
};
template <typename T>
using ZeroedTable = std::unique_ptr<T[], FreeBlock>;

// calloc rather than a vector: the rows of contexts that do not exist are never written, so
// their pages are neither touched nor resident.
template <typename T>
ZeroedTable<T> zeroed_table(std::size_t count) {
    void* block = std::calloc(count, sizeof(T));
    if (block == nullptr) fail("Allocate memory error\n");
    return ZeroedTable<T>(static_cast<T*>(block));
}

struct CodeTables {
    ZeroedTable<std::uint8_t> lengths = zeroed_table<std::uint8_t>(65536);
    ZeroedTable<std::uint64_t> bits = zeroed_table<std::uint64_t>(65536);
    unsigned longest = 0;          // the longest code, in bits
    std::uint64_t stream_bits = 0; // the bits of all codes of a stream the model was built from
};

CodeTables make_code_tables(const ContextTable& table) {
    CodeTables tables;
    unsigned longest = 0;
    std::uint64_t stream_bits = 0;
    for (unsigned context = 0; context < 256; ++context) {
        const ByteContext* slot = table.slots[context].get();
        if (slot == nullptr) continue;
        std::uint8_t* const lengths = tables.lengths.get() + context;
        std::uint64_t* const bits = tables.bits.get() + context;
        if (slot->distinct == 1) {
            for (unsigned byte = 0; byte < 256; ++byte) lengths[byte << 8] = codable;
            continue;
        }
        const HuffNode* const nodes = slot->nodes.data();
        const CodeWord* const codes = slot->codes.data();
        const unsigned leaf_count = slot->distinct;
        for (std::size_t byte = 0; byte < 256; ++byte) {
            const unsigned bit_count = codes[byte].bit_count;
            if (bit_count == 0) continue;
            lengths[byte << 8] = static_cast<std::uint8_t>(codable | bit_count);
            bits[byte << 8] = codes[byte].bits;
            longest = std::max(longest, bit_count);
        }
        // What the context's bytes cost in all: each internal node's weight counts once for
        // every leaf below it, as one bit of its code.
        for (unsigned node = leaf_count; node < 2 * leaf_count - 1; ++node) {
            stream_bits += nodes[node].weight;
        }
    }
    for (unsigned byte = 0; byte <= last_control_symbol; ++byte) {
        std::uint8_t& length = tables.lengths[byte << 8];
        length = (length & codable) != 0 ? length | control : uncodable_control;
    }
    tables.longest = longest;
    tables.stream_bits = stream_bits;
    return tables;
}

// How many of the symbols after this one are its arguments.
unsigned argument_count(unsigned symbol) {
    switch (symbol) {
    case 0x0008: case 0x0009: case 0x000A: case 0x000B: case 0x000C: case 0x000F: case 0x0011:
        return 1;
    case 0x000E:
        return 2;
    default:
        return 0;
    }
}

bool ends_paragraph(unsigned symbol) { return symbol <= 0x0002; }

// The symbol at `at`: high byte first.
unsigned load_symbol(const std::uint8_t* at) { return unsigned{at[0]} << 8 | at[1]; }

// The table index of the byte at `at` + 1 in the context of the byte at `at`: one 16-bit load.
unsigned load_pair(const std::uint8_t* at) {
    std::uint16_t pair;
    std::memcpy(&pair, at, 2);
    if constexpr (std::endian::native == std::endian::big) {
        pair = static_cast<std::uint16_t>(pair << 8 | pair >> 8);
    }
    return pair;
}

std::uint64_t byte_swapped(std::uint64_t value) {
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_bswap64(value);
#else
    std::uint64_t swapped = 0;
    for (int i = 0; i < 8; ++i) swapped = swapped << 8 | ((value >> (8 * i)) & 0xFF);
    return swapped;
#endif
}

void store_big_endian(std::uint8_t* at, std::uint64_t value) {
    if constexpr (std::endian::native == std::endian::little) value = byte_swapped(value);
    std::memcpy(at, &value, 8);
}

// The bit writer. Bits enter `pending` at its low end; the `pending_bits` lowest are not yet
// in whole bytes, fewer than 8 between codes. Every flush stores 8 bytes at the write
// position, the pending bits from the most significant bit of the first, and passes over the
// whole bytes among them. What follows the pending bits in those 8 bytes is rewritten by the
// next flush (or, past the end, cleared once coding ends), so only whole bytes stay behind.
// Codes of up to 56 bits fit.
struct BitWriter {
    Bytes& out;
    std::size_t at = 1;  // where the next whole byte goes; byte 0 is the first length byte
    std::uint64_t pending = 0;
    unsigned pending_bits = 0;

    // The 8 bytes from the write position are in the buffer.
    void flush() {
        store_big_endian(out.data() + at, pending << ((0u - pending_bits) & 63));
        at += pending_bits >> 3;
        pending_bits &= 7;
    }
    // Passes over the last byte, filled up with 0 bits by the flush that wrote it.
    void finish_byte() {
        if (pending_bits == 0) return;
        ++at;
        pending_bits = 0;
    }
    // Makes room for `count` more bytes from the write position.
    void reserve(std::size_t count) {
        if (at + count > out.size()) resize_block(out, std::max(2 * out.size(), at + count));
    }
};

// The sum of the length entries of a symbol's two bytes, less 2 * codable, is the symbol's
// bit count when it is plain text whose bytes can both be coded, and above 56 otherwise (for
// codes of at most 28 bits): a byte that cannot be coded lacks `codable`, and a control
// symbol's low byte adds `control`.
constexpr unsigned plain_symbol_bits = 56;

// Codes the symbols from `symbol_at` up to `stop` while each is plain text whose bytes can be
// coded, and returns where it stopped. Codes of at most 28 bits let one flush per symbol do;
// codes of at most 14 bits, one flush per two symbols.
// REQUIRES: `symbol_at` is not the stream's first byte; tables.longest <= 28; the writer has
// room for 7 bytes a symbol and a flush.
// Kept out of line, where its loop has the registers to itself.
[[gnu::noinline]] const std::uint8_t* code_plain_symbols(const std::uint8_t* symbol_at,
                                                         const std::uint8_t* const stop,
                                                         const CodeTables& tables,
                                                         BitWriter& writer) {
    const std::uint8_t* const lengths = tables.lengths.get();
    const std::uint64_t* const bits = tables.bits.get();
    const bool two_at_once = tables.longest <= 14;
    std::uint8_t* out = writer.out.data() + writer.at;
    std::uint64_t pending = writer.pending;
    unsigned pending_bits = writer.pending_bits;
    for (;;) {
        const std::uint8_t* const pairs_end =
            two_at_once ? symbol_at + ((stop - symbol_at) & ~std::ptrdiff_t{3}) : symbol_at;
        while (symbol_at != pairs_end) {
            const unsigned first = load_pair(symbol_at - 1);  // each byte in its context
            const unsigned second = load_pair(symbol_at);
            const unsigned first_length = lengths[first];
            const unsigned second_length = lengths[second];
            const unsigned first_bits = first_length + second_length - 2 * codable;
            if (first_bits > plain_symbol_bits) break;
            pending = pending << (first_length & bit_count_mask) | bits[first];
            pending = pending << (second_length & bit_count_mask) | bits[second];
            pending_bits += first_bits;
            symbol_at += 2;
            const unsigned third = load_pair(symbol_at - 1);
            const unsigned fourth = load_pair(symbol_at);
            const unsigned third_length = lengths[third];
            const unsigned fourth_length = lengths[fourth];
            const unsigned second_bits = third_length + fourth_length - 2 * codable;
            if (second_bits <= plain_symbol_bits) {
                pending = pending << (third_length & bit_count_mask) | bits[third];
                pending = pending << (fourth_length & bit_count_mask) | bits[fourth];
                pending_bits += second_bits;
                symbol_at += 2;
            }
            store_big_endian(out, pending << ((0u - pending_bits) & 63));
            out += pending_bits >> 3;
            pending_bits &= 7;
            if (second_bits > plain_symbol_bits) break;
        }
        if (symbol_at == stop) break;
        const unsigned first = load_pair(symbol_at - 1);
        const unsigned second = load_pair(symbol_at);
        const unsigned first_length = lengths[first];
        const unsigned second_length = lengths[second];
        const unsigned symbol_bits = first_length + second_length - 2 * codable;
        if (symbol_bits > plain_symbol_bits) break;
        pending = pending << (first_length & bit_count_mask) | bits[first];
        pending = pending << (second_length & bit_count_mask) | bits[second];
        pending_bits += symbol_bits;
        store_big_endian(out, pending << ((0u - pending_bits) & 63));
        out += pending_bits >> 3;
        pending_bits &= 7;
        symbol_at += 2;
    }
    writer.at = static_cast<std::size_t>(out - writer.out.data());
    writer.pending = pending;
    writer.pending_bits = pending_bits;
    return symbol_at;
}

// The most a symbol can add to the coded stream: two codes of at most 46 bits, the filled-up
// byte, the next length byte, and the 8 bytes of a flush.
constexpr std::size_t symbol_room = 32;

}  // namespace

void encode_messages(CodedStream& coded, PageStarts& pages, const ContextTable& table,
                     std::span<const std::uint8_t> stream) {
    const CodeTables codes = make_code_tables(table);
    const std::uint8_t* const lengths = codes.lengths.get();
    const std::uint64_t* const bits = codes.bits.get();

    // Room for every code bit, a filled-up byte and a length byte per message (every message
    // holds the byte pair 00 00), the reserved length byte, and what a run of plain symbols
    // asks for beyond the bytes it writes; so the buffer never grows when the model was built
    // from this stream.
    std::uint64_t messages = 0;
    if (const ByteContext* zero = table.slots[0].get()) messages = zero->counts[0];
    const std::uint64_t needed =
        codes.stream_bits / 8 + 2 * messages + 7 * max_paragraph_symbols + symbol_room;
    coded.bytes = alloc_zeroed(std::min<std::uint64_t>(needed, messages_capacity + symbol_room));
    coded.coded_size = 0;
    pages = PageStarts{};

    BitWriter writer{coded.bytes};
    std::size_t length_at = 0;          // the current message's length byte
    unsigned message_number = 0;        // 1-256 within the page; 0: the next symbol starts one
    unsigned paragraph_symbols = 0;
    unsigned arguments_due = 0;
    bool message_open = false;          // symbols have been coded since the last terminator

    auto code_byte = [&](unsigned pair) {
        const std::uint8_t length = lengths[pair];
        if ((length & codable) == 0) fail("Impossible error\n");
        writer.pending = writer.pending << (length & bit_count_mask) | bits[pair];
        writer.pending_bits += length & bit_count_mask;
        writer.flush();
    };
    auto start_page_if_due = [&] {
        if (message_number != 0) return;
        if (pages.page_count == max_pages) fail("Too many pages\n");
        pages.starts[pages.page_count++] = static_cast<std::uint32_t>(length_at);
        message_number = 1;
        paragraph_symbols = 0;
        arguments_due = 0;
    };
    auto page = [&] { return pages.page_count - 1; };

    // Every step of one symbol at `at`, where at + 1 < stream.size().
    auto code_symbol = [&](std::size_t at) {
        writer.reserve(symbol_room);
        start_page_if_due();
        message_open = true;
        const unsigned symbol = load_symbol(&stream[at]);
        code_byte(unsigned{stream[at]} << 8 | (at == 0 ? 0u : stream[at - 1]));
        code_byte(load_pair(&stream[at]));

        if (++paragraph_symbols > max_paragraph_symbols) {
            fail("Message 0x%X%02X has a paragraph with %d symbols\n", page(),
                 message_number - 1, static_cast<int>(paragraph_symbols));
        }
        if (arguments_due > 0) {
            --arguments_due;
        } else if (ends_paragraph(symbol)) {
            paragraph_symbols = 0;
        } else {
            arguments_due = argument_count(symbol);
        }

        if (symbol == 0x0000) {  // even as an argument
            writer.finish_byte();
            const std::size_t code_bytes = writer.at - length_at - 1;
            if (code_bytes > max_code_bytes) {
                fail("Message 0x%X%02X has %d coded bytes\n", page(), message_number - 1,
                     static_cast<int>(code_bytes));
            }
            coded.bytes[length_at] = static_cast<std::uint8_t>(code_bytes);
            length_at = writer.at++;
            message_open = false;
            if (++message_number > messages_per_page) message_number = 0;
        }
    };

    // Codes the plain symbols from `at` on (see code_plain_symbols) as long as no step but
    // their codes is due: within a page, no argument due, and not beyond the paragraph limit.
    auto code_plain_run = [&](std::size_t at) {
        const std::size_t count =
            std::min((stream.size() - at) / 2,
                     std::size_t{max_paragraph_symbols - paragraph_symbols});
        writer.reserve(7 * count + symbol_room);
        const std::uint8_t* const start = stream.data() + at;
        const auto coded_count = static_cast<unsigned>(
            (code_plain_symbols(start, start + 2 * count, codes, writer) - start) / 2);
        paragraph_symbols += coded_count;
        if (coded_count > 0) message_open = true;
        return at + 2 * std::size_t{coded_count};
    };

    const bool plain_runs = codes.longest <= 28;
    std::size_t at = 0;
    while (at + 1 < stream.size()) {
        if (plain_runs && at > 0 && message_number != 0 && arguments_due == 0) {
            at = code_plain_run(at);
            if (at + 1 >= stream.size()) break;
        }
        code_symbol(at);
        at += 2;
    }
    // A last byte that is not a whole symbol, or symbols after the last terminator.
    if (at < stream.size()) {
        start_page_if_due();
        message_open = true;
    }
    if (message_open) {
        fail("Message 0x%X%02X is not terminated\n", page(), message_number - 1);
    }
    writer.finish_byte();
    coded.coded_size = writer.at;
    // The reserved length byte, and what the last flush left after it, are 0.
    std::fill(coded.bytes.begin() + static_cast<std::ptrdiff_t>(length_at),
              coded.bytes.begin() + static_cast<std::ptrdiff_t>(
                                        std::min(coded.bytes.size(), writer.at + 8)),
              std::uint8_t{0});
}

}  // namespace vesk
