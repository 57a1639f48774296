// Show that the decoder writes only scripts that the coder reads back: one past the 1 MiB of a
// script file is written in numbered parts, each of whole entries and at most 1 MiB, which the
// script includes by the path given for it, all put in place with the font and the script; a
// part is checked against the inputs, the other outputs and -f as the script is; and a script
// past what the coder reads at all (16 parts, or one entry past 1 MiB) is refused before it is
// written out whole, and nothing is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "script/script.hpp"
#include "test_support.hpp"

namespace vesk::testing {
namespace {

namespace fs = std::filesystem;

// A raw script whose message i is `runs[i]` runs of the 128 symbols 0x0001, 0x0203, ...,
// 0xFEFF. Every byte of a run has one successor, so that a message costs the coder about one
// bit a run, while the decoder writes 760 bytes of escapes a run ("{1}" and a line end, then
// seven escapes of five bytes and 120 of six).
Bytes runs_script(const std::vector<int>& runs) {
    std::vector<unsigned> script;
    for (const int count : runs) {
        for (int run = 0; run < count; ++run) {
            for (unsigned high = 0; high < 256; high += 2) script.push_back(high << 8 | (high + 1));
        }
        script.push_back(0x0000);
    }
    return symbols(script);
}

// A text script of `messages` messages of `count` letters "A" each (fewer than the 256
// symbols of a paragraph).
Bytes letters_script(int messages, int count) {
    std::string text;
    for (int i = 0; i < messages; ++i) {
        text += '[';
        text += std::to_string(i);
        text += "][" + std::string(static_cast<std::size_t>(count), 'A') + "]\r\n";
    }
    return Bytes(text.begin(), text.end());
}

// A table that writes the letter "A" (0x0041) as 10,000 "x".
const std::string long_text_table = "0041=" + std::string(10000, 'x') + "\n";

std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// "<prefix><number><suffix>", the name of a part or the start of an entry.
std::string numbered(const std::string& prefix, int number, const std::string& suffix) {
    std::string text = prefix;
    text += std::to_string(number);
    return text + suffix;
}

class ScriptParts : public ::testing::Test {
protected:
    // Encodes `script` (raw or text) with an empty font into msg.bin, in-process.
    void encode(const Bytes& script) {
        dir.write("font.bin", Bytes{});
        dir.write("in.script", script);
        const RunResult run =
            run_coder_in_process({dir / "font.bin", dir / "in.script", dir / "msg.bin", "e"});
        ASSERT_EQ(run.status, 0) << run.out;
        fs::remove(dir / "in.script");
    }

    RunResult decoder(const std::vector<std::string>& arguments) const {
        return run_tool("decoder", arguments, dir.path());
    }

    // What a decoder run of msg.bin prints up to its decoding line, then `lines`.
    static std::string decoder_out(const std::vector<std::string>& lines,
                                   const std::string& before = "") {
        std::string out = decoder_banner + before + "- loading 'msg.bin'\n- decoding 'msg.bin'\n";
        for (const std::string& line : lines) out += line + "\n";
        return out;
    }

    ScratchDir dir;
};

TEST_F(ScriptParts, AScriptPastOneFileIsWrittenInPartsThatTheCoderReadsBack) {
    // Four messages of 777,489 bytes of script each, then 508 empty ones: no two of the long
    // ones fit in one part, so each is a part of its own, the empty ones with the last.
    std::vector<int> runs(512, 0);
    std::fill_n(runs.begin(), 4, 1023);
    encode(runs_script(runs));
    const RunResult run = decoder({"msg.bin", "out/font.bin", "out/script.txt", "e"});
    std::vector<std::string> lines = {"- saving 'out/font.bin'", "- saving 'out/script.txt'"};
    std::string includes;
    for (int part = 1; part <= 4; ++part) {
        const std::string name = numbered("out/script-", part, ".txt");
        lines.push_back("- saving '" + name + "'");
        includes += "#" + name + "\r\n";
    }
    lines.insert(lines.end(), {"", "Done"});
    EXPECT_EQ(run.out, decoder_out(lines));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(text_of(read_bytes(dir / "out/script.txt")), includes);

    // The parts, end to end, are the script the writer writes in one piece.
    const Bytes raw = read_bytes(dir / "msg.bin");
    std::string whole;
    for (int part = 1; part <= 4; ++part) {
        const Bytes bytes = read_bytes(dir / numbered("out/script-", part, ".txt"));
        EXPECT_LE(bytes.size(), max_script_length);
        EXPECT_EQ(text_of(bytes).rfind(numbered("[00", part - 1, "][{1}\r\n{203}"), 0), 0u);
        whole += text_of(bytes);
    }
    EXPECT_EQ(whole, text_of(write_text_script(SymbolStream{runs_script(runs)})));

    const RunResult coded = run_tool(
        "coder", {"out/font.bin", "out/script.txt", "again.bin", "e"}, dir.path());
    EXPECT_EQ(coded.status, 0) << coded.out;
    EXPECT_EQ(read_bytes(dir / "again.bin"), raw);
}

TEST_F(ScriptParts, WithATableOfLongTextsSixteenPartsReadBackWithTheSameTable) {
    // Sixteen messages of 600,009 bytes of script: no two fit in one part.
    encode(letters_script(16, 60));
    dir.write("long.tbl", long_text_table);
    const RunResult run =
        decoder({"--table", "long.tbl", "msg.bin", "font.out", "script.txt", "e"});
    std::vector<std::string> lines = {"- saving 'font.out'", "- saving 'script.txt'"};
    for (int part = 1; part <= 16; ++part) {
        lines.push_back(numbered("- saving 'script-", part, ".txt'"));
    }
    lines.insert(lines.end(), {"", "Done"});
    EXPECT_EQ(run.out, decoder_out(lines, "- loading 'long.tbl'\n"));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(text_of(read_bytes(dir / "script-16.txt")),
              "[00F][" + std::string(600000, 'x') + "]\r\n");
    const RunResult coded = run_tool(
        "coder", {"--table", "long.tbl", "font.out", "script.txt", "again.bin", "e"}, dir.path());
    EXPECT_EQ(coded.status, 0) << coded.out;
    EXPECT_EQ(read_bytes(dir / "again.bin"), read_bytes(dir / "msg.bin"));
}

TEST_F(ScriptParts, AScriptPastWhatTheCoderReadsIsRefusedAndNothingIsWritten) {
    const std::string too_long =
        "Script is longer than vesk-coder reads: more than 16 parts of 1 MiB";
    const struct {
        const char* what;
        Bytes script;
        bool table;
        std::string diagnostic;
    } cases[] = {
        {"one message of 1,064,009 bytes", runs_script({2, 1400}), false,
         "Message 0x001 alone takes more than the 1 MiB of a script file"},
        {"one message of 200 letters of 10,000 bytes each, with the table",
         letters_script(1, 200), true,
         "Message 0x000 alone takes more than the 1 MiB of a script file"},
        // 1 GB in all: refused once the first 16 MiB are written.
        {"a thousand messages of 1,000,009 bytes, with the table", letters_script(1000, 100),
         true, too_long},
        // 10 MB, but no two messages in one part.
        {"seventeen messages of 600,009 bytes, with the table", letters_script(17, 60), true,
         too_long},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        encode(c.script);
        dir.write("long.tbl", long_text_table);
        const std::vector<std::string> before = dir.listing();
        std::vector<std::string> arguments = {"msg.bin", "font.out", "script.txt", "e"};
        if (c.table) arguments.insert(arguments.begin(), {"--table", "long.tbl"});
        const RunResult run = decoder(arguments);
        EXPECT_EQ(run.out, decoder_out({c.diagnostic}, c.table ? "- loading 'long.tbl'\n" : ""));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(dir.listing(), before);
    }
}

TEST_F(ScriptParts, APartIsCheckedAsTheScriptIs) {
    encode(runs_script({1023, 1023}));
    const Bytes raw = read_bytes(dir / "msg.bin");
    const std::string old_content = "the previous output, which must survive\n";
    const std::string deep_folder(200, 'd');
    const std::string deep_script = deep_folder + "/" + std::string(60, 's') + ".txt";
    const std::string deep_part = deep_folder + "/" + std::string(60, 's') + "-1.txt";
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        std::function<void()> make;
        std::string message;  // the file decoded
        std::string last;     // after the decoding line
    } cases[] = {
        {"a part that exists, without -f", {"msg.bin", "font.out", "script.txt", "e"},
         [&] { dir.write("script-2.txt", old_content); }, "msg.bin",
         "File exists (use -f to replace it)"},
        {"a part that is the message file", {"script-1.txt", "font.out", "script.txt", "e"},
         [&] { dir.write("script-1.txt", raw); }, "script-1.txt",
         "Output file is also an input"},
        {"a part that is the font, spelled another way",
         {"msg.bin", "./script-2.txt", "script.txt", "e"}, [] {}, "msg.bin",
         "Script part 'script-2.txt' is the same file as './script-2.txt'"},
        {"a part that is a link to the script", {"-f", "msg.bin", "font.out", "script.txt", "e"},
         [&] {
             dir.write("script.txt", old_content);
             fs::create_symlink("script.txt", dir / "script-1.txt");
         },
         "msg.bin", "Script part 'script-1.txt' is the same file as 'script.txt'"},
        {"a part whose name is too long for an include line",
         {"msg.bin", "font.out", deep_script, "e"},
         [&] { fs::create_directory(dir / deep_folder); },
         "msg.bin",
         "Script part name '" + deep_part + "' does not fit an include line (255 bytes, no CR)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string(c.what).find("link") != std::string::npos && tools_run_through_runner()) {
            continue;  // symbolic links are followed on POSIX only
        }
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            if (entry.path().filename() != "msg.bin") fs::remove_all(entry.path());
        }
        c.make();
        const std::vector<std::string> before = dir.listing();
        const RunResult run = decoder(c.arguments);
        EXPECT_EQ(run.out, decoder_banner + "- loading '" + c.message + "'\n- decoding '" +
                               c.message + "'\n" + c.last + "\n");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(dir.listing(), before);
    }

    // With -f a part that exists is replaced.
    dir.write("script-2.txt", old_content);
    const RunResult forced = decoder({"-f", "msg.bin", "font.out", "script.txt", "e"});
    EXPECT_EQ(forced.status, 0) << forced.out;
    EXPECT_EQ(text_of(read_bytes(dir / "script.txt")), "#script-1.txt\r\n#script-2.txt\r\n");
    EXPECT_NE(text_of(read_bytes(dir / "script-2.txt")), old_content);
}

}  // namespace
}  // namespace vesk::testing
