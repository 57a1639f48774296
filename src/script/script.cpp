#include "script/script.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "support/assert.hpp"
#include "support/sse2.hpp"
#if defined(VESK_SSE2) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif
#include "support/text.hpp"
#include "table/table.hpp"


namespace vesk {

namespace {

constexpr std::uint8_t cr = 0x0D;
constexpr std::uint8_t lf = 0x0A;
constexpr std::size_t name_buffer_size = 256;

// One text file being parsed: its name, its bytes, the read position and its line number. The
// line number is raised by each CR LF passed at the top level or in message text, unless the
// file ends right after it; a CR LF inside an identifier does not count.
struct ScriptCursor {
    const std::string& file;
    const Bytes& text;
    std::size_t at = 0;
    int line = 1;
    std::size_t line_start = 0;  // where the line begins, for columns
    // The column of the byte at `counted_to`, so that the columns of a line are counted once.
    std::size_t counted_to = 0;
    int column = 1;

    bool at_end() const { return at == text.size(); }
    // The column of the byte at `offset` of the current line, in characters from 1.
    int column_of(std::size_t offset) const {
        int column = 1;
        for (std::size_t i = line_start; i < offset; ++i) column += (text[i] & 0xC0) != 0x80;
        return column;
    }
    // Refuses the text for the byte at `offset` of the current line.
    [[noreturn]] void refuse(Code code, std::size_t offset) const {
        fail({.code = code, .file = file, .line = line, .column = column_of(offset)});
    }
    // The byte at the read position, which the format requires to be there.
    std::uint8_t need() const {
        if (at_end()) refuse(Code::unexpected_eof, at);
        return text[at];
    }
};

void append_symbol(SymbolStream& stream, unsigned symbol) {
    stream.bytes.push_back(static_cast<std::uint8_t>(symbol >> 8));
    stream.bytes.push_back(static_cast<std::uint8_t>(symbol));
}

// Whether a byte of message text gives the symbol of its own value, whatever follows it.
bool stands_for_itself(std::uint8_t byte) { return byte != cr && byte != ']' && byte != '{'; }

// The end of the run of bytes from `at` that stand for themselves.
std::size_t plain_run_end(const Bytes& text, std::size_t at) {
#ifdef VESK_SSE2
    // Sixteen bytes at a time while none of them is special.
    const __m128i cr_bytes = _mm_set1_epi8(static_cast<char>(cr));
    const __m128i close_bytes = _mm_set1_epi8(']');
    const __m128i brace_bytes = _mm_set1_epi8('{');
    for (; text.size() - at >= 16; at += 16) {
        const __m128i bytes =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
        const __m128i special =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr_bytes),
                                      _mm_cmpeq_epi8(bytes, close_bytes)),
                         _mm_cmpeq_epi8(bytes, brace_bytes));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(special));
        if (mask != 0) return at + static_cast<unsigned>(std::countr_zero(mask));
    }
#endif
    while (at < text.size() && stands_for_itself(text[at])) ++at;
    return at;
}

// Appends one symbol for each of `count` bytes, the byte as its low byte.
void append_plain_run(SymbolStream& stream, const std::uint8_t* bytes, std::size_t count) {
    const std::size_t start = stream.bytes.size();
    stream.bytes.resize(start + 2 * count);  // room was reserved for the whole file
    std::uint8_t* symbol = stream.bytes.data() + start;
    std::size_t i = 0;
#ifdef VESK_SSE2
    // Sixteen bytes at a time, each after a zero byte.
    const __m128i zero = _mm_setzero_si128();
    for (; count - i >= 16; i += 16) {
        const __m128i plain = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        __m128i* const out = reinterpret_cast<__m128i*>(symbol + 2 * i);
        _mm_storeu_si128(out, _mm_unpacklo_epi8(zero, plain));
        _mm_storeu_si128(out + 1, _mm_unpackhi_epi8(zero, plain));
    }
#endif
    for (; i < count; ++i) symbol[2 * i + 1] = bytes[i];
}

// At a CR that ends a line: requires its LF. Returns false when the file ends right after it.
bool pass_line_end(ScriptCursor& cursor) {
    ++cursor.at;
    if (cursor.need() != lf) cursor.refuse(Code::expected_lf, cursor.at);
    ++cursor.at;
    if (cursor.at_end()) return false;
    ++cursor.line;
    cursor.line_start = cursor.at;
    return true;
}

// At the byte after "{": the escape's symbol, leaving the cursor after the escape.
unsigned read_escape(ScriptCursor& cursor) {
    unsigned value = 0;
    for (int place = 1; place <= 5; ++place) {
        const std::uint8_t byte = cursor.need();
        ++cursor.at;
        if (place >= 2 && byte == '}') return value;
        const unsigned digit = hex_digit_value(byte);
        if (digit > 15 || place == 5) cursor.refuse(Code::bad_hex, cursor.at - 1);
        value = (value << 4) | digit;
    }
    VESK_UNREACHABLE("the fifth byte either closes the escape or fails");
}

// At the byte after a CR in message text: the CR LF is a line break of the file only.
void pass_text_line_end(ScriptCursor& cursor, ScriptReader& reader) {
    if (cursor.need() != lf) cursor.refuse(Code::expected_lf, cursor.at);
    if (reader.observer != nullptr) {
        reader.observer->text_line_end(cursor.text, cursor.at - 1, cursor.line,
                                       reader.stream.bytes.size());
    }
    ++cursor.at;
    if (!cursor.at_end()) ++cursor.line;
    cursor.line_start = cursor.at;
}

// At the byte after a "{" in message text: appends the symbol of "{{" or of the escape.
void read_brace(ScriptCursor& cursor, ScriptReader& reader) {
    if (cursor.need() == '{') {
        ++cursor.at;
        append_symbol(reader.stream, '{');
        return;
    }
    const unsigned value = read_escape(cursor);
    if (reader.observer != nullptr) {
        reader.observer->escape(value, cursor.line, reader.stream.bytes.size());
    }
    append_symbol(reader.stream, value);
}

// The value of each byte as a hexadecimal digit, 16 for any other byte.
constexpr std::array<std::uint8_t, 256> hex_digits = [] {
    std::array<std::uint8_t, 256> digits{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        digits[byte] = static_cast<std::uint8_t>(hex_digit_value(static_cast<std::uint8_t>(byte)));
    }
    return digits;
}();

// Where read_escapes stopped: after the last escape or "{{" it read, or, with `brace_left`,
// at the byte after the "{" of one it left for read_brace.
struct EscapesRead {
    std::size_t at;
    bool brace_left;
};

#ifdef VESK_SSE2
// Where a run of escapes of four digits ends: at `escape`, the byte after the "{" of an escape
// that is not one of them, or with `ended` after the last escape, no "{" following it; their
// symbols end at `out`.
struct LongRun {
    const std::uint8_t* escape;
    std::uint8_t* out;
    bool ended;
};

// What the 16 bytes from the "{" of an escape begin with: two escapes of four digits,
// "{hhhh}{hhhh}", and then a "{" or not; or anything else.
enum class LongPair { none, last, more };

// 0xFF at each of `places` of 16 bytes.
constexpr std::array<std::uint8_t, 16> lanes_at(std::initializer_list<int> places) {
    std::array<std::uint8_t, 16> lanes{};
    for (const int place : places) lanes[static_cast<std::size_t>(place)] = 0xFF;
    return lanes;
}
constexpr std::array<std::uint8_t, 16> digit_places = lanes_at({1, 2, 3, 4, 7, 8, 9, 10});
constexpr std::array<std::uint8_t, 16> brace_places = lanes_at({0, 5, 6, 11, 12});
// The braces of "{hhhh}{hhhh}{" where brace_places has them.
constexpr std::array<std::uint8_t, 16> braces = [] {
    std::array<std::uint8_t, 16> bytes{};
    for (const int place : {0, 6, 12}) bytes[static_cast<std::size_t>(place)] = '{';
    for (const int place : {5, 11}) bytes[static_cast<std::size_t>(place)] = '}';
    return bytes;
}();

__m128i lanes_of(const std::array<std::uint8_t, 16>& lanes) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes.data()));
}

// The hexadecimal digits among 16 bytes, 0xFF in their lanes, and in `letters` those of them
// that are letters. A byte is a digit when it lies from '0' up 10 values, a letter when with
// bit 5 set it lies from 'a' up 6: an unsigned minimum leaves such a difference as it is.
__m128i hex_digit_lanes(__m128i bytes, __m128i& letters) {
    auto within = [](__m128i offsets, char most) {
        return _mm_cmpeq_epi8(_mm_min_epu8(offsets, _mm_set1_epi8(most)), offsets);
    };
    letters = within(_mm_sub_epi8(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), _mm_set1_epi8('a')), 5);
    return _mm_or_si128(within(_mm_sub_epi8(bytes, _mm_set1_epi8('0')), 9), letters);
}

// The value of each digit of `bytes`, with `letters` from hex_digit_lanes: its low four bits,
// and 9 more for a letter.
__m128i hex_digit_values(__m128i bytes, __m128i letters) {
    return _mm_add_epi8(_mm_and_si128(bytes, _mm_set1_epi8(0x0F)),
                        _mm_and_si128(letters, _mm_set1_epi8(9)));
}

// The two escapes of four digits at the start of `bytes`, their two symbols in `pair` (their
// 4 bytes in stream order, high byte first, in memory order).
LongPair two_long_escapes(__m128i bytes, std::uint32_t& pair) {
    __m128i letters;
    const __m128i digits = hex_digit_lanes(bytes, letters);
    // Each byte where it should be: "{" at 0, 6 and 12, "}" at 5 and 11, digits between.
    const __m128i in_place = _mm_or_si128(
        _mm_and_si128(digits, lanes_of(digit_places)),
        _mm_and_si128(_mm_cmpeq_epi8(bytes, lanes_of(braces)), lanes_of(brace_places)));
    const auto places = static_cast<unsigned>(_mm_movemask_epi8(in_place));
    if ((places & 0xFFF) != 0xFFF) return LongPair::none;
    const __m128i values = hex_digit_values(bytes, letters);
    // From the first digit on, each pair of digits lies in one 16-bit lane, the first of them
    // in its low byte: lanes 0 and 1 hold the first escape's, 3 and 4 the second's.
    const __m128i lanes = _mm_srli_si128(values, 1);
    const __m128i bytes_of_pairs =
        _mm_or_si128(_mm_slli_epi16(_mm_and_si128(lanes, _mm_set1_epi16(0x0F)), 4),
                     _mm_srli_epi16(lanes, 8));
    const auto packed = static_cast<std::uint64_t>(
        _mm_cvtsi128_si64(_mm_packus_epi16(bytes_of_pairs, bytes_of_pairs)));
    const auto low_half = static_cast<std::uint32_t>(packed & 0xFFFF);
    const auto high_half = static_cast<std::uint32_t>(packed >> 24 & 0xFFFF);
    static_assert(std::endian::native == std::endian::little, "SSE2 targets are little-endian");
    pair = low_half | high_half << 16;
    return (places & 1u << 12) != 0 ? LongPair::more : LongPair::last;
}

#if defined(__GNUC__) || defined(__clang__)
#define VESK_AVX2 1
// The digits of the two escapes of 16 bytes from a "{", in order.
constexpr std::array<std::uint8_t, 16> digit_order = {
    1, 2, 3, 4, 7, 8, 9, 10, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};

// On processors with AVX2 (avx2_available): the escapes of four digits from `escape`, the byte
// after a "{", four at a time while they follow each other, there are 27 bytes or more left to
// the end of the text at `text_end` and 8 bytes of room before `out_end`; their symbols are
// written from `out`, high byte first. The 16 bytes from the "{" and the 16 from the third escape's "{" are
// each read as two_long_escapes reads them, in the two lanes of one register.
[[gnu::target("avx2")]] LongRun read_long_escapes(const std::uint8_t* escape,
                                                  const std::uint8_t* const text_end,
                                                  std::uint8_t* out,
                                                  const std::uint8_t* const out_end) {
    const __m256i digit_lanes = _mm256_broadcastsi128_si256(lanes_of(digit_places));
    const __m256i brace_lanes = _mm256_broadcastsi128_si256(lanes_of(brace_places));
    const __m256i brace_bytes = _mm256_broadcastsi128_si256(lanes_of(braces));
    const __m256i order = _mm256_broadcastsi128_si256(lanes_of(digit_order));
    const __m256i zero = _mm256_set1_epi8('0');
    const __m256i nine = _mm256_set1_epi8(9);
    const __m256i fold = _mm256_set1_epi8(0x20);
    const __m256i a = _mm256_set1_epi8('a');
    const __m256i five = _mm256_set1_epi8(5);
    const __m256i low_bits = _mm256_set1_epi8(0x0F);
    const __m256i letter_value = _mm256_set1_epi8(9);
    const __m256i sixteen_one = _mm256_set1_epi16(0x0110);  // the bytes 16 and 1
    constexpr unsigned two = 0xFFF;  // "{hhhh}{hhhh}"
    constexpr unsigned then_open = 1u << 12;
    while (text_end - escape >= 27 && out_end - out >= 8) {
        const std::uint8_t* const open = escape - 1;
        const __m256i bytes = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(open))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(open + 12)), 1);
        // Digits and letters as two_long_escapes tells them.
        const __m256i digit_offsets = _mm256_sub_epi8(bytes, zero);
        const __m256i digits =
            _mm256_cmpeq_epi8(_mm256_min_epu8(digit_offsets, nine), digit_offsets);
        const __m256i letter_offsets = _mm256_sub_epi8(_mm256_or_si256(bytes, fold), a);
        const __m256i letters =
            _mm256_cmpeq_epi8(_mm256_min_epu8(letter_offsets, five), letter_offsets);
        const __m256i in_place = _mm256_or_si256(
            _mm256_and_si256(_mm256_or_si256(digits, letters), digit_lanes),
            _mm256_and_si256(_mm256_cmpeq_epi8(bytes, brace_bytes), brace_lanes));
        const auto places = static_cast<unsigned>(_mm256_movemask_epi8(in_place));
        if ((places & two) != two) break;
        unsigned count = 2;
        bool more = (places & then_open) != 0;
        if (more && (places >> 16 & two) == two) {
            count = 4;
            more = (places >> 16 & then_open) != 0;
        }
        // Each digit's value: its low four bits, and 9 more for a letter; the eight of each
        // lane side by side, each pair of them made one byte (16 times the first, and the
        // second), and those bytes packed: the four bytes of each lane's two symbols.
        const __m256i values = _mm256_add_epi8(_mm256_and_si256(bytes, low_bits),
                                               _mm256_and_si256(letters, letter_value));
        const __m256i pairs =
            _mm256_maddubs_epi16(_mm256_shuffle_epi8(values, order), sixteen_one);
        const __m256i packed = _mm256_packus_epi16(pairs, pairs);
        const auto first = _mm_cvtsi128_si32(_mm256_castsi256_si128(packed));
        const auto second = _mm_cvtsi128_si32(_mm256_extracti128_si256(packed, 1));
        std::memcpy(out, &first, 4);
        std::memcpy(out + 4, &second, 4);
        out += 2 * count;
        const std::uint8_t* const after = open + 6 * count;  // past the last "}"
        if (!more) return {after, out, true};
        escape = after + 1;
    }
    return {escape, out, false};
}
#endif
#endif

// The symbols of escapes are gathered in a block of this many bytes, added to the stream when
// it has no room for the next few (make_room).
constexpr std::size_t symbol_block_size = 256;

// Makes room for `count` more symbols (at most five) in `block` from `out`, where the next
// goes: when it has none, its symbols are added to `stream` and `out` goes back to its start.
void make_room(std::uint8_t* const block, std::uint8_t*& out, Bytes& stream, unsigned count) {
    if (out > block + symbol_block_size - 2 * count) [[unlikely]] {
        stream.insert(stream.end(), block, out);
        out = block;
    }
}

#ifdef VESK_SSE2
// The braces of "{h}{h}{h}{h}{h}{" in 16 bytes, and the places of their digits.
constexpr std::array<std::uint8_t, 16> short_braces = [] {
    std::array<std::uint8_t, 16> bytes{};
    for (const int place : {0, 3, 6, 9, 12, 15}) bytes[static_cast<std::size_t>(place)] = '{';
    for (const int place : {2, 5, 8, 11, 14}) bytes[static_cast<std::size_t>(place)] = '}';
    return bytes;
}();
constexpr std::array<std::uint8_t, 16> short_brace_places =
    lanes_at({0, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15});
constexpr std::array<std::uint8_t, 16> short_digit_places = lanes_at({1, 4, 7, 10, 13});
constexpr std::array<std::size_t, 5> short_digit_order = {1, 4, 7, 10, 13};

// The escapes of one digit from the "{" at `open`, five at a time while the 16 bytes from a
// "{" are five of them and the "{" of another, their symbols gathered from `out` in `block`
// (symbol_block_size bytes) and the block added to `stream` when full, each told to
// `observer`, if any, at `line`. Returns where it stopped, at the "{" of an escape it did not
// read, which may be `open`, and the new `out`.
std::pair<const std::uint8_t*, std::uint8_t*> read_short_run(
    const std::uint8_t* open, const std::uint8_t* const text_end, std::uint8_t* const block,
    std::uint8_t* out, Bytes& stream, ScriptObserver* const observer, int line) {
    const __m128i brace_bytes = lanes_of(short_braces);
    const __m128i brace_lanes = lanes_of(short_brace_places);
    const __m128i digit_lanes = lanes_of(short_digit_places);
    while (text_end - open >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(open));
        // Each byte where it should be: the braces at theirs (where short_braces holds 0, a
        // 0x00 byte would match), the digits between.
        __m128i letters;
        const __m128i in_place =
            _mm_or_si128(_mm_and_si128(hex_digit_lanes(bytes, letters), digit_lanes),
                         _mm_and_si128(_mm_cmpeq_epi8(bytes, brace_bytes), brace_lanes));
        if (_mm_movemask_epi8(in_place) != 0xFFFF) break;
        std::array<std::uint8_t, 16> digits;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(digits.data()),
                         hex_digit_values(bytes, letters));
        make_room(block, out, stream, 5);
        for (const std::size_t place : short_digit_order) {
            if (observer != nullptr) {
                observer->escape(digits[place], line,
                                 stream.size() + static_cast<std::size_t>(out - block));
            }
            out[0] = 0;
            out[1] = digits[place];
            out += 2;
        }
        open += 15;
    }
    return {open, out};
}

// The escapes of four digits that follow one of them, from `run.escape`, the byte after a
// "{", their symbols gathered from `run.out` in `block` (symbol_block_size bytes) and the
// block added to `stream` when full: as many as there are two or four at a time, then where
// they ended (see LongRun). The escapes of the run are told to `observer`, if any, at `line`.
// Kept out of read_escapes, whose loop has its registers to itself.
[[gnu::noinline]] LongRun read_long_run(LongRun run, const std::uint8_t* const text_end,
                                        std::uint8_t* const block, Bytes& stream,
                                        ScriptObserver* const observer, int line) {
    const std::uint8_t* escape = run.escape;
    std::uint8_t* out = run.out;
#ifdef VESK_AVX2
    const bool wide = observer == nullptr && avx2_available();
#endif
    for (;;) {
        make_room(block, out, stream, 4);
#ifdef VESK_AVX2
        if (wide) {
            const LongRun four =
                read_long_escapes(escape, text_end, out, block + symbol_block_size);
            escape = four.escape;
            out = four.out;
            if (four.ended) return four;
            // Stopped for room (made at the top), or at what it does not read four at a time.
            if (out > block + symbol_block_size - 8) continue;
        }
#endif
        if (text_end - escape < 15) break;
        std::uint32_t pair;
        const LongPair found = two_long_escapes(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(escape - 1)), pair);
        if (found == LongPair::none) break;
        std::memcpy(out, &pair, 4);
        if (observer != nullptr) {
            const std::size_t at = stream.size() + static_cast<std::size_t>(out - block);
            observer->escape(unsigned{out[0]} << 8 | out[1], line, at);
            observer->escape(unsigned{out[2]} << 8 | out[3], line, at + 2);
        }
        out += 4;
        // Past the second "}", before the end of the 16 bytes.
        if (found == LongPair::last) return {escape + 11, out, true};
        escape += 12;
    }
    return {escape, out, false};
}
#endif

// The symbols of the escapes and "{{" that follow each other from `at`, the byte after a "{",
// appended as read_brace appends them, one block of symbols at a time. Leaves any escape that
// is not well formed, or too near the end of the file to be read without a test at every
// byte, to read_brace, which reads it with its refusal.
EscapesRead read_escapes(const Bytes& text, std::size_t at, int line, ScriptReader& reader) {
    std::uint8_t block[symbol_block_size];
    std::uint8_t* out = block;
    ScriptObserver* const observer = reader.observer;
    Bytes& stream = reader.stream.bytes;
    auto position = [&]() { return stream.size() + static_cast<std::size_t>(out - block); };
    const std::uint8_t* const start = text.data();
    const std::uint8_t* const text_end = start + text.size();
    const std::uint8_t* escape = start + at;  // the byte after the "{"
    // Adds the last symbols to the stream: where the escapes end is `where`, after the last
    // one read, or with `brace_left` the byte after the "{" of one left for read_brace.
    auto finish = [&](const std::uint8_t* where, bool brace_left) {
        stream.insert(stream.end(), block, out);
        return EscapesRead{static_cast<std::size_t>(where - start), brace_left};
    };
    auto append = [&](unsigned value) {
        make_room(block, out, stream, 4);
        out[0] = static_cast<std::uint8_t>(value >> 8);
        out[1] = static_cast<std::uint8_t>(value);
        out += 2;
    };
    // While five bytes from the one after "{" can be read: the longest escape's.
    while (text_end - escape >= 5) {
        const unsigned first = hex_digits[escape[0]];
        unsigned value = first;
        const std::uint8_t* end = escape + 1;  // after the escape's digits, then after it
        if (first > 15) {
            if (escape[0] != '{') break;
            value = '{';
        } else {
            // One to four digits, then "}".
            const unsigned second = hex_digits[escape[1]];
            if (second <= 15) {
                value = value << 4 | second;
                ++end;
                const unsigned third = hex_digits[escape[2]];
                if (third <= 15) {
                    value = value << 4 | third;
                    ++end;
                    const unsigned fourth = hex_digits[escape[3]];
                    if (fourth <= 15) {
                        value = value << 4 | fourth;
                        ++end;
#ifdef VESK_SSE2
                        // Four digits and another escape, as in 16-bit text written as escapes:
                        // those that follow are tried two or four at a time (read_long_run).
                        if (end[0] == '}' && text_end - end >= 2 && end[1] == '{') {
                            if (observer != nullptr) observer->escape(value, line, position());
                            append(value);
                            const LongRun run = read_long_run(
                                {end + 2, out, false}, text_end, block, stream, observer, line);
                            out = run.out;
                            if (run.ended) return finish(run.escape, false);
                            escape = run.escape;
                            continue;  // at the byte after the "{" of the next escape
                        }
#endif
                    }
                }
            }
            if (*end != '}') break;
            ++end;
            if (observer != nullptr) observer->escape(value, line, position());
#ifdef VESK_SSE2
            // One digit, then "{", a byte, "}" and "{", as in runs of paragraph breaks: the
            // escapes that follow are tried five at a time (read_short_run). A control and its
            // argument, as "{8}{3}", go on one at a time.
            if (second > 15 && text_end - end >= 16 && end[0] == '{' && end[2] == '}' &&
                end[3] == '{') {
                append(value);
                const auto [stop, after] =
                    read_short_run(end, text_end, block, out, stream, observer, line);
                out = after;
                escape = stop + 1;
                continue;  // at the byte after the "{" of the next escape
            }
#endif
        }
        append(value);
        if (end == text_end || *end != '{') return finish(end, false);
        escape = end + 1;
    }
    return finish(escape, true);
}

// At the byte after a "]" in message text: whether it closes the message, which it does when
// a CR follows; then the terminator has been appended.
bool closes_message(ScriptCursor& cursor, ScriptReader& reader) {
    if (cursor.need() != cr) return false;
    append_symbol(reader.stream, 0x0000);
    if (reader.observer != nullptr) {
        reader.observer->entry_end(cursor.line, reader.stream.bytes.size());
    }
    return true;
}

// At the byte after the "[" that opens the message text: appends its symbols and the
// terminator, leaving the cursor at the CR that follows the closing "]".
void read_message_text(ScriptCursor& cursor, ScriptReader& reader) {
    SymbolStream& stream = reader.stream;
    ScriptObserver* const observer = reader.observer;
    for (;;) {
        // Most of a message is a run of bytes that stand for themselves: take it whole.
        const std::size_t run_end = plain_run_end(cursor.text, cursor.at);
        if (observer != nullptr && run_end > cursor.at) {
            observer->plain_bytes(std::span(cursor.text).subspan(cursor.at, run_end - cursor.at),
                                  cursor.line, stream.bytes.size());
        }
        append_plain_run(stream, cursor.text.data() + cursor.at, run_end - cursor.at);
        cursor.at = run_end;

        // The run ends at a byte that does not stand for itself, or at the end of the file.
        const std::uint8_t byte = cursor.need();
        ++cursor.at;
        if (byte == cr) {
            pass_text_line_end(cursor, reader);
        } else if (byte == ']') {
            if (closes_message(cursor, reader)) return;
            append_symbol(stream, ']');
        } else {
            VESK_ASSERT(byte == '{', "a plain run ends at a CR, a ']' or a '{'");
            // Escapes often come one after the other: read together.
            const EscapesRead read = read_escapes(cursor.text, cursor.at, cursor.line, reader);
            cursor.at = read.at;
            if (read.brace_left) read_brace(cursor, reader);
        }
    }
}

// The column of the read position, in characters from 1, counted on from where it was last
// asked on the same line.
int column_of(ScriptCursor& cursor) {
    if (cursor.counted_to < cursor.line_start) {
        cursor.counted_to = cursor.line_start;
        cursor.column = 1;
    }
    for (; cursor.counted_to < cursor.at; ++cursor.counted_to) {
        cursor.column += (cursor.text[cursor.counted_to] & 0xC0) != 0x80;
    }
    return cursor.column;
}

// Where the text from `at` that a table entry may match ends: at the next CR or "{", or at the
// end of the file, and before a "]" that a CR follows, which closes the message.
std::size_t matching_end(const Bytes& text, const std::size_t at) {
    // Before the "]" of "]" CR, at the stop found at `end`.
    auto before_close = [&](std::size_t end) {
        if (end < text.size() && text[end] == cr && end > at && text[end - 1] == ']') --end;
        return end;
    };
    std::size_t end = at;
#ifdef VESK_SSE2
    // Sixteen bytes at a time while none of them is a CR or a "{".
    const __m128i cr_bytes = _mm_set1_epi8(static_cast<char>(cr));
    const __m128i brace_bytes = _mm_set1_epi8('{');
    for (; text.size() - end >= 16; end += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + end));
        const __m128i stops =
            _mm_or_si128(_mm_cmpeq_epi8(bytes, cr_bytes), _mm_cmpeq_epi8(bytes, brace_bytes));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(stops));
        if (mask != 0) return before_close(end + static_cast<unsigned>(std::countr_zero(mask)));
    }
#endif
    while (end < text.size() && text[end] != cr && text[end] != '{') ++end;
    return before_close(end);
}

// The refusal of the character at the start of `rest`, the message text at the cursor, which no
// entry of the table matches: an LF alone, which ends a line where a CR LF should; a byte that
// starts no UTF-8 character, as in a script saved in another encoding; or a character that the
// table lacks, at `column`. Its first text is the character's bytes.
Diagnostic unmatched(const ScriptCursor& cursor, std::span<const std::uint8_t> rest, int column) {
    const std::size_t length = utf8_length(rest);
    const auto bytes = static_cast<std::ptrdiff_t>(std::max<std::size_t>(length, 1));
    Diagnostic refusal{.code = Code::not_in_table,
                       .file = cursor.file,
                       .line = cursor.line,
                       .column = column,
                       .texts = {std::string(rest.begin(), rest.begin() + bytes)}};
    if (rest[0] == lf) {
        refusal.code = Code::lf_line_end;
    } else if (length == 0) {
        refusal.code = Code::script_not_utf8;
        refusal.numbers = {rest[0]};
    }
    return refusal;
}

// The length of the run of bytes from `bytes`, of the `count` there, whose values lie in
// `range`.
std::size_t bytes_in_range(const std::uint8_t* bytes, std::size_t count,
                           TextTable::ByteRange range) {
    if (range.first > range.last) return 0;
    std::size_t in_range = 0;
#ifdef VESK_SSE2
    // Sixteen at a time: a byte lies in the range when its distance above the first, modulo
    // 256, is at most the range's width.
    const __m128i first = _mm_set1_epi8(static_cast<char>(range.first));
    const __m128i width = _mm_set1_epi8(static_cast<char>(range.last - range.first));
    for (; count - in_range >= 16; in_range += 16) {
        const __m128i above = _mm_sub_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + in_range)), first);
        const __m128i inside = _mm_cmpeq_epi8(_mm_max_epu8(above, width), width);
        const auto outside = static_cast<unsigned>(~_mm_movemask_epi8(inside)) & 0xFFFF;
        if (outside != 0) return in_range + static_cast<unsigned>(std::countr_zero(outside));
    }
#endif
    while (in_range < count && bytes[in_range] - range.first <= range.last - range.first) {
        ++in_range;
    }
    return in_range;
}

// The most bytes of text read with a table, each of a symbol of its own, in one step.
constexpr std::size_t single_step_bytes = 64;

// The message text after its "[", read with a table: the text by the longest match against
// the table's entries; escapes, line ends and the closing "]" as without one. Leaves the
// cursor at the CR that follows the closing "]".
void read_message_text_with_table(ScriptCursor& cursor, ScriptReader& reader) {
    SymbolStream& stream = reader.stream;
    ScriptObserver* const observer = reader.observer;
    const TextTable& table = *reader.table;
    const std::array<std::int32_t, 256>& single = table.single_byte_symbols();
    const TextTable::ByteRange self_symbols = table.self_symbol_bytes();
    // The length of the longest text at each byte from `matched_from` to where matches end.
    std::vector<std::uint32_t> longest;
    for (;;) {
        const std::uint8_t byte = cursor.need();
        if (byte == cr || byte == '{') {
            ++cursor.at;
            if (byte == cr) {
                pass_text_line_end(cursor, reader);
            } else {
                read_brace(cursor, reader);
            }
            continue;
        }
        if (byte == ']') {
            ++cursor.at;
            if (closes_message(cursor, reader)) return;
            --cursor.at;  // a "]" of the text, for the table to match
        }
        const std::size_t end = matching_end(cursor.text, cursor.at);
        std::size_t matched_from = end;
        while (cursor.at < end) {
            // Bytes that the table maps to their own values, read as without a table.
            if (const std::size_t same = bytes_in_range(cursor.text.data() + cursor.at,
                                                        end - cursor.at, self_symbols)) {
                append_plain_run(stream, cursor.text.data() + cursor.at, same);
                cursor.at += same;
                continue;
            }
            // Most text is bytes of one symbol each: up to single_step_bytes of them a step,
            // their symbols written in room made for all of them and what was not used given
            // back.
            const std::size_t step = std::min(end - cursor.at, single_step_bytes);
            const std::size_t start = stream.bytes.size();
            stream.bytes.resize(start + 2 * step);
            std::uint8_t* const out = stream.bytes.data() + start;
            const std::uint8_t* const bytes = cursor.text.data() + cursor.at;
            std::size_t singles = 0;
            for (; singles < step; ++singles) {
                const std::int32_t symbol = single[bytes[singles]];
                if (symbol < 0) break;
                const std::uint8_t pair[2] = {static_cast<std::uint8_t>(symbol >> 8),
                                              static_cast<std::uint8_t>(symbol)};
                std::memcpy(out + 2 * singles, pair, 2);
            }
            stream.bytes.resize(start + 2 * singles);
            cursor.at += singles;
            if (singles > 0) continue;
            if (matched_from == end) {
                // The longest text at every byte from here on, found in one pass from the end.
                matched_from = cursor.at;
                longest.resize(end - matched_from);
                const auto text = std::span(cursor.text).subspan(matched_from, end - matched_from);
                table.longest_texts(text, longest);
            }
            const auto rest = std::span(cursor.text).subspan(cursor.at, end - cursor.at);
            const std::uint32_t length = longest[cursor.at - matched_from];
            if (length == 0) {
                const Diagnostic refusal = unmatched(cursor, rest, column_of(cursor));
                if (observer != nullptr && observer->unmapped(refusal, stream.bytes.size())) {
                    cursor.at += refusal.text(0).size();
                    continue;
                }
                fail(refusal);
            }
            for (const std::uint16_t symbol : table.symbols_of_text(rest.first(length))) {
                append_symbol(stream, symbol);
            }
            cursor.at += length;
        }
    }
}

// At "[": skips the identifier, which may hold any byte but "]", and reads the message text.
void read_entry(ScriptCursor& cursor, ScriptReader& reader) {
    const int line = cursor.line;
    const std::size_t identifier_at = ++cursor.at;
    while (cursor.need() != ']') ++cursor.at;
    const std::size_t identifier_end = cursor.at++;
    if (cursor.need() != '[') cursor.refuse(Code::expected_start_line, cursor.at);
    ++cursor.at;
    if (reader.observer != nullptr) {
        reader.observer->entry(
            line, std::span(cursor.text).subspan(identifier_at, identifier_end - identifier_at),
            reader.stream.bytes.size());
    }
    if (reader.table != nullptr) {
        read_message_text_with_table(cursor, reader);
    } else {
        read_message_text(cursor, reader);
    }
}

// At "#": the include name, the bytes up to the CR, as the C string the system is given.
std::string read_include_name(ScriptCursor& cursor) {
    const std::size_t hash = cursor.at++;
    std::string name;
    while (name.size() < name_buffer_size) {
        const std::uint8_t byte = cursor.need();
        if (byte == cr) break;
        name.push_back(static_cast<char>(byte));
        ++cursor.at;
    }
    if (name.empty() || name.size() == name_buffer_size) {
        cursor.refuse(Code::bad_file_name, hash);
    }
    name.resize(std::strlen(name.c_str()));  // a zero byte ends the name
    return name;
}

// At the first byte of a construct of the top level, past its blanks: reads it, up to the CR
// of its line end.
void read_construct(ScriptCursor& cursor, ScriptReader& reader) {
    for (;;) {
        switch (cursor.text[cursor.at]) {
        case ' ':
        case '\t':
            ++cursor.at;
            cursor.need();
            continue;
        case ';':
            while (cursor.need() != cr) ++cursor.at;
            return;
        case '#': {
            if (reader.parsed_file_count >= max_parsed_files) {
                cursor.refuse(Code::too_many_includes, cursor.at);
            }
            const std::string name = read_include_name(cursor);
            ScriptObserver* const observer = reader.observer;
            if (observer != nullptr) observer->include(cursor.line, name, reader.stream.bytes.size());
            Bytes included = reader.includes.load(name);
            // Refused here, at the line that names it, rather than once it is being read.
            if (included.size() > max_script_length) {
                fail({.code = Code::script_too_big, .file = cursor.file, .line = cursor.line});
            }
            if (observer != nullptr) observer->enter_file(name, included);
            std::string including = std::exchange(reader.file_name, name);
            parse_script_text(reader, included);
            reader.file_name = std::move(including);
            if (observer != nullptr) observer->leave_file();
            if (reader.after_include && observer == nullptr) reader.after_include(reader.stream.bytes);
            reader.includes.give_back(std::move(included));
            return;
        }
        case '[':
            read_entry(cursor, reader);
            return;
        case cr:
            return;
        default:
            cursor.refuse(Code::expected_id, cursor.at);
        }
    }
}

// Whether a parse can go on past a refusal of this code: one of the text format's, which a
// later line does not depend on.
bool picks_up_after(Code code) {
    switch (code) {
    case Code::unexpected_eof:
    case Code::expected_lf:
    case Code::too_many_includes:
    case Code::bad_file_name:
    case Code::expected_start_line:
    case Code::expected_id:
    case Code::bad_hex:
    case Code::script_too_big:
        return true;
    default:
        return false;
    }
}

// After a refusal, moves the cursor to the start of the next line whose first byte but blanks
// is "[" or "#", which can start an entry or an include, where the parse picks up again; false
// when no line is left. Lines are counted from the one the refusal is on.
bool skip_to_next_start(ScriptCursor& cursor) {
    const Bytes& text = cursor.text;
    std::size_t at = cursor.line_start;
    for (;;) {
        while (at + 1 < text.size() && (text[at] != cr || text[at + 1] != lf)) ++at;
        if (at + 2 >= text.size()) return false;
        at += 2;
        cursor.at = at;
        ++cursor.line;
        cursor.line_start = cursor.at;
        std::size_t first = cursor.at;
        while (first < text.size() && (text[first] == ' ' || text[first] == '\t')) ++first;
        if (first < text.size() && (text[first] == '#' || text[first] == '[')) return true;
    }
}

}  // namespace

Bytes InMemoryIncludes::load(const std::string& name) {
    const auto file = files.find(name);
    if (file == files.end()) fail(Code::file_open_error);
    return file->second;
}

void parse_script_text(ScriptReader& reader, const Bytes& text) {
    if (text.size() > max_script_length) fail({.code = Code::script_too_big, .file = reader.file_name});
    ++reader.parsed_file_count;
    // Without a table every byte of the file gives at most one symbol, and most bytes of a
    // script are message text that gives one: the stream has the room before the file is
    // parsed, so that it does not grow while it is. Its memory is not asked for at once
    // (reserve_block_to_fill): a file of escapes gives far fewer bytes of symbols than that.
    const std::size_t fill = 2 * text.size();
    reserve_block_to_fill(reader.stream.bytes, std::max(fill, reader.stream_room), 0);
    reader.stream_room = 0;  // taken

    ScriptCursor cursor{reader.file_name, text};
    if (cursor.at_end()) return;
    for (bool more = true; more;) {
        try {
            read_construct(cursor, reader);
            // Every construct ends at the CR of its line end.
            more = pass_line_end(cursor);
        } catch (const Failure& failure) {
            if (!picks_up_after(failure.diagnostic().code) || reader.observer == nullptr ||
                !reader.observer->parse_error(failure.diagnostic(), reader.stream.bytes.size())) {
                throw;
            }
            more = skip_to_next_start(cursor);
        }
    }
}

bool starts_entry(std::span<const std::uint8_t> text, std::size_t at) {
    if (at >= text.size() || text[at] != '[') return false;
    for (std::size_t i = at + 1; i + 1 < text.size() && text[i] != cr; ++i) {
        if (text[i] == ']') return text[i + 1] == '[';
    }
    return false;
}

namespace {

// Refuses a main script that is empty or too big; whether it is a raw one.
bool is_raw_script(const Bytes& script, const ScriptReader& reader) {
    if (script.empty()) fail({.code = Code::empty_script, .file = reader.file_name});
    if (script.size() > max_script_length) {
        fail({.code = Code::script_too_big, .file = reader.file_name});
    }
    return script[0] <= 0x1F;
}

SymbolStream read_text_script(const Bytes& script, ScriptReader& reader) {
    parse_script_text(reader, script);
    // Only comments, empty lines and empty includes: nothing to encode.
    if (reader.stream.bytes.empty()) fail({.code = Code::empty_script, .file = reader.file_name});
    return std::move(reader.stream);
}

}  // namespace

SymbolStream read_script(Bytes script, ScriptReader reader) {
    if (is_raw_script(script, reader)) return SymbolStream{std::move(script)};
    return read_text_script(script, reader);
}

SymbolStream read_kept_script(const Bytes& script, ScriptReader reader) {
    if (is_raw_script(script, reader)) return SymbolStream{script};
    return read_text_script(script, reader);
}

}  // namespace vesk
