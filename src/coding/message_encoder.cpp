#include "coding/coding.hpp"

namespace vesk {

namespace {

constexpr std::size_t initial_coded_capacity = 0x100000;  // 16 pages of 256 full messages
// The most one symbol can add: two code words of at most 46 bits, a filled-up byte and the
// next length byte.
constexpr std::size_t symbol_headroom = 16;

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

// The bit writer. Bits enter `pending` at its low end; whole bytes leave from the top of the
// `pending_bits` low bits. Between code words fewer than 8 bits are pending, so a 46-bit word
// always fits into the 64-bit accumulator.
struct BitWriter {
    Bytes& out;
    std::size_t at = 1;  // where the next whole byte goes; byte 0 is the first length byte
    std::uint64_t pending = 0;
    unsigned pending_bits = 0;

    void put(const CodeWord& code) {
        pending = (pending << code.bit_count) | code.bits;
        pending_bits += code.bit_count;
        while (pending_bits >= 8) {
            pending_bits -= 8;
            out[at++] = static_cast<std::uint8_t>(pending >> pending_bits);
        }
    }
    // Fills the last byte up with 0 bits.
    void finish_byte() {
        if (pending_bits == 0) return;
        out[at++] = static_cast<std::uint8_t>(pending << (8 - pending_bits));
        pending_bits = 0;
    }
};

}  // namespace

void encode_messages(CodedStream& coded, PageStarts& pages, const ContextTable& table,
                     std::span<const std::uint8_t> stream) {
    coded.bytes = alloc_zeroed(initial_coded_capacity + symbol_headroom);
    coded.coded_size = 0;
    pages = PageStarts{};

    // Code lookup by context: a context with a single successor codes nothing; a byte missing
    // from a context of two or more (or from a context that does not exist) cannot be coded.
    static constexpr std::array<CodeWord, 256> no_codes{};
    std::array<const CodeWord*, 256> codes{};
    std::array<bool, 256> silent{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        const ByteContext* context = table.slots[byte].get();
        codes[byte] = context != nullptr ? context->codes.data() : no_codes.data();
        silent[byte] = context != nullptr && context->distinct == 1;
    }

    BitWriter writer{coded.bytes};
    std::size_t length_at = 0;          // the current message's length byte
    unsigned message_number = 0;        // 1-256 within the page; 0: the next symbol starts one
    unsigned paragraph_symbols = 0;
    unsigned arguments_due = 0;
    std::uint8_t previous = 0;
    bool message_open = false;          // symbols have been coded since the last terminator

    auto code_byte = [&](std::uint8_t byte) {
        const CodeWord& code = codes[previous][byte];
        if (code.bit_count == 0) {
            if (!silent[previous]) fail("Impossible error\n");
        } else {
            writer.put(code);
        }
        previous = byte;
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

    std::size_t at = 0;
    for (; at + 1 < stream.size(); at += 2) {
        if (writer.at + symbol_headroom > coded.bytes.size()) {
            resize_block(coded.bytes, 2 * coded.bytes.size());
        }
        start_page_if_due();
        message_open = true;
        const unsigned symbol = (unsigned{stream[at]} << 8) | stream[at + 1];
        code_byte(stream[at]);
        code_byte(stream[at + 1]);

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
    }
    // A last byte that is not a whole symbol, or symbols after the last terminator.
    if (at < stream.size()) {
        start_page_if_due();
        message_open = true;
    }
    if (message_open) {
        fail("Message 0x%X%02X is not terminated\n", page(), message_number - 1);
    }
    coded.coded_size = writer.at;
}

}  // namespace vesk
