// The text script writer: the inverse of `parse_script_text`.
#include <cstdint>
#include <cstdio>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "coding/coding.hpp"
#include "script/script.hpp"
#include "table/table.hpp"

namespace vesk {

namespace {

bool breaks_paragraph(unsigned symbol) { return symbol == 0x0001 || symbol == 0x0002; }

// How long a script being written may grow: past either length the writer stops at once,
// rather than build what no one could read back.
struct ScriptBound {
    std::size_t most_bytes;        // the whole script
    std::size_t most_entry_bytes;  // one entry, "[" to its line end
};
constexpr ScriptBound unbounded{SIZE_MAX, SIZE_MAX};

// Fails when a script of `total` bytes, whose entry of message `number` has `entry` bytes so
// far, is past `bound`.
void hold_to(const ScriptBound& bound, std::size_t total, std::size_t entry, unsigned number) {
    if (entry > bound.most_entry_bytes) {
        fail({.code = Code::message_too_big_for_script, .numbers = {number}});
    }
    if (total > bound.most_bytes) {
        fail(Code::script_too_long_for_coder);
    }
}

// A script as written, and where each of its entries ends, after its line end.
struct WrittenScript {
    Bytes text;
    std::vector<std::size_t> entry_ends;
};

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

// Writes the escape of `value`, "{XXXX}", at `at` and returns where it ends.
std::uint8_t* put_escape(std::uint8_t* at, unsigned value) {
    *at++ = '{';
    at = put_hex(at, value, 1);
    *at++ = '}';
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
        at = put_escape(at, symbol);
    }
    return at;
}

// The escape of one symbol: "{{" for "{", "{XXXX}" for any other and for every argument of a
// control symbol, which is a number and not text.
std::string escape_text(unsigned symbol, bool argument) {
    return symbol == '{' && !argument ? std::string("{{") : format_text("{%X}", symbol);
}

// Which symbols of a message are the arguments of a control symbol before them: each control
// symbol that is not itself an argument takes the next argument_count symbols.
std::vector<bool> arguments_of(std::span<const std::uint16_t> message) {
    std::vector<bool> arguments(message.size(), false);
    unsigned due = 0;
    for (std::size_t at = 0; at < message.size(); ++at) {
        if (due > 0) {
            arguments[at] = true;
            --due;
        } else {
            due = argument_count(message[at]);
        }
    }
    return arguments;
}

// The length of the escapes of the `count` symbols of `message` from `first`, as escape_text
// writes them.
std::size_t escapes_length(std::span<const std::uint16_t> message,
                           const std::vector<bool>& arguments, std::size_t first,
                           std::size_t count) {
    std::size_t length = 0;
    for (std::size_t i = first; i < first + count; ++i) {
        const std::uint16_t symbol = message[i];
        length += symbol == '{' && !arguments[i] ? 2
                  : symbol > 0xFFF               ? 6
                  : symbol > 0xFF                ? 5
                  : symbol > 0xF                 ? 4
                                                 : 3;
    }
    return length;
}

// A run of a message's symbols as the table writes it: the text of an entry, or escapes.
struct Piece {
    std::size_t first;  // the run's first symbol in the message
    std::size_t count;
    std::string_view text;  // of the entry, when not escapes
    bool escapes;
    bool line_end;  // a line end follows, after a paragraph break
};

// Where the message being written with a table stands against the script's bound.
struct MessageRoom {
    const ScriptBound& bound;
    std::size_t script_bytes;  // written before the message text
    std::size_t entry_bytes;   // of the entry, before the message text
    unsigned number;
};

// One message's text with a table. The pieces are chosen from the left, the longest run the
// table has a text for first; an argument of a control symbol starts no text, so that it is
// an escape unless a text stands for its control symbol with it. The parser reads a text at
// the start of a piece by the longest entry that matches what follows it up to the next
// escape or line end (or the closing "]"):
// a piece whose text, so followed, matches a longer entry would read as another, and is
// written as escapes instead. Checked from the right, each piece is checked against what
// will follow it in the end; an escape's "{" stops every match, so that a piece made escapes
// cannot spoil the check of the piece before it. The table reads what follows backwards, a
// byte at a time, so the check costs a few steps a byte of the message's text. Each piece's
// length is known once it is checked, and the text is held to `room` as they add up, before
// any of it is written. `texts` keeps the texts spelt for the messages before, by their
// numbers in the table.
void append_message_with_table(Bytes& out, std::span<const std::uint16_t> message,
                               const TextTable& table, const MessageRoom& room,
                               std::map<std::uint32_t, std::string>& texts) {
    const std::vector<bool> arguments = arguments_of(message);
    std::vector<std::uint32_t> longest(message.size());
    table.longest_codes(message, longest);
    std::vector<Piece> pieces;
    for (std::size_t at = 0; at < message.size();) {
        Piece piece{at, 1, {}, true, false};
        if (longest[at] > 0 && !arguments[at]) {
            piece.count = longest[at];
            const std::uint32_t text = table.text_of_codes(message.subspan(at, piece.count));
            auto spelt = texts.find(text);
            if (spelt == texts.end()) spelt = texts.emplace(text, table.text_of(text)).first;
            piece.text = spelt->second;
            piece.escapes = false;
        }
        at += piece.count;
        // A line end after a text that ends in "]" would close the message there.
        const unsigned last = message[at - 1];
        const bool breaks_line = breaks_paragraph(last) || table.breaks_line(last);
        piece.line_end = breaks_line && !arguments[at - 1] && at < message.size() &&
                         (piece.escapes || piece.text.back() != ']');
        pieces.push_back(piece);
    }

    // What the parser has read of the text after the current piece, from its end.
    std::uint32_t following = 0;
    std::size_t length = 0;  // of the pieces checked
    for (std::size_t k = pieces.size(); k-- > 0;) {
        Piece& piece = pieces[k];
        if (piece.line_end) following = 0;
        if (!piece.escapes) {
            for (std::size_t i = piece.text.size(); i-- > 0;) {
                following = table.read_back(following, static_cast<std::uint8_t>(piece.text[i]));
            }
            if (table.longest_read(following) != piece.text.size()) piece.escapes = true;
        }
        if (piece.escapes) {
            following = 0;
            length += escapes_length(message, arguments, piece.first, piece.count);
        } else {
            length += piece.text.size();
        }
        length += piece.line_end ? 2 : 0;
        hold_to(room.bound, room.script_bytes + length, room.entry_bytes + length, room.number);
    }
    for (const Piece& piece : pieces) {
        if (piece.escapes) {
            for (std::size_t i = piece.first; i < piece.first + piece.count; ++i) {
                append_text(out, escape_text(message[i], arguments[i]).c_str());
            }
        } else {
            out.insert(out.end(), piece.text.begin(), piece.text.end());
        }
        if (piece.line_end) append_text(out, "\r\n");
    }
}

// The script without a table, in one pass over the stream, each piece written in place in
// room made for the longest it can be. The bound is checked as the room grows, and exactly
// at the end of each entry.
WrittenScript write_plain_script(std::span<const std::uint8_t> stream, const ScriptBound& bound) {
    WrittenScript written;
    Bytes& out = written.text;
    reserve_block(out, 4 * stream.size() + 64);
    std::uint8_t* put = out.data();
    std::uint8_t* room_end = put;
    unsigned number = 0;
    std::size_t entry_start = 0;
    auto make_room = [&] {
        if (static_cast<std::size_t>(room_end - put) >= max_piece) return;
        const auto used = static_cast<std::size_t>(put - out.data());
        hold_to(bound, used, used - entry_start, number);
        out.resize(used + room_step);
        put = out.data() + used;
        room_end = out.data() + out.size();
    };

    const std::size_t size = stream.size();
    for (std::size_t at = 0; at + 1 < size; ++number) {
        make_room();
        entry_start = static_cast<std::size_t>(put - out.data());
        put = put_entry_start(put, number);
        bool terminated = false;
        unsigned due = 0;  // arguments of the last control symbol still to come
        for (; at + 1 < size; at += 2) {
            const unsigned symbol = unsigned{stream[at]} << 8 | stream[at + 1];
            if (symbol == 0) {
                terminated = true;
                break;
            }
            make_room();
            if (due > 0) {
                // An argument is a number, never text nor a paragraph break.
                put = put_escape(put, symbol);
                --due;
                continue;
            }
            put = put_symbol_text(put, symbol);
            due = argument_count(symbol);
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
        const auto used = static_cast<std::size_t>(put - out.data());
        hold_to(bound, used, used - entry_start, number);
        written.entry_ends.push_back(used);
    }
    out.resize(static_cast<std::size_t>(put - out.data()));
    return written;
}

WrittenScript write_script(const SymbolStream& symbols, const TextTable* table,
                           const ScriptBound& bound) {
    if (table == nullptr) return write_plain_script(symbols.bytes, bound);
    const Bytes& stream = symbols.bytes;
    WrittenScript written;
    Bytes& out = written.text;
    reserve_block(out, 4 * stream.size() + 64);
    std::vector<std::uint16_t> message;
    std::map<std::uint32_t, std::string> texts;  // those spelt, by their numbers in the table
    unsigned number = 0;
    for (std::size_t begin = 0; begin + 1 < stream.size(); ++number) {
        // The message's symbols, up to its terminator.
        std::size_t end = begin;
        while (end + 1 < stream.size() && (stream[end] != 0 || stream[end + 1] != 0)) end += 2;
        const bool terminated = end + 1 < stream.size();
        const std::size_t entry_start = out.size();
        char identifier[16];
        std::snprintf(identifier, sizeof identifier, "[%03X][", number);
        append_text(out, identifier);
        message.clear();
        for (std::size_t at = begin; at < end; at += 2) {
            message.push_back(static_cast<std::uint16_t>(stream[at] << 8 | stream[at + 1]));
        }
        append_message_with_table(out, message, *table,
                                  {bound, out.size(), out.size() - entry_start, number}, texts);
        if (!terminated) break;
        append_text(out, "]\r\n");
        hold_to(bound, out.size(), out.size() - entry_start, number);
        written.entry_ends.push_back(out.size());
        begin = end + 2;
    }
    return written;
}

// Whether the parser takes `name` whole as the name on an include line: it reads up to the
// line's CR, and fewer than the 256 bytes of its buffer.
bool fits_include_line(const std::string& name) {
    return !name.empty() && name.size() < 256 && name.find('\r') == std::string::npos;
}

}  // namespace

Bytes write_text_script(const SymbolStream& symbols, const TextTable* table) {
    return write_script(symbols, table, unbounded).text;
}

std::string script_part_name(std::string_view script_name, int number) {
    const std::size_t name_start = script_name.find_last_of("/\\") + 1;  // 0 for no folder
    std::size_t extension = script_name.rfind('.');
    // A name that starts with its only dot has no extension.
    if (extension == std::string_view::npos || extension <= name_start) {
        extension = script_name.size();
    }
    return std::string(script_name.substr(0, extension)) + "-" + std::to_string(number) +
           std::string(script_name.substr(extension));
}

ScriptFiles write_script_files(const SymbolStream& symbols, const TextTable* table,
                               std::string_view script_name) {
    WrittenScript written = write_script(
        symbols, table, {max_script_parts * max_script_length, max_script_length});
    ScriptFiles files;
    if (written.text.size() <= max_script_length) {
        files.script = std::move(written.text);
        return files;
    }
    // As many whole entries in each part as it holds, each entry being at most a part.
    std::vector<std::pair<std::size_t, std::size_t>> parts;
    std::size_t part_start = 0;
    std::size_t last_end = 0;
    for (const std::size_t end : written.entry_ends) {
        if (end - part_start > max_script_length) {
            parts.emplace_back(part_start, last_end);
            part_start = last_end;
        }
        last_end = end;
    }
    parts.emplace_back(part_start, written.text.size());
    if (parts.size() > max_script_parts) {
        fail(Code::script_too_long_for_coder);
    }
    const auto& text = written.text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string name = script_part_name(script_name, static_cast<int>(i + 1));
        if (!fits_include_line(name)) {
            fail({.code = Code::part_name_unfit, .texts = {name}});
        }
        append_text(files.script, ("#" + name + "\r\n").c_str());
        files.parts.emplace_back(text.begin() + static_cast<std::ptrdiff_t>(parts[i].first),
                                 text.begin() + static_cast<std::ptrdiff_t>(parts[i].second));
    }
    return files;
}

}  // namespace vesk
