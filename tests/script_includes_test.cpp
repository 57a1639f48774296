// Show, through the encoder itself, that included script files are expanded in place with their
// names taken from the current folder, that every include is announced in order, that a run
// starts at most 17 script files, and that a text script without symbols writes no file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.hpp"

namespace vesk::testing {
namespace {

using namespace std::string_literals;

// A working folder holding an empty font, in which the encoder runs on text scripts.
class IncludeRun : public ::testing::Test {
protected:
    // The coder takes a font argument on each run, so an empty one is put in place before any test
    // starts.
    IncludeRun() { dir.write("font.bin", Bytes{}); }

    // Encodes `script` (a name inside the folder) into out.bin for edition E.
    RunResult encode(const std::string& script) {
        // The names are relative and the run takes place in the folder, so include names are
        // looked up there too.
        return run_coder_exe({"font.bin", script, "out.bin", "e"}, dir.path());
    }

    // What the encoder prints for a run on `script` up to its first include, followed by
    // the "- including" line of each name in `included`.
    std::string progress_until(const std::string& script,
                               const std::vector<std::string>& included) const {
        // The result is compared with the whole output, so a missing, repeated or misplaced "-
        // including" line fails the test.
        std::string out = coder_banner + "- loading 'font.bin'\n- loading '" + script + "'\n";
        for (const std::string& name : included) out += "- including '" + name + "'\n";
        return out;
    }

    std::string success_tail() const {
        return "- encoding 'out.bin'\n- saving 'out.bin'\n\nDone\n";
    }

    // The file the encoder makes from the raw script `stream`.
    Bytes encoded_raw(const Bytes& stream) {
        // The stream must start with a byte below 0x20, or the encoder would read it as text. The
        // streams passed here start with the high byte 0 of their first symbol.
        dir.write("reference.raw", stream);
        // The output name differs from out.bin. Callers compare the two files in one expression
        // whose operands may be evaluated in either order, and neither run may overwrite the
        // other's result.
        const RunResult run =
            run_coder_exe({"font.bin", "reference.raw", "reference.bin", "e"}, dir.path());
        // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile
        // in a function that returns one.
        EXPECT_EQ(run.status, 0) << run.out;
        return read_bytes(dir / "reference.bin");
    }

    ScratchDir dir;
};

TEST_F(IncludeRun, NestedIncludesAreExpandedInPlaceAndAnnouncedInOrder) {
    dir.write("main.txt", "[1][a]\r\n#parts/first.txt\r\n[2][b]\r\n#second.txt\r\n[3][c]\r\n"s);
    // The name in parts/first.txt is taken from the current folder, not from parts/.
    dir.write("parts/first.txt", "[4][d]\r\n#nested.txt\r\n[5][e]\r\n"s);
    // A decoy: if names were taken from the including file's folder, its message would replace the
    // "f" of nested.txt and the comparison below would fail.
    dir.write("parts/nested.txt", "[x][not this one]\r\n"s);
    dir.write("nested.txt", "[6][f]\r\n"s);
    dir.write("second.txt", "[7][g]\r\n"s);

    const RunResult run = encode("main.txt");
    // nested.txt is announced before second.txt because an included file is parsed to its end
    // before the including one goes on.
    EXPECT_EQ(run.out, progress_until("main.txt", {"parts/first.txt", "nested.txt", "second.txt"}) +
                           success_tail());
    EXPECT_EQ(run.status, 0);
    // The order a, d, f, e, b, g, c follows the nesting: main.txt gives a, first.txt gives d,
    // nested.txt gives f, then first.txt resumes with e and main.txt with b.
    EXPECT_EQ(read_bytes(dir / "out.bin"),
              encoded_raw(concat({message("a"), message("d"), message("f"), message("e"),
                                  message("b"), message("g"), message("c")})));
}

// `count` copies of `part` one after the other.
template <typename Part>
Part repeated(const Part& part, int count) {
    // Needs only insert, begin and end, so it serves both strings and byte vectors.
    Part whole;
    for (int i = 0; i < count; ++i) whole.insert(whole.end(), part.begin(), part.end());
    return whole;
}

// `count` include lines of the file of `messages` entries, 300.txt or 256.txt.
std::string many_includes(int count, int messages = 300) {
    // 300 is not a multiple of the 256 messages of a page, so page ends fall inside the included
    // files. With 256 each file fills exactly one page.
    return repeated("#" + std::to_string(messages) + ".txt\r\n", count);
}

// `count` entries with empty messages.
std::string empty_entries(int count) { return repeated(std::string("[e][]\r\n"), count); }

// One script set that must encode. The expected file is not stored but made from `stream` as a raw
// script, so text and raw input are checked against each other.
struct AcceptedRun {
    const char* behaviour;
    std::vector<std::pair<std::string, std::string>> files;  // name, content; main.txt first
    std::vector<std::string> included;                       // the "- including" lines
    Bytes stream;                                            // the symbols of the whole script
};

TEST_F(IncludeRun, IncludedFilesAddTheirMessagesInPlace) {
    const std::string long_name(255, 'n');
    // The row with a zero byte needs the `s` suffix, since a plain literal would be cut at the
    // zero. The long, short and middle files have 3105, 8 and 1035 bytes, so bytes left over from
    // a longer file would show up in the symbols of a shorter one. Sixteen includes and main.txt
    // make 17 files, the most a run may start, and 16 times 256 gives the 4096 messages.
    const AcceptedRun cases[] = {
        {"an empty included file adds nothing",
         {{"main.txt", "[1][a]\r\n#empty.txt\r\n[2][b]\r\n"}, {"empty.txt", ""}},
         {"empty.txt"},
         concat({message("a"), message("b")})},
        {"an included file may start with a tab or an empty line",
         {{"main.txt", "#tab.txt\r\n#empty-line.txt\r\n"},
          {"tab.txt", "\t[1][a]\r\n"},
          {"empty-line.txt", "\r\n[2][b]\r\n"}},
         {"tab.txt", "empty-line.txt"},
         concat({message("a"), message("b")})},
        {"an include name of 255 bytes is accepted",
         {{"main.txt", "#" + long_name + "\r\n"}, {long_name, "[1][a]\r\n"}},
         {long_name},
         message("a")},
        {"a zero byte ends the include name that is opened",
         {{"main.txt", "#inner.txt\0ignored\r\n[2][b]\r\n"s}, {"inner.txt", "[1][a]\r\n"}},
         {"inner.txt"},
         concat({message("a"), message("b")})},
        {"included files longer and shorter than the one before each give their own bytes",
         {{"main.txt", "#long.txt\r\n#short.txt\r\n#middle.txt\r\n"},
          {"long.txt", repeated("[l][" + std::string(200, 'l') + "]\r\n", 15)},
          {"short.txt", "[s][s]\r\n"},
          {"middle.txt", repeated("[m][" + std::string(200, 'm') + "]\r\n", 5)}},
         {"long.txt", "short.txt", "middle.txt"},
         concat({repeated(message(std::string(200, 'l')), 15), message("s"),
                 repeated(message(std::string(200, 'm')), 5)})},
        {"the 4,096 messages that 16 pages hold, through 16 includes",
         {{"main.txt", many_includes(16, 256)}, {"256.txt", empty_entries(256)}},
         std::vector<std::string>(16, "256.txt"),
         symbols(std::vector<unsigned>(4096, 0x0000))},
        {"an include name starting with a space names that file",
         {{"main.txt", "# inner.txt\r\n"},
          {" inner.txt", "[1][a]\r\n"},
          {"inner.txt", "[1][not this one]\r\n"}},
         {" inner.txt"},
         message("a")},
    };
    for (const AcceptedRun& row : cases) {
        SCOPED_TRACE(row.behaviour);
        // A new folder for each row, so that a file of one row cannot satisfy an include of
        // another. encoded_raw works in the fixture's own folder and leaves this one alone.
        ScratchDir case_dir;
        case_dir.write("font.bin", Bytes{});
        for (const auto& [name, content] : row.files) case_dir.write(name, content);
        const RunResult run =
            run_coder_exe({"font.bin", "main.txt", "out.bin", "e"}, case_dir.path());
        EXPECT_EQ(run.out, progress_until("main.txt", row.included) + success_tail());
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(read_bytes(case_dir / "out.bin"), encoded_raw(row.stream));
    }
}

// One script set that must be refused. `included` lists the lines printed before the failure, and
// includes the file that caused it when its line was already out.
struct FailingRun {
    const char* behaviour;
    std::vector<std::pair<std::string, std::string>> files;  // name, content; main.txt first
    std::vector<std::string> included;                       // the "- including" lines
    const char* diagnostic;
};

TEST_F(IncludeRun, FailingIncludesStopAfterTheirProgressLines) {
    const std::string empty_includes = [] {
        std::string text;
        for (int i = 1; i <= 17; ++i) text += "#empty.txt\r\n";
        return text;
    }();
    const FailingRun cases[] = {
        {"a missing included file fails after its including line",
         {{"main.txt", "[1][a]\r\n#missing.txt\r\n"}},
         {"missing.txt"},
         "File open error\n"},
        {"a file including itself stops once 17 files have started",
         {{"main.txt", "[1][a]\r\n#main.txt\r\n"}},
         std::vector<std::string>(16, "main.txt"),
         "Too many includes, line=2\n"},
        {"the 17th of 17 include lines of empty files fails",
         {{"main.txt", empty_includes}, {"empty.txt", ""}},
         std::vector<std::string>(16, "empty.txt"),
         "Too many includes, line=17\n"},
        {"an include line whose CR lacks LF fails after the included file is parsed",
         {{"main.txt", "[1][a]\r\n#inner.txt\r[2][b]\r\n"},
          {"inner.txt", "#empty.txt\r\n"},
          {"empty.txt", ""}},
         {"inner.txt", "empty.txt"},
         "Expected LF not found, line=2\n"},
        {"an included file has its own line count",
         {{"main.txt", ";one\r\n;two\r\n;three\r\n#inner.txt\r\n"},
          {"inner.txt", "[1][a]\r\n[2]b\r\n"}},
         {"inner.txt"},
         "Expected start line not found, line=2\n"},
        {"an included raw file is read as text and refused",
         {{"main.txt", "[1][a]\r\n#raw.bin\r\n"}, {"raw.bin", "\0A\0\0"s}},
         {"raw.bin"},
         "Expected ID not found or bad, line=1\n"},
        {"an included file of more than 1,048,576 bytes is too big",
         {{"main.txt", "#big.txt\r\n"}, {"big.txt", std::string(0x100001, ';')}},
         {"big.txt"},
         "Script file too big\n"},
        // Past the 16 pages a file holds, through includes of 300 messages: the whole script
        // is still read, and the first fault in the order of the messages is reported.
        {"a 4,097th message through includes is too many",
         {{"main.txt", many_includes(14) + "[last][]\r\n"}, {"300.txt", empty_entries(300)}},
         std::vector<std::string>(14, "300.txt"),
         "- encoding 'out.bin'\nToo many pages\n"},
        {"a paragraph too long in the first page is reported before the pages past 16",
         {{"main.txt", "[0][" + std::string(257, 'p') + "]\r\n" + many_includes(16)},
          {"300.txt", empty_entries(300)}},
         std::vector<std::string>(16, "300.txt"),
         "- encoding 'out.bin'\nMessage 0x000 has a paragraph with 257 symbols\n"},
        {"a paragraph too long in an include past the 16th page is never reached",
         {{"main.txt", many_includes(15) + "#long.txt\r\n"},
          {"300.txt", empty_entries(300)},
          {"long.txt", "[0][" + std::string(257, 'p') + "]\r\n"}},
         [] {
             // With main.txt these 16 names make 17 files, so the file limit is just met and the
             // fault comes from the pages.
             std::vector<std::string> names(15, "300.txt");
             names.push_back("long.txt");
             return names;
         }(),
         "- encoding 'out.bin'\nToo many pages\n"},
        {"a parse error in an include past the 16th page is reported before the pages",
         {{"main.txt", many_includes(15) + "#bad.txt\r\n"},
          {"300.txt", empty_entries(300)},
          {"bad.txt", "[e][]\r\n[last]x\r\n"}},
         [] {
             // As above, the 16 includes stay within the file limit, so the parse error of bad.txt
             // is what ends the run.
             std::vector<std::string> names(15, "300.txt");
             names.push_back("bad.txt");
             return names;
         }(),
         "Expected start line not found, line=2\n"},
        {"an included folder cannot be opened",
         {{"main.txt", "#folder\r\n"}, {"folder/inside.txt", ""}},
         {"folder"},
         "File open error\n"},
    };
    for (const FailingRun& row : cases) {
        SCOPED_TRACE(row.behaviour);
        ScratchDir case_dir;
        case_dir.write("font.bin", Bytes{});
        // Writing folder/inside.txt is what makes "folder" exist as a folder in the last row.
        for (const auto& [name, content] : row.files) case_dir.write(name, content);
        const RunResult run =
            run_coder_exe({"font.bin", "main.txt", "out.bin", "e"}, case_dir.path());
        // The diagnostic must directly follow the progress lines and end the output, so no "Done"
        // or second message can slip through.
        EXPECT_EQ(run.out, progress_until("main.txt", row.included) + row.diagnostic);
        EXPECT_EQ(run.status, 1);
        EXPECT_FALSE(file_exists(case_dir / "out.bin"));
    }
}

TEST_F(IncludeRun, ATextScriptWithoutSymbolsIsRefusedAndWritesNoFile) {
    // Holds each kind of line that gives no symbols: notes, an empty line, a line of blanks and an
    // include of an empty file.
    dir.write("main.txt", ";nothing but notes\r\n\r\n  \t\r\n#empty.txt\r\n;and more\r\n"s);
    dir.write("empty.txt", ""s);
    const RunResult run = encode("main.txt");
    EXPECT_EQ(run.out, progress_until("main.txt", {"empty.txt"}) +
                           "You can't encode an empty file with this tool\n");
    EXPECT_EQ(run.status, 1);
    // The exact listing rules out a leftover file under any name, not just out.bin. The inner
    // parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(dir.listing(), (std::vector<std::string>{"empty.txt", "font.bin", "main.txt"}));
}

}  // namespace
}  // namespace vesk::testing
