// Show what vesk-check reports: the size of the file vesk-coder would write, equal to the file
// it writes (and past 64 KiB, the size it would have); every limit a script breaks, each at its
// file and line, where the coder stops at the first; the warnings for what the coder does
// silently; the parse errors with the coder's text and a hint at their cause; the differences
// from the original file; and its exit status, text and JSON.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "check/check.hpp"
#include "codec/codec.hpp"
#include "encoder_fixtures.hpp"
#include "script/script.hpp"
#include "script_generator.hpp"
#include "support/text.hpp"
#include "table/table.hpp"
#include "test_support.hpp"

namespace vesk::testing {
namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

// Goes through the string's iterators, so 0x00 bytes inside a script are copied like any others,
// and a char above 0x7F becomes the same byte value whether char is signed or not. Literals that
// hold 0x00 must still be written with the `s` suffix, or they end at the first one.
Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The inputs are kept beside the report because text_report and json_report take both: a test that
// checks the printed forms needs the same inputs the report was made from.
struct Checked {
    CheckInputs inputs;
    CheckReport report;
};

// The report on `script` (named script.txt) with the files it may include.
Checked check(const std::string& script, const std::map<std::string, std::string>& files = {},
              Bytes font = {}, TargetMode mode = TargetMode::E) {
    // With the defaults this is a script alone, without a font, for edition E. The files in
    // `files` are found by the exact name in the include line, spaces and tabs included, which the
    // include-name-spaces cases depend on.
    Checked checked;
    checked.inputs.mode = mode;
    checked.inputs.font_name = "font.bin";
    checked.inputs.font = std::move(font);
    checked.inputs.script_name = "script.txt";
    checked.inputs.script = bytes_of(script);
    InMemoryIncludes includes;
    for (const auto& [name, text] : files) includes.files[name] = bytes_of(text);
    checked.report = check_script(checked.inputs, includes);
    return checked;
}

// A finding as the tests name it: severity, code, file and line.
std::string place_of(const Finding& finding) {
    return format_text("%s %s %s:%d", finding.severity == Severity::error ? "error" : "warning",
                       std::string(finding_code(finding)).c_str(), finding.diagnostic.file.c_str(),
                       finding.diagnostic.line);
}

// Keeps the order of the report. Comparing the whole list with the expected one therefore fails on
// a finding too many, one missing or two swapped, not just on a wrong place.
std::vector<std::string> places(const CheckReport& report) {
    std::vector<std::string> all;
    for (const Finding& finding : report.findings) all.push_back(place_of(finding));
    return all;
}

// Returns the first finding with that code, or null when there is none, so callers assert on the
// pointer before using it. It points into `report.findings`: the report must outlive it and its
// findings must stay unchanged.
const Finding* find(const CheckReport& report, const std::string& code) {
    for (const Finding& finding : report.findings) {
        if (finding_code(finding) == code) return &finding;
    }
    return nullptr;
}

// --- The sizes. ---

// The script of `symbols` as text, its entries spread over the main script and two files it
// includes, in place.
std::pair<std::string, std::map<std::string, std::string>> split_text(const Bytes& symbols) {
    // The script is first written as text without a table, then cut where a line feed has "]" two
    // bytes before it, the end of an entry. A line end after a {1} has "}" there, so an entry
    // spread over several lines stays in one piece. Anything after the last such end would not be
    // carried over.
    const Bytes text = write_text_script(SymbolStream{symbols});
    std::vector<std::string> entries;
    std::string entry;
    for (std::size_t at = 0; at < text.size(); ++at) {
        entry.push_back(static_cast<char>(text[at]));
        // The test on `at` comes first so that `text[at - 2]` is not read before the start of the
        // text.
        if (text[at] == '\n' && at >= 2 && text[at - 2] == ']') {
            entries.push_back(entry);
            entry.clear();
        }
    }
    // A comment line opens the main script, so the count of messages must come from the entries
    // and not from the lines.
    std::string main = "; the first third here, then two included files\r\n";
    std::map<std::string, std::string> files;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Integer division gives thirds that never go back. For 7 entries, i = 0 to 2 give part 0
        // (3 * 2 / 7), i = 3 and 4 give part 1 and i = 5 and 6 give part 2. With 2 entries the
        // second falls in part 1 and there is no part 2.
        const std::size_t part = 3 * i / entries.size();
        if (part == 0) {
            main += entries[i];
        } else {
            const std::string name = format_text("part%zu.txt", part);
            // Looking the name up creates an empty file, so the include line is added once, just
            // before that file gets its first entry. As parts only grow, the main script's entries
            // come first, then part1, then part2, and the messages keep their numbers.
            if (files[name].empty()) main += "#" + name + "\r\n";
            files[name] += entries[i];
        }
    }
    return {main, files};
}

// encode_file is the reference here: the check must reach the same size without being given the
// file. Each seed is tried in three editions, since the size is compared for each of them
// separately.
TEST(CheckSizes, TheSizeIsThatOfTheFileTheCoderWritesForRawAndTextScriptsInEveryEdition) {
    for (std::uint64_t seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE(seed_trace(seed));
        const ScriptRecipe recipe = encodable_recipe(seed);
        const Bytes symbols = generate_symbols(recipe);
        const Bytes font = generate_font(recipe);
        const auto [main, files] = split_text(symbols);
        for (const TargetMode mode : {TargetMode::E, TargetMode::J, TargetMode::X}) {
            SCOPED_TRACE(edition_letter(mode));
            const std::size_t written = encode_file(mode, font, symbols).size();
            if (symbols[0] <= 0x1F) {  // a raw script begins with a symbol below 0x2000
                // A script whose first byte is above 0x1F would be taken for text, so the raw
                // reading is tried only for the symbols that allow it. The string is built from
                // iterators, which keeps the 0x00 bytes of the symbols.
                const CheckReport raw =
                    check(std::string(symbols.begin(), symbols.end()), {}, font, mode).report;
                // The size means something only for a script that was coded. An ASSERT leaves the
                // whole test at once, so the remaining seeds and editions are not tried after it
                // fails.
                ASSERT_TRUE(raw.coded);
                EXPECT_EQ(raw.bytes, written);
            }
            // The same symbols, now read from a main script and its includes, must give the same
            // size: how the entries are divided among files has no part in it.
            const CheckReport text = check(main, files, font, mode).report;
            ASSERT_TRUE(text.coded);
            EXPECT_EQ(text.bytes, written);
            // The coder takes these scripts: nothing it would refuse is reported.
            EXPECT_FALSE(text.has(Severity::error)) << places(text)[0];
        }
    }
}

TEST(CheckSizes, PastTheLimitTheSizeIsTheFilesWithThePartsItHolds) {
    // A font too large by a multiple of 16 bytes makes a file larger by exactly as much in
    // every edition (the fills after the font are to multiples of 16 or of 4), so the size
    // past the limit is that of the file with the smaller font plus the difference.
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE(seed_trace(seed));
        const ScriptRecipe recipe = encodable_recipe(seed);
        const Bytes symbols = generate_symbols(recipe);
        const Bytes font = generate_font(recipe);
        for (const TargetMode mode : {TargetMode::E, TargetMode::J, TargetMode::X}) {
            SCOPED_TRACE(edition_letter(mode));
            const std::size_t written = encode_file(mode, font, symbols).size();
            // Rounds the room that is left up past the limit, then adds 640 bytes for each seed.
            // With `written` = 2,000 and seed 1: 63,536 / 16 = 3,971, plus 1 plus 40 makes 4,012,
            // times 16 is 64,192. The file would be 66,192 bytes, 656 over. The subtraction is
            // unsigned and relies on `written` being within the limit, which holds as encode_file
            // returned a file.
            const std::size_t extra = 16 * ((max_image_length - written) / 16 + 1 + seed * 40);
            Bytes large_font = font;
            large_font.resize(font.size() + extra, 0xA5);
            // The coder refuses this font, so no file exists to measure; that is why the expected
            // size below is a sum, `written + extra`, and not the length of a second file.
            ASSERT_THROW(encode_file(mode, large_font, symbols), Failure);

            const auto [main, files] = split_text(symbols);
            const Checked text = check(main, files, large_font, mode);
            ASSERT_TRUE(text.report.coded);
            EXPECT_EQ(text.report.bytes, written + extra);
            const Finding* over = find(text.report, "file-too-large");
            ASSERT_NE(over, nullptr);
            EXPECT_EQ(over->severity, Severity::error);
            // The excess with its thousands separators, as in "1,296". The finding and the text
            // report word it differently ("more than", "over"), and both must give the same
            // number.
            const std::string by = with_commas(written + extra - max_image_length);
            EXPECT_NE(finding_message(*over).find(by + " more than the 65,536"), std::string::npos)
                << finding_message(*over);
            EXPECT_NE(text_report(text.report, text.inputs).find(by + " over the 65,536"),
                      std::string::npos);
        }
    }
}

TEST(CheckSizes, PagesAndTheLargestMessagesAreListed) {
    std::string script;
    for (int i = 0; i < 300; ++i) {
        script += format_text("[%03X][%s]\r\n", i, i == 7 ? "the longest message of all" : "short");
    }
    const Checked checked = check(script);
    ASSERT_TRUE(checked.report.coded);
    EXPECT_EQ(checked.report.messages, 300u);
    ASSERT_EQ(checked.report.page_bytes.size(), 2u);
    InMemoryIncludes none;
    // The file is made by the coder from the same script, without a font, so that the sizes of the
    // report can be held against real pointers and not against numbers written here.
    const Bytes file = encode_file(TargetMode::E, {}, read_script(bytes_of(script), {none}).bytes);
    EXPECT_EQ(checked.report.bytes, file.size());
    // The page table's two pointers give where each page begins in the file.
    const std::uint32_t page_table = static_cast<std::uint32_t>(file.size() - 8);
    // The pointers in the file count from image_base; taking it off leaves an offset into the
    // file.
    const std::uint32_t first = get_image_pointer(file.data() + page_table) - image_base;
    const std::uint32_t second = get_image_pointer(file.data() + page_table + 4) - image_base;
    // The first page ends where the second begins, so the distance between the two pointers is its
    // size. The second page has no pointer after it to measure it by, and only its presence is
    // checked.
    EXPECT_EQ(checked.report.page_bytes[0], second - first);
    // Ten is the length of the list when the caller asks for none: 300 messages do not make it
    // longer. The largest comes first.
    ASSERT_EQ(checked.report.largest.size(), 10u);
    EXPECT_EQ(checked.report.largest[0].index, 7u);
    EXPECT_EQ(checked.report.largest[0].place.line, 8);
    // 299, the index of the last of the 300 messages, is 0x12B: 256 + 2 * 16 + 11.
    EXPECT_EQ(message_name(299), "0x12B");
}

// --- Errors: every one, at its place. ---

std::string long_message_text() {
    // 400 symbols 0x41XX, XX taking every value: context 0x41 has 256 successors, so each
    // symbol costs 8 bits, and the message some 400 code bytes. Paragraph breaks keep every
    // paragraph short.
    std::string text;
    for (unsigned i = 0; i < 400; ++i) {
        // 37 is odd, so it shares no factor with 256 and its multiples run through all 256 values
        // before one repeats: 00, 25, 4A, 6F and so on. The first 256 symbols thus bring every
        // successor once, and the other 144 repeat some of them.
        text += format_text("{41%02X}", (i * 37) % 256);
        // A break after i = 99, 199, 299 and 399 leaves paragraphs of 100 symbols and the break,
        // well under 256. Without them the message would break the paragraph limit too, and the
        // test would no longer get the one finding it expects.
        if (i % 100 == 99) text += "{1}";
    }
    return text;
}

TEST(CheckErrors, EveryLimitTheScriptBreaksIsReportedAtItsLine) {
    std::string many;
    for (int i = 0; i < 4097; ++i) many += "[x][]\r\n";
    // Messages for 20 pages of 256: the report lays out every page past the 16 a file holds.
    std::string pages;
    for (int i = 0; i < 5000; ++i) pages += "[x][a]\r\n";
    const struct {
        const char* behaviour;
        std::string script;
        std::vector<std::string> expected;
        const char* text;  // in the first finding's message
    } cases[] = {
        {"a paragraph over 256 symbols, where it crosses the limit",
         "[a][ok]\r\n[b][" + std::string(200, 'a') + "\r\n" + std::string(100, 'a') + "]\r\n",
         {"error long-paragraph script.txt:3"}, "Message 0x001 has a paragraph with 301 symbols"},
        {"every long paragraph, not the first alone",
         "[a][" + std::string(300, 'a') + "{1}" + std::string(260, 'b') + "]\r\n",
         {"error long-paragraph script.txt:1", "error long-paragraph script.txt:1"},
         "with 301 symbols"},
        {"a message over 255 coded bytes", "[a][x]\r\n[b][" + long_message_text() + "]\r\n",
         {"error long-message script.txt:2"}, "Message 0x001 has "},
        {"more than 4,096 messages: the first that does not fit", many,
         {"error too-many-messages script.txt:4097"}, "the script has 4,097 messages"},
        {"messages for more than 17 pages, each of which the report lays out", pages,
         {"error too-many-messages script.txt:4097"}, "the script has 5,000 messages"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        const CheckReport report = check(c.script).report;
        // A broken limit does not stop the coding as a parse error does: the sizes are still
        // there, and later limits are still looked at.
        EXPECT_TRUE(report.coded);
        EXPECT_EQ(places(report), c.expected);
        // Guards the indexing below, as an EXPECT that failed on the list would let the test go on
        // with no finding at all.
        ASSERT_FALSE(report.findings.empty());
        EXPECT_NE(finding_message(report.findings[0]).find(c.text), std::string::npos)
            << finding_message(report.findings[0]);
    }
}

TEST(CheckErrors, ARawScriptNotTerminatedAndAFileOverTheLimit) {
    const CheckReport raw = check("\x00\x41\x00\x00\x00\x42"s).report;
    EXPECT_EQ(places(raw), std::vector<std::string>{"error unterminated script.txt:0"});

    // The font fits by itself but leaves only 536 bytes for everything else in the file, so the
    // file is too large while the font is not.
    const CheckReport large = check("[a][x]\r\n", {}, Bytes(65000, 1)).report;
    EXPECT_EQ(places(large), std::vector<std::string>{"error file-too-large script.txt:0"});

    // One byte more than a whole file may have. The font is now reported under its own name as
    // well as the file, and the font's finding comes first.
    const CheckReport font = check("[a][x]\r\n", {}, Bytes(65537, 1)).report;
    EXPECT_EQ(places(font), (std::vector<std::string>{"error font-too-big font.bin:0",
                                                       "error file-too-large script.txt:0"}));
}

TEST(CheckErrors, ParseErrorsKeepTheCodersTextAndNameTheFileAndLine) {
    const struct {
        const char* behaviour;
        std::string script;
        std::map<std::string, std::string> files;
        std::string expected;  // severity, code, place
        const char* message;
        const char* hint;  // a part of the hint, or "" for none
    } cases[] = {
        {"LF line ends", "[a][x]\n[b][y]\n", {}, "error unexpected-eof script.txt:1",
         "Unexpected EOF found, line=1", "LF alone"},
        {"a byte-order mark", "\xEF\xBB\xBF[a][x]\r\n", {}, "error expected-id script.txt:1",
         "Expected ID not found or bad, line=1", "byte-order mark"},
        {"a lone CR", "[a][x]\r\n[b][y]\r[c][z]\r\n", {}, "error expected-lf script.txt:2",
         "Expected LF not found, line=2", "not followed by LF"},
        {"a raw script read as text", "A\0\0\0"s, {}, "error expected-id script.txt:1",
         "Expected ID not found or bad, line=1", "0x00 bytes"},
        {"an entry that runs on to the end of the file", "[p][x] \r\n[q][y] \r\n", {},
         "error unexpected-eof script.txt:2", "Unexpected EOF found, line=2", "runs on from line 1"},
        {"a last line without its line end", "[a][x]\r\n[b][y]", {},
         "error unexpected-eof script.txt:2", "Unexpected EOF found, line=2", "last line"},
        {"an error in an included file, after the include line", "[a][x]\r\n#n.txt\r\n",
         {{"n.txt", "[b][y]\r\n[c{1}]\r\n"}}, "error expected-start-line n.txt:2",
         "Expected start line not found, line=2", ""},
        {"an error in the main script after an include has finished",
         "[a][x]\r\n#n.txt\r\n[b]{z}\r\n", {{"n.txt", "[b][y]\r\n"}},
         "error expected-start-line script.txt:3", "Expected start line not found, line=3", ""},
        {"a bad escape", "[a][{12G}]\r\n", {}, "error bad-hex script.txt:1",
         "Bad hexadecimal code, line=1", ""},
        {"only comments", ";nothing\r\n", {}, "error empty-script script.txt:0",
         "You can't encode an empty file with this tool", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        const CheckReport report = check(c.script, c.files).report;
        EXPECT_FALSE(report.coded);
        // `unreadable` stands for files that could not be opened or originals that could not be
        // compared, which the tool answers with another exit status. A script that was read but
        // has a mistake in it is not one of them.
        EXPECT_FALSE(report.unreadable);
        ASSERT_EQ(places(report), std::vector<std::string>{c.expected});
        // Compared whole, unlike the hint, because the text must be the coder's to the letter.
        EXPECT_EQ(finding_message(report.findings[0]), c.message);
        // An expected hint of "" has to be compared for equality: searching for an empty string
        // succeeds in any text, so an unwanted hint would go unnoticed.
        if (*c.hint == '\0') {
            EXPECT_EQ(finding_hint(report.findings[0]), "");
        } else {
            EXPECT_NE(finding_hint(report.findings[0]).find(c.hint), std::string::npos)
                << finding_hint(report.findings[0]);
        }
    }
}

// A finding's place with its column, as an editor jumps to it.
std::string column_place(const Finding& finding) {
    // Leaves the severity out, as the test that uses it checks that on its own. Columns count from
    // 1.
    return format_text("%s %s:%d:%d", std::string(finding_code(finding)).c_str(),
                       finding.diagnostic.file.c_str(), finding.diagnostic.line,
                       finding.diagnostic.column);
}

TEST(CheckErrors, EveryParseErrorOfEveryFileIsReportedAtOnceWithItsColumn) {
    // The column is that of the first byte that does not fit. In "[0][a{1G}b]" the G is the 8th
    // byte; in "[2]oops" the first "o" is the 4th, where a "[" was due; at the end of the file it
    // is one past the last byte, 9 after the 8 bytes of "[1][b{1}". After an error the reader goes
    // on at a later entry or include line, so one mistake does not hide the next or bring up false
    // ones in the text between.
    const struct {
        const char* behaviour;
        std::string script;
        std::map<std::string, std::string> files;
        std::vector<std::string> expected;  // code, file, line and column of each
    } cases[] = {
        {"two broken lines in a row, then a good one",
         "[0][ok]\r\nx[1][no]\r\n[2]oops\r\n[3][fine]\r\n", {},
         {"expected-id script.txt:2:1", "expected-start-line script.txt:3:4"}},
        {"a bad escape, then the next entry is read",
         "[0][a{1G}b]\r\n[1][{2}]\r\n[2][{XYZ}]\r\n", {},
         {"bad-hex script.txt:1:8", "bad-hex script.txt:3:6"}},
        {"an escape broken over lines goes on at the next entry or include, past text lines",
         "[0][a{1\r\nmore text\r\n#n.txt\r\n[1][b{Q}]\r\n", {{"n.txt", "[2][c]\r\n"}},
         {"bad-hex script.txt:1:8", "bad-hex script.txt:4:7"}},
        {"errors in an included file and after it",
         "[0][a]\r\n#n.txt\r\n[3]{z}\r\n", {{"n.txt", "[1]x\r\n[2][{G}]\r\n"}},
         {"expected-start-line n.txt:1:4", "bad-hex n.txt:2:6", "expected-start-line script.txt:3:4"}},
        {"a lone CR, then the file goes on", "[0][a]\r[1][b]\r\n[2][c{!}]\r\n", {},
         {"expected-lf script.txt:1:8", "bad-hex script.txt:2:7"}},
        {"an include name too long, then more", "#" + std::string(300, 'n') + "\r\n[0]x\r\n", {},
         {"bad-file-name script.txt:1:1", "expected-start-line script.txt:2:4"}},
        {"the end of the file inside an entry", "[0][a]\r\n[1][b{1}", {},
         {"unexpected-eof script.txt:2:9"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        const CheckReport report = check(c.script, c.files).report;
        EXPECT_FALSE(report.coded);
        std::vector<std::string> found;
        for (const Finding& finding : report.findings) {
            EXPECT_EQ(finding.severity, Severity::error);
            found.push_back(column_place(finding));
        }
        // The whole list in order: an included file's errors stand where its include line is,
        // before those of the rest of the main script.
        EXPECT_EQ(found, c.expected);
    }
}

TEST(CheckErrors, TheReportOfSeveralParseErrorsGivesNoSizes) {
    Checked checked = check("[0][ok]\r\nbad\r\n[1]bad\r\n");
    const std::string text = text_report(checked.report, checked.inputs);
    EXPECT_EQ(text,
              "script.txt:2:1: error: Expected ID not found or bad, line=2 [expected-id]\n"
              "script.txt:3:4: error: Expected start line not found, line=3 [expected-start-line]\n"
              "\n"
              "script.txt: no sizes, as the script could not be read to its end\n"
              "Identifiers are read as decimal numbers: none has a digit from A to F.\n"
              "2 errors, 0 warnings.\n");
}

// The finding is placed at the include line, which the translator can mend, and not in the file
// that is not there. The name of that file is given in the message.
TEST(CheckErrors, AnIncludedFileThatCannotBeReadStopsTheCheckAsUnreadable) {
    const CheckReport report = check("[a][x]\r\n#missing.txt\r\n").report;
    EXPECT_TRUE(report.unreadable);
    EXPECT_EQ(places(report), std::vector<std::string>{"error unreadable script.txt:2"});
    EXPECT_EQ(finding_message(report.findings[0]),
              "the included file 'missing.txt' cannot be read: File open error");
}

// --- Warnings: what the coder does silently. ---

TEST(CheckWarnings, EachIsReportedAtItsFileAndLine) {
    const struct {
        const char* behaviour;
        std::string script;
        std::map<std::string, std::string> files;
        std::vector<std::string> expected;
    } cases[] = {
        {"a ']' and a space swallow a comment, an include and an entry: at the entry's line",
         "[p][ok]\r\n[q][Hello] \r\n; a comment\r\n#n.txt\r\n[r][World]\r\n[s][x]\r\n", {},
         {"warning run-on-entry script.txt:2"}},
        {"a ']' and a space followed by plain text swallow nothing",
         "[a][It says [KEEP OUT] \r\nin red]\r\n", {}, {}},
        {"{0} in a message", "[a][x{0}y]\r\n", {}, {"warning zero-in-message script.txt:1"}},
        {"{0000} in a run of four-digit escapes",
         "[a][ok]\r\n[b][{4142}{4344}{0000}{4546}{4748}{494A}]\r\n", {},
         {"warning zero-in-message script.txt:2"}},
        {"{0} in a run of one-digit escapes",
         "[a][ok]\r\n[b][{1}{1}{1}{1}{1}{1}{1}{0}{1}{1}{1}{1}{1}{1}{1}{1}]\r\n", {},
         {"warning zero-in-message script.txt:2"}},
        {"0x00 bytes and UTF-8 among the last eight bytes of a run, in a short run, first and "
         "last",
         "[a][abcdefghijklmnopqrs\0t]\r\n[b][abcdefgh\0i]\r\n[c][abcdefghijklmnopq\xC3\xA9]\r\n"
         "[d][ab\0cdefghijklmnopqrstuvwxyz\0ABCDEFGHIJ\0]\r\n"
         "[e][\xE9" "abcdefghijklmnopqrstuvw\xC3\xA9]\r\n"s,
         {},
         {"warning zero-in-message script.txt:1", "warning zero-in-message script.txt:2",
          "warning utf8-bytes script.txt:3", "warning zero-in-message script.txt:4",
          "warning zero-in-message script.txt:4", "warning zero-in-message script.txt:4",
          "warning utf8-bytes script.txt:5"}},
        {"a 0x00 byte in a message", "[a][ok]\r\n[b][x\0y]\r\n"s, {},
         {"warning zero-in-message script.txt:2"}},
        {"numeric identifiers with a gap and a repeat",
         "[000][a]\r\n[001][b]\r\n[003][c]\r\n[003][d]\r\n[name][e]\r\n[009][f]\r\n", {},
         {"warning identifier-sequence script.txt:3", "warning identifier-sequence script.txt:4"}},
        {"decimal identifiers past 9, read as decimal", "[8][a]\r\n[9][b]\r\n[10][c]\r\n", {},
         {}},
        {"decimal identifiers with a gap", "[8][a]\r\n[9][b]\r\n[11][c]\r\n", {},
         {"warning identifier-sequence script.txt:3"}},
        {"hexadecimal identifiers past 9", "[008][a]\r\n[009][b]\r\n[00A][c]\r\n", {}, {}},
        {"one identifier with a digit from A to F makes them all hexadecimal",
         "[9][a]\r\n[0A][b]\r\n[10][c]\r\n", {}, {"warning identifier-sequence script.txt:3"}},
        {"identifiers in sequence through an included file",
         "[000][a]\r\n#n.txt\r\n[003][d]\r\n", {{"n.txt", "[001][b]\r\n[002][c]\r\n"}}, {}},
        {"UTF-8 characters, once for their line", "[a][caf\xC3\xA9 \xC3\xBC]\r\n[b][ok]\r\n", {},
         {"warning utf8-bytes script.txt:1"}},
        {"a lone byte of 0x80 and above is no UTF-8", "[a][caf\xE9]\r\n", {}, {}},
        {"a control whose arguments run past its message", "[a][x{E}{1}]\r\n[b][{8}]\r\n", {},
         {"warning arguments-past-end script.txt:1", "warning arguments-past-end script.txt:2"}},
        {"controls with all their arguments", "[a][{E}{1}{2}x{8}{9}y]\r\n", {}, {}},
        {"a control whose argument is the terminator", "[a][x{8}]\r\n", {},
         {"warning arguments-past-end script.txt:1"}},
        {"an include name that starts with a space", "[a][x]\r\n# n.txt\r\n",
         {{" n.txt", "[b][y]\r\n"}}, {"warning include-name-spaces script.txt:2"}},
        {"an include name that ends with a tab", "#n.txt\t\r\n", {{"n.txt\t", "[b][y]\r\n"}},
         {"warning include-name-spaces script.txt:1"}},
        {"a text script read as raw, for its first line is empty", "\r\n[a][x]\r\n", {},
         {"warning text-read-as-raw script.txt:1", "error unterminated script.txt:0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        const CheckReport report = check(c.script, c.files).report;
        // Warnings leave the script coded, and so does the unterminated raw script of the last
        // case, which is an error but no parse error.
        EXPECT_TRUE(report.coded);
        EXPECT_EQ(places(report), c.expected);
    }
}

TEST(CheckWarnings, TheReportSaysHowTheIdentifiersWereRead) {
    const struct {
        const char* behaviour;
        std::string script;
        // For the case without numbers this is empty, and the report then goes straight from the
        // sizes to the totals.
        const char* line;  // of the text report
        const char* json;
    } cases[] = {
        {"decimal", "[8][a]\r\n[9][b]\r\n[10][c]\r\n",
         "Identifiers are read as decimal numbers: none has a digit from A to F.\n",
         "\"identifiers\": \"decimal\","},
        {"hexadecimal, naming the first with a letter", "[009][a]\r\n[00A][b]\r\n[00B][c]\r\n",
         "Identifiers are read as hexadecimal numbers, as the decoder writes them: [00A] has a "
         "digit from A to F.\n",
         "\"identifiers\": \"hexadecimal\","},
        {"none, when no identifier is a number", "[a][x]\r\n[name][y]\r\n", "",
         "\"identifiers\": null,"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        const Checked checked = check(c.script);
        const std::string text = text_report(checked.report, checked.inputs);
        // The last "  0x" is in the last row of the largest messages; what follows its line end is
        // the tail of the report, compared whole. So a line on identifiers where none is expected
        // fails as well. If no such row were found, npos + 1 is 0, the tail would be the whole
        // text and the comparison would fail.
        EXPECT_EQ(text.substr(text.find('\n', text.rfind("  0x")) + 1),
                  c.line + "No errors or warnings.\n"s);
        // The JSON has the key in every case, with null where the text has no line.
        EXPECT_NE(json_report(checked.report, checked.inputs).find(c.json), std::string::npos);
    }
}

TEST(CheckWarnings, AnEntryWithoutItsClosingBracketIsReportedWhereItOpened) {
    const struct {
        const char* behaviour;
        std::string script;
        std::vector<std::string> expected;
        std::string message;  // of the unclosed-entry finding, or "" for none
        unsigned message_index;
    } cases[] = {
        {"identifiers that are no numbers",
         "[a][one]\r\n[b][two\r\n[c][three]\r\n[d][four]\r\n",
         {"warning unclosed-entry script.txt:2"},
         "the message text has no ']' to close it before line 3, and runs on to line 3, taking "
         "in 1 entry as its text",
         1},
        {"numbered identifiers, with the gap it leaves",
         "[0][one\r\n; a comment\r\n[1][two\r\n[2][three]\r\n[3][four]\r\n",
         {"warning unclosed-entry script.txt:1", "warning identifier-sequence script.txt:5"},
         "the message text has no ']' to close it before line 2, and runs on to line 4, taking "
         "in 2 entries and 1 comment as its text",
         0},
        {"text over several lines that starts no entry is no fault",
         "[a][one\r\n[two] and three\r\n#four]\r\n", {}, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        const CheckReport report = check(c.script).report;
        EXPECT_EQ(places(report), c.expected);
        // The case that expects no finding has no message to compare, and looking for the finding
        // would fail its assertion.
        if (!c.message.empty()) {
            const Finding* unclosed = find(report, "unclosed-entry");
            ASSERT_NE(unclosed, nullptr);
            EXPECT_EQ(finding_message(*unclosed), c.message);
            // The index is that of the entry that was left open, not of one it swallowed.
            EXPECT_EQ(unclosed->message_index, c.message_index);
        }
    }
    // At the end of the file, the parse error says which entry was left open.
    const CheckReport open = check("[a][one]\r\n[b][two\r\nthree\r\n").report;
    ASSERT_EQ(places(open), std::vector<std::string>{"error unexpected-eof script.txt:3"});
    EXPECT_EQ(finding_hint(open.findings[0]),
              "the entry at line 2 has no ']' to close its text, which runs on to the end of the "
              "file");
}

TEST(CheckWarnings, TheRunOnWarningSaysWhereTheTextRanOnAndWhatItTookIn) {
    const CheckReport report =
        check("[a][ok]\r\n[b][Hello] \r\n; a comment\r\n#n.txt\r\n[c][World]\r\n").report;
    ASSERT_EQ(report.findings.size(), 1u);
    EXPECT_EQ(finding_message(report.findings[0]),
              "the message text does not end at line 2, where a ']' is followed by blanks, and "
              "runs on to line 5, taking in 1 entry, 1 comment and 1 include line as its text");
    EXPECT_EQ(report.findings[0].message_index, 1u);
    // Three entries were typed, but the third is now text of the second.
    EXPECT_EQ(report.messages, 2u);
}

// --- Comparing with the original. ---

struct Original {
    Bytes file;        // the example's message file of edition E
    std::string text;  // its decoded script
};

// Made on the first call and kept until the program ends, so the tests share one copy and must not
// change it; those that need a damaged file copy it first. It goes the whole way round, from the
// example script to a file and back to text, so `text` has the decoder's own layout and needs no
// included files.
const Original& example_original() {
    static const Original original = [] {
        const std::string examples = source_dir() + "/examples/";
        InMemoryIncludes includes;
        includes.files["names.txt"] = read_bytes(examples + "names.txt");
        const Bytes symbols = read_script(read_bytes(examples + "script.txt"), {includes}).bytes;
        Original made;
        made.file = encode_file(TargetMode::E, read_bytes(examples + "font.bin"), symbols);
        const Bytes text = decode_file(TargetMode::E, made.file).script;
        made.text.assign(text.begin(), text.end());
        return made;
    }();
    return original;
}

// Replaces the first occurrence only. When `from` is not found the test is marked as failed and
// the text comes back unchanged, because string::replace at npos would throw and hide the message.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The lines of the decoded script, one entry per line but the ones split after {1} and {2}.
std::string entry_line(const std::string& text, const std::string& identifier) {
    // The end is looked for from the entry's start and its three bytes "]\r\n" are taken along, so
    // removing the result leaves no empty line. For "[005][Hi]\r\n" at 0 the "]" is at 8 and the
    // length 11. REQUIRES: the identifier is in `text`; if it is not, substr throws.
    const std::size_t begin = text.find("[" + identifier + "][");
    const std::size_t end = text.find("]\r\n", begin);
    return text.substr(begin, end + 3 - begin);
}

// The line of the first line of `script` that holds `part`.
int line_of(const std::string& script, const std::string& part) {
    // A line's number is one more than the line feeds before it, so a part on the first line gives
    // 1. REQUIRES: `part` is in `script`.
    const std::size_t at = script.find(part);
    EXPECT_NE(at, std::string::npos) << part;
    return 1 + static_cast<int>(std::count(script.begin(), script.begin() + at, '\n'));
}

TEST(CheckAgainst, AnEditedScriptIsComparedWithTheMessageFileOrItsDecodedScript) {
    // The edits start from the decoded script, whose identifiers run in sequence. Taking out [005]
    // makes [006] the first entry that does not follow. Merging drops the end of message 3 and the
    // head of [004], so [005] comes after [003]. The added entry is called [new], which is no
    // number, so it disturbs no sequence and only the comparison sees it.
    const std::string text = example_original().text;
    const std::string deleted = replaced(text, entry_line(text, "005"), "");
    const std::string merged = replaced(text, "]\r\n[004][", " ");
    const std::string added = replaced(text, "[006]", "[new][Hello]\r\n[006]");
    // Lines move when an entry goes or comes, so each expected line is counted in the edited
    // script. The case with a changed argument can count in `text`, as that edit keeps every line
    // where it was.
    auto at = [](const char* what, const std::string& script, const std::string& part) {
        return format_text("warning %s script.txt:%d", what, line_of(script, part));
    };
    const struct {
        const char* behaviour;
        std::string script;
        std::vector<std::string> expected;
    } cases[] = {
        {"the unedited decoded script has no difference", text, {}},
        {"a deleted entry", deleted,
         {at("identifier-sequence", deleted, "[006]"), at("message-missing", deleted, "[006]"),
          "warning message-count script.txt:0"}},
        {"two entries merged into one", merged,
         {at("identifier-sequence", merged, "[005]"), at("message-missing", merged, "[005]"),
          "warning message-count script.txt:0"}},
        {"a paragraph break changed", replaced(text, "rain.{1}", "rain.{2}"),
         {"warning controls-differ script.txt:1"}},
        {"a control's argument changed", replaced(text, "{E}{12}{34}", "{E}{12}{35}"),
         {at("controls-differ", text, "[007]")}},
        {"an entry added", added,
         {at("message-added", added, "[new]"), "warning message-count script.txt:0"}},
    };
    // Both forms of the original must lead to the same findings, as they hold the same messages.
    for (const bool against_the_script : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.behaviour + std::string(against_the_script ? ", against the script"
                                                                      : ", against the file"));
            CheckInputs inputs;
            inputs.script_name = "script.txt";
            inputs.script = bytes_of(c.script);
            // The qualified name is needed: the Original declared in this test's own namespace
            // would be found first, and it is another type.
            inputs.against = vesk::Original{
                "original", against_the_script ? bytes_of(text) : example_original().file};
            InMemoryIncludes includes;
            const CheckReport report = check_script(inputs, includes);
            EXPECT_FALSE(report.unreadable);
            EXPECT_EQ(places(report), c.expected);
        }
    }
}

TEST(CheckAgainst, TheMessagesThatDifferAreNamed) {
    const std::string text = example_original().text;
    CheckInputs inputs;
    inputs.script_name = "script.txt";
    // One digit of one argument differs, which is enough: the finding lists the controls with
    // their arguments, and names both messages, as the two may have different numbers once entries
    // have moved.
    inputs.script = bytes_of(replaced(text, "{E}{12}{34}", "{E}{12}{35}"));
    inputs.against = vesk::Original{"msg.bin", example_original().file};
    InMemoryIncludes includes;
    const CheckReport report = check_script(inputs, includes);
    ASSERT_EQ(report.findings.size(), 1u);
    EXPECT_EQ(finding_message(report.findings[0]),
              "the control symbols of message 0x007 are {E}{12}{35}{1}, those of message 0x007 "
              "of the original {E}{12}{34}{1}");
    EXPECT_EQ(report.findings[0].message_index, 7u);
}

// The report on `script` (named script.txt) compared with `original`, named `name`.
Checked compared(const std::string& script, const std::string& name, const std::string& original) {
    // Like `check`, but with an original to compare with, given as the text of a script. Mode and
    // font keep the defaults of CheckInputs.
    Checked checked;
    checked.inputs.script_name = "script.txt";
    checked.inputs.script = bytes_of(script);
    checked.inputs.against = vesk::Original{name, bytes_of(original)};
    InMemoryIncludes includes;
    checked.report = check_script(checked.inputs, includes);
    return checked;
}

TEST(CheckAgainst, DecimalIdentifiersPairTheMessagesAsDecimalNumbers) {
    // Twelve messages; in the script, [10] has a paragraph break more. Read as hexadecimal,
    // [10] and [11] would be messages 16 and 17, which the original does not have.
    std::string original;
    std::string script;
    for (int i = 0; i < 12; ++i) {
        // The original's identifiers are hexadecimal, 000 to 00B, and 00A has a letter; the
        // script's are decimal, 0 to 11, and none has. Each side must be read by its own rule for
        // the tenth messages to meet.
        original += format_text("[%03X][text %d]\r\n", i, i);
        script += format_text("[%d][texte %d%s]\r\n", i, i, i == 10 ? "{1}suite" : "");
    }
    const CheckReport report = compared(script, "original.txt", original).report;
    EXPECT_EQ(places(report), std::vector<std::string>{"warning controls-differ script.txt:11"});
    ASSERT_EQ(report.findings.size(), 1u);
    EXPECT_EQ(finding_message(report.findings[0]),
              "the control symbols of message 0x00A are {1}, those of message 0x00A of the "
              "original none");
    EXPECT_EQ(report.identifiers, IdentifierReading::decimal);
    EXPECT_EQ(report.differences, 1u);
}

TEST(CheckAgainst, TheReportSaysWhatTheComparisonFound) {
    // The wording must not depend on the texts, which differ in both cases, only on messages and
    // controls. One message more counts as two differences, one for the message itself and one for
    // the number of messages.
    const struct {
        const char* behaviour;
        std::string script;
        std::string original;
        std::string line;  // of the text report
        std::string json;
    } cases[] = {
        {"nothing", "[000][Bonjour]\r\n", "[000][Hello]\r\n",
         "Compared with original.txt, read as a script: every message has its counterpart, with "
         "the same control symbols.\n",
         "\"against\": {\"file\": \"original.txt\", \"read_as\": \"script\", \"differences\": 0},"},
        {"a message more, one message in the original", "[000][Bonjour]\r\n[001][Encore]\r\n",
         "[000][Hello]\r\n",
         "Compared with original.txt, read as a script: 2 differences, listed above.\n",
         "\"against\": {\"file\": \"original.txt\", \"read_as\": \"script\", \"differences\": 2},"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        const Checked checked = compared(c.script, "original.txt", c.original);
        const std::string text = text_report(checked.report, checked.inputs);
        EXPECT_NE(text.find(c.line), std::string::npos) << text;
        EXPECT_NE(json_report(checked.report, checked.inputs).find(c.json), std::string::npos);
    }
    // One message, in the words of the count.
    const CheckReport report =
        compared("[000][Bonjour]\r\n", "original.txt", "[000][Hello]\r\n[001][Again]\r\n").report;
    // The singular "1 message" is what is tried here; the count is looked up by code, as it is not
    // the only finding.
    const Finding* count = find(report, "message-count");
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(finding_message(*count),
              "the script has 1 message, the original original.txt 2: every message after the "
              "first difference is in another place");
    // Without --against, no comparison.
    const Checked alone = check("[0][x]\r\n");
    // Without an original the JSON keeps its key, as null, while the text report leaves the line
    // out.
    EXPECT_NE(json_report(alone.report, alone.inputs).find("\"against\": null,"),
              std::string::npos);
    EXPECT_EQ(text_report(alone.report, alone.inputs).find("Compared"), std::string::npos);
}

TEST(CheckAgainst, AnUnrelatedOriginalIsSaidToBeOneOnce) {
    std::string script;
    std::string other;
    for (int i = 0; i < 60; ++i) {
        script += format_text("[%03X][text{1}text]\r\n", i);
        other += format_text("[%03X][text{2}text{2}]\r\n", i);
    }
    CheckInputs inputs;
    inputs.script_name = "script.txt";
    inputs.script = bytes_of(script);
    inputs.against = vesk::Original{"other.txt", bytes_of(other)};
    InMemoryIncludes includes;
    const CheckReport report = check_script(inputs, includes);
    EXPECT_EQ(places(report), std::vector<std::string>{"warning original-unrelated script.txt:0"});
    EXPECT_EQ(finding_message(report.findings[0]),
              "the script differs from other.txt in 60 of its 60 messages: is it the original "
              "of this script, and of this edition?");
}

TEST(CheckAgainst, TheOriginalIsAMessageFileWhenItsHeaderPointsInsideItAndAScriptOtherwise) {
    const Bytes file = example_original().file;
    Bytes damaged = file;
    // Exclusive or with a value that is not 0 always changes the byte. The message expected below
    // shows the pointer after it: the last byte is 0xBE, which was 0xE4 before, so it now points
    // 38 bytes lower.
    damaged[file.size() - 1] ^= 0x5A;  // the page table's pointer, now outside the pages
    Bytes pointing_out = file;
    // Raises the pointer by far more than the 65,536 bytes a file may have. The header is then not
    // accepted as a message file's, and since the first byte is below 0x20 the bytes are read as a
    // raw script, which nearly any bytes can pass for. The warning that it is unrelated is what
    // tells the user.
    pointing_out[1] = 0x30;  // the font pointer, now past the end of the file
    const struct {
        const char* behaviour;
        Bytes original;
        OriginalKind read_as;
        std::vector<std::string> expected;
        const char* message;  // of the first finding, in part
    } cases[] = {
        {"the message file", file, OriginalKind::message_file, {}, ""},
        {"a message file damaged past its header: the decoder's own words", damaged,
         OriginalKind::none, {"error unreadable original:0"},
         "it is a message file of edition E by its header, which does not decode: Page table "
         "entry 0 (0x002009BE) points outside the pages"},
        {"a header that points outside the file: a raw script, and the report says so",
         pointing_out, OriginalKind::script,
         {"warning original-unrelated script.txt:0", "warning message-count script.txt:0"},
         "the script differs from original in"},
        {"neither a message file nor a script", bytes_of("not a script\r\n"), OriginalKind::none,
         {"error unreadable original:0"},
         "its header is not that of a message file of edition E, and as a script it is "
         "refused: Expected ID not found or bad, line=1"},
        {"the decoded script", bytes_of(example_original().text), OriginalKind::script, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        CheckInputs inputs;
        inputs.script_name = "script.txt";
        inputs.script = bytes_of(example_original().text);
        inputs.against = vesk::Original{"original", c.original};
        InMemoryIncludes includes;
        const CheckReport report = check_script(inputs, includes);
        // Which way the original was read is part of the report, since a damaged file may be taken
        // for a script without any error.
        EXPECT_EQ(report.original_read_as, c.read_as);
        EXPECT_EQ(places(report), c.expected);
        if (!report.findings.empty()) {
            // Only the first finding is held against the message, and only in part, because the
            // numbers of the unrelated case are not fixed here.
            EXPECT_NE(finding_message(report.findings[0]).find(c.message), std::string::npos)
                << finding_message(report.findings[0]);
        }
        const std::string text = text_report(report, inputs);
        // When the original could not be read, the words for a message file are searched for and
        // must not be there. For the other two kinds the search is for their own wording.
        const bool said = text.find(c.read_as == OriginalKind::script
                                        ? "Compared with original, read as a script: "
                                        : "Compared with original, read as a message file of "
                                          "edition E: ") != std::string::npos;
        EXPECT_EQ(said, c.read_as != OriginalKind::none) << text;
        // For a script the expected text stops before the number of differences, as one script
        // case has none and the other has many. The one message file that can be read is the
        // unedited one, so its 0 is included.
        EXPECT_NE(json_report(report, inputs)
                      .find(c.read_as == OriginalKind::none ? "\"against\": null,"
                            : c.read_as == OriginalKind::script
                                ? "\"against\": {\"file\": \"original\", \"read_as\": \"script\", "
                                : "\"against\": {\"file\": \"original\", \"read_as\": "
                                  "\"message-file\", \"differences\": 0},"),
                  std::string::npos);
    }
}

TEST(CheckAgainst, AnOriginalThatIsNeitherAFileNorAScriptCannotBeCompared) {
    CheckInputs inputs;
    inputs.script_name = "script.txt";
    inputs.script = bytes_of("[a][x]\r\n");
    inputs.against = vesk::Original{"noise.bin", bytes_of("not a script\r\n")};
    InMemoryIncludes includes;
    const CheckReport report = check_script(inputs, includes);
    // Both the flag and the place matter: the flag gives the tool its own exit status, and the
    // finding names the original, not the script, which has no fault.
    EXPECT_TRUE(report.unreadable);
    EXPECT_EQ(places(report), std::vector<std::string>{"error unreadable noise.bin:0"});
}

// --- With a table. ---

struct CheckedWithTable {
    // Holds finished messages and not the inputs, unlike Checked. The inputs have a pointer to the
    // table, which is gone once check_with_table returns, so they must not be handed out.
    CheckReport report;
    std::vector<std::string> messages;  // of the findings
};

CheckedWithTable check_with_table(const std::string& script, const std::string& table_text) {
    // The table is a local that must stay alive through check_script and finding_message. The same
    // name is given here and as `table_name`, as findings about the table are placed under it.
    const TextTable table = TextTable::parse(bytes_of(table_text), "t.tbl");
    CheckInputs inputs;
    inputs.table = &table;
    inputs.table_name = "t.tbl";
    inputs.script_name = "script.txt";
    inputs.script = bytes_of(script);
    InMemoryIncludes includes;
    CheckedWithTable checked{check_script(inputs, includes), {}};
    for (const Finding& finding : checked.report.findings) {
        checked.messages.push_back(finding_message(finding));
    }
    return checked;
}

// Just the symbols the scripts below need. The table's lines may end in LF alone, where a script's
// may not.
const char* const letters_table = "0041=A\n0042=B\n0020= \n005B=[\n005D=]\n0030=0\n0031=1\n";

TEST(CheckTable, ATableTextThatEndsInASpaceIsReportedAtTheTablesLine) {
    const CheckedWithTable checked =
        check_with_table("[0][A B]\r\n", "0041=A \n0020= \n0042=B\n3000=  \n0043=C\t\n");
    EXPECT_EQ(places(checked.report),
              std::vector<std::string>{"warning table-trailing-space t.tbl:1"});
    EXPECT_EQ(checked.messages,
              std::vector<std::string>{"the text 'A ' ends in a space, which is part of it: a "
                                       "script gives its code only where the space follows the "
                                       "rest"});
}

TEST(CheckTable, LfLineEndsAndAnotherEncodingAreOneErrorForTheirFile) {
    // Three LF line ends give one error, and so do two Shift-JIS characters on two lines: a file
    // in the wrong form would otherwise fill the report with the same finding. The script's
    // literal is split before "B" because a \x escape takes in every hexadecimal digit that
    // follows it.
    const struct {
        const char* behaviour;
        std::string script;
        std::vector<std::string> expected;
        std::string message;  // of the first finding
    } cases[] = {
        {"LF line ends: one error, then the end of the file the text runs on to",
         "[0][A]\n[1][B]\n[0][A]\n",
         {"error lf-line-end script.txt:1", "error unexpected-eof script.txt:1"},
         "the line ends in LF alone (a Unix line end): a script needs CR LF (Windows) line ends"},
        {"Shift-JIS: one error at the first byte that is not UTF-8",
         "[0][A\x82\xA0" "B]\r\n[1][\x82\xA2]\r\n",
         {"error script-not-utf8 script.txt:1"},
         "the byte 0x82 is not UTF-8: save the script as UTF-8, which a table needs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        const CheckedWithTable checked = check_with_table(c.script, letters_table);
        EXPECT_EQ(places(checked.report), c.expected);
        ASSERT_FALSE(checked.messages.empty());
        EXPECT_EQ(checked.messages[0], c.message);
    }
}

// --- The executable: exit status, text and JSON. ---

class CheckTool : public ::testing::Test {
protected:
    // Each test gets a fixture of its own, so what one writes here is not there for the next.
    ScratchDir dir;
    void SetUp() override {
        dir.write("font.bin", Bytes(100, 7));
        dir.write("clean.txt", "[000][Hello]\r\n[001][World]\r\n"s);
        dir.write("warned.txt", "[000][Hello{0}]\r\n"s);
        // Has an error of each kind: a paragraph of 301 symbols, and a last line ending in LF
        // alone, which is a parse error. long.txt has only the first, so its sizes can still be
        // worked out.
        dir.write("refused.txt", "[000][" + std::string(300, 'a') + "]\r\n[001][x]\n");
        dir.write("long.txt", "[000][" + std::string(300, 'a') + "]\r\n");
    }
    // The tool runs inside the scratch folder, so the arguments are plain names and the reports
    // show them without a path.
    RunResult run(const std::vector<std::string>& arguments) {
        return run_check_exe(arguments, dir.path());
    }
};

TEST_F(CheckTool, ExitStatusSaysWhatWasFound) {
    // 0 is for nothing found, 1 for an error, 2 for warnings alone and 3 for a check that could
    // not be made, be it for the arguments or for a file. The edition's letter is taken in either
    // case, "e" and "E".
    const struct {
        const char* behaviour;
        std::vector<std::string> arguments;
        int status;
    } cases[] = {
        {"nothing to report", {"font.bin", "clean.txt", "e"}, 0},
        {"an error", {"font.bin", "long.txt", "x"}, 1},
        {"a parse error", {"font.bin", "refused.txt", "j"}, 1},
        {"warnings only", {"font.bin", "warned.txt", "E"}, 2},
        {"a missing script", {"font.bin", "missing.txt", "e"}, 3},
        {"a missing font", {"missing.bin", "clean.txt", "e"}, 3},
        {"a missing original", {"--against", "missing.bin", "font.bin", "clean.txt", "e"}, 3},
        {"a bad switch", {"font.bin", "clean.txt", "q"}, 3},
        {"too few arguments", {"font.bin", "clean.txt"}, 3},
        {"an unknown option", {"--fast", "font.bin", "clean.txt", "e"}, 3},
        {"--top without a number", {"--top", "ten", "font.bin", "clean.txt", "e"}, 3},
        {"--help", {"--help"}, 0},
        {"--version", {"--version"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        const RunResult result = run(c.arguments);
        EXPECT_EQ(result.status, c.status) << result.out;
    }
    EXPECT_EQ(run({"--version"}).out, std::string("vesk-check ") + VESK_VERSION + "\n");
    // The five files of SetUp and no other: no run, whether it succeeded or failed, left a file
    // behind.
    EXPECT_EQ(dir.listing(), (std::vector<std::string>{"clean.txt", "font.bin", "long.txt",
                                                        "refused.txt", "warned.txt"}));
}

TEST_F(CheckTool, AFileThatCannotBeOpenedIsReportedWithTheReason) {
    // The file inside is there to make the folder, which is then given where a font is expected.
    dir.write("folder/inside.txt", "[000][x]\r\n"s);
    dir.write("includes.txt", "[000][x]\r\n#gone.txt\r\n"s);
    const struct {
        const char* behaviour;
        std::vector<std::string> arguments;
        std::string first_line;
    } cases[] = {
        {"no such script", {"font.bin", "missing.txt", "e"},
         "missing.txt: error: cannot be read: File open error: no such file [unreadable]"},
        {"a folder as the font", {"folder", "clean.txt", "e"},
         "folder: error: cannot be read: File open error: it is a folder [unreadable]"},
        {"an included file that is not there", {"font.bin", "includes.txt", "e"},
         "includes.txt:2: error: the included file 'gone.txt' cannot be read: File open error: no "
         "such file [unreadable]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        const RunResult result = run(c.arguments);
        EXPECT_EQ(result.status, 3);
        // The first line alone is compared, as what follows it is the subject of other tests. If
        // there were no line end, substr would take the whole output.
        EXPECT_EQ(result.out.substr(0, result.out.find('\n')), c.first_line);
    }
    // Root reads any file: the check runs as a user who may not read the script.
    if (tools_run_through_runner() && ::geteuid() == 0) {
        // The cases above have run by now and their results count; only the part on permissions is
        // left out.
        GTEST_SKIP() << "runs the tool as another user, which VESK_TEST_RUNNER cannot do";
    }
    // The other user must be able to enter the folder, or the reason given would come from the
    // folder and not from the script.
    fs::permissions(dir.path(), fs::perms::all);
    dir.write("private.txt", "[000][x]\r\n"s);
    // Nobody has the right to read, the owner included. So when the tests do not run as root, the
    // tool can run as the same user and is still refused.
    fs::permissions(dir / "private.txt", fs::perms::owner_write);
    // Root is not held back by permission bits, so the tool is started through setpriv under
    // another user and without further groups. For any other user nothing is put before the
    // command.
    const std::vector<std::string> unprivileged =
        ::geteuid() == 0 ? std::vector<std::string>{"setpriv", "--reuid=65534", "--regid=65534",
                                                    "--clear-groups"}
                         : std::vector<std::string>{};
    const RunResult result =
        run_tool("check", {"font.bin", "private.txt", "e"}, dir.path(), unprivileged);
    EXPECT_EQ(result.status, 3) << result.out;
    EXPECT_EQ(result.out.substr(0, result.out.find('\n')),
              "private.txt: error: cannot be read: File open error: permission denied "
              "[unreadable]");
}

TEST_F(CheckTool, TheTextReportGivesFindingsAsCompilersDoThenTheSizes) {
    const RunResult result = run({"--top", "1", "font.bin", "long.txt", "e"});
    const RunResult coder = run_coder_exe({"font.bin", "long.txt", "out.bin", "e"}, dir.path());
    // Makes sure that the script is one the coder refuses: the sizes below are those of a file
    // that cannot be written as it stands.
    ASSERT_EQ(coder.status, 1);  // the coder stops at the long paragraph
    // The sizes are given although there is an error: 2,264 and the 63,272 left make 65,536. 300
    // equal letters cost only 38 code bytes, so the paragraph limit is broken and the message
    // limit of 255 is not. With --top 1 the list has one row, and the page's 39 bytes are one more
    // than that message's.
    EXPECT_EQ(result.out,
              "long.txt:1: error: Message 0x000 has a paragraph with 301 symbols (at most 256) "
              "[long-paragraph]\n"
              "\n"
              "long.txt, edition E: the message file would be 2,264 bytes, 63,272 left of "
              "65,536\n"
              "1 message in 1 page (bytes by page: 39)\n"
              "The largest messages, in code bytes (at most 255 each):\n"
              "  0x000   long.txt:1                    38\n"
              "Identifiers are read as decimal numbers: none has a digit from A to F.\n"
              "1 error, 0 warnings.\n");
}

TEST_F(CheckTool, TheJsonReportHasItsKeys) {
    const RunResult result = run({"--json", "font.bin", "warned.txt", "e"});
    EXPECT_EQ(result.status, 2);
    const RunResult coder = run_coder_exe({"font.bin", "warned.txt", "out.bin", "e"}, dir.path());
    ASSERT_EQ(coder.status, 0);
    // Measured on the file the coder wrote from the same arguments, so that `bytes` and `left` are
    // tested against the real output.
    const std::string size = std::to_string(read_bytes(dir / "out.bin").size());
    // One entry gives two messages: {0} ends the first, and the terminator of the entry ends a
    // second, empty one. The literals need their `s`, because a braced list in a range-based for
    // must have elements of one type, and some of them are already strings.
    for (const std::string& key :
         {"\"bytes\": " + size + ",", "\"limit\": 65536,"s,
          "\"left\": " + std::to_string(65536 - std::stoi(size)) + ",", "\"messages\": 2,"s,
          "\"pages\": [6],"s, "\"largest\": [\n    {\"name\": \"0x000\", \"index\": 0, "
                              "\"file\": \"warned.txt\", \"line\": 1, \"bytes\": 3}"s,
          "\"findings\": [\n    {\"severity\": \"warning\", \"code\": \"zero-in-message\", "
          "\"file\": \"warned.txt\", \"line\": 1, \"column\": null, \"message\": \"{0} in the "
          "text ends the message there"s,
          "\"name\": \"0x000\", \"index\": 0, \"hint\": "s, "\"errors\": 0,\n  \"warnings\": 1\n}"s}) {
        EXPECT_NE(result.out.find(key), std::string::npos) << key << "\n" << result.out;
    }
    // Nothing may be printed before the JSON, or a program that reads it would stop at the first
    // byte.
    EXPECT_EQ(result.out.front(), '{');
}

TEST_F(CheckTool, TheJsonReportIsValidUtf8WhateverTheFileNames) {
    if (tools_run_through_runner()) GTEST_SKIP() << "names that are not UTF-8 are POSIX's";
    const struct {
        const char* behaviour;
        std::string name;
        std::string in_json;  // each byte that is no part of a character as U+FFFD
    } cases[] = {
        {"a surrogate", "a\xed\xa0\x80.txt", "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.txt"},
        {"an overlong form", "b\xe0\x80\xaf.txt", "b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.txt"},
        {"a lone byte", "c\xe9.txt", "c\xEF\xBF\xBD.txt"},
        {"valid UTF-8 and a control character", "d\xc3\xa9\x01.txt", "d\xc3\xa9\\u0001.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        // The {0} is there to get a finding, so that the name appears a second time, under "file",
        // where it must be cleaned up in the same way as under "script".
        dir.write(c.name, "[000][Hello{0}]\r\n"s);
        const RunResult result = run({"--json", "font.bin", c.name, "e"});
        EXPECT_EQ(result.status, 2);
        // A view into `result.out`, which must stay unchanged while it is used.
        const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(result.out.data()),
                                     result.out.size());
        EXPECT_TRUE(is_utf8(bytes)) << result.out;
        EXPECT_NE(result.out.find("\"script\": \"" + c.in_json + "\""), std::string::npos)
            << result.out;
        EXPECT_NE(result.out.find("\"file\": \"" + c.in_json + "\""), std::string::npos);
    }
}

}  // namespace
}  // namespace vesk::testing
