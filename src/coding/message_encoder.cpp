#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "coding/coding.hpp"

namespace vesk {

namespace {

constexpr std::size_t messages_capacity = 0x100000;  // 16 pages of 256 full messages

// The symbols the coder gives a meaning to: they end a message or a paragraph, or take
// arguments. Every other symbol is plain text.
constexpr unsigned last_control_symbol = 0x0011;

// The codes as the coder looks them up: a row per context byte, indexed by the byte to code,
// with the code word (right-aligned as in `CodeWord`) and its length byte: the bit count in
// the low 6 bits, and two flags:
// - `refused` when the byte cannot be coded in that context (it never follows the context
//   byte, or there is no such context);
// - `control` on the entries that end a control symbol (context 0, bytes 0x00 to 0x11).
// So the sum of the length bytes of a symbol's two entries is its bit count when it is plain
// text whose bytes can both be coded, and 64 or more otherwise (see code_plain_symbols).
// Contexts with a single successor code every byte with 0 bits and share one row, as do the
// byte values that are no context: only contexts with a tree of their own, and context 0,
// have rows of their own, so that a script touches little memory besides its own.
// Codes have at most 46 bits (trees of 32-bit weights), so the bit count fits in 6 bits.
constexpr std::uint8_t bit_count_mask = 0x3F;
constexpr std::uint8_t refused = 0x40;
constexpr std::uint8_t control = 0x80;

struct CodeRow {
    std::array<std::uint64_t, 256> bits;
    std::array<std::uint8_t, 256> lengths;
};

struct CodeTables {
    std::array<const CodeRow*, 256> rows{};  // by context byte
    std::unique_ptr<CodeRow[]> storage;
    std::uint64_t stream_bits = 0;  // the bits of all codes of a stream the model was built from
};

CodeTables make_code_tables(const ContextTable& table) {
    CodeTables tables;
    std::size_t own_rows = 1;  // context 0's, whatever it holds
    for (unsigned context = 1; context < 256; ++context) {
        const ByteContext* slot = table.slots[context].get();
        if (slot != nullptr && slot->distinct > 1 && slot->codes.size() == 256) ++own_rows;
    }
    tables.storage = std::make_unique_for_overwrite<CodeRow[]>(2 + own_rows);
    CodeRow* const no_context = &tables.storage[0];
    CodeRow* const single = &tables.storage[1];
    no_context->bits.fill(0);
    no_context->lengths.fill(refused);
    single->bits.fill(0);
    single->lengths.fill(0);
    CodeRow* next_row = &tables.storage[2];
    std::uint64_t stream_bits = 0;
    for (unsigned context = 0; context < 256; ++context) {
        const ByteContext* slot = table.slots[context].get();
        // A context without its code words (a model not built to the end) codes nothing.
        const CodeRow* shared = slot == nullptr || slot->distinct == 0 ? no_context
                                : slot->distinct == 1                  ? single
                                : slot->codes.size() != 256            ? no_context
                                                                       : nullptr;
        if (shared != nullptr && context != 0) {
            tables.rows[context] = shared;
            continue;
        }
        CodeRow& row = *next_row++;
        tables.rows[context] = &row;
        if (shared != nullptr) {
            row = *shared;
            continue;
        }
        const CodeWord* const codes = slot->codes.data();
        for (unsigned byte = 0; byte < 256; ++byte) {
            const CodeWord code = codes[byte];
            row.bits[byte] = code.bits;
            row.lengths[byte] =
                code.bit_count == 0 ? refused : static_cast<std::uint8_t>(code.bit_count);
        }
        // What the context's bytes cost in all: each internal node's weight counts once for
        // every leaf below it, as one bit of its code.
        const HuffNode* const nodes = slot->nodes.data();
        for (unsigned node = slot->distinct; node < 2 * slot->distinct - 1; ++node) {
            stream_bits += nodes[node].weight;
        }
    }
    std::uint8_t* const zero_lengths = tables.storage[2].lengths.data();
    for (unsigned byte = 0; byte <= last_control_symbol; ++byte) zero_lengths[byte] |= control;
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
    RawBytes& out;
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

// Codes the symbols from `symbol_at` up to `stop` while each is plain text whose bytes can be
// coded and whose bits fit in the accumulator (fewer than 64 with those pending, which any
// symbol of codes of at most 28 bits does), and returns where it stopped. A flush stores up
// to three symbols, as many as fit; up to six with `short_symbols`, when the symbols take 8
// bits or fewer on average.
// REQUIRES: `symbol_at` is not the stream's first byte; the writer has room for 8 bytes a
// symbol and a flush.
// Kept out of line, where its loop has the registers to itself.
[[gnu::noinline]] const std::uint8_t* code_plain_symbols(const std::uint8_t* symbol_at,
                                                         const std::uint8_t* const stop,
                                                         const CodeTables& tables,
                                                         bool short_symbols,
                                                         BitWriter& writer) {
    const CodeRow* const* const rows = tables.rows.data();
    std::uint8_t* out = writer.out.data() + writer.at;
    std::uint64_t pending = writer.pending;
    unsigned pending_bits = writer.pending_bits;
    // Each byte in the context of the byte before it.
    const CodeRow* context_row = rows[symbol_at[-1]];
    // Appends the symbol at `symbol_at` unless it is not plain text or does not fit.
    auto append_symbol = [&]() {
        const unsigned high = symbol_at[0];
        const unsigned low = symbol_at[1];
        const CodeRow* const high_row = rows[high];
        const unsigned high_length = context_row->lengths[high];
        const unsigned low_length = high_row->lengths[low];
        const unsigned total = pending_bits + high_length + low_length;
        if (total >= 64) return false;  // a flag, or too many bits for one flush
        pending = pending << high_length | context_row->bits[high];
        pending = pending << low_length | high_row->bits[low];
        pending_bits = total;
        context_row = rows[low];
        symbol_at += 2;
        return true;
    };
    auto flush = [&] {
        store_big_endian(out, pending << ((0u - pending_bits) & 63));
        out += pending_bits >> 3;
        pending_bits &= 7;
    };
    if (short_symbols) {
        // Six symbols of 8 bits on average fill 48 bits: try up to six per flush.
        while (stop - symbol_at >= 12) {
            if (!append_symbol()) goto done;
            if (append_symbol() && append_symbol() && append_symbol() && append_symbol()) {
                append_symbol();
            }
            flush();
        }
    }
    for (;;) {
        if (stop - symbol_at >= 6) {
            if (!append_symbol()) break;
            if (append_symbol()) append_symbol();
        } else {
            if (symbol_at == stop || !append_symbol()) break;
        }
        flush();
    }
done:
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
    // Symbols of 8 bits or fewer on average, as in text, where most bytes cost 0 bits.
    const bool short_symbols = codes.stream_bits <= 4 * std::uint64_t{stream.size()};

    // Room for every code bit, a filled-up byte and a length byte per message (every message
    // holds the byte pair 00 00), the reserved length byte, and what a run of plain symbols
    // asks for beyond the bytes it writes; so the buffer never grows when the model was built
    // from this stream.
    std::uint64_t messages = 0;
    if (const ByteContext* zero = table.slots[0].get()) messages = zero->counts[0];
    const std::uint64_t needed =
        codes.stream_bits / 8 + 2 * messages + 8 * max_paragraph_symbols + symbol_room;
    coded.bytes = alloc_raw(std::min<std::uint64_t>(needed, messages_capacity + symbol_room));
    coded.coded_size = 0;
    pages = PageStarts{};

    BitWriter writer{coded.bytes};
    std::size_t length_at = 0;          // the current message's length byte
    unsigned message_number = 0;        // 1-256 within the page; 0: the next symbol starts one
    unsigned paragraph_symbols = 0;
    unsigned arguments_due = 0;
    bool message_open = false;          // symbols have been coded since the last terminator

    auto code_byte = [&](unsigned context, unsigned byte) {
        const CodeRow& row = *codes.rows[context];
        const unsigned length = row.lengths[byte];
        if ((length & refused) != 0) fail("Impossible error\n");
        writer.pending = writer.pending << (length & bit_count_mask) | row.bits[byte];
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
        code_byte(at == 0 ? 0u : stream[at - 1], stream[at]);
        code_byte(stream[at], stream[at + 1]);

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
        writer.reserve(8 * count + symbol_room);
        const std::uint8_t* const start = stream.data() + at;
        const auto coded_count = static_cast<unsigned>(
            (code_plain_symbols(start, start + 2 * count, codes, short_symbols, writer) - start) / 2);
        paragraph_symbols += coded_count;
        if (coded_count > 0) message_open = true;
        return at + 2 * std::size_t{coded_count};
    };

    std::size_t at = 0;
    while (at + 1 < stream.size()) {
        if (at > 0 && message_number != 0 && arguments_due == 0) {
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
