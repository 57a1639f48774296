// Show that a text script becomes exactly the symbols its entries, escapes and line ends
// describe, that every malformed script is refused with its own diagnostic and line number, and
// that the first byte of the main script alone decides between a raw and a text script.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "reference/random.hpp"
#include "script/script.hpp"
#include "support/platform.hpp"
#include "test_support.hpp"

namespace vesk::testing {
namespace {

using namespace std::string_literals;

// A symbol stream as "0048 0069 0000", so that a mismatch shows which symbol differs.
std::string symbol_text(const Bytes& stream) {
    // Eight characters are enough for each word: a space, four hex digits and the closing zero. A
    // trailing odd byte is marked rather than dropped, so that two streams differing only there do
    // not compare equal.
    std::string text;
    for (std::size_t at = 0; at + 1 < stream.size(); at += 2) {
        char word[8];
        std::snprintf(word, sizeof word, "%s%02X%02X", text.empty() ? "" : " ", stream[at],
                      stream[at + 1]);
        text += word;
    }
    if (stream.size() % 2 != 0) text += " (odd byte)";
    return text;
}

std::string symbol_text(const std::vector<unsigned>& values) {
    // Expected values take the same path as parsed ones, so both sides of a comparison have the
    // same form.
    return symbol_text(symbols(values));
}

// Both the stream and the names are filled in after a failure too, and then hold what was read up
// to that point.
struct ParseOutcome {
    Bytes stream;
    std::string failure;                // the diagnostic, empty when the parse succeeded
    std::vector<std::string> included;  // the names the parser asked its loader for
};

// Included files that are never there: each name asked for is noted, then refused.
class MissingIncludes final : public IncludeLoader {
public:
    std::vector<std::string> names;
    Bytes load(const std::string& name) override {
        // The name is noted before the refusal, so a test can see what was asked for although the
        // parse ends here. `fail` throws, which is why no value is returned.
        names.push_back(name);
        fail(Code::file_open_error);
    }
};

// Parses `text` as a text script file, with `files_already_parsed` files counted before it.
ParseOutcome parse_text(const std::string& text, int files_already_parsed = 0) {
    MissingIncludes includes;
    // The parser counts the file it is given on top of this number: with 15 the text is the 16th
    // file, with 16 the 17th.
    ScriptReader reader{.includes = includes, .parsed_file_count = files_already_parsed};
    ParseOutcome outcome;
    try {
        parse_script_text(reader, Bytes(text.begin(), text.end()));
    } catch (const Failure& failure) {
        outcome.failure = failure.message();
    }
    // Copied after the catch, so that a refused script still shows its symbols.
    outcome.stream = reader.stream.bytes;
    outcome.included = includes.names;
    return outcome;
}

// A well-formed script and all its symbols. `expected` includes the 0x0000 that each entry adds at
// its end.
struct SymbolCase {
    const char* behaviour;
    std::string text;
    std::vector<unsigned> expected;
};

TEST(ScriptParser, ScriptsGiveTheirExactSymbols) {
    // The identifier leaves no trace: "[12][Hi]" gives 0x48, 0x69 and the terminator. A ']' closes
    // the text only when a CR follows, so in "[1][a]]" the first one is the symbol 0x5D and the
    // second closes. Braces pair from the left: in "{{{1}" the first two give 0x7B and the third
    // opens the escape for 0x0001. Rows with a zero byte carry the `s` suffix, without which the
    // text would end at that byte.
    const SymbolCase cases[] = {
        {"two letters then the terminator", "[12][Hi]\r\n", {0x48, 0x69, 0x0000}},
        {"an empty message is the terminator alone", "[1][]\r\n", {0x0000}},
        {"a line break inside a message adds nothing", "[1][ab\r\nc]\r\n",
         {0x61, 0x62, 0x63, 0x0000}},
        {"several line breaks in a row add nothing", "[1][a\r\n\r\n\r\nb]\r\n",
         {0x61, 0x62, 0x0000}},
        {"spaces and tabs starting a continued line are symbols", "[1][a\r\n \tb]\r\n",
         {0x61, 0x20, 0x09, 0x62, 0x0000}},
        {"a ']' then a space at the line end does not close the message", "[1][a] \r\nb]\r\n",
         {0x61, 0x5D, 0x20, 0x62, 0x0000}},
        {"a ']' not followed by CR is a symbol", "[1][a]b]\r\n", {0x61, 0x5D, 0x62, 0x0000}},
        {"only the last of several ']' closes the message", "[1][a]]\r\n",
         {0x61, 0x5D, 0x0000}},
        {"the escape {5D} before the line end does not close the message",
         "[1][a{5D}\r\nb]\r\n", {0x61, 0x5D, 0x62, 0x0000}},
        {"two opening braces give one brace", "[1][{{]\r\n", {0x7B, 0x0000}},
        {"{7b} and {7B} give a brace", "[1][{7b}{7B}]\r\n", {0x7B, 0x7B, 0x0000}},
        {"a brace pair then an escape", "[1][{{{1}]\r\n", {0x7B, 0x0001, 0x0000}},
        {"four braces give two", "[1][{{{{]\r\n", {0x7B, 0x7B, 0x0000}},
        {"escapes of one to four digits in either case",
         "[1][{1}{1F}{100}{FFFF}{abcd}{0001}{Aa}]\r\n",
         {0x0001, 0x001F, 0x0100, 0xFFFF, 0xABCD, 0x0001, 0x00AA, 0x0000}},
        {"a run of four-digit escapes, in either case, as 16-bit text is written",
         "[1][{4142}{43ab}{CDEF}{0000}{FFFF}{0123}{4567}{89Af}x]\r\n",
         {0x4142, 0x43AB, 0xCDEF, 0x0000, 0xFFFF, 0x0123, 0x4567, 0x89AF, 0x78, 0x0000}},
        {"a run of four-digit escapes broken by shorter escapes and a brace pair",
         "[1][{1234}{5678}{9A}{BCDE}{F012}{3456}{{{789A}{BCDE}{F}{0123}{4567}{89AB}]\r\n",
         {0x1234, 0x5678, 0x009A, 0xBCDE, 0xF012, 0x3456, 0x7B, 0x789A, 0xBCDE, 0x000F, 0x0123,
          0x4567, 0x89AB, 0x0000}},
        {"a run of four-digit escapes that ends at a line end and goes on after it",
         "[1][{1234}{5678}{9ABC}{DEF0}\r\n{1234}{5678}{9ABC}{DEF0}]\r\n",
         {0x1234, 0x5678, 0x9ABC, 0xDEF0, 0x1234, 0x5678, 0x9ABC, 0xDEF0, 0x0000}},
        {"a run of one-digit escapes, as runs of control codes are written",
         "[1][{1}{2}{3}{4}{5}{6}{7}{8}{9}{a}{B}{c}{D}{e}{F}{0}{1}]\r\n",
         {0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x7, 0x8, 0x9, 0xA, 0xB, 0xC, 0xD, 0xE, 0xF, 0x0, 0x1,
          0x0000}},
        {"a run of one-digit escapes broken by a brace pair, a letter, a 0x00 byte and a line end",
         "[1][{1}{2}{3}{4}{5}{{{6}{7}{8}{9}x{A}{B}{C}{D}{E}{F}\0{1}{2}{3}{4}{5}\r\n{6}]\r\n"s,
         {0x1, 0x2, 0x3, 0x4, 0x5, 0x7B, 0x6, 0x7, 0x8, 0x9, 0x78, 0xA, 0xB, 0xC, 0xD, 0xE, 0xF,
          0x0000, 0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x0000}},
        {"a symbol with arguments is written as escapes", "[1][{E}{12}{34}x]\r\n",
         {0x000E, 0x0012, 0x0034, 0x78, 0x0000}},
        {"{0} gives the symbol 0x0000 inside the text", "[1][a{0}b]\r\n",
         {0x61, 0x0000, 0x62, 0x0000}},
        {"a 0x00 byte gives the symbol 0x0000 inside the text", "[1][a\0b]\r\n"s,
         {0x61, 0x0000, 0x62, 0x0000}},
        {"bytes of 0x80 and above have the high byte 0", "[1][\x80\xE9\xFF]\r\n",
         {0x80, 0xE9, 0xFF, 0x0000}},
        {"a lone LF in the text is a symbol", "[1][a\nb]\r\n", {0x61, 0x0A, 0x62, 0x0000}},
        {"'[', '}', ';' and '#' in the text are symbols", "[1][[};#]\r\n",
         {0x5B, 0x7D, 0x3B, 0x23, 0x0000}},
        {"spaces and tabs in the text are symbols", "[1][ a\tb ]\r\n",
         {0x20, 0x61, 0x09, 0x62, 0x20, 0x0000}},
        {"spaces and tabs before '[' are skipped", " \t [1][x]\r\n", {0x78, 0x0000}},
        {"spaces and tabs before ';' and an empty line are skipped",
         "  ;note\r\n\t\r\n \t \r\n[1][x]\r\n", {0x78, 0x0000}},
        {"comments and empty lines give nothing", ";one\r\n\r\n;[1][not an entry]\r\n", {}},
        {"a comment may hold any byte but CR", ";{}{zz}[\n\0\x80]\r\n[1][x]\r\n"s,
         {0x78, 0x0000}},
        {"an empty file gives nothing", "", {}},
        {"an identifier may hold any byte but ']'",
         "[a[b{c;#\t \0\x80\xFF\n][y]\r\n"s, {0x79, 0x0000}},
        {"an identifier may be empty", "[][y]\r\n", {0x79, 0x0000}},
        {"an identifier may span a CR LF", "[a\r\nb][y]\r\n", {0x79, 0x0000}},
        {"a CR in an identifier needs no LF", "[a\rb][y]\r\n", {0x79, 0x0000}},
        {"the identifier ends at its first ']'", "[1][2]]\r\n", {0x32, 0x5D, 0x0000}},
        {"entries follow one another in file order",
         "[9][a]\r\n;note\r\n\r\n[1][b]\r\n[5][]\r\n",
         {0x61, 0x0000, 0x62, 0x0000, 0x0000}},
    };
    for (const SymbolCase& row : cases) {
        SCOPED_TRACE(row.behaviour);
        const ParseOutcome outcome = parse_text(row.text);
        // Compared first, so that a row that is wrongly refused shows its diagnostic ahead of the
        // shortened symbols.
        EXPECT_EQ(outcome.failure, "");
        EXPECT_EQ(symbol_text(outcome.stream), symbol_text(row.expected));
        EXPECT_TRUE(outcome.included.empty());
    }
}

// Runs of escapes, most of four digits as 16-bit text is written or of one as runs of
// control codes are, mixed with other lengths, brace pairs and letters, each message with at
// most one byte that breaks an escape: every message gives the symbols of its digits, or the
// refusal of its bad escape.
TEST(ScriptParser, RunsOfEscapesGiveTheSymbolsOfTheirDigits) {
    // Read as every processor reads them, and as one with AVX2 does, where this one has it.
    for (const bool avx2 : {false, true}) {
        // The AVX2 pass is skipped where the processor cannot run those instructions; the plain
        // pass runs everywhere.
        if (avx2 && !platform::processor_runs_avx2()) continue;
        SCOPED_TRACE(avx2 ? "with AVX2" : "without AVX2");
        // The destructor turns AVX2 off at the end of each pass, however the pass is left, so the
        // choice does not carry over into later tests.
        const struct Restore {
            ~Restore() { set_avx2_available(false); }
        } restore;
        set_avx2_available(avx2);
        // Created anew in each pass from a fixed seed, so both passes parse the same 6000 messages
        // and a difference points to the way of reading.
        reference::Random random(0x65736361);
        // Both cases of the letters are present, so each value from 10 to 15 is drawn twice as
        // often as each value from 0 to 9.
        const std::string digits = "0123456789ABCDEFabcdef";
        // Bytes next to the digits and letters in ASCII, bytes past it, a 0x00 byte and a ']';
        // or a fifth digit.
        const std::string breaking = "/:@G`g\xC6\x80\0]"s;
        for (int message = 0; message < 6000; ++message) {
            // Most escapes of four digits, then most of one.
            const unsigned usual_length = message < 3000 ? 4 : 1;
            std::string text = "[1][";
            std::vector<unsigned> expected;
            const unsigned tokens = 1 + reference::below(random, 40);
            // The token to break is drawn even for messages that stay whole, which keeps the
            // number of draws here the same in both cases.
            const bool broken = reference::chance(random, 30);
            const unsigned broken_token = reference::below(random, tokens);
            for (unsigned token = 0; token < tokens; ++token) {
                const bool breaks = broken && token == broken_token;
                // Kind 0 is a brace pair, 1 a letter, 2 to 15 an escape of the usual length and 16
                // to 19 one of another length. A token to be broken starts at 2, so it is an
                // escape with something to break.
                const unsigned kind =
                    breaks ? 2 + reference::below(random, 18) : reference::below(random, 20);
                if (kind == 0) {
                    text += "{{";
                    expected.push_back('{');
                    continue;
                }
                if (kind == 1) {
                    text += 'x';
                    expected.push_back('x');
                    continue;
                }
                // The other lengths are 1 to 3 when four is usual and 2 to 4 when one is. No
                // escape gets five digits here; that happens only in the breaking step below.
                const unsigned length = kind < 16             ? usual_length
                                        : usual_length == 4 ? 1 + reference::below(random, 3)
                                                            : 2 + reference::below(random, 3);
                std::string escape = "{";
                unsigned value = 0;
                for (unsigned i = 0; i < length; ++i) {
                    const char digit = digits[reference::below(random, digits.size())];
                    escape += digit;
                    // Each digit moves the earlier ones up by four bits: "4aF" goes through 0x4
                    // and 0x4A to 0x4AF.
                    value = value << 4 | hex_digit_value(static_cast<std::uint8_t>(digit));
                }
                escape += '}';
                if (breaks) {
                    // A byte in place of a digit or of the "}", or a fifth digit after four.
                    const char bad = breaking[reference::below(random, breaking.size())];
                    // The extra digit is added only to four digits, because {12} would become
                    // {127}, which is still valid. A shorter escape that draws 0 falls through to
                    // the last branch and has a digit replaced.
                    const unsigned how = reference::below(random, 3);
                    if (how == 0 && length == 4) {
                        // Inserted before the closing brace: {1234} becomes {12347}.
                        escape.insert(escape.end() - 1, '7');
                    } else if (how == 1) {
                        // A '7' leaves the escape broken as well: the next byte is '{', 'x' or the
                        // ']' of the message, none of which can continue or close an escape.
                        escape.back() = bad == ']' ? '7' : bad;
                    } else {
                        // The index starts at 1 to keep the opening brace. `breaking` holds no
                        // '{', which in the first place would turn the escape into a valid brace
                        // pair.
                        escape[1 + reference::below(random, length)] = bad;
                    }
                }
                text += escape;
                // Also pushed for a broken escape, where the value means nothing; such a message
                // is checked only for its refusal.
                expected.push_back(value);
            }
            text += "]\r\n";
            expected.push_back(0x0000);
            // Puts the whole script into the failure report, since a generated message has no
            // other name to find it by.
            SCOPED_TRACE(text);
            const ParseOutcome outcome = parse_text(text);
            if (broken) {
                // Only the refusal is checked here, not its wording; the tables of malformed
                // scripts below fix the exact diagnostics.
                EXPECT_NE(outcome.failure, "");
            } else {
                EXPECT_EQ(outcome.failure, "");
                EXPECT_EQ(symbol_text(outcome.stream), symbol_text(expected));
            }
        }
    }
}

// A script that must be refused. `diagnostic` is the full message with its line number and closing
// newline.
struct FailureCase {
    const char* behaviour;
    std::string text;
    const char* diagnostic;
};

// Only the diagnostic is compared; symbols read before the fault are ignored. The optional count
// lets the same check run for a file that is late in the sequence of includes.
void expect_failures(const std::vector<FailureCase>& cases, int files_already_parsed = 0) {
    for (const FailureCase& row : cases) {
        SCOPED_TRACE(row.behaviour);
        EXPECT_EQ(parse_text(row.text, files_already_parsed).failure, row.diagnostic);
    }
}

// Cuts a script short after each kind of byte the parser can be waiting on, because each of these
// places must notice the end of the input by itself.
TEST(ScriptParser, EveryEarlyEndOfFileIsReportedWithItsLine) {
    expect_failures({
        {"after a leading space", " ", "Unexpected EOF found, line=1\n"},
        {"after a leading tab on line 2", "[1][a]\r\n\t", "Unexpected EOF found, line=2\n"},
        {"after the CR of an empty line", "[1][a]\r\n\r", "Unexpected EOF found, line=2\n"},
        {"after the CR ending an entry", "[1][a]\r", "Unexpected EOF found, line=1\n"},
        {"in a comment", ";note\r\n;unfinished", "Unexpected EOF found, line=2\n"},
        {"after the CR of a comment", ";note\r", "Unexpected EOF found, line=1\n"},
        {"in an include name", "#name.txt", "Unexpected EOF found, line=1\n"},
        {"right after '#'", "[1][a]\r\n#", "Unexpected EOF found, line=2\n"},
        {"right after the opening '[' of an entry", "[", "Unexpected EOF found, line=1\n"},
        {"in an identifier", "[1][a]\r\n[abc", "Unexpected EOF found, line=2\n"},
        {"right after the identifier's ']'", "[abc]", "Unexpected EOF found, line=1\n"},
        {"right after the '[' opening the text", "[1][", "Unexpected EOF found, line=1\n"},
        {"after a symbol", "[1][ab", "Unexpected EOF found, line=1\n"},
        {"right after a CR LF in the text names the line it ended", "[1][ab\r\n",
         "Unexpected EOF found, line=1\n"},
        {"right after the second CR LF in the text", "[1][a\r\nb\r\n",
         "Unexpected EOF found, line=2\n"},
        {"after a CR in the text", "[1][a\r", "Unexpected EOF found, line=1\n"},
        {"after a ']' in the text", "[1][ab]", "Unexpected EOF found, line=1\n"},
        {"after a '{'", "[1][{", "Unexpected EOF found, line=1\n"},
        {"after two braces", "[1][{{", "Unexpected EOF found, line=1\n"},
        {"inside an escape", "[1][{1", "Unexpected EOF found, line=1\n"},
        {"after four digits of an escape", "[1][{1234", "Unexpected EOF found, line=1\n"},
        {"when the last line lacks its CR LF", "[1][a]\r\n[2][b]",
         "Unexpected EOF found, line=2\n"},
        {"a comment after an entry on its line runs on as text", "[1][a];note\r\n",
         "Unexpected EOF found, line=1\n"},
    });
}

// Each row has one fault and the line it must be reported on. The rows also fix which check wins
// when two could apply.
TEST(ScriptParser, MalformedLinesAreRefusedWithTheirLine) {
    // A fifth digit at the end of the file is a bad code, while four digits there are an early
    // end, so the length is judged before the end of the input. The same holds for names: 256
    // bytes are refused without looking for a CR. In the row with \xC6 the literal is split before
    // the 0, since a hexadecimal escape in C++ takes in every hex digit that follows and would
    // swallow it. The escape runs put the bad byte in different positions, because a reader that
    // takes several bytes at once could miss it in just one of them.
    expect_failures({
        {"a CR without LF as an empty line", "\rx", "Expected LF not found, line=1\n"},
        {"a CR without LF on line 2", "[1][a]\r\n\r\r\n", "Expected LF not found, line=2\n"},
        {"a CR without LF after a comment", ";note\rx\r\n", "Expected LF not found, line=1\n"},
        {"a CR without LF after an entry", "[1][a]\r[2][b]\r\n",
         "Expected LF not found, line=1\n"},
        {"a CR without LF in the text", "[1][a\rb]\r\n", "Expected LF not found, line=1\n"},
        {"a CR without LF on the second line of a text", "[1][a\r\nb\rc]\r\n",
         "Expected LF not found, line=2\n"},
        {"the identifier's ']' followed by a letter", "[1]x[a]\r\n",
         "Expected start line not found, line=1\n"},
        {"a space between the identifier and the text", "[1] [a]\r\n",
         "Expected start line not found, line=1\n"},
        {"an identifier alone on its line", "[1][a]\r\n[2]\r\n[b]\r\n",
         "Expected start line not found, line=2\n"},
        {"a line starting with a letter", "x\r\n", "Expected ID not found or bad, line=1\n"},
        {"a line starting with a letter after spaces", "[1][a]\r\n\r\n  z\r\n",
         "Expected ID not found or bad, line=3\n"},
        {"a line starting with LF", "\n[1][a]\r\n", "Expected ID not found or bad, line=1\n"},
        {"a line starting with ']'", "]\r\n", "Expected ID not found or bad, line=1\n"},
        {"a line starting with '{'", "{1}\r\n", "Expected ID not found or bad, line=1\n"},
        {"a line starting with a byte-order mark", "\xEF\xBB\xBF[1][a]\r\n",
         "Expected ID not found or bad, line=1\n"},
        {"a line starting with the byte 0x00", "\0A\0\0"s,
         "Expected ID not found or bad, line=1\n"},
        {"an empty escape", "[1][{}]\r\n", "Bad hexadecimal code, line=1\n"},
        {"an escape of five digits", "[1][{12345}]\r\n", "Bad hexadecimal code, line=1\n"},
        {"a fifth digit even at the end of the file", "[1][{12345",
         "Bad hexadecimal code, line=1\n"},
        {"a bad first digit", "[1][{g}]\r\n", "Bad hexadecimal code, line=1\n"},
        {"a bad later digit", "[1][{1x}]\r\n", "Bad hexadecimal code, line=1\n"},
        {"a space inside an escape", "[1][{ 1}]\r\n", "Bad hexadecimal code, line=1\n"},
        {"a byte of 0x80 inside an escape", "[1][{\xB9}]\r\n", "Bad hexadecimal code, line=1\n"},
        {"a line end inside an escape", "[1][{1\r\n2}]\r\n", "Bad hexadecimal code, line=1\n"},
        // In a run of four-digit escapes, read two at a time: the bytes on either side of the
        // digits and letters, in the first escape of a pair and in the second.
        {"a '/' in a run of escapes", "[1][{1234}{5678}{9ABC}{D/F0}{1234}{5678}]\r\n",
         "Bad hexadecimal code, line=1\n"},
        {"a ':' in a run of escapes", "[1][{1234}{5678}{9A:C}{DEF0}{1234}{5678}]\r\n",
         "Bad hexadecimal code, line=1\n"},
        {"a '@' in a run of escapes", "[1][{1234}{5678}{9AB@}{DEF0}{1234}{5678}]\r\n",
         "Bad hexadecimal code, line=1\n"},
        {"a 'G' in a run of escapes", "[1][{1234}{5678}{G9BC}{DEF0}{1234}{5678}]\r\n",
         "Bad hexadecimal code, line=1\n"},
        {"a '`' in a run of escapes", "[1][{1234}{5678}{9ABC}{`EF0}{1234}{5678}]\r\n",
         "Bad hexadecimal code, line=1\n"},
        {"a 'g' in a run of escapes", "[1][{1234}{5678}{9AgC}{DEF0}{1234}{5678}]\r\n",
         "Bad hexadecimal code, line=1\n"},
        {"a byte past 0x7F in a run of escapes", "[1][{1234}{5678}{9ABC}{DE\xC6""0}{1234}{5678}]\r\n",
         "Bad hexadecimal code, line=1\n"},
        {"five digits in a run of escapes", "[1][{1234}{5678}{9ABCD}{DEF0}{1234}{5678}]\r\n",
         "Bad hexadecimal code, line=1\n"},

        {"a line end right after '{'", "[1][a{\r\n}]\r\n", "Bad hexadecimal code, line=1\n"},
        {"a bad escape on the second line of a text", "[1][a\r\n{}]\r\n",
         "Bad hexadecimal code, line=2\n"},
        {"an empty include name", "[1][a]\r\n#\r\n", "Bad file name, line=2\n"},
        {"an include name of 256 bytes", "#" + std::string(256, 'n') + "\r\n",
         "Bad file name, line=1\n"},
        {"256 name bytes without CR end the name before the end of the file",
         "#" + std::string(256, 'n'), "Bad file name, line=1\n"},
    });
}

TEST(ScriptParser, LineNumbersSkipIdentifierLineEndsAndTheFinalLineEnd) {
    expect_failures({
        {"an identifier spanning a line end does not raise the count",
         "[a\r\nb][x]\r\nz\r\n", "Expected ID not found or bad, line=2\n"},
        {"two identifier line ends lower every later line by two",
         "[a\r\nb\r\nc][x]\r\n[1][y]\r\n[2]x\r\n", "Expected start line not found, line=3\n"},
        {"an error inside a spanning identifier names its first line",
         "[1][a]\r\n[b\r\nc]x", "Expected start line not found, line=2\n"},
        {"a CR LF ending the file after text names the line it ended",
         "[1][a]\r\n[2][b\r\n", "Unexpected EOF found, line=2\n"},
    });
}

TEST(ScriptParser, IncludeNamesOfOneTo255BytesAreOpened) {
    // The two ends of the accepted range; the neighbours, 0 and 256 bytes, are refused in the
    // table of malformed lines.
    for (const std::size_t length : {std::size_t{1}, std::size_t{255}}) {
        const std::string name(length, 'n');
        SCOPED_TRACE(length);
        const ParseOutcome outcome = parse_text("#" + name + "\r\n");
        EXPECT_EQ(outcome.included, std::vector<std::string>{name});
        // The loader gives this failure, so it shows that the name passed the length check and was
        // handed over.
        EXPECT_EQ(outcome.failure, "File open error\n");
    }
}

TEST(ScriptParser, AnIncludeNameMayStartWithASpace) {
    const ParseOutcome outcome = parse_text("# name.txt\r\n");
    // The space stays part of the name, unlike the blanks before '[' or ';', which are skipped.
    EXPECT_EQ(outcome.included, std::vector<std::string>{" name.txt"});
    EXPECT_EQ(outcome.failure, "File open error\n");
}

TEST(ScriptParser, AnIncludeIsRefusedOnceSeventeenFilesHaveStarted) {
    // With 15 files started before it, this file is the 16th, and may include a 17th.
    const ParseOutcome sixteenth = parse_text("[1][a]\r\n#missing.txt\r\n", 15);
    // The name reached the loader, so the file limit did not stop it; the failure that follows is
    // only the missing file.
    EXPECT_EQ(sixteenth.included, std::vector<std::string>{"missing.txt"});
    EXPECT_EQ(sixteenth.failure, "File open error\n");

    // As the 17th, it may not; the refusal comes before the name is read.
    expect_failures({{"an include line", "[1][a]\r\n#missing.txt\r\n",
                      "Too many includes, line=2\n"},
                     {"a '#' at the end of the file", "[1][a]\r\n#",
                      "Too many includes, line=2\n"},
                     {"an empty include name", "#\r\n", "Too many includes, line=1\n"}},
                    16);
    // The limit applies to the include line alone: a 17th file without one is parsed to its end.
    EXPECT_EQ(parse_text("[1][a]\r\n[2][b]\r\n", 16).failure, "");
}

TEST(ScriptParser, SymbolsAreAppendedToTheStreamAlreadyRead) {
    InMemoryIncludes includes;
    // Starts as a reader would be after one file that gave the message "a". An included file
    // depends on this: it adds to the stream in place and must not clear it.
    ScriptReader reader{.includes = includes, .stream = SymbolStream{message("a")}, .parsed_file_count = 1};
    parse_script_text(reader, Bytes{'[', '1', ']', '[', 'b', ']', '\r', '\n'});
    // The vector type is spelled out because a bare braced list could match both overloads of
    // symbol_text.
    EXPECT_EQ(symbol_text(reader.stream.bytes),
              symbol_text(std::vector<unsigned>{0x61, 0, 0x62, 0}));
    // Raised by one for the file just parsed, which is what the limit on includes relies on.
    EXPECT_EQ(reader.parsed_file_count, 2);
}

// read_script on `script`: the symbol stream, or the diagnostic.
ParseOutcome load_script(const Bytes& script) {
    // `included` stays empty in the outcome, as the scripts loaded through this function have no
    // include lines.
    MissingIncludes includes;
    ParseOutcome outcome;
    try {
        outcome.stream = read_script(script, {includes}).bytes;
    } catch (const Failure& failure) {
        outcome.failure = failure.message();
    }
    return outcome;
}

// Takes the length from the string, so zero bytes in `s` literals are kept.
Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(ScriptLoading, TheFirstByteAloneChoosesRawOrText) {
    struct Case {
        const char* behaviour;
        Bytes script;
        Bytes expected;
    };
    // The border lies between 0x1F and 0x20. CR (0x0D) and tab (0x09) are below it, so a main
    // script starting with either is taken as raw symbols, although the parser itself accepts such
    // lines. The raw script that starts with 0x00 has 9 bytes, an odd number that cannot be whole
    // symbols, and still comes back unchanged.
    const Case cases[] = {
        {"a first byte of 0x1F is raw", Bytes{0x1F, 0x20, 0x00, 0x00},
         Bytes{0x1F, 0x20, 0x00, 0x00}},
        {"a first byte of 0x00 is raw, taken whole without a test", bytes_of("\0[1][a]\r\n"s),
         bytes_of("\0[1][a]\r\n"s)},
        {"a first byte of 0x20 is text", bytes_of(" [1][a]\r\n"), message("a")},
        {"a first byte of '[' is text", bytes_of("[1][a]\r\n[2][b]\r\n"),
         concat({message("a"), message("b")})},
        {"a text script starting with CR LF is raw", bytes_of("\r\n[1][a]\r\n"),
         bytes_of("\r\n[1][a]\r\n")},
        {"a text script starting with a tab is raw", bytes_of("\t[1][a]\r\n"),
         bytes_of("\t[1][a]\r\n")},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.behaviour);
        const ParseOutcome outcome = load_script(row.script);
        EXPECT_EQ(outcome.failure, "");
        EXPECT_EQ(outcome.stream, row.expected);
    }
}

TEST(ScriptLoading, AByteOrderMarkIsReadAsTextAndRefused) {
    const ParseOutcome outcome = load_script(bytes_of("\xEF\xBB\xBF[1][a]\r\n"));
    EXPECT_EQ(outcome.failure, "Expected ID not found or bad, line=1\n");
}

TEST(ScriptLoading, ATextScriptWithoutSymbolsIsRefusedAsEmpty) {
    // The parser alone accepts a script of comments and gives no symbols; the refusal comes from
    // read_script, once the whole text has been read.
    const ParseOutcome outcome = load_script(bytes_of(";only a comment\r\n\r\n"));
    EXPECT_EQ(outcome.failure, "You can't encode an empty file with this tool\n");
}

}  // namespace
}  // namespace vesk::testing
