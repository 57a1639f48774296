// Show that a table file is read as the translation scene writes them, every bad line refused
// with its place; that a script read with a table gives the symbols of its texts, the longest
// first, with escapes, line ends and the closing "]" as without one, and a character no entry
// matches refused at its line and column; that a script written with a table reads back to
// the same symbols whatever the table (prefixes, duplicates, ambiguous entries); and the
// --table option of the three tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "check/check.hpp"
#include "codec/codec.hpp"
#include "encoder_fixtures.hpp"
#include "reference/random.hpp"
#include "script/script.hpp"
#include "script_generator.hpp"
#include "support/text.hpp"
#include "table/table.hpp"
#include "test_support.hpp"

namespace vesk::testing {
namespace {

using namespace std::string_literals;

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }
std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The table is parsed under the name "t.tbl", so the diagnostics these tests expect start with
// "t.tbl:", followed by the line number when a single line is at fault.
TextTable table_of(const std::string& text) { return TextTable::parse(bytes_of(text), "t.tbl"); }

// Gives the message of the Failure that parsing throws, or an empty string when the table is
// accepted. A bad line that got through would therefore show up as "" against the expected
// diagnostic. An exception of another type is not caught and fails the test.
std::string table_failure(const std::string& text) {
    try {
        table_of(text);
    } catch (const Failure& failure) {
        return failure.message();
    }
    return {};
}

// The symbols of `script` read with `table`, or the diagnostic.
struct Read {
    Bytes symbols;
    std::string failure;
};

// Reads a script held in memory, with `files` as what its include lines can name. `symbols` is
// assigned only once read_script has returned, so a refused script leaves it empty and fills
// `failure` instead. A test that compares only `symbols` thus still fails on a refusal, as the
// expected streams hold at least the end symbol.
Read read_with(const TextTable& table, const std::string& script,
               const std::map<std::string, std::string>& files = {}) {
    InMemoryIncludes includes;
    for (const auto& [name, text] : files) includes.files[name] = bytes_of(text);
    Read read;
    try {
        read.symbols = read_script(bytes_of(script), {.includes = includes, .table = &table, .file_name = "script.txt"}).bytes;
    } catch (const Failure& failure) {
        read.failure = failure.message();
    }
    return read;
}

// --- Reading a table file. ---

TEST(TableFile, EntriesCommentsAndLineEndsAsTheSceneWritesThem) {
    const TextTable table = table_of(
        "\xEF\xBB\xBF# a comment\r\n"
        "\r\n"
        "0041=A\r\n"
        "42=B\n"                  // two digits: one symbol below 0x0100
        "0020= \n"                // a space
        "003D==\n"                // the text after the first "="
        "000E00010002=[Ilse]\n"   // several symbols
        "82A0=\xE3\x81\x82\n"     // あ
        "00e9=\xC3\xA9  \n");     // lower-case digits; the text keeps its spaces
    // The comment after the byte order mark and the blank line count for nothing; the seven other
    // lines are one entry each.
    EXPECT_EQ(table.size(), 7u);
    const struct {
        std::string text;
        std::vector<std::uint16_t> symbols;
    } cases[] = {{"A", {0x0041}},
                 {"B", {0x0042}},
                 {" ", {0x0020}},
                 {"=", {0x003D}},
                 {"[Ilse]", {0x000E, 0x0001, 0x0002}},
                 {"\xE3\x81\x82", {0x82A0}},
                 {"\xC3\xA9  ", {0x00E9}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The whole text is offered, so a length equal to its size shows that nothing was cut off:
        // the last case must match four bytes, the two of the character and its two trailing
        // spaces.
        const TextTable::Match match = table.longest_text(bytes_of(c.text));
        EXPECT_EQ(match.length, c.text.size());
        EXPECT_EQ(std::vector<std::uint16_t>(match.symbols.begin(), match.symbols.end()),
                  c.symbols);
    }
}

TEST(TableFile, TheEndTokenLineBreakMarkersAndBookmarksOfOtherToolsAreRead) {
    const TextTable table = table_of(
        "(8000h)Chapter 1\r\n"  // a bookmark: skipped
        "/0000\n"                // the end token, which a script writes "]"
        "/00=<end>\n"            // the same in two digits, with a text that stays unused
        "0041=A\n"
        "*0005\n"                // a line-break marker alone
        "*0006=<p>\n"            // a marker and the entry 0006=<p>
        "*07\n");                // a marker in two digits
    // Only 0041=A and 0006=<p> are entries. The bookmark, both end tokens and the markers without
    // a text add none, even where the end token carries a text.
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(table.longest_text(bytes_of("<p>")).symbols.front(), 0x0006);
    // A length of 0 means that no entry begins the text. "<p>" shares the "<" but is no match, and
    // the end token's own text was not kept.
    EXPECT_EQ(table.longest_text(bytes_of("<end>")).length, 0u);
    for (const std::uint16_t symbol : {0x0005, 0x0006, 0x0007}) {
        EXPECT_TRUE(table.breaks_line(symbol)) << symbol;
    }
    // 0x0001 is not marked here, although the writer ends a line after a paragraph break.
    // breaks_line tells only what the markers of the table name; the writer's rule for paragraph
    // breaks is separate and holds without a marker.
    for (const std::uint16_t symbol : {0x0000, 0x0001, 0x0041}) {
        EXPECT_FALSE(table.breaks_line(symbol)) << symbol;
    }
}

TEST(TableFile, EveryBadLineIsRefusedWithItsPlace) {
    // Some cases fix which check comes first. The bytes 8A 7B are refused as no UTF-8, not for the
    // 0x7B that looks like a "{", since the advice to write an escape would mislead there. The
    // table with a 0x00 byte needs the `s` suffix, without which the literal would end at that
    // byte. A table without entries is a fault of the whole file, so its diagnostic has no line
    // number.
    const struct {
        const char* behaviour;
        std::string table;
        std::string diagnostic;
    } cases[] = {
        {"no '='", "0041=A\n0042B\n", "t.tbl:2: the entry has no '=' between its codes and its text\n"},
        {"a bad digit", "00G1=A\n", "t.tbl:1: 'G' is not a hexadecimal digit\n"},
        {"a space in the code", "0041 =A\n", "t.tbl:1: ' ' is not a hexadecimal digit\n"},
        {"an indented entry", " 0041=A\n", "t.tbl:1: ' ' is not a hexadecimal digit\n"},
        {"three digits", "# one\n041=A\n",
         "t.tbl:2: the code has 3 hexadecimal digits: a code is 4 digits a symbol, or 2 for one "
         "symbol below 0x0100\n"},
        {"six digits", "004100=A\n",
         "t.tbl:1: the code has 6 hexadecimal digits: a code is 4 digits a symbol, or 2 for one "
         "symbol below 0x0100\n"},
        {"no code", "=A\n",
         "t.tbl:1: the code has 0 hexadecimal digits: a code is 4 digits a symbol, or 2 for one "
         "symbol below 0x0100\n"},
        {"an empty text", "0041=\r\n", "t.tbl:1: the entry has no text after '='\n"},
        {"a '{' in the text", "0041={A\n",
         "t.tbl:1: the text holds a '{', which starts an escape in a script: write that symbol "
         "as an escape in the script instead\n"},
        {"a lone CR in the text", "0041=A\rB\n", "t.tbl:1: the text holds a CR\n"},
        {"a 0x00 byte in the text", "0041=A\0B\n"s, "t.tbl:1: the text holds a 0x00 byte\n"},
        {"a text that is no UTF-8, with the way to convert it", "# Shift-JIS\n82A0=\x82\xA0\n",
         "t.tbl:2: the text is not UTF-8: save the table as UTF-8, or convert it, as 'iconv -f "
         "SHIFT_JIS -t UTF-8 t.tbl > t-utf8.tbl' does for a table in Shift-JIS\n"},
        {"not UTF-8 before a brace that is part of a character", "8A7B=\x8A\x7B\n",
         "t.tbl:1: the text is not UTF-8: save the table as UTF-8, or convert it, as 'iconv -f "
         "SHIFT_JIS -t UTF-8 t.tbl > t-utf8.tbl' does for a table in Shift-JIS\n"},
        {"no entry at all", "# nothing\r\n\r\n", "t.tbl: the table has no entries\n"},
        {"markers and an end token are no entries", "/0000\n*0001\n(0h)Start\n",
         "t.tbl: the table has no entries\n"},
        {"an end token of another code", "0041=A\n/00FF=<end>\n",
         "t.tbl:2: the end token /00FF is not 0000: a message ends with the symbol 0000, which the "
         "script writes as ']'\n"},
        {"an end token of two codes", "/00000000\n",
         "t.tbl:1: the end token /00000000 is not 0000: a message ends with the symbol 0000, which "
         "the script writes as ']'\n"},
        {"an end token with a bad digit", "/00x0\n", "t.tbl:1: 'x' is not a hexadecimal digit\n"},
        {"a marker of two codes", "*00410042\n",
         "t.tbl:1: the line-break marker *00410042 is not one code: a marker is 4 digits, or 2 for "
         "a symbol below 0x0100\n"},
        {"a marker without a code", "*\n",
         "t.tbl:1: the code has 0 hexadecimal digits: a code is 4 digits a symbol, or 2 for one "
         "symbol below 0x0100\n"},
        {"a marker's text, as any entry's", "*0005=\n",
         "t.tbl:1: the entry has no text after '='\n"},
        {"table switching", "0041=A\n!8000=Kanji\n",
         "t.tbl:2: table switching is not supported: '!' switches to another table\n"},
        {"the name of a table to switch to", "@Kanji\n0041=A\n",
         "t.tbl:1: table switching is not supported: '@' names a table to switch to\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        EXPECT_EQ(table_failure(c.table), c.diagnostic);
    }
}

// --- Reading a script with a table. ---

const char* const small_table =
    "0041=A\n0042=B\n0043=C\n0020= \n00E9=\xC3\xA9\n005D=]\n"
    "000E00010002=[Ilse]\n1234=AB\n0041=a\n0044=C\n";

TEST(TableScript, TextIsReadByTheLongestEntryAndEscapesWorkAsBefore) {
    // small_table is built to collide. "AB" is the text of 0x1234 but also "A" followed by "B";
    // 0x0041 has two texts, "A" and "a"; "C" belongs to 0x0043 first and to 0x0044 later; and "]"
    // is a text as well as the sign that closes a message. Changing an entry changes what both the
    // reading and the writing tests expect.
    const TextTable table = table_of(small_table);
    const struct {
        const char* behaviour;
        std::string script;
        std::vector<unsigned> symbols;
    } cases[] = {
        {"each text gives its codes", "[1][A B]\r\n", {0x41, 0x20, 0x42, 0}},
        {"the longest text wins", "[1][ABA]\r\n", {0x1234, 0x41, 0}},
        {"an entry of several symbols", "[1][[Ilse] A]\r\n", {0x0E, 0x01, 0x02, 0x20, 0x41, 0}},
        {"a UTF-8 character", "[1][\xC3\xA9]\r\n", {0xE9, 0}},
        {"an escape wins and ends a match", "[1][A{42}B]\r\n", {0x41, 0x42, 0x42, 0}},
        {"an escape of any symbol", "[1][{8140}{{]\r\n", {0x8140, 0x7B, 0}},
        {"a text appearing twice reads as its first entry", "[1][a]\r\n", {0x41, 0}},
        {"a line end adds nothing and ends a match", "[1][A\r\nB]\r\n", {0x41, 0x42, 0}},
        {"a ']' not before the line end is text", "[1][A]B]\r\n", {0x41, 0x5D, 0x42, 0}},
        {"the last ']' before the line end closes the message", "[1][A]]\r\n", {0x41, 0x5D, 0}},
        {"an entry ending in ']' closes nothing before other text", "[1][[Ilse]B]\r\n",
         {0x0E, 0x01, 0x02, 0x42, 0}},
    };
    // Matching is greedy from the left: "ABA" gives 0x1234 for "AB", then 0x0041 for the last "A".
    // In "A]B]" the first "]" has a "B" after it and is read as 0x005D, while the second stands
    // before the line end and closes the message.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        const Read read = read_with(table, c.script);
        EXPECT_EQ(read.failure, "");
        EXPECT_EQ(read.symbols, symbols(c.symbols));
    }
}

TEST(TableScript, ACharacterNoEntryMatchesIsRefusedAtItsLineAndColumn) {
    // Columns start at 1 on every line of the file and count "[1][" too: in "[2][AB" the "B" is in
    // column 6, so the character after it is refused at 7. On a continued line the count starts
    // again, which puts the "q" of "Bq" at 2:2. For a line that ends in LF alone the column is
    // that of the LF itself. Bytes that are no UTF-8 are let through in a ";" line and refused
    // only in a message's text.
    const TextTable table = table_of(small_table);
    const struct {
        const char* behaviour;
        std::string script;
        std::map<std::string, std::string> files;
        std::string diagnostic;
    } cases[] = {
        {"an unmapped letter", "[1][A]\r\n[2][AB\xC3\x9F]\r\n", {},
         "script.txt:2:7: '\xC3\x9F' (U+00DF) is not in the table\n"},
        {"columns count characters, not bytes", "[1][\xC3\xA9\xC3\xA9Z]\r\n", {},
         "script.txt:1:7: 'Z' (U+005A) is not in the table\n"},
        {"a column on a continued line", "[1][A\r\nBq]\r\n", {},
         "script.txt:2:2: 'q' (U+0071) is not in the table\n"},
        {"a control character", "[1][A\tB]\r\n", {}, "script.txt:1:6: U+0009 is not in the table\n"},
        {"a byte that is no UTF-8: the script's encoding", "[1][A\xFF]\r\n", {},
         "script.txt:1:6: the byte 0xFF is not UTF-8: save the script as UTF-8, which a table "
         "needs\n"},
        {"a script in Shift-JIS, at its first byte that is no UTF-8",
         "; \x82\xA0\r\n[1][AB\x82\xA0]\r\n", {},
         "script.txt:2:7: the byte 0x82 is not UTF-8: save the script as UTF-8, which a table "
         "needs\n"},
        {"LF line ends", "[1][A]\n[2][B]\n", {},
         "script.txt:1:7: the line ends in LF alone (a Unix line end): a script needs CR LF "
         "(Windows) line ends\n"},
        {"in an included file, named as it is included", "[1][A]\r\n#chapter.txt\r\n",
         {{"chapter.txt", "[2][B]\r\n[3][Cx]\r\n"}},
         "chapter.txt:2:6: 'x' (U+0078) is not in the table\n"},
        {"back in the main script after an include", "#chapter.txt\r\n[3][x]\r\n",
         {{"chapter.txt", "[2][B]\r\n"}}, "script.txt:2:5: 'x' (U+0078) is not in the table\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        EXPECT_EQ(read_with(table, c.script, c.files).failure, c.diagnostic);
    }
}

// --- Writing a script with a table. ---

std::string written_with(const TextTable& table, const std::vector<unsigned>& message) {
    // The end symbol is added here, so the cases list only what stands between the brackets. With
    // a single message the writer's number is 000, hence the "[000][" that begins the expected
    // texts.
    std::vector<unsigned> all = message;
    all.push_back(0x0000);
    return text_of(write_text_script(SymbolStream{symbols(all)}, &table));
}

TEST(TableScript, SymbolsAreWrittenAsTextsWhereTheyReadBackAndAsEscapesElsewhere) {
    // Only as much is escaped as the reader needs. For 0x41 0x42 the texts would join to "AB" and
    // read as 0x1234; escaping the first gives "{41}B", and since an escape ends a match the "B"
    // can stay a text. 0x0044 is an escape wherever it stands, because its text "C" reads as
    // 0x0043.
    const TextTable table = table_of(small_table);
    const struct {
        const char* behaviour;
        std::vector<unsigned> message;
        std::string text;
    } cases[] = {
        {"texts for symbols the table has", {0x41, 0x20, 0x42}, "[000][A B]\r\n"},
        {"the longest run of codes first", {0x0E, 0x01, 0x02, 0x43}, "[000][[Ilse]C]\r\n"},
        {"escapes for the others, printable ASCII among them", {0x41, 0x7A, 0x7B, 0x100},
         "[000][A{7A}{{{100}]\r\n"},
        {"A then B would read back as AB: A is escaped", {0x41, 0x42}, "[000][{41}B]\r\n"},
        {"AB itself is written as AB", {0x1234}, "[000][AB]\r\n"},
        {"AB then A reads back as AB then A", {0x1234, 0x41}, "[000][ABA]\r\n"},
        {"a symbol whose text reads as another's is escaped", {0x44, 0x43}, "[000][{44}C]\r\n"},
        {"a ']' text at the end stays before the closing ']'", {0x41, 0x5D}, "[000][A]]\r\n"},
        {"a paragraph break escaped, then its line end", {0x41, 0x01, 0x42},
         "[000][A{1}\r\nB]\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        EXPECT_EQ(written_with(table, c.message), c.text);
    }
    // A control symbol's arguments are escapes, whatever text the table has for them, unless
    // one text stands for the control symbol and its arguments together.
    const struct {
        const char* behaviour;
        std::vector<unsigned> message;
        std::string text;
    } arguments[] = {
        {"arguments the table has texts for", {0x0E, 0x41, 0x42, 0x43}, "[000][{E}{41}{42}C]\r\n"},
        {"a text for the control symbol with its arguments", {0x0E, 0x01, 0x02, 0x41},
         "[000][[Ilse]A]\r\n"},
        {"an argument 0x0001 breaks no line", {0x08, 0x01, 0x41}, "[000][{8}{1}A]\r\n"},
        {"an argument '{'", {0x08, 0x7B, 0x41}, "[000][{8}{7B}A]\r\n"},
    };
    // In these cases 0x0E is followed by two arguments and 0x08 by one. After {E} the symbols 0x41
    // and 0x42 are therefore {41} and {42} although the table has "A" and "B" for them, and the
    // third symbol, 0x43, is a text again. An argument '{' is written {7B}, not as the "{{" that
    // stands for it elsewhere.
    for (const auto& c : arguments) {
        SCOPED_TRACE(c.behaviour);
        EXPECT_EQ(written_with(table, c.message), c.text);
    }
    // A paragraph break whose text ends in "]" is not followed by a line end, which would
    // close the message there.
    const TextTable breaks = table_of("0001=<p]\n0041=A\n");
    EXPECT_EQ(written_with(breaks, {0x41, 0x01, 0x41}), "[000][A<p]A]\r\n");
    // Reading back shows why the line end is left out: the "]" of "<p]" has an "A" after it and is
    // text, so the message runs on to the last "]".
    EXPECT_EQ(read_with(breaks, "[000][A<p]A]\r\n").symbols, symbols({0x41, 0x01, 0x41, 0}));
}

TEST(TableScript, ALineEndFollowsEachSymbolThatALineBreakMarkerNames) {
    // 0x0005 is marked without a text, 0x0006 with one, and 0x0007 with one that ends in "]".
    // 0x0008 has a text but no marker, which lets a case put a marked symbol where it is the
    // argument of a control symbol written as text.
    const TextTable table = table_of("0041=A\n*0005\n*0006=<p>\n*0007=<q]\n0008=<w>\n");
    const struct {
        const char* behaviour;
        std::vector<unsigned> message;
        std::string text;
    } cases[] = {
        {"after a marked symbol written as an escape", {0x41, 0x05, 0x41}, "[000][A{5}\r\nA]\r\n"},
        {"after a marked symbol written as its text", {0x41, 0x06, 0x41}, "[000][A<p>\r\nA]\r\n"},
        {"none after the last symbol of a message", {0x41, 0x06}, "[000][A<p>]\r\n"},
        {"none after a text that ends in ']'", {0x41, 0x07, 0x41}, "[000][A<q]A]\r\n"},
        {"none after an argument, a control symbol's text before it", {0x08, 0x05, 0x41},
         "[000][<w>{5}A]\r\n"},
        {"paragraph breaks keep theirs", {0x41, 0x01, 0x41}, "[000][A{1}\r\nA]\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        EXPECT_EQ(written_with(table, c.message), c.text);
        std::vector<unsigned> all = c.message;
        all.push_back(0);
        // The text is read back as well, since a line end in the wrong place can close a message
        // early. One inside a message adds no symbol, so the stream must be that of the message
        // and its end symbol alone.
        EXPECT_EQ(read_with(table, c.text).symbols, symbols(all));
    }
}

using reference::below;

// A table of random entries over a few characters and codes, so that texts are prefixes of
// one another, codes and texts repeat, and many runs of symbols read back ambiguously.
std::string random_table(reference::Random& random) {
    // Pieces that begin or end one another, such as "a", "ab" and "aab" or "a]" and "]a", make the
    // joins between texts ambiguous. The accented letter and the "a" after it are two literals
    // because an "a" straight after \xA9 would be taken as one more hexadecimal digit of the
    // escape.
    static const char* const pieces[] = {"a", "b", "ab", "ba", "aab", "]", "a]", "]a",
                                         " ", "\xC3\xA9", ("\xC3\xA9" "a"), "<x>", "[", "[a]"};
    constexpr unsigned piece_count = sizeof pieces / sizeof pieces[0];
    std::string table;
    // The tables follow from the order of the draws and a fixed seed. Adding, removing or moving a
    // draw changes every table after it, and with it the cases that the tests below cover.
    const unsigned entries = 1 + below(random, 14);
    for (unsigned i = 0; i < entries; ++i) {
        const unsigned length = 1 + below(random, 3);
        for (unsigned s = 0; s < length; ++s) {
            // Only six codes, 0 to 5, over one to three symbols: with up to 14 entries, runs of
            // codes repeat and begin one another. Code 0 puts the end symbol 0x0000 into some
            // entries, which the reader and the writer have to cope with too.
            table += format_text("%04X", below(random, 6));
        }
        table += "=";
        table += pieces[below(random, piece_count)];
        // One entry in four gets a second piece, so that "a" and "ab" can give "aab", which is
        // also a piece of its own and may then be in the table twice.
        if (below(random, 4) == 0) table += pieces[below(random, piece_count)];
        table += below(random, 2) == 0 ? "\n" : "\r\n";
        // Now and then the other kinds of line: a line-break marker, with a text of its own or
        // none, the end token, a bookmark.
        const unsigned other = below(random, 12);
        if (other == 0) table += format_text("*%04X\n", below(random, 6));
        if (other == 1) {
            // The code is drawn in a statement of its own, ahead of the piece. As two arguments of
            // one call the draws could happen in either order, and the table would depend on the
            // compiler.
            const unsigned code = below(random, 6);
            table += format_text("*%04X=%s\n", code, pieces[below(random, piece_count)]);
        }
        if (other == 2) table += "/0000=<end>\n";
        if (other == 3) table += "(8000h)Bookmark\n";
    }
    return table;
}

TEST(TableScript, AnyScriptWrittenWithAnyTableReadsBackToItsSymbols) {
    // The seed is fixed, so a failing round fails again in the same way. The assertions print the
    // table and the script, which are enough to repeat the case alone.
    reference::Random random(0x7AB1E5);
    for (int round = 0; round < 3000; ++round) {
        const std::string table_text = random_table(random);
        const TextTable table = table_of(table_text);
        std::vector<unsigned> values;
        const unsigned messages = 1 + below(random, 4);
        for (unsigned m = 0; m < messages; ++m) {
            // A length of 0 is possible, so empty messages are covered as well, also several in a
            // row.
            const unsigned length = below(random, 12);
            for (unsigned i = 0; i < length; ++i) {
                // Mostly the table's codes, now and then a paragraph break or anything.
                const unsigned roll = below(random, 10);
                // Seven rolls in ten take a code from 1 to 5, which the random tables are likely
                // to have; one gives "]", one "{", and one a value from 1 to 0xFFFF. None gives 0,
                // so the only end symbols in the stream are those pushed after each message.
                values.push_back(roll < 7   ? 1 + below(random, 5)
                                 : roll < 8 ? 0x5D
                                 : roll < 9 ? 0x7B
                                            : below(random, 0xFFFF) + 1);
            }
            values.push_back(0x0000);
        }
        const Bytes stream = symbols(values);
        const Bytes text = write_text_script(SymbolStream{stream}, &table);
        const Read read = read_with(table, text_of(text));
        // The failure is checked first: a refused script leaves no symbols, and the comparison
        // after it would then hide the reason.
        ASSERT_EQ(read.failure, "") << "table:\n" << table_text << "script:\n" << text_of(text);
        ASSERT_EQ(read.symbols, stream) << "table:\n" << table_text << "script:\n" << text_of(text);
    }
}

TEST(TableScript, AnyFileDecodedWithATableEncodesBackToTheSameBytes) {
    reference::Random random(0xF11E);
    const TextTable example = TextTable::parse(
        read_bytes(source_dir() + "/examples/table.tbl"), "table.tbl");
    for (std::uint64_t seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE(seed_trace(seed));
        const ScriptRecipe recipe = encodable_recipe(seed);
        const Bytes stream = generate_symbols(recipe);
        const Bytes font = generate_font(recipe);
        const std::string table_text = random_table(random);
        const TextTable random_one = table_of(table_text);
        // Each seed goes through both tables and all three modes: the example table, which looks
        // like one in real use, and a random one full of ambiguous texts.
        for (const TextTable* table : {&example, &random_one}) {
            for (const TargetMode mode : {TargetMode::E, TargetMode::J, TargetMode::X}) {
                const Bytes file = encode_file(mode, font, stream);
                const DecodedFile decoded = decode_file(mode, file, table);
                // The full circle is encode, decode to text, read the text and encode again with
                // the decoded font. The comparison is of the bytes of the files, so a change in
                // the font, in the symbols or in how they are coded would be seen.
                const Read read = read_with(*table, text_of(decoded.script));
                ASSERT_EQ(read.failure, "") << table_text;
                ASSERT_EQ(encode_file(mode, decoded.font, read.symbols), file) << table_text;
            }
        }
    }
}

// --- The same readings and writings as the plain definitions, whatever the table. ---

// A table as its entries, for the plain definitions below to try one by one.
struct Entry {
    std::vector<std::uint16_t> symbols;
    std::string text;
};

// Writes the entries as a table file with four digits a symbol, in the order of the vector. The
// order has to be kept, because the first of two entries with the same text is the one that is
// read, both in the table and in Plain.
std::string file_of(const std::vector<Entry>& entries) {
    std::string file;
    for (const Entry& entry : entries) {
        for (const std::uint16_t symbol : entry.symbols) file += format_text("%04X", symbol);
        file += "=" + entry.text + "\n";
    }
    return file;
}

// Every entry tried at every place: the definitions of reading and writing with a table.
struct Plain {
    // A reference, not a copy: the vector has to outlive the Plain and stay unchanged while it is
    // used.
    const std::vector<Entry>& entries;

    // substr stops at the end of `text`, so a `with` longer than what is left compares as
    // different and nothing is read past the end.
    bool begins(std::string_view text, std::string_view with) const {
        return text.substr(0, with.size()) == with;
    }
    // The first entry of the longest text that begins `text`, or -1.
    int longest_text(std::string_view text) const {
        // Only a strictly longer text replaces the one found, so among equal texts the first entry
        // stays. With the texts "a", "ab", "ab" and the input "abb" the answer is entry 1: it
        // beats entry 0 by length, and entry 2 does not beat it.
        int found = -1;
        for (std::size_t e = 0; e < entries.size(); ++e) {
            if (begins(text, entries[e].text) &&
                (found < 0 || entries[e].text.size() > entries[found].text.size())) {
                found = static_cast<int>(e);
            }
        }
        return found;
    }
    // An entry is written when its text reads as its symbols.
    bool written(std::size_t e) const {
        // The search cannot come back with -1 here, as an entry's text begins itself. The symbols
        // are compared and not the indices, so that a repeated line with the same codes and text
        // still counts as written, while a later entry that gives the same text to other codes
        // does not.
        return entries[longest_text(entries[e].text)].symbols == entries[e].symbols;
    }
    // The first written entry of the longest codes that begin `run`, or -1.
    int longest_codes(std::span<const std::uint16_t> run) const {
        // The size is compared before std::equal, which would otherwise read past the end of a
        // short run. An entry that is not written is passed over even if its codes are the
        // longest, so a shorter one can be chosen in its place.
        int found = -1;
        for (std::size_t e = 0; e < entries.size(); ++e) {
            const auto& codes = entries[e].symbols;
            if (codes.size() <= run.size() && std::equal(codes.begin(), codes.end(), run.begin()) &&
                written(e) && (found < 0 || codes.size() > entries[found].symbols.size())) {
                found = static_cast<int>(e);
            }
        }
        return found;
    }
    // One message's text read from the left, the longest text first; a character no entry
    // matches is skipped, and its column (the message starts in column 1) noted.
    Bytes read(const std::string& text, std::vector<int>* unmapped_columns) const {
        std::vector<unsigned> values;
        int column = 1;
        for (std::size_t at = 0; at < text.size();) {
            const std::string_view rest = std::string_view(text).substr(at);
            const int e = longest_text(rest);
            std::size_t length = 0;
            if (e < 0) {
                const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size());
                // At least one byte is taken, even if utf8_length gives 0, or the loop would stay
                // at the same place for ever.
                length = std::max<std::size_t>(utf8_length(bytes), 1);
                unmapped_columns->push_back(column);
            } else {
                values.insert(values.end(), entries[e].symbols.begin(), entries[e].symbols.end());
                length = entries[e].text.size();
            }
            // A byte of the form 10xxxxxx continues a character and adds no column. The bytes C3
            // A9 thus move the column by one, and a run of ten "a" by ten.
            for (std::size_t i = at; i < at + length; ++i) column += (text[i] & 0xC0) != 0x80;
            at += length;
        }
        values.push_back(0);
        return symbols(values);
    }
    // A message written from the left, the longest run of codes first; checked from the
    // right, a text that the text after it (up to an escape or a line end) would make read
    // as a longer entry is written as escapes.
    std::string write(const std::vector<std::uint16_t>& message) const {
        struct Piece {
            // `first` and `count` give the symbols of the message that the piece stands for. They
            // are kept beside the text because a piece that turns out ambiguous is written again
            // from its symbols.
            std::size_t first, count;
            std::string text;
            bool escapes, line_end;
        };
        // The two forms of an escape: "{{" for the symbol 0x7B, otherwise the code in upper-case
        // hexadecimal without leading zeros, so 0x0041 gives "{41}".
        auto escape = [](unsigned symbol) {
            return symbol == '{' ? std::string("{{") : format_text("{%X}", symbol);
        };
        std::vector<Piece> pieces;
        for (std::size_t at = 0; at < message.size();) {
            const int e = longest_codes(std::span(message).subspan(at));
            // The piece starts as the escape of one symbol and is replaced when an entry's codes
            // fit, so the loop moves on by at least one symbol either way.
            Piece piece{at, 1, escape(message[at]), true, false};
            if (e >= 0) piece = {at, entries[e].symbols.size(), entries[e].text, false, false};
            at += piece.count;
            // `at` is already past the piece, so message[at - 1] is its last symbol: an entry for
            // several symbols that ends in 0x0001 or 0x0002 gets a line end too. The last piece of
            // a message gets none, nor does one whose text ends in "]". This is settled before the
            // second pass and not looked at again if the piece becomes escapes. Line-break markers
            // play no part, as file_of writes none.
            piece.line_end = (message[at - 1] == 1 || message[at - 1] == 2) &&
                             at < message.size() && piece.text.back() != ']';
            pieces.push_back(piece);
        }
        std::string following;
        // The pass goes from right to left because a piece reads wrongly only through what comes
        // after it, which must be in its final form by then. For the symbols 41 41 42 with "A",
        // "B" and "AB" in the table, "B" stays; the second "A" would read as "AB" and becomes
        // {41}; the first "A" now has an escape after it and stays, giving "A{41}B".
        for (std::size_t k = pieces.size(); k-- > 0;) {
            Piece& piece = pieces[k];
            const std::string region = piece.line_end ? piece.text : piece.text + following;
            if (!piece.escapes) {
                const int e = longest_text(region);
                // Comparing lengths is enough. The piece's own text begins the region, so the
                // longest match is at least as long; if it is equally long it is the same text,
                // and an entry chosen by longest_codes is known to read as its own symbols.
                if (entries[e].text.size() != piece.text.size()) {
                    piece.text.clear();
                    for (std::size_t i = 0; i < piece.count; ++i) {
                        piece.text += escape(message[piece.first + i]);
                    }
                    piece.escapes = true;
                }
            }
            // `following` is the text that the reader could still join to the piece on the left.
            // An escape cuts it off completely. A line end after this piece cuts off only what
            // comes later, as the piece's own text still touches what precedes it.
            following = piece.escapes ? "" : piece.line_end ? piece.text : piece.text + following;
        }
        std::string text;
        for (const Piece& piece : pieces) text += piece.text + (piece.line_end ? "\r\n" : "");
        return text;
    }
};

// Records the columns of the characters no entry matches, and reads on.
struct Unmapped final : ScriptObserver {
    std::vector<int> columns;
    // Returning true lets the reader go on instead of refusing the script, so that one run gives
    // the columns of all such characters, as Plain::read does.
    bool unmapped(const Diagnostic& refusal, std::size_t) override {
        columns.push_back(refusal.column);
        return true;
    }
};

// Random tables of the shapes that defeat a match tried from every byte: texts that begin
// far longer ones, periodic texts, texts that are ends of others; and of the shapes that
// make writing ambiguous: repeated texts and codes, texts that end in "]".
std::vector<Entry> random_entries(std::mt19937_64& random) {
    // Plain remainders of the engine's numbers are used and no standard distribution: the sequence
    // of mt19937_64 is fixed by the C++ standard, while what a distribution makes of it may differ
    // between libraries. `n` must not be 0.
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    static const char* const letters[] = {"a", "b", "]", " ", "\xC3\xA9", "\xE3\x81\x82"};
    // Two times in three the letter is "a" or "b", otherwise one of all six. The few letters make
    // the texts overlap often, and the two- and three-byte ones check that matching does not
    // depend on one byte a character.
    auto letter = [&] { return std::string(letters[pick(pick(3) == 0 ? 6 : 2)]); };
    auto code = [&] {
        // Three times in four the entry has one code, otherwise one to four. The codes are 1 to 6
        // and not 0, so no entry here holds the end symbol.
        std::vector<std::uint16_t> codes(1 + pick(pick(4) == 0 ? 4 : 1));
        for (auto& c : codes) c = static_cast<std::uint16_t>(1 + pick(6));
        return codes;
    };
    std::vector<Entry> entries;
    // Set once for the whole table: 300 to 1799 in a quarter of the tables, otherwise 2 to 41.
    // Long texts are thus seen without making every round slow.
    const std::size_t long_length = pick(4) == 0 ? 300 + pick(1500) : 2 + pick(40);
    const std::size_t count = 1 + pick(10);
    for (std::size_t i = 0; i < count; ++i) {
        std::string text;
        switch (pick(6)) {
        case 0:  // a letter
            text = letter();
            break;
        case 1:  // a run of one letter, then another
            text = std::string(pick(long_length) + 1, 'a') + letter();
            break;
        case 2:  // a letter, then a run
            text = letter() + std::string(pick(long_length) + 1, 'a');
            break;
        case 3:  // a period repeated
        {
            const std::string period = letter() + letter();
            for (std::size_t n = 1 + pick(long_length / 2 + 1); n-- > 0;) text += period;
            break;
        }
        case 4:  // another entry's text again, or with a letter before or after it
            // The first entry has no other to copy, so it falls through to the short random text
            // below.
            if (!entries.empty()) {
                text = entries[pick(entries.size())].text;
                // The two draws are independent: a letter may be added before the text, after it,
                // on both sides or, in four cases out of nine, not at all. The last gives the same
                // text again, mostly with other codes, which only the first entry may read.
                if (pick(3) == 1) text = letter() + text;
                if (pick(3) == 2) text += letter();
                break;
            }
            [[fallthrough]];
        default:
            for (std::size_t n = 1 + pick(4); n-- > 0;) text += letter();
        }
        entries.push_back({code(), text});
    }
    return entries;
}

// Text over the letters of the tables above, often long runs of one of them.
std::string random_text(std::mt19937_64& random, std::size_t length) {
    // "z" is in no table of random_entries, so it is a character that no entry matches. No letter
    // is a "{" or a line end, so the text holds no escapes and stays on one line, as the
    // comparison with Plain::read needs.
    static const char* const letters[] = {"a", "b", "]", " ", "\xC3\xA9", "\xE3\x81\x82", "z"};
    std::string text;
    // `length` is a lower limit: the last run can carry the text past it by up to 1999 letters. A
    // run may also be empty, in which case the loop just draws again.
    while (text.size() < length) {
        const std::string letter = letters[random() % (random() % 3 == 0 ? 7 : 2)];
        for (std::size_t n = random() % 4 == 0 ? random() % 2000 : 1; n-- > 0;) text += letter;
    }
    return text;
}

// The message `text` read with the table of `entries` gives what every entry tried at every
// place gives, and refuses the same characters, at the same columns.
void expect_read_as_plain(const std::vector<Entry>& entries, const std::string& text) {
    const TextTable table = table_of(file_of(entries));
    const Plain plain{entries};
    std::vector<int> expected_columns;
    const Bytes expected = plain.read(text, &expected_columns);
    InMemoryIncludes none;
    // With an observer that reads on, characters without an entry do not make read_script throw,
    // and the symbols around them can still be compared.
    Unmapped unmapped;
    const Bytes read =
        read_script(bytes_of("[0][" + text + "]\r\n"),
                    {.includes = none, .observer = &unmapped, .table = &table, .file_name = "s"})
            .bytes;
    ASSERT_EQ(read, expected) << "table:\n" << file_of(entries) << "text: " << text;
    for (int& column : expected_columns) column += 4;  // after "[0]["
    ASSERT_EQ(unmapped.columns, expected_columns) << file_of(entries) << "text: " << text;
}

TEST(TableScript, TextIsReadAsTheLongestTextFromEachPlaceWouldReadIt) {
    std::mt19937_64 random(0x10E6E57);
    for (int round = 0; round < 600; ++round) {
        const std::vector<Entry> entries = random_entries(random);
        expect_read_as_plain(entries, random_text(random, random() % 4000));
    }
}

// Tables that map a run of printable ASCII to itself, as many English tables do, with bytes
// left out, mapped elsewhere, or beginning a longer text, among other entries: long runs of
// text over those bytes read as every entry tried at every place reads them.
TEST(TableScript, TextOfBytesMappedToThemselvesIsReadAsTheLongestTextsToo) {
    std::mt19937_64 random(0x5E1F);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    for (int round = 0; round < 300; ++round) {
        // `first` lies between 0x20 and 0x47 and `last` between 0x57 and 0x7E, so the range is
        // never empty and has at least 17 bytes.
        const unsigned first = 0x20 + static_cast<unsigned>(pick(40));
        const unsigned last = 0x7E - static_cast<unsigned>(pick(40));
        std::vector<Entry> entries;
        std::string others;  // the bytes of the range that do not stand for themselves
        for (unsigned byte = first; byte <= last; ++byte) {
            // A table refuses a text with a "{", so this byte can have no entry.
            if (byte == '{') continue;
            const std::string letter(1, static_cast<char>(byte));
            // A quarter of the bytes draw from 8 and the rest from 40, so each of the three
            // exceptions has a chance of 1/4 * 1/8 + 3/4 * 1/40, or 1 in 20. About 85 bytes in 100
            // stand for themselves, which leaves long runs of them with a few breaks.
            switch (pick(pick(4) == 0 ? 8 : 40)) {
            case 0:  // left out
                others += letter;
                break;
            case 1:  // another symbol
                entries.push_back({{static_cast<std::uint16_t>(0x100 + byte)}, letter});
                others += letter;
                break;
            case 2:  // the beginning of a longer text too
                entries.push_back({{static_cast<std::uint16_t>(byte)}, letter});
                // For "A" this adds "AAe": after one "A" the reader must look further before it
                // can settle for the short text. In "AAAe" the first "A" stands alone and the
                // other three bytes are the longer text.
                entries.push_back({{0x0200}, letter + letter + "e"});
                others += letter;
                break;
            default:
                entries.push_back({{static_cast<std::uint16_t>(byte)}, letter});
            }
        }
        entries.push_back({{0x0300}, "\xC3\xA9"});
        std::string text;
        const std::size_t length = pick(3000);
        while (text.size() < length) {
            const std::size_t roll = pick(20);
            // When every byte of the range stands for itself `others` is empty and there is
            // nothing to pick, so this roll then goes to the run of ordinary bytes below.
            if (roll == 0 && !others.empty()) {
                text += others[pick(others.size())];
            } else if (roll == 1) {
                text += "\xC3\xA9";
            } else {
                for (std::size_t n = 1 + pick(pick(4) == 0 ? 200 : 20); n-- > 0;) {
                    const auto byte = static_cast<char>(first + pick(last - first + 1));
                    // A "{" would begin an escape in the script, which Plain::read knows nothing
                    // of.
                    if (byte != '{') text += byte;
                }
            }
        }
        expect_read_as_plain(entries, text);
    }
}

TEST(TableScript, SymbolsAreWrittenAsTheLongestCodesFromEachPlaceWouldWriteThem) {
    std::mt19937_64 random(0x3A17E5);
    for (int round = 0; round < 600; ++round) {
        const std::vector<Entry> entries = random_entries(random);
        const TextTable table = table_of(file_of(entries));
        const Plain plain{entries};
        std::vector<unsigned> values;
        std::string expected;
        for (unsigned m = 0, messages = 1 + static_cast<unsigned>(random() % 3); m < messages; ++m) {
            std::vector<std::uint16_t> message;
            const std::size_t length = random() % 4 == 0 ? random() % 1000 : random() % 30;
            while (message.size() < length) {
                // The table's codes, often many times over, now and then a paragraph break,
                // a "]", a "{" or a code the table lacks.
                const unsigned roll = static_cast<unsigned>(random() % 12);
                // 0x5D, 0x7B and 0x1234 lie outside the codes 1 to 6 of the tables, so they come
                // out as {5D}, {{ and {1234}. The codes 1 and 2 are among the common ones and
                // bring in the line ends.
                const std::uint16_t symbol = roll < 9    ? static_cast<std::uint16_t>(1 + random() % 6)
                                             : roll < 10 ? 0x5D
                                             : roll < 11 ? 0x7B
                                                         : 0x1234;
                for (std::size_t n = random() % 5 == 0 ? random() % 300 : 1; n-- > 0;) {
                    message.push_back(symbol);
                }
            }
            values.insert(values.end(), message.begin(), message.end());
            values.push_back(0);
            // The writer numbers the messages from 0 in three hexadecimal digits, and Plain::write
            // gives only what stands between the brackets.
            expected += format_text("[%03X][", m) + plain.write(message) + "]\r\n";
        }
        const Bytes stream = symbols(values);
        const std::string written = text_of(write_text_script(SymbolStream{stream}, &table));
        ASSERT_EQ(written, expected) << "table:\n" << file_of(entries);
        // A thousand symbols with a text of 1,500 bytes each are already about 1.5 MB. Such a
        // script is still compared with the plain writing above; only the reading back is skipped.
        if (written.size() > max_script_length) continue;  // no script file holds it
        const Read read = read_with(table, written);
        ASSERT_EQ(read.failure, "") << file_of(entries) << written;
        ASSERT_EQ(read.symbols, stream) << file_of(entries) << written;
    }
}

TEST(TableScript, ATextLongerThanAScriptFileIsNeverReadAndItsSymbolsAreEscaped) {
    // One byte more than a script file can hold, and made of "x", which is also the text of
    // 0x0078. Each "x" in a script therefore begins the long text, yet has to be read as 0x0078;
    // and 0x0041 has to be an escape, since no script could hold its text.
    const std::string longest(max_script_length + 1, 'x');
    const TextTable table = table_of("0041=" + longest + "\n0078=x\n0042=b\n");
    EXPECT_EQ(written_with(table, {0x41, 0x42, 0x78}), "[000][{41}bx]\r\n");
    EXPECT_EQ(read_with(table, "[000][xxb]\r\n").symbols, symbols({0x78, 0x78, 0x42, 0}));
}

// --- The example. ---

std::string example(const std::string& name) {
    return text_of(read_bytes(source_dir() + "/examples/" + name));
}

TEST(TableScript, TheExampleWithItsTableEncodesAsTheSameScriptInEscapes) {
    const TextTable table = TextTable::parse(bytes_of(example("table.tbl")), "table.tbl");
    const std::string escaped =
        "[000][Le vent des salines sent la pluie.{1}Quelque part {E0} l'est, une cloche "
        "sonne.]\r\n"
        "[001][{E}{12}{34}Regardez ce panneau.{1}Il dit {AB} FERM{C9} {BB} en rouge, mais la "
        "porte est ouverte.]\r\n"
        "[002][Tr{E8}s bien : nous l'ouvrirons {E0} l'aube, pas avant.]\r\n";
    const Read with_table = read_with(table, example("table-script.txt"));
    ASSERT_EQ(with_table.failure, "");
    InMemoryIncludes none;
    // No table is given here, so plain ASCII stands for itself and the other symbols are spelled
    // as escapes in `escaped`. If the example script or its table changes, that text has to change
    // with it.
    const Bytes without = read_script(bytes_of(escaped), {none}).bytes;
    EXPECT_EQ(with_table.symbols, without);
    const Bytes font = read_bytes(source_dir() + "/examples/font.bin");
    for (const TargetMode mode : {TargetMode::E, TargetMode::J, TargetMode::X}) {
        EXPECT_EQ(encode_file(mode, font, with_table.symbols), encode_file(mode, font, without));
    }
}

// --- The tools' --table option. ---

class TableTools : public ::testing::Test {
protected:
    ScratchDir dir;
    // Copies the example files and adds inputs that are bad in one way each: a table whose second
    // line has no "=", a character the example table lacks, LF line ends, and a byte that is no
    // UTF-8. The tests refer to their exact lines and columns, such as 13 for the character after
    // "[000][Hello ".
    void SetUp() override {
        for (const char* name : {"font.bin", "table.tbl", "table-script.txt", "script.txt",
                                 "names.txt"}) {
            dir.write(name, read_bytes(source_dir() + "/examples/" + name));
        }
        dir.write("bad.tbl", "0041=A\n0042\n"s);
        dir.write("unmapped.txt", "[000][Hello \xC5\x82.]\r\n"s);
        dir.write("unix.txt", "[000][Hello.]\n[001][Bye.]\n"s);
        dir.write("latin1.txt", "[000][Tr\xE8s bien.]\r\n"s);
    }
};

TEST_F(TableTools, TheCoderReadsTheScriptWithTheTableAndSaysWhatItLoads) {
    const RunResult run =
        run_coder_exe({"--table", "table.tbl", "font.bin", "table-script.txt", "msg.bin", "e"},
                      dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, coder_banner +
                           "- loading 'table.tbl'\n- loading 'font.bin'\n"
                           "- loading 'table-script.txt'\n- encoding 'msg.bin'\n"
                           "- saving 'msg.bin'\n\nDone\n");
    // The expected file is made through the library from the same inputs, so this checks that the
    // program hands over the table, the font and the mode as given, not the coding itself.
    const TextTable table = TextTable::parse(bytes_of(example("table.tbl")), "table.tbl");
    const Read read = read_with(table, example("table-script.txt"));
    EXPECT_EQ(read_bytes(dir / "msg.bin"),
              encode_file(TargetMode::E, bytes_of(example("font.bin")), read.symbols));
}

TEST_F(TableTools, ABadTableOrAnUnmappedCharacterWritesNothing) {
    const struct {
        const char* behaviour;
        std::vector<std::string> arguments;
        std::string tail;  // what the run prints after the banner
    } cases[] = {
        {"a bad table line, before any other file is read",
         {"--table", "bad.tbl", "font.bin", "table-script.txt", "out/msg.bin", "x"},
         "- loading 'bad.tbl'\nbad.tbl:2: the entry has no '=' between its codes and its text\n"},
        {"a missing table", {"--table", "none.tbl", "font.bin", "script.txt", "out/msg.bin", "x"},
         "- loading 'none.tbl'\nFile open error\n"},
        {"an unmapped character",
         {"--table", "table.tbl", "font.bin", "unmapped.txt", "out/msg.bin", "j"},
         "- loading 'table.tbl'\n- loading 'font.bin'\n- loading 'unmapped.txt'\n"
         "unmapped.txt:1:13: '\xC5\x82' (U+0142) is not in the table\n"},
        {"LF line ends",
         {"--table", "table.tbl", "font.bin", "unix.txt", "out/msg.bin", "e"},
         "- loading 'table.tbl'\n- loading 'font.bin'\n- loading 'unix.txt'\n"
         "unix.txt:1:14: the line ends in LF alone (a Unix line end): a script needs CR LF "
         "(Windows) line ends\n"},
        {"a script in another encoding than UTF-8",
         {"--table", "table.tbl", "font.bin", "latin1.txt", "out/msg.bin", "e"},
         "- loading 'table.tbl'\n- loading 'font.bin'\n- loading 'latin1.txt'\n"
         "latin1.txt:1:9: the byte 0xE8 is not UTF-8: save the script as UTF-8, which a table "
         "needs\n"},
    };
    // Taken once before the loop, so that every case is held to the same listing. A file left
    // behind by one case would fail it and the ones after it.
    const std::vector<std::string> before = dir.listing();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        const RunResult run = run_coder_exe(c.arguments, dir.path());
        EXPECT_EQ(run.status, 1);
        // The whole output is compared, which also fixes the order of the work: the table is
        // loaded first, and with a bad one no line about the font or the script may appear.
        EXPECT_EQ(run.out, coder_banner + c.tail);
        EXPECT_EQ(dir.listing(), before);
    }
}

TEST_F(TableTools, TheTableIsAnInputThatNoOutputMayReplace) {
    // The decoder below needs a message file that it can decode, so one is made first. The listing
    // is taken after that and thus includes it.
    ASSERT_EQ(run_coder_exe({"font.bin", "script.txt", "msg.bin", "e"}, dir.path()).status, 0);
    const Bytes table = read_bytes(dir / "table.tbl");
    const std::vector<std::string> before = dir.listing();
    const RunResult coder = run_coder_exe(
        {"--table", "table.tbl", "font.bin", "table-script.txt", "./table.tbl", "e"}, dir.path());
    EXPECT_EQ(coder.status, 1);
    // Progress lines end in a quoted name and a line end, so what follows the last such pair is
    // the diagnostic alone. The output is named "./table.tbl" here and "table.tbl" as the table,
    // so comparing the two names as written would not find them equal.
    EXPECT_EQ(coder.out.substr(coder.out.rfind("'\n") + 2), "Output file is also an input\n");
    // -f allows an existing output to be replaced, but not when that output is one of the run's
    // own inputs.
    const RunResult decoder = run_decoder_exe(
        {"-f", "--table", "table.tbl", "msg.bin", "font.out", "table.tbl", "e"}, dir.path());
    EXPECT_EQ(decoder.status, 1);
    EXPECT_EQ(decoder.out.substr(decoder.out.rfind("'\n") + 2), "Output file is also an input\n");
    EXPECT_EQ(read_bytes(dir / "table.tbl"), table);
    EXPECT_EQ(dir.listing(), before);
}

TEST_F(TableTools, TheDecoderWritesTheTextsAndTheCoderReadsThemBack) {
    ASSERT_EQ(run_coder_exe({"font.bin", "script.txt", "msg.bin", "x"}, dir.path()).status, 0);
    const RunResult decoded =
        run_decoder_exe({"--table", "table.tbl", "msg.bin", "font.out", "script.out", "x"},
                        dir.path());
    EXPECT_EQ(decoded.status, 0);
    EXPECT_EQ(decoded.out, decoder_banner +
                               "- loading 'table.tbl'\n- loading 'msg.bin'\n"
                               "- decoding 'msg.bin'\n- saving 'font.out'\n"
                               "- saving 'script.out'\n\nDone\n");
    const std::string script = text_of(read_bytes(dir / "script.out"));
    // "<Maren>" is the example table's text for a control symbol together with its two arguments,
    // 000E00120034, so nothing of them is left as an escape here.
    EXPECT_NE(script.find("[007][<Maren>Maren: Look at this sign."), std::string::npos)
        << script;
    // The coder gets the font and the script that the decoder has just written, not the examples,
    // so the equal bytes below speak for both outputs.
    const RunResult again = run_coder_exe(
        {"--table", "table.tbl", "font.out", "script.out", "again.bin", "x"}, dir.path());
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(read_bytes(dir / "again.bin"), read_bytes(dir / "msg.bin"));
}

TEST_F(TableTools, TheDecoderWritesArgumentsAsEscapesAndEndsALineAfterEachMarkedSymbol) {
    ASSERT_EQ(run_coder_exe({"font.bin", "script.txt", "msg.bin", "e"}, dir.path()).status, 0);
    // The example's table without its entry for the name box and its arguments, and with a
    // line-break marker for the symbol 0x002C, ','.
    std::string table = example("table.tbl");
    // Cuts the table at the start of that entry's line, which drops whatever comes after it as
    // well, then adds the marker and two kinds of line that are no entries. Should the example
    // lose this entry, find would return npos and the whole table would be kept.
    table = table.substr(0, table.find("000E00120034=<Maren>")) + "*002C\n/0000\n(0h)End\n";
    dir.write("other.tbl", table);
    const RunResult decoded = run_decoder_exe(
        {"--table", "other.tbl", "msg.bin", "font.out", "script.out", "e"}, dir.path());
    ASSERT_EQ(decoded.status, 0) << decoded.out;
    const std::string script = text_of(read_bytes(dir / "script.out"));
    // Without its entry the control symbol and its arguments are escapes. The line end after the
    // comma comes from the marker, the one after {1} from the rule for paragraph breaks. The space
    // after the comma is a symbol of the message, so it begins the next line and must not be
    // dropped.
    EXPECT_NE(script.find("[007][{E}{12}{34}Maren: Look at this sign.{1}\r\nIt says [CLOSED] in "
                          "red paint,\r\n but the door stands open.]\r\n"),
              std::string::npos)
        << script;
    const RunResult again = run_coder_exe(
        {"--table", "other.tbl", "font.out", "script.out", "again.bin", "e"}, dir.path());
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_EQ(read_bytes(dir / "again.bin"), read_bytes(dir / "msg.bin"));
}

TEST_F(TableTools, TheCheckFindsEveryUnmappedCharacterAtOnce) {
    // The third message has one unmapped character twice and another between them. The check
    // reports one error for it, at the first of them in column 7, and names each character once;
    // the note on what to do comes only with the first error.
    dir.write("two.txt", "[000][A\xC5\x82]\r\n[001][ok]\r\n[002][\xC5\x99 \xC5\x82 \xC5\x99]\r\n"s);
    const RunResult run = run_check_exe({"--table", "table.tbl", "font.bin", "two.txt", "e"},
                                        dir.path());
    EXPECT_EQ(run.status, 1);
    // The part up to the first empty line holds the findings; what the tool prints after it is not
    // this test's concern.
    EXPECT_EQ(run.out.substr(0, run.out.find("\n\n")),
              "two.txt:1:8: error: '\xC5\x82' (U+0142) is not in the table [not-in-table]\n"
              "two.txt:1:8: note: add the character to the table, or write its symbol as an "
              "escape\n"
              "two.txt:3:7: error: '\xC5\x99' (U+0159) and '\xC5\x82' (U+0142) are not in the "
              "table [not-in-table]");
    const RunResult clean =
        run_check_exe({"--table", "table.tbl", "font.bin", "table-script.txt", "e"}, dir.path());
    EXPECT_EQ(clean.status, 0) << clean.out;
    // A bad table is reported in the check's own form, with "error:" and the kind in brackets,
    // while the coder prints the bare diagnostic for the same file.
    const RunResult bad = run_check_exe({"--table", "bad.tbl", "font.bin", "table-script.txt", "e"},
                                        dir.path());
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out.substr(0, bad.out.find('\n')),
              "bad.tbl:2: error: the entry has no '=' between its codes and its text [table]");
}

}  // namespace
}  // namespace vesk::testing
