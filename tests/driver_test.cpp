// Show that the three tools read their command lines alike: --help and --version alone exit 0
// in each; an unknown option, a repeated one, one without its value and a bad number get the
// same words in each; "--" ends the options; and vesk-coder, given exactly four words, reads
// none of them as an option, as its command line always was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.hpp"

namespace vesk::testing {
namespace {

using namespace std::string_literals;

// What each tool prints around a refusal of its command line: vesk-coder and vesk-decoder their
// banner before it, vesk-check its usage text after it, with exit status 3.
struct Tool {
    const char* name;  // for run_tool
    std::string banner;
    std::string after;  // what follows the diagnostic
    int status;
};

std::vector<Tool> tools() {
    RunResult check_help = run_check_exe({"--help"});
    return {{"coder", coder_banner, "", 1},
            {"decoder", decoder_banner, "", 1},
            {"check", "", "\n" + check_help.out, 3}};
}

TEST(Driver, HelpAndVersionAloneExitZeroInEveryTool) {
    for (const Tool& tool : tools()) {
        SCOPED_TRACE(tool.name);
        const RunResult version = run_tool(tool.name, {"--version"});
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out, "vesk-"s + tool.name + " " + VESK_VERSION + "\n");
        const RunResult help = run_tool(tool.name, {"--help"});
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.out.rfind(tool.banner + "Usage: vesk-" + tool.name + " [options] ", 0), 0u)
            << help.out;
        EXPECT_NE(help.out.find("'--help'"), std::string::npos);
        EXPECT_NE(help.out.find("'--version'"), std::string::npos);
    }
}

TEST(Driver, TheCodersHelpListsItsTableOptionAndNamesTheDecoder) {
    const RunResult help = run_coder_exe({"--help"});
    EXPECT_NE(help.out.find("'--table FILE'"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("'vesk-decoder'"), std::string::npos) << help.out;
    // The usage text of a wrong command line is the one it always was.
    EXPECT_EQ(run_coder_exe({"font.bin"}).out, coder_banner + coder_usage);
}

TEST(Driver, RefusalsOfTheCommandLineHaveTheSameWordsInEveryTool) {
    const struct {
        const char* behaviour;
        std::vector<std::string> coder, decoder, check;  // the same fault in each tool's words
        std::string diagnostic;
    } cases[] = {
        {"an unknown option",
         {"--fast", "f", "s", "o", "e", "x"}, {"--fast", "m", "f", "s", "e"},
         {"--fast", "f", "s", "e"}, "Unknown option '--fast'\n"},
        {"a repeated option",
         {"--table", "a.tbl", "--table", "b.tbl", "f", "s", "o", "e"},
         {"--table", "a.tbl", "--table", "b.tbl", "m", "f", "s", "e"},
         {"--table", "a.tbl", "--table", "b.tbl", "f", "s", "e"},
         "Option '--table' is given more than once\n"},
        {"an option without its value", {"--table"}, {"--table"}, {"--table"},
         "Option '--table' needs a value\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        for (const Tool& tool : tools()) {
            SCOPED_TRACE(tool.name);
            const std::string name = tool.name;
            const std::vector<std::string>& words =
                name == "coder" ? c.coder : name == "decoder" ? c.decoder : c.check;
            const RunResult result = run_tool(tool.name, words);
            EXPECT_EQ(result.out, tool.banner + c.diagnostic + tool.after);
            EXPECT_EQ(result.status, tool.status);
        }
    }
}

TEST(Driver, ANumberIsDecimalDigitsAloneWithinItsRange) {
    const Tool check = tools()[2];
    for (const char* value : {"+5", " 5", "5 ", "-1", "0x10", "4097", "99999999999", ""}) {
        SCOPED_TRACE(std::string("'") + value + "'");
        const RunResult result = run_check_exe({"--top", value, "f", "s", "e"});
        EXPECT_EQ(result.out, "Option '--top' needs a number from 0 to 4096, not '"s + value +
                                  "'\n" + check.after);
        EXPECT_EQ(result.status, 3);
    }
    // In range, it is taken: the run goes on to the files, which are missing here.
    for (const char* value : {"0", "007", "4096"}) {
        SCOPED_TRACE(value);
        EXPECT_NE(run_check_exe({"--top", value, "f", "s", "e"}).out.find("cannot be read"),
                  std::string::npos);
    }
}

TEST(Driver, TwoDashesEndTheOptionsAndExactlyFourWordsAreTheCodersArguments) {
    ScratchDir dir;
    dir.write("font.bin", Bytes{});
    dir.write("--table", symbols({0x0000}));
    // Four words: "--table" is the script, as vesk-coder has always read it.
    const RunResult four = run_coder_exe({"font.bin", "--table", "out.bin", "e"}, dir.path());
    EXPECT_EQ(four.status, 0) << four.out;
    EXPECT_EQ(read_bytes(dir / "out.bin").size(), 2120u);
    const RunResult help_as_font = run_coder_exe({"--help", "--table", "out.bin", "e"}, dir.path());
    EXPECT_EQ(help_as_font.out, coder_banner + "- loading '--help'\nFile open error\n");
    EXPECT_EQ(help_as_font.status, 1);
    // After "--", a word that starts with "-" is an argument, in every tool.
    const RunResult dashes =
        run_coder_exe({"--", "font.bin", "--table", "dashes.bin", "j"}, dir.path());
    EXPECT_EQ(dashes.status, 0) << dashes.out;
    EXPECT_EQ(read_bytes(dir / "dashes.bin").size(), 2100u);
    const RunResult check = run_check_exe({"--", "font.bin", "--table", "e"}, dir.path());
    EXPECT_EQ(check.status, 0) << check.out;
    const RunResult decoder =
        run_decoder_exe({"--", "dashes.bin", "-font", "-script", "j"}, dir.path());
    EXPECT_EQ(decoder.status, 0) << decoder.out;
    EXPECT_TRUE(file_exists(dir / "-script"));
}

}  // namespace
}  // namespace vesk::testing
