#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "coding/coding.hpp"
#include "support/assert.hpp"

namespace vesk {

namespace {

constexpr std::size_t messages_capacity = 0x100000;  // 16 pages of 256 full messages

// The symbols the coder gives a meaning to: they end a message or a paragraph, or take
// arguments. Every other symbol is plain text.
constexpr unsigned last_control_symbol = 0x0011;

// The codes as the coder looks them up: a row per context byte (see CodeRow), indexed by the
// byte to code. Its length byte holds the bit count in the low 6 bits, and two flags:
// - `refused` (no_code) when the byte cannot be coded in that context (it never follows the
//   context byte, or there is no such context);
// - `control` on the entries that end a control symbol (context 0, bytes 0x00 to 0x11).
// So the sum of the length bytes of a symbol's two entries is its bit count when it is plain
// text whose bytes can both be coded, and 64 or more otherwise (see code_text_symbols).
// The contexts with trees of their own lend their rows; those with a single successor code
// every byte with 0 bits and share one row, as do the byte values that are no context; only
// context 0 has a copy of its own, for its flags.
// Codes have at most 46 bits (trees of 32-bit weights), so the bit count fits in 6 bits.
constexpr std::uint8_t bit_count_mask = 0x3F;
constexpr std::uint8_t refused = no_code;
constexpr std::uint8_t control = 0x80;
static_assert((refused & bit_count_mask) == 0 && (control & bit_count_mask) == 0 &&
              max_code_bits <= bit_count_mask);

struct CodeTables {
    std::array<const CodeRow*, 256> rows{};  // by context byte
    CodeRow no_context;
    CodeRow single;
    CodeRow context_zero;
    std::uint64_t stream_bits = 0;  // the bits of all codes of a stream the model was built from
};

// REQUIRES: `table` was built by build_model (each context with two or more successors has
// its code row).
std::unique_ptr<CodeTables> make_code_tables(const ContextTable& table) {
    auto tables = std::make_unique<CodeTables>();
    tables->no_context.bits.fill(0);
    tables->no_context.lengths.fill(refused);
    tables->single.bits.fill(0);
    tables->single.lengths.fill(0);
    std::uint64_t stream_bits = 0;
    for (unsigned context = 0; context < 256; ++context) {
        const ContextModel* slot = table.slots[context].get();
        const CodeRow* row = slot == nullptr || slot->distinct == 0 ? &tables->no_context
                             : slot->distinct == 1                  ? &tables->single
                             : slot->codes                          ? slot->codes.get()
                                                                    // not built to the end
                                                                    : &tables->no_context;
        tables->rows[context] = row;
        if (slot != nullptr && row == slot->codes.get()) stream_bits += slot->code_bits;
    }
    tables->context_zero = *tables->rows[0];
    std::uint8_t* const zero_lengths = tables->context_zero.lengths.data();
    for (unsigned byte = 0; byte <= last_control_symbol; ++byte) zero_lengths[byte] |= control;
    tables->rows[0] = &tables->context_zero;
    tables->stream_bits = stream_bits;
    return tables;
}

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

// The bit writer. `pending` holds the bits not yet in whole bytes from its most significant
// bit down, the `pending_bits` of them, fewer than 8 between codes, and 0 bits below them.
// Each code is placed below those before it, so that one code waits on the one before only
// for the count, not for a shift of all the bits. Every flush stores the 8 bytes of `pending`
// at `at` and passes over the whole bytes among them. What follows the pending bits in those
// 8 bytes is rewritten by the next flush (or, past the end, cleared once coding ends), so only
// whole bytes stay behind. The bits of one append and those pending take fewer than 64.
// A plain copy of the writer is as good as the writer: the fast loop keeps one in registers.
struct BitWriter {
    std::uint8_t* at;   // where the next whole byte goes
    std::uint8_t* end;  // of the buffer
    std::uint64_t pending = 0;
    unsigned pending_bits = 0;

    // REQUIRES: `bits` has no bit set from bit `count` up; pending_bits + count < 64.
    void append(std::uint64_t bits, unsigned count) {
        VESK_ASSERT(pending_bits + count < 64 && bits >> count == 0,
                    "a code fits below the bits pending");
        pending_bits += count;
        // A shift of 0 only when no bit is pending, and then `bits` is 0.
        pending |= bits << ((0u - pending_bits) & 63);
    }
    void flush() {
        VESK_ASSERT(end - at >= 8, "every step reserves room for the 8 bytes of its flushes");
        VESK_ASSERT(pending_bits < 64, "the bits pending fit one store");
        store_big_endian(at, pending);
        at += pending_bits >> 3;
        pending <<= pending_bits & ~7u;
        pending_bits &= 7;
    }
    // As append and flush, for a coder that keeps no byte: only the position moves.
    void count(unsigned bit_count) { pending_bits += bit_count; }
    void pass_whole_bytes() {
        at += pending_bits >> 3;
        pending_bits &= 7;
    }
    // Passes over the last byte, filled up with 0 bits by the flush that wrote it.
    void finish_byte() {
        if (pending_bits == 0) return;
        ++at;
        pending = 0;
        pending_bits = 0;
    }
};

// Where a run of symbols stands within its message: the symbols of the current paragraph so
// far (at most 256), and how many of the symbols to come are arguments of the one before.
struct RunState {
    unsigned paragraph_symbols = 0;
    unsigned arguments_due = 0;
};

// Stores the whole bytes of the accumulator, or without `keep_bits` only moves past them.
template <bool keep_bits>
void flush(BitWriter& writer) {
    if constexpr (keep_bits) {
        writer.flush();
    } else {
        writer.pass_whole_bytes();
    }
}

// Whether the symbol at `at` is one the coder gives a meaning to (the terminator included).
bool is_control_symbol(const std::uint8_t* at) { return at[0] == 0 && at[1] <= last_control_symbol; }

// Appends the codes of a symbol: of its high byte `high` in `context_row`, the row of the byte
// before, and of its low byte `low` in `high_row`, both at once, so that the bits of the first
// wait on no shift of the second; without `keep_bits` only their length is counted.
// REQUIRES: the lengths are bit counts (no flag), which fit with the bits pending.
template <bool keep_bits>
void append_codes(BitWriter& writer, const CodeRow& context_row, const CodeRow& high_row,
                  unsigned high, unsigned low, unsigned high_bits, unsigned low_bits) {
    if constexpr (keep_bits) {
        writer.append(context_row.bits[high] << low_bits | high_row.bits[low],
                      high_bits + low_bits);
    } else {
        writer.count(high_bits + low_bits);
    }
}

// Codes one symbol whose bytes can be coded and whose codes take at most 56 bits, which fit
// with the fewer than 8 bits pending after a flush; false, with nothing done, for any other.
template <bool keep_bits>
bool code_short_symbol(const CodeRow* const* rows, const CodeRow*& context_row,
                       const std::uint8_t* at, BitWriter& writer) {
    const unsigned high = at[0];
    const unsigned low = at[1];
    const CodeRow* const high_row = rows[high];
    const unsigned high_length = context_row->lengths[high];
    const unsigned low_length = high_row->lengths[low];
    if (((high_length | low_length) & refused) != 0) return false;
    const unsigned high_bits = high_length & bit_count_mask;
    const unsigned low_bits = low_length & bit_count_mask;
    if (high_bits + low_bits > 56) return false;
    append_codes<keep_bits>(writer, *context_row, *high_row, high, low, high_bits, low_bits);
    flush<keep_bits>(writer);
    context_row = rows[low];
    return true;
}

// Codes the control symbols from `symbol_at` up to `end`, and the arguments they take, while
// nothing but their codes and their place in the paragraph is due, as code_symbol counts them,
// and returns where it stopped: at plain text with no argument due, at the terminator (even
// as an argument), at a byte that cannot be coded, at a symbol of more than 56 bits, or at the
// symbol that would be the 257th of its paragraph, each of which the caller codes alone.
// REQUIRES: as code_text_symbols.
template <bool keep_bits>
[[gnu::noinline]] const std::uint8_t* code_control_symbols(const std::uint8_t* symbol_at,
                                                           const std::uint8_t* const end,
                                                           const CodeTables& tables,
                                                           BitWriter& shared_writer,
                                                           RunState& state) {
    // The arguments of each control symbol, two bits each, from argument_count.
    constexpr std::uint64_t arguments = [] {
        std::uint64_t bits = 0;
        for (unsigned symbol = 0; symbol <= last_control_symbol; ++symbol) {
            bits |= std::uint64_t{argument_count(symbol)} << (2 * symbol);
        }
        return bits;
    }();
    const CodeRow* const* const rows = tables.rows.data();
    BitWriter writer = shared_writer;
    unsigned paragraph = state.paragraph_symbols;
    unsigned arguments_due = state.arguments_due;
    const CodeRow* context_row = rows[symbol_at[-1]];
    while (symbol_at != end) {
        const unsigned high = symbol_at[0];
        const unsigned low = symbol_at[1];
        const unsigned symbol = high << 8 | low;
        // Plain text with no argument due, or the terminator: one test for both, as neither
        // lies from 0x0001 to 0x0011.
        if (symbol - 1 >= last_control_symbol && (symbol == 0x0000 || arguments_due == 0)) break;
        if (paragraph == max_paragraph_symbols) break;
        const CodeRow* const high_row = rows[high];
        // Without the flag of control symbols: a byte that cannot be coded, whose length has
        // the flag `refused` (64), leaves more than 56 bits too.
        const unsigned high_bits = context_row->lengths[high] & ~unsigned{control};
        const unsigned low_bits = high_row->lengths[low] & ~unsigned{control};
        if (high_bits + low_bits > 56) break;
        // Flushed only when the accumulator is full: control symbols take few bits.
        if (writer.pending_bits + high_bits + low_bits >= 64) flush<keep_bits>(writer);
        append_codes<keep_bits>(writer, *context_row, *high_row, high, low, high_bits, low_bits);
        context_row = rows[low];
        symbol_at += 2;
        ++paragraph;
        if (arguments_due > 0) {
            --arguments_due;
        } else if (ends_paragraph(symbol)) {
            paragraph = 0;
        } else {
            arguments_due = static_cast<unsigned>(arguments >> (2 * symbol)) & 3;
        }
    }
    flush<keep_bits>(writer);
    shared_writer = writer;
    state = {paragraph, arguments_due};
    return symbol_at;
}

// Codes the symbols from `symbol_at` up to `end` while nothing but their codes and their
// place in the paragraph is due, and returns where it stopped: as code_control_symbols, but
// for plain text.
// Plain text goes through the inner loop while no argument is due: a flush stores up to three
// symbols, as many as fit in the accumulator (fewer than 64 bits with those pending, which any
// symbol of codes of at most 28 bits does); up to six with `short_symbols`, when the symbols
// take 8 bits or fewer on average, which holds or not for a whole stream, so a coder is made
// for one or the other. The inner loop stops at a flag of a control symbol, and at a symbol
// that does not fit, which is then coded on its own; control symbols and their arguments go
// to code_control_symbols. Without `keep_bits`, the symbols are only counted: the writer
// moves as far as their bits would take it, and stores nothing.
// REQUIRES: `symbol_at` is not the stream's first byte; `state.paragraph_symbols` < 256; the
// writer has room for 8 bytes a symbol and a flush.
// Kept out of line, where its loop has the registers to itself.
template <bool keep_bits, bool short_symbols>
[[gnu::noinline]] const std::uint8_t* code_text_symbols(const std::uint8_t* symbol_at,
                                                        const std::uint8_t* const end,
                                                        const CodeTables& tables,
                                                        BitWriter& shared_writer,
                                                        RunState& state) {
    const CodeRow* const* const rows = tables.rows.data();
    BitWriter writer = shared_writer;
    unsigned paragraph = state.paragraph_symbols;
    unsigned arguments_due = state.arguments_due;
    // Each byte in the context of the byte before it.
    const CodeRow* context_row = rows[symbol_at[-1]];
    // Where the paragraph reaches its 256 symbols, or the run its end.
    auto paragraph_stop = [&]() {
        const auto left = static_cast<std::size_t>(end - symbol_at) / 2;
        return symbol_at + 2 * std::min<std::size_t>(left, max_paragraph_symbols - paragraph);
    };
    const std::uint8_t* stop = paragraph_stop();
    // Appends the symbol at `symbol_at` unless it is not plain text or does not fit.
    auto append_symbol = [&]() {
        const unsigned high = symbol_at[0];
        const unsigned low = symbol_at[1];
        const CodeRow* const high_row = rows[high];
        const unsigned high_length = context_row->lengths[high];
        const unsigned low_length = high_row->lengths[low];
        if (writer.pending_bits + high_length + low_length >= 64) {
            return false;  // a flag, or too many bits for one flush
        }
        append_codes<keep_bits>(writer, *context_row, *high_row, high, low, high_length,
                                low_length);
        context_row = rows[low];
        symbol_at += 2;
        return true;
    };
    while (symbol_at != stop) {
        if (arguments_due > 0 || is_control_symbol(symbol_at)) {
            RunState controls{paragraph, arguments_due};
            const std::uint8_t* const after =
                code_control_symbols<keep_bits>(symbol_at, end, tables, writer, controls);
            if (after == symbol_at) break;
            symbol_at = after;
            paragraph = controls.paragraph_symbols;
            arguments_due = controls.arguments_due;
            context_row = rows[symbol_at[-1]];
            stop = paragraph_stop();
            continue;
        }
        const std::uint8_t* const run_start = symbol_at;
        // Six symbols of 8 bits on average fill 48 bits: try up to six per flush while there
        // are.
        bool stopped = false;
        if constexpr (short_symbols) {
            while (stop - symbol_at >= 12) {
                if (!append_symbol()) {
                    stopped = true;
                    break;
                }
                if (append_symbol() && append_symbol() && append_symbol() && append_symbol()) {
                    append_symbol();
                }
                flush<keep_bits>(writer);
            }
        }
        while (!stopped) {
            if (stop - symbol_at >= 6) {
                if (!append_symbol()) break;
                if (append_symbol()) append_symbol();
            } else {
                if (symbol_at == stop || !append_symbol()) break;
            }
            flush<keep_bits>(writer);
        }
        paragraph += static_cast<unsigned>(symbol_at - run_start) / 2;
        if (symbol_at == stop || is_control_symbol(symbol_at)) continue;
        // Plain text that did not fit with the bits pending, or whose high byte has the flag
        // of context 0 (after a symbol whose low byte is 0).
        if (!code_short_symbol<keep_bits>(rows, context_row, symbol_at, writer)) break;
        symbol_at += 2;
        ++paragraph;
    }
    shared_writer = writer;
    state = {paragraph, arguments_due};
    return symbol_at;
}

// The coder above for a stream whose bits are kept or not, and whose symbols are short or not.
using TextSymbolCoder = const std::uint8_t* (*)(const std::uint8_t*, const std::uint8_t*,
                                                 const CodeTables&, BitWriter&, RunState&);

TextSymbolCoder text_symbol_coder(bool keep_bits, bool short_symbols) {
    if (keep_bits) {
        return short_symbols ? code_text_symbols<true, true> : code_text_symbols<true, false>;
    }
    return short_symbols ? code_text_symbols<false, true> : code_text_symbols<false, false>;
}

// The most a symbol can add to the coded stream: two codes of at most 46 bits, the filled-up
// byte, the next length byte, and the 8 bytes of a flush.
constexpr std::size_t symbol_room = 32;

// Codes one stream into its messages, pages and limits. The steps are those of the format: a
// page starts, symbols are coded (one at a time, or a run of plain text at once), paragraphs
// and messages end. Every limit is tested in one place, whichever way the symbols came.
class MessageCoder {
public:
    // Without `keep_bytes`, no coded byte is kept: the messages are only held to the limits,
    // their plain text counted rather than coded, and the result holds no message.
    MessageCoder(const ContextTable& table, std::span<const std::uint8_t> stream,
                 CodingReport* report, bool keep_bytes = true);
    CodedMessages run();
    // After run: the code bytes of the message left open at the end of the stream, past its
    // last terminator (0 when it ends in one).
    std::size_t open_code_bytes() const { return open_code_bytes_; }

private:
    // Where the symbols stand against the limits: the number of the next page to start and
    // of the current message within its page.
    unsigned page() const { return page_count_ - 1; }
    unsigned message_in_page() const { return message_number_ - 1; }
    unsigned message_index() const { return vesk::message_index(page(), message_in_page()); }
    bool page_due() const { return message_number_ == 0; }
    // How many symbols the current paragraph may still take.
    unsigned paragraph_room() const {
        return paragraph_symbols_ >= max_paragraph_symbols
                   ? 0
                   : max_paragraph_symbols - paragraph_symbols_;
    }

    void start_page();
    void code_byte(unsigned context, unsigned byte);
    void code_symbol(std::size_t at);
    std::size_t code_text_run(std::size_t at);
    // Counts `count` more symbols in the paragraph, the last of them at `last_at`.
    void count_in_paragraph(unsigned count, std::size_t last_at);
    void end_paragraph() { paragraph_symbols_ = 0; }
    void end_message();
    void finish();
    // Makes room in the coded stream for `count` more bytes from the write position.
    void reserve(std::size_t count);

    const std::unique_ptr<CodeTables> codes_;  // where its rows point, it stays
    const std::span<const std::uint8_t> stream_;
    CodingReport* const report_;
    const bool keep_bytes_;
    const TextSymbolCoder code_text_symbols_;
    CodedMessages result_{};
    BitWriter writer_{};
    std::size_t length_at_ = 0;    // the current message's length byte
    std::size_t dropped_ = 0;      // code bytes of the current message passed over, not kept
    // Without the bytes: the bytes of the messages before the current one, which are where
    // its length byte would be in the coded stream.
    std::size_t counted_ = 0;
    std::size_t open_code_bytes_ = 0;
    unsigned page_count_ = 0;      // over the whole stream, the 17th and later for a report
    unsigned message_number_ = 0;  // 1-256 within the page; 0: the next symbol starts one
    unsigned paragraph_symbols_ = 0;
    unsigned arguments_due_ = 0;
    bool message_open_ = false;    // symbols have been coded since the last terminator
};

MessageCoder::MessageCoder(const ContextTable& table, std::span<const std::uint8_t> stream,
                           CodingReport* report, bool keep_bytes)
    : codes_(make_code_tables(table)),
      stream_(stream),
      report_(report),
      keep_bytes_(keep_bytes),
      // Symbols of 8 bits or fewer on average, as in text, where most bytes cost 0 bits.
      code_text_symbols_(text_symbol_coder(
          keep_bytes, codes_->stream_bits <= 4 * std::uint64_t{stream.size()})) {
    // Room for every code bit, a filled-up byte and a length byte per message (every message
    // holds the byte pair 00 00), the reserved length byte, and what a run of plain symbols
    // asks for beyond the bytes it writes; so the buffer never grows when the model was built
    // from this stream.
    std::uint64_t messages = 0;
    if (const ContextModel* zero = table.slots[0].get()) messages = zero->counts[0];
    // Without its bytes, room for one message of 255 code bytes and a run of plain symbols.
    const std::uint64_t needed =
        !keep_bytes ? 1 + max_code_bytes + 8 * max_paragraph_symbols + symbol_room
                    : codes_->stream_bits / 8 + 2 * messages + 8 * max_paragraph_symbols +
                          symbol_room;
    RawBytes& bytes = result_.coded.bytes;
    bytes = alloc_raw(std::min<std::uint64_t>(needed, messages_capacity + symbol_room));
    writer_.at = bytes.data() + 1;  // byte 0 is the first length byte
    writer_.end = bytes.data() + bytes.size();
}

void MessageCoder::reserve(std::size_t count) {
    RawBytes& bytes = result_.coded.bytes;
    if (static_cast<std::size_t>(writer_.end - writer_.at) >= count) return;
    // A run that stops at its first fault keeps no byte past the 256th of a message, which will
    // be refused for its length at its end, nor any past the length byte when the bytes are not
    // kept at all: the writer goes back there, and only counts the bytes it passes over. So
    // the buffer grows only for a report, which lays out every message.
    if (report_ == nullptr || !keep_bytes_) {
        const std::size_t keep = length_at_ + 1 + (keep_bytes_ ? max_code_bytes + 1 : 0);
        const auto at = static_cast<std::size_t>(writer_.at - bytes.data());
        if (at > keep) {
            dropped_ += at - keep;
            writer_.at = bytes.data() + keep;
            if (static_cast<std::size_t>(writer_.end - writer_.at) >= count) return;
        }
    }
    const auto at = static_cast<std::size_t>(writer_.at - bytes.data());
    resize_block(bytes, std::max(2 * bytes.size(), at + count));
    writer_.at = bytes.data() + at;
    writer_.end = bytes.data() + bytes.size();
}

void MessageCoder::start_page() {
    const auto start = static_cast<std::uint32_t>(counted_ + length_at_);
    // A report goes on past the last page the file can hold, to lay out every message: those
    // pages have no place among the file's starts.
    if (page_count_ >= max_pages) {
        if (report_ == nullptr) fail(Code::too_many_pages);
    } else {
        result_.pages.starts[page_count_] = start;
        result_.pages.page_count = page_count_ + 1;
    }
    if (report_ != nullptr) report_->page_starts.push_back(start);
    ++page_count_;
    message_number_ = 1;
    paragraph_symbols_ = 0;
    arguments_due_ = 0;
}

void MessageCoder::code_byte(unsigned context, unsigned byte) {
    const CodeRow& row = *codes_->rows[context];
    const unsigned length = row.lengths[byte];
    if ((length & refused) != 0) fail(Code::impossible_error);
    writer_.append(row.bits[byte], length & bit_count_mask);
    writer_.flush();
}

void MessageCoder::count_in_paragraph(unsigned count, std::size_t last_at) {
    paragraph_symbols_ += count;
    if (paragraph_symbols_ <= max_paragraph_symbols) return;
    if (report_ == nullptr) {
        fail({.code = Code::long_paragraph, .numbers = {message_index(), paragraph_symbols_}});
    }
    // Symbols past the limit come one at a time (the plain runs stop at it), so each long
    // paragraph is recorded once, where it crosses the limit, and then grows.
    VESK_ASSERT(count == 1, "a plain run stops at the paragraph's limit");
    if (paragraph_symbols_ == max_paragraph_symbols + 1) {
        report_->long_paragraphs.push_back({message_index(), paragraph_symbols_, last_at});
    } else {
        report_->long_paragraphs.back().symbols = paragraph_symbols_;
    }
}

void MessageCoder::end_message() {
    writer_.finish_byte();
    RawBytes& bytes = result_.coded.bytes;
    const std::size_t code_bytes =
        static_cast<std::size_t>(writer_.at - bytes.data()) - length_at_ - 1 + dropped_;
    dropped_ = 0;
    if (code_bytes > max_code_bytes && report_ == nullptr) {
        fail({.code = Code::long_message,
              .numbers = {message_index(), static_cast<std::int64_t>(code_bytes)}});
    }
    if (report_ != nullptr) report_->message_bytes.push_back(static_cast<std::uint32_t>(code_bytes));
    bytes[length_at_] = static_cast<std::uint8_t>(code_bytes);
    // Without the bytes, every message is coded where the first one was.
    if (!keep_bytes_) {
        counted_ += 1 + code_bytes;
        writer_.at = bytes.data();
    }
    length_at_ = static_cast<std::size_t>(writer_.at - bytes.data());
    ++writer_.at;
    message_open_ = false;
    if (++message_number_ > messages_per_page) message_number_ = 0;
}

// Every step of the one symbol at `at`, where at + 1 < the stream's size.
void MessageCoder::code_symbol(std::size_t at) {
    reserve(symbol_room);
    if (page_due()) start_page();
    message_open_ = true;
    const unsigned symbol = load_symbol(&stream_[at]);
    code_byte(at == 0 ? 0u : stream_[at - 1], stream_[at]);
    code_byte(stream_[at], stream_[at + 1]);
    count_in_paragraph(1, at);

    if (arguments_due_ > 0) {
        --arguments_due_;
    } else if (ends_paragraph(symbol)) {
        end_paragraph();
    } else {
        arguments_due_ = argument_count(symbol);
    }
    if (symbol == 0x0000) end_message();  // even as an argument
}

// Codes the symbols from `at` on (see code_text_symbols) while nothing but their codes and
// their place in the paragraph is due, at most a paragraph's worth, and returns where it
// stopped.
// REQUIRES: at > 0, within a page.
std::size_t MessageCoder::code_text_run(std::size_t at) {
    if (paragraph_symbols_ >= max_paragraph_symbols) return at;
    const std::size_t count =
        std::min((stream_.size() - at) / 2, std::size_t{max_paragraph_symbols});
    reserve(8 * count + symbol_room);
    const std::uint8_t* const start = stream_.data() + at;
    RunState state{paragraph_symbols_, arguments_due_};
    const std::uint8_t* const end =
        code_text_symbols_(start, start + 2 * count, *codes_, writer_, state);
    if (end == start) return at;
    paragraph_symbols_ = state.paragraph_symbols;
    arguments_due_ = state.arguments_due;
    message_open_ = true;
    return at + static_cast<std::size_t>(end - start);
}

void MessageCoder::finish() {
    writer_.finish_byte();
    RawBytes& bytes = result_.coded.bytes;
    const auto coded_size = static_cast<std::size_t>(writer_.at - bytes.data());
    open_code_bytes_ = coded_size - length_at_ - 1 + dropped_;
    result_.coded.coded_size = counted_ + coded_size;
    // The reserved length byte, and what the last flush left after it, are 0.
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(length_at_),
              bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), coded_size + 8)),
              std::uint8_t{0});
}

CodedMessages MessageCoder::run() {
    std::size_t at = 0;
    while (at + 1 < stream_.size()) {
        if (at > 0 && !page_due()) {
            at = code_text_run(at);
            if (at + 1 >= stream_.size()) break;
        }
        code_symbol(at);
        at += 2;
    }
    // A last byte that is not a whole symbol, or symbols after the last terminator.
    if (at < stream_.size()) {
        if (page_due()) start_page();
        message_open_ = true;
    }
    if (message_open_) {
        if (report_ == nullptr) {
            fail({.code = Code::unterminated, .numbers = {message_index()}});
        }
        report_->unterminated = true;
    }
    finish();
    VESK_ASSERT(result_.pages.page_count <= max_pages, "at most 16 pages are recorded");
    VESK_ASSERT(!keep_bytes_ || result_.coded.coded_size <= result_.coded.bytes.size(),
                "the coded stream lies in its buffer");
    return std::move(result_);
}

}  // namespace

CodedMessages encode_messages(const ContextTable& table, std::span<const std::uint8_t> stream,
                              CodingReport* report) {
    return MessageCoder(table, stream, report).run();
}

std::optional<CodedExtent> count_messages(const ContextTable& table,
                                          std::span<const std::uint8_t> stream,
                                          CodingReport& report) {
    MessageCoder coder(table, stream, &report, false);
    const std::size_t coded_size = coder.run().coded.coded_size;
    // Past the last terminator comes the reserved length byte, 0, or the code bytes of an
    // unterminated message after its length byte, whose last one is 0 or not by its bits.
    if (coder.open_code_bytes() > 0) return std::nullopt;
    return CodedExtent{coded_size, true};
}

void check_message_limits(const ContextTable& table, std::span<const std::uint8_t> stream) {
    MessageCoder(table, stream, nullptr, false).run();
}

}  // namespace vesk
