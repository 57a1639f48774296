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
// - A line that starts with "#" is a comment (no code starts with "#"), one that starts with
//   "(" a bookmark of the scene's editors ("(8000h)Chapter 1"); both are skipped, as empty
//   lines are.
// - "/0000" (or "/0000=text") is the end token: it names the terminator, which a script
//   writes as "]", whatever the text. An end token of any other code is refused.
// - "*XXXX" is a line-break marker: the decoder writes a line end after that symbol, as it
//   does after a paragraph break. "*XXXX=text" is the marker and the entry "XXXX=text".
// - Table switching ("!XXXX=name") and the names of tables it switches to ("@name") are
//   refused.
// - The text is everything after the first "=", spaces included, up to the line end. It may
//   not be empty, nor hold "{" (which starts an escape in a script), a CR or a 0x00 byte, and
//   it must be UTF-8.
// - Codes and texts may repeat, and texts may be prefixes of others. A text read in a script
//   gives the codes of its first entry; symbols are written as the text of the first entry
//   for them whose text reads back to them (see write_text_script).
//
// Matching costs a few steps a byte whatever the table holds: texts are found by an automaton
// that reads from the end (see Trie), not by walking the table's texts from every byte.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/support.hpp"

namespace vesk {

// The most a table file may hold, for every tool: far more than any table of the game's
// symbols, and little enough that reading one takes no noticeable time.
inline constexpr std::uint64_t max_table_length = std::uint64_t{16} << 20;

class TextTable {
public:
    // A match of a table text at the start of some message text.
    struct Match {
        std::span<const std::uint16_t> symbols;
        std::size_t length = 0;  // of the text, in bytes; 0 for no match
    };

    // Reads the table file `bytes`, named `name` in diagnostics. Diagnostics, at `name` and the
    // line: table_no_equals, table_bad_digit, table_digit_count, table_no_text, table_brace,
    // table_cr, table_zero, table_not_utf8, table_end_token, table_marker_codes,
    // table_switching; and table_no_entries, at `name` alone.
    static TextTable parse(std::span<const std::uint8_t> bytes, const std::string& name);

    // The entry whose text is the longest prefix of `text`, and its symbols.
    Match longest_text(std::span<const std::uint8_t> text) const;

    // For every i, the length of the longest text of the table that is a prefix of
    // text[i..] (0 for none), in one pass over `text` from its end.
    // REQUIRES: `lengths` has the size of `text`.
    void longest_texts(std::span<const std::uint8_t> text,
                       std::span<std::uint32_t> lengths) const;

    // The symbols that `text`, a text of the table, reads as: those of its first entry.
    // REQUIRES: `text` is a text of the table.
    std::span<const std::uint16_t> symbols_of_text(std::span<const std::uint8_t> text) const;

    // For every i, how many symbols from symbols[i] the longest run of them that the table
    // writes stands for (0 when it has no text for symbols[i]), in one pass from the end.
    // Only texts that read back to the same symbols are offered.
    // REQUIRES: `counts` has the size of `symbols`.
    void longest_codes(std::span<const std::uint16_t> symbols,
                       std::span<std::uint32_t> counts) const;

    // The text that the table writes for `symbols`, a run that longest_codes offered: the
    // number of the text, which text_of spells.
    std::uint32_t text_of_codes(std::span<const std::uint16_t> symbols) const;

    // The text numbered `text` (see text_of_codes). The table keeps its texts only in its
    // trie, and spells one anew each time: a caller that needs it often keeps it.
    std::string text_of(std::uint32_t text) const;

    // Reading message text backwards, from the end of what a match may reach: the state after
    // nothing is 0, and read_back gives the state after one more byte, the byte before what
    // has been read. longest_read gives the length of the longest text of the table that is a
    // prefix of all that has been read.
    std::uint32_t read_back(std::uint32_t state, std::uint8_t byte) const;
    std::uint32_t longest_read(std::uint32_t state) const;

    // For each byte, the one symbol of the entry whose text is that byte alone, when no
    // other text starts with it (so that it is the longest match wherever it stands); -1 for
    // the others. A fast path for the common case of one byte, one symbol.
    const std::array<std::int32_t, 256>& single_byte_symbols() const { return single_byte_; }

    // The longest run of byte values from `first` to `last` each of which is such a byte whose
    // symbol is its own value (as printable ASCII in a table that maps it to itself): text of
    // them reads as it does without a table. Empty (`first` above `last`) when there is none.
    struct ByteRange {
        unsigned first = 1;
        unsigned last = 0;
    };
    ByteRange self_symbol_bytes() const { return self_symbol_bytes_; }

    std::size_t size() const { return symbols_at_.size() - 1; }

    // Whether a line-break marker ("*XXXX") names `symbol`.
    bool breaks_line(std::uint16_t symbol) const;

    // A text that ends in a space but is not spaces alone, and its line in the file.
    struct SpacedText {
        std::string text;
        int line;
    };
    const std::vector<SpacedText>& texts_ending_in_space() const { return spaced_texts_; }

private:
    // A set of node numbers, one bit each, with the count of the members before every 64th
    // number, so that how many members lie below a number (its rank) costs two look-ups.
    struct RankedBits {
        std::vector<std::uint64_t> words;
        std::vector<std::uint32_t> before;  // of each word: the members below its first
        std::uint32_t size = 0;             // the bound
        std::uint32_t members = 0;

        void push_back(bool member) {
            if (size % 64 == 0) {
                before.push_back(members);
                words.push_back(0);
            }
            words.back() |= std::uint64_t{member} << (size % 64);
            members += member;
            ++size;
        }
        bool has(std::uint32_t at) const { return (words[at / 64] >> (at % 64) & 1) != 0; }
        std::uint32_t rank(std::uint32_t at) const;
    };

    // A key being sorted into a trie: its next keys from its end, packed, the first of them in
    // the top bits and 0 past the key; its entry; its length, and a mark while it is sorted.
    struct SortedKey {
        std::uint32_t next_keys;
        std::uint32_t entry;
        std::uint32_t length;
    };

    // The keys of some entries (their texts, or their codes) read from the end: a trie of
    // every key reversed, in breadth-first order, with the links of an Aho-Corasick automaton.
    // Fed a text from its end, one key at a time, the automaton is always at the longest
    // string of the trie that ends what it has been fed, and the keys that begin the text from
    // the last one fed are the keys whose reverse ends that string. Each step costs a child
    // look-up and, now and then, steps back along links that earlier steps paid for, so that
    // a pass costs a few steps a key of the text, however long the table's keys.
    template <typename Key>
    struct Trie {
        // Node 0 is the root. A node's children are one run, sorted by key, which starts after
        // the children of the nodes before it: each node keeps how many children it has, and
        // every 16th node where its children start. `keys` and `child_counts` have room for
        // block_room more, so that 16 of them can be read from any node at once.
        static constexpr std::size_t block_room = 16;
        std::vector<Key> keys;  // of the edge into each node
        // 255 for 255 or more: then the count is in many_children (node, count), by node.
        std::vector<std::uint8_t> child_counts;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> many_children;
        std::vector<std::uint32_t> first_children;  // of nodes 0, 16, 32...
        // The longest proper end of the node's string that is a node too.
        std::vector<std::uint32_t> link;
        // How many keys long is the longest key whose reverse ends the node's string: 0 for
        // none, 255 for 255 or more, then found in long_lengths (node, length), by node.
        std::vector<std::uint8_t> longest;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> long_lengths;
        // The nodes whose string is a key reversed, and what the first such key of each
        // stands for, in the order of the nodes: its entry, or for the codes' trie the node of
        // the entry's text in the texts' trie.
        RankedBits ends_key;
        std::vector<std::uint32_t> values;
        // The root's child for each key below 256, 0 for none.
        std::array<std::uint32_t, 256> root_children{};

        // Makes the nodes of the trie of the keys `key_of(entry)` of the `count` entries,
        // leaving out the empty ones; of equal keys, the first is the one found, and `values`
        // are entries. `equal(entry, first)` is told of every key in the trie and the first
        // entry with the same key. link_nodes must follow before the trie is used. `sorting`
        // is room to work in, which the tries of one table share.
        template <typename KeyOf, typename Equal>
        static Trie build(std::size_t count, KeyOf key_of, Equal equal,
                          std::vector<SortedKey>& sorting);
        void link_nodes();

        std::uint32_t child_count(std::uint32_t node) const;
        std::uint32_t first_child(std::uint32_t node) const;
        std::uint32_t child(std::uint32_t node, Key key) const;
        std::uint32_t step(std::uint32_t node, Key key) const;
        std::uint32_t longest_length(std::uint32_t node) const;
        // For every i, how many keys long is the longest key that begins input[i..], from
        // the input's end. REQUIRES: `lengths` has the size of `input`.
        void longest_at_each(std::span<const Key> input, std::span<std::uint32_t> lengths) const;
        std::uint32_t parent(std::uint32_t node) const;
        // The node of `key`, found from its end, or 0 when it is not a key of the trie.
        std::uint32_t find(std::span<const Key> key) const;
        // What the key ending at `node` stands for. REQUIRES: a key ends at `node`.
        std::uint32_t value(std::uint32_t node) const;
    };

    std::span<const std::uint16_t> symbols_of(std::uint32_t entry) const;

    // Each entry's symbols are a run of symbols_, in the order of the file, from
    // symbols_at_[entry] to symbols_at_[entry + 1]. Its text is in by_text_.
    std::vector<std::uint32_t> symbols_at_;
    std::vector<std::uint16_t> symbols_;
    std::array<std::int32_t, 256> single_byte_{};
    ByteRange self_symbol_bytes_{};
    std::vector<std::uint16_t> line_breaks_;  // sorted, each once
    std::vector<SpacedText> spaced_texts_;     // in the order of the file
    // The texts, kept nowhere else: text_of spells one from its node up. A text longer than a
    // script file can hold is left out, as no script can match it.
    Trie<std::uint8_t> by_text_;
    // The codes of the entries the table writes: those whose text reads as their symbols.
    Trie<std::uint16_t> by_symbols_;
};

}  // namespace vesk
