// Table files: the game's symbol codes and the text a translator types for them, one entry a
// line, "HEX=text", as the translation scene writes them:
//
//   # a comment
//   0041=A
//   82A0=あ
//   000E00010002=[Ilse]
//
// - The file is UTF-8, with or without a byte-order mark; lines end in LF or CR LF.
// - The hexadecimal digits before "=" are the codes, big-endian, 4 digits a symbol. Exactly 2
//   digits are one symbol below 0x0100: "41=A" is the symbol 0x0041, as a script's byte 'A'
//   would be. Any other number of digits is refused.
// - A line that starts with "#" is a comment (no code starts with "#"); empty lines are
//   skipped.
// - The text is everything after the first "=", spaces included, up to the line end. It may
//   not be empty, nor hold "{" (which starts an escape in a script), a CR or a 0x00 byte, and
//   it must be UTF-8.
// - Codes and texts may repeat, and texts may be prefixes of others. A text read in a script
//   gives the codes of its first entry; symbols are written as the text of the first entry
//   for them whose text reads back to them (see write_text_script).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/support.hpp"

namespace vesk {

class TextTable {
public:
    // A match of a table text at the start of some message text.
    struct Match {
        std::span<const std::uint16_t> symbols;
        std::size_t length = 0;  // of the text, in bytes; 0 for no match
    };

    // Reads the table file `bytes`, named `name` in diagnostics. Diagnostics, at `name` and the
    // line: table_no_equals, table_bad_digit, table_digit_count, table_no_text, table_brace,
    // table_cr, table_zero, table_not_utf8; and table_no_entries, at `name` alone.
    static TextTable parse(std::span<const std::uint8_t> bytes, const std::string& name);

    // The entry whose text is the longest prefix of `text`, and its symbols.
    Match longest_text(std::span<const std::uint8_t> text) const;

    // The text of the longest run of `symbols` from their start that the table writes, and
    // how many symbols it stands for (0 when it has none for the first symbol). Only texts
    // that read back to the same symbols are offered.
    struct Written {
        std::string_view text;
        std::size_t symbols = 0;
    };
    Written longest_codes(std::span<const std::uint16_t> symbols) const;

    // For each byte, the one symbol of the entry whose text is that byte alone, when no
    // other text starts with it (so that it is the longest match wherever it stands); -1 for
    // the others. A fast path for the common case of one byte, one symbol.
    const std::array<std::int32_t, 256>& single_byte_symbols() const { return single_byte_; }

    std::size_t size() const { return entries_.size(); }
    // The length of the longest text, in bytes.
    std::size_t longest_text_length() const { return longest_text_length_; }

private:
    struct Entry {
        std::uint32_t symbols_at;  // in symbols_
        std::uint32_t symbol_count;
        std::string text;
    };
    // A trie over bytes or over symbols: nodes in one array, each with its edges sorted by key
    // in one run of `edges`, and the entry that ends there, if any.
    template <typename Key>
    struct Trie {
        struct Node {
            std::uint32_t first_edge = 0;
            std::uint32_t edge_count = 0;
            std::int32_t entry = -1;
        };
        struct Edge {
            Key key;
            std::uint32_t child;
        };
        std::vector<Node> nodes;
        std::vector<Edge> edges;

        // Builds the trie of `keys[i]` for every i, the first of equal keys winning.
        static Trie build(const std::vector<std::vector<Key>>& keys,
                          const std::vector<std::int32_t>& entries);
        // The entry of the longest key that is a prefix of `input`, and its length.
        std::pair<std::int32_t, std::size_t> longest(std::span<const Key> input) const;
    };

    std::span<const std::uint16_t> symbols_of(const Entry& entry) const {
        return std::span(symbols_).subspan(entry.symbols_at, entry.symbol_count);
    }

    std::vector<Entry> entries_;
    std::size_t longest_text_length_ = 0;
    std::array<std::int32_t, 256> single_byte_{};
    std::vector<std::uint16_t> symbols_;
    Trie<std::uint8_t> by_text_;
    Trie<std::uint16_t> by_symbols_;
};

}  // namespace vesk
