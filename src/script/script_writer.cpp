// The text script writer: the inverse of `parse_script_text`.
#include <cstdio>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "script/script.hpp"
#include "table/table.hpp"

namespace vesk {

namespace {

bool breaks_paragraph(unsigned symbol) { return symbol == 0x0001 || symbol == 0x0002; }

void append_text(Bytes& out, const char* text) {
    for (; *text != '\0'; ++text)
        out.push_back(static_cast<std::uint8_t>(*text));
}

// Writes `value` in upper-case hexadecimal, in at least `min_digits` digits, at `at`, and
// returns where the digits end.
std::uint8_t* put_hex(std::uint8_t* at, unsigned value, unsigned min_digits) {
    constexpr unsigned max_digits = 8;  // of a 32-bit value
    unsigned digits = min_digits;
    while (digits < max_digits && (value >> (4 * digits)) != 0) ++digits;
    for (unsigned digit = digits; digit-- > 0;) {
        *at++ = static_cast<std::uint8_t>("0123456789ABCDEF"[(value >> (4 * digit)) & 0xF]);
    }
    return at;
}

// The most bytes the plain writer writes between two checks of its room: the start of an
// entry, "[", 8 digits and "][" (a symbol takes at most 6, "{FFFF}" or "{1}" and a line end).
constexpr std::size_t max_piece = 11;
// How far the plain writer's block grows at a time: each growth fills the new room with zeros
// first, so it is kept to about a page, and it is made 4,096 times for a script of 16 MiB.
constexpr std::size_t room_step = 4096;

// Writes the entry "[number][" at `at` and returns where it ends: the identifier is the
// message's number in hexadecimal, in at least three digits.
std::uint8_t* put_entry_start(std::uint8_t* at, unsigned number) {
    *at++ = '[';
    at = put_hex(at, number, 3);
    *at++ = ']';
    *at++ = '[';
    return at;
}

// Writes one symbol of message text at `at` and returns where it ends. Spaces are printable
// and stand for themselves; a tab, CR, LF or byte of 0x80 and above would be read as itself
// only in some places, so it is escaped.
std::uint8_t* put_symbol_text(std::uint8_t* at, unsigned symbol) {
    if (symbol >= 0x20 && symbol <= 0x7E && symbol != '{') {
        *at++ = static_cast<std::uint8_t>(symbol);
    } else if (symbol == '{') {
        *at++ = '{';
        *at++ = '{';
    } else {
        *at++ = '{';
        at = put_hex(at, symbol, 1);
        *at++ = '}';
    }
    return at;
}

// The escape of one symbol: "{{" for "{", "{XXXX}" for any other.
std::string escape_text(unsigned symbol) {
    return symbol == '{' ? std::string("{{") : format_text("{%X}", symbol);
}

// A run of a message's symbols as the table writes it: the text of an entry, or escapes.
struct Piece {
    std::size_t first;  // the run's first symbol in the message
    std::size_t count;
    std::string_view text;  // of the entry, when not escapes
    bool escapes;
    bool line_end;  // a line end follows, after a paragraph break
};

// One message's text with a table. The pieces are chosen from the left, the longest run the
// table has a text for first. The parser reads a text at the start of a piece by the longest
// entry that matches what follows it up to the next escape or line end (or the closing "]"):
// a piece whose text, so followed, matches a longer entry would read as another, and is
// written as escapes instead. Checked from the right, each piece is checked against what
// will follow it in the end; an escape's "{" stops every match, so that a piece made escapes
// cannot spoil the check of the piece before it. The table reads what follows backwards, a
// byte at a time, so the check costs a few steps a byte of the message's text.
// `texts` keeps the texts spelt for the messages before, by their numbers in the table.
void append_message_with_table(Bytes& out, std::span<const std::uint16_t> message,
                               const TextTable& table,
                               std::map<std::uint32_t, std::string>& texts) {
    std::vector<std::uint32_t> longest(message.size());
    table.longest_codes(message, longest);
    std::vector<Piece> pieces;
    for (std::size_t at = 0; at < message.size();) {
        Piece piece{at, 1, {}, true, false};
        if (longest[at] > 0) {
            piece.count = longest[at];
            const std::uint32_t text = table.text_of_codes(message.subspan(at, piece.count));
            auto spelt = texts.find(text);
            if (spelt == texts.end()) spelt = texts.emplace(text, table.text_of(text)).first;
            piece.text = spelt->second;
            piece.escapes = false;
        }
        at += piece.count;
        // A line end after a text that ends in "]" would close the message there.
        piece.line_end = breaks_paragraph(message[at - 1]) && at < message.size() &&
                         (piece.escapes || piece.text.back() != ']');
        pieces.push_back(piece);
    }

    // What the parser has read of the text after the current piece, from its end.
    std::uint32_t following = 0;
    for (std::size_t k = pieces.size(); k-- > 0;) {
        Piece& piece = pieces[k];
        if (piece.line_end) following = 0;
        if (!piece.escapes) {
            for (std::size_t i = piece.text.size(); i-- > 0;) {
                following = table.read_back(following, static_cast<std::uint8_t>(piece.text[i]));
            }
            if (table.longest_read(following) != piece.text.size()) piece.escapes = true;
        }
        if (piece.escapes) following = 0;
    }
    for (const Piece& piece : pieces) {
        if (piece.escapes) {
            for (std::size_t i = 0; i < piece.count; ++i) {
                append_text(out, escape_text(message[piece.first + i]).c_str());
            }
        } else {
            out.insert(out.end(), piece.text.begin(), piece.text.end());
        }
        if (piece.line_end) append_text(out, "\r\n");
    }
}

// The script without a table, in one pass over the stream, each piece written in place in
// room made for the longest it can be.
Bytes write_plain_script(std::span<const std::uint8_t> stream) {
    Bytes out;
    reserve_block(out, 4 * stream.size() + 64);
    std::uint8_t* put = out.data();
    std::uint8_t* room_end = put;
    auto make_room = [&] {
        if (static_cast<std::size_t>(room_end - put) >= max_piece) return;
        const auto used = static_cast<std::size_t>(put - out.data());
        out.resize(used + room_step);
        put = out.data() + used;
        room_end = out.data() + out.size();
    };

    const std::size_t size = stream.size();
    unsigned number = 0;
    for (std::size_t at = 0; at + 1 < size; ++number) {
        make_room();
        put = put_entry_start(put, number);
        bool terminated = false;
        for (; at + 1 < size; at += 2) {
            const unsigned symbol = unsigned{stream[at]} << 8 | stream[at + 1];
            if (symbol == 0) {
                terminated = true;
                break;
            }
            make_room();
            put = put_symbol_text(put, symbol);
            // Written as escapes, the paragraph breaks never end in a "]" that the line end
            // would make close the text. None follows the last symbol of a message.
            if (breaks_paragraph(symbol) &&
                !(at + 3 < size && stream[at + 2] == 0 && stream[at + 3] == 0)) {
                *put++ = '\r';
                *put++ = '\n';
            }
        }
        if (!terminated) break;
        make_room();
        *put++ = ']';
        *put++ = '\r';
        *put++ = '\n';
        at += 2;
    }
    out.resize(static_cast<std::size_t>(put - out.data()));
    return out;
}

}  // namespace

Bytes write_text_script(const SymbolStream& symbols, const TextTable* table) {
    if (table == nullptr) return write_plain_script(symbols.bytes);
    const Bytes& stream = symbols.bytes;
    Bytes out;
    reserve_block(out, 4 * stream.size() + 64);
    std::vector<std::uint16_t> message;
    std::map<std::uint32_t, std::string> texts;  // those spelt, by their numbers in the table
    unsigned number = 0;
    for (std::size_t begin = 0; begin + 1 < stream.size(); ++number) {
        // The message's symbols, up to its terminator.
        std::size_t end = begin;
        while (end + 1 < stream.size() && (stream[end] != 0 || stream[end + 1] != 0)) end += 2;
        const bool terminated = end + 1 < stream.size();
        char identifier[16];
        std::snprintf(identifier, sizeof identifier, "[%03X][", number);
        append_text(out, identifier);
        message.clear();
        for (std::size_t at = begin; at < end; at += 2) {
            message.push_back(static_cast<std::uint16_t>(stream[at] << 8 | stream[at + 1]));
        }
        append_message_with_table(out, message, *table, texts);
        if (!terminated) break;
        append_text(out, "]\r\n");
        begin = end + 2;
    }
    return out;
}

}  // namespace vesk
