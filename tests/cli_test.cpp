// Show what the encoder's command line prints and returns: the banner first, the usage text for
// a wrong number of arguments, the switch checked before any file is opened, the progress lines
// of a run in order, and the output path shown as typed but created with "/" separators.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "encoder_fixtures.hpp"

namespace vesk::testing {
namespace {

// Builds the whole expected output, since the tests compare it in one piece and an extra, missing
// or reordered line fails. Each entry gets its own "\n", so an empty string stands for a blank
// line, as the one before "Done".
std::string output_for(const std::vector<std::string>& lines) {
    std::string out = coder_banner;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

// A scratch folder with a font and a one-message raw script, in which the encoder runs.
class CommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        // An empty font is enough for a successful run, and the file lengths expected further down
        // hold for this font and script.
        dir.write("font.bin", Bytes{});
        dir.write("script.raw", symbols({0x0000}));
    }
    RunResult run(const std::vector<std::string>& arguments) {
        return run_coder_exe(arguments, dir.path());
    }
    // Sorts after adding, so that the result can be compared directly with the folder's listing
    // whatever order the caller names the additions in. Folders are entries of their own: a file
    // in a new folder needs both "out" and "out/msg.bin".
    std::vector<std::string> listing_with(std::vector<std::string> added) const {
        std::vector<std::string> names = {"font.bin", "script.raw"};
        names.insert(names.end(), added.begin(), added.end());
        std::sort(names.begin(), names.end());
        return names;
    }

    ScratchDir dir;
};

TEST_F(CommandLine, AnyNumberOfArgumentsButFourGivesTheBannerThenTheUsage) {
    const std::vector<std::string> cases[] = {
        {},
        {"font.bin"},
        {"font.bin", "script.raw"},
        {"font.bin", "script.raw", "out.bin"},
        {"font.bin", "script.raw", "out.bin", "e", "e"},
        {"missing.bin", "missing.raw", "out.bin", "bad", "extra", "more"},
        // Options given, but not four arguments after them.
        {"--table", "table.tbl", "font.bin", "script.raw", "out.bin"},
        {"--", "font.bin", "script.raw"},
    };
    for (const auto& arguments : cases) {
        SCOPED_TRACE(arguments.size());
        const RunResult result = run(arguments);
        EXPECT_EQ(result.out, coder_banner + coder_usage);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(dir.listing(), listing_with({}));
    }
}

TEST_F(CommandLine, EverySwitchLetterIsAcceptedInEitherCase) {
    // The three lengths differ, which lets the loop below tell from the length alone which two
    // letters belong together.
    const struct {
        const char* word;
        std::size_t length;  // of the file for the terminator alone and an empty font
    } cases[] = {{"e", 2120}, {"E", 2120}, {"j", 2100}, {"J", 2100}, {"x", 2132}, {"X", 2132}};
    Bytes first_of_edition[3];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        // Named apart by more than the letter's case, which a Windows file system ignores.
        const bool upper = c.word[0] < 'a';
        const std::string name = std::string("out-") + c.word + (upper ? "-upper.bin" : ".bin");
        const RunResult result = run({"font.bin", "script.raw", name, c.word});
        EXPECT_EQ(result.status, 0) << result.out;
        const Bytes file = read_bytes(dir / name);
        EXPECT_EQ(file.size(), c.length);
        // The lower and the upper case letter make the same file.
        Bytes& first = first_of_edition[c.length == 2120 ? 0 : c.length == 2100 ? 1 : 2];
        // The first letter of a pair fills its slot and the second is compared with it, so both
        // letters of a pair must stand in the table for the comparison to happen.
        if (first.empty()) {
            first = file;
        } else {
            EXPECT_EQ(file, first);
        }
    }
}

TEST_F(CommandLine, AnyOtherSwitchIsRefusedBeforeAFileIsOpened) {
    // The words cover doubled letters, an empty argument, spaces that must not be trimmed, and a
    // leading dash. The byte 0xC5 is 'E' (0x45) with the top bit set, so it would pass if that bit
    // were dropped.
    for (const char* word : {"ee", "", "a", "EJ", "f", " e", "e ", "xx", "-e", "\xC5"}) {
        SCOPED_TRACE(std::string("switch '") + word + "'");
        // The same output is expected whether the inputs exist or not. Had a file been opened
        // first, the second pair would print a loading line and "File open error" instead.
        for (const auto& [font, script] : {std::pair{"font.bin", "script.raw"},
                                           std::pair{"no-font.bin", "no-script.raw"}}) {
            const RunResult result = run({font, script, "out/msg.bin", word});
            EXPECT_EQ(result.out, output_for({"Unsupported switch"}));
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(dir.listing(), listing_with({}));
        }
    }
}

TEST_F(CommandLine, ASuccessfulRunPrintsEveryStageInOrderThenDone) {
    const RunResult result = run({"font.bin", "script.raw", "out/msg.bin", "e"});
    EXPECT_EQ(result.out, coder_banner +
                              "- loading 'font.bin'\n"
                              "- loading 'script.raw'\n"
                              "- encoding 'out/msg.bin'\n"
                              "- saving 'out/msg.bin'\n"
                              "\n"
                              "Done\n");
    EXPECT_EQ(result.status, 0);
    // The folder "out" is not part of the set-up, so the run itself has to create it.
    EXPECT_EQ(dir.listing(), listing_with({"out", "out/msg.bin"}));
}

TEST_F(CommandLine, ATextScriptShowsEveryIncludeBetweenItsLoadingAndTheEncoding) {
    // The include stands between two entries of the main script, so it is met while that script is
    // being read, before the encoding line can appear.
    dir.write("main.txt", "[1][Hi]\r\n#part.txt\r\n[3][!]\r\n");
    dir.write("part.txt", "[2][there]\r\n");
    const RunResult result = run({"font.bin", "main.txt", "msg.bin", "j"});
    EXPECT_EQ(result.out, output_for({"- loading 'font.bin'", "- loading 'main.txt'",
                                      "- including 'part.txt'", "- encoding 'msg.bin'",
                                      "- saving 'msg.bin'", "", "Done"}));
    EXPECT_EQ(result.status, 0);
}

TEST_F(CommandLine, BackslashesOfTheOutputPathAreShownAsTypedButCreatedAsSlashes) {
    const RunResult result = run({"font.bin", "script.raw", "out\\sub\\msg.bin", "x"});
    EXPECT_EQ(result.out, output_for({"- loading 'font.bin'", "- loading 'script.raw'",
                                      "- encoding 'out\\sub\\msg.bin'",
                                      "- saving 'out\\sub\\msg.bin'", "", "Done"}));
    EXPECT_EQ(result.status, 0);
    // Both folder levels must appear as real folders, also on systems where a backslash is an
    // ordinary character in a file name.
    EXPECT_EQ(dir.listing(), listing_with({"out", "out/sub", "out/sub/msg.bin"}));

    // The same inputs and switch with a plain name must give identical bytes: the path has no
    // influence on the content.
    const RunResult slashes = run({"font.bin", "script.raw", "msg.bin", "x"});
    ASSERT_EQ(slashes.status, 0) << slashes.out;
    EXPECT_EQ(read_bytes(dir / "out/sub/msg.bin"), read_bytes(dir / "msg.bin"));
}

TEST_F(CommandLine, AnOutputPathEndingInASeparatorCannotBeCreatedAndMakesNoFolder) {
    for (const char* path : {"new/", "other\\deeper\\"}) {
        SCOPED_TRACE(path);
        const RunResult result = run({"font.bin", "script.raw", path, "e"});
        // The saving line is printed before the error, so the failure belongs to creating the file
        // and comes after encoding.
        EXPECT_EQ(result.out, output_for({"- loading 'font.bin'", "- loading 'script.raw'",
                                          std::string("- encoding '") + path + "'",
                                          std::string("- saving '") + path + "'",
                                          "File create error"}));
        EXPECT_EQ(result.status, 1);
    }
    // One check after the loop covers both runs: neither "new" nor "other" may be left behind.
    EXPECT_EQ(dir.listing(), listing_with({}));
}

TEST_F(CommandLine, AMissingInputFailsRightAfterItsLoadingLine) {
    const struct {
        const char* behaviour;
        std::string font;
        std::string script;
        std::vector<std::string> lines;
    } cases[] = {
        {"missing font", "no-font.bin", "script.raw",
         {"- loading 'no-font.bin'", "File open error"}},
        {"missing font and script: the font is looked at first", "no-font.bin", "no-script.raw",
         {"- loading 'no-font.bin'", "File open error"}},
        {"missing script", "font.bin", "no-script.raw",
         {"- loading 'font.bin'", "- loading 'no-script.raw'", "File open error"}},
        {"font in a missing folder", "none/font.bin", "script.raw",
         {"- loading 'none/font.bin'", "File open error"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        const RunResult result = run({c.font, c.script, "out/msg.bin", "e"});
        EXPECT_EQ(result.out, output_for(c.lines));
        EXPECT_EQ(result.status, 1);
        // The output path lies in a folder that does not exist yet, so creating it too early would
        // show in the listing.
        EXPECT_EQ(dir.listing(), listing_with({}));
    }
}

TEST_F(CommandLine, AnInputFailureAfterTheSwitchIsCheckedStillCreatesNoFolder) {
    dir.write("empty.raw", Bytes{});
    // 'J' is an accepted switch, so the refusal can only come from the empty script, which is
    // reported after its loading line and before any encoding line.
    const RunResult result = run({"font.bin", "empty.raw", "new/folder/msg.bin", "J"});
    EXPECT_EQ(result.out, output_for({"- loading 'font.bin'", "- loading 'empty.raw'",
                                      "You can't encode an empty file with this tool"}));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(dir.listing(), listing_with({"empty.raw"}));
}

}  // namespace
}  // namespace vesk::testing
