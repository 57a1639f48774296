// The inputs of the benchmarks, made from a fixed seed so that every run measures the same
// bytes: the worst-case raw script and a realistic English text script with its font.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vesk::bench {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint64_t input_seed = 0x5EED0F0E5C0DE7ull;

// A raw script of exactly 1,048,576 bytes in which every one of the 65,536 byte pairs occurs,
// so all 256 contexts have 256 successors. It stays within every limit of the coder (4,096
// messages of 128 symbols, one paragraph each, well under 255 code bytes) and ends with
// 0x0000, so a run reaches the writer, which refuses it: the 256 trees alone need 81,920
// bytes.
Bytes worst_case_script();

// A font of `length` bytes (the tool never looks inside one).
Bytes bench_font(std::size_t length = 8192);

// A text script of English-like messages and the symbol stream the tool reads from it.
struct TextScript {
    std::string text;  // the script file: one "[id][message]" entry per line, CR LF ends
    Bytes symbols;
};

// As many messages as fit: the longest prefix of a fixed sequence of messages whose message
// file, with `font`, stays within 65,536 bytes in all three editions.
TextScript realistic_text_script(const Bytes& font);

// 1,500 entries of one short sentence, some with a second paragraph or a speaker's name code:
// about 60 KB of text, a script of menus and battle lines rather than of dialogue.
TextScript short_entries_script();

// Scripts for comparing two builds of the tool: raw scripts over small and large alphabets,
// with skewed, equal and Fibonacci counts (the deepest trees), scripts that break each limit
// of the coder, and text scripts. Each has a file name that says what it holds.
struct NamedScript {
    std::string name;
    Bytes bytes;
};
std::vector<NamedScript> comparison_scripts(const Bytes& font);

// Scripts of escapes, each within the 1 MiB of a script file and each refused or coded whole
// (see make_inputs.cpp): controls.txt, entries of 1,000 paragraph breaks {1}; cycles.txt,
// entries of 255 escapes of 16-bit symbols whose bytes follow each other in a cycle, coded
// with almost no bits; cycles-includes.txt, 16 includes of cycles.txt and then such entries,
// 17 MiB of escapes in all.
std::vector<NamedScript> escape_scripts();

// The files of the figures of tables, each named for what it holds:
// - letter.tbl, 0061=a alone, and deep.tbl, with 0062= and 200,000 a then b as well: at every
//   a of a line of a's, a text begins that runs to the line's end, which a match tried from
//   every byte pays for at every a; letters-20000.txt, -40000 and -80000 are one message of a
//   line of that many a's;
// - letter-break.tbl and deep-break.tbl, the same with 0001=q], and letters.bin, a message
//   file (edition E, with `font`) of messages of paragraphs of 255 a: the paragraph break,
//   written q] with no line end, leaves the whole message one line for the decoder to write;
// - entry-8mib.tbl, one entry of 8 MiB of x, and entries-1m.tbl, 1,000,000 entries of one
//   symbol and 5 to 9 letters and digits (13 MB), to be read with escape.txt, a script that
//   any table reads.
std::vector<NamedScript> table_inputs(const Bytes& font);

}  // namespace vesk::bench
