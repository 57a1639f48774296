// Show that the decoder puts its files in place as one against what other programs and the
// system can do meanwhile: without -f, a run never replaces a file that another run made in
// the meantime, and of two runs racing for the same files one wins with a whole pair; a rename
// that fails puts back what the renames before it replaced; SIGKILL can leave temporary files
// (and, between the two renames, a new font beside the old script), which the next decoder in
// the folder reports by name and removes, unless the run that made them still goes on.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "test_support.hpp"

namespace vesk::testing {
namespace {

namespace fs = std::filesystem;

const std::string old_content = "the previous output, which must survive\n";

// The names of the temporary files (".vesk-*") in `folder`, sorted.
std::vector<std::string> temporaries_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(".vesk-", 0) == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string text_of(const std::string& path) {
    const Bytes bytes = read_bytes(path);
    return std::string(bytes.begin(), bytes.end());
}

struct Pair {
    std::string font;
    std::string script;
    friend bool operator==(const Pair&, const Pair&) = default;
};

// A scratch folder with two message files, msg.bin (the example of edition E) and other.bin
// (another font and script), and the pairs the decoder makes of them.
class DecoderPair : public ::testing::Test {
protected:
    void SetUp() override {
        dir.write("msg.bin", read_bytes(source_dir() + "/tests/data/example-e.bin"));
        ScratchDir inputs;
        const std::string font = inputs.write("font.bin", Bytes{0x0F, 0x1E, 0x2D, 0x3C});
        const std::string script = inputs.write(
            "script.txt", std::string("[0][Another run, another script{1}]\r\n[1][Two]\r\n"));
        const RunResult encoded = run_coder_in_process({font, script, dir / "other.bin", "e"});
        ASSERT_EQ(encoded.status, 0) << encoded.out;
        msg_pair = decoded("msg.bin");
        other_pair = decoded("other.bin");
        ASSERT_NE(msg_pair.font, other_pair.font);
        ASSERT_NE(msg_pair.script, other_pair.script);
    }

    Pair decoded(const std::string& message) const {
        ScratchDir out;
        const RunResult run =
            run_decoder_in_process({dir / message, out / "f", out / "s", "e"});
        EXPECT_EQ(run.status, 0) << run.out;
        return {text_of(out / "f"), text_of(out / "s")};
    }

    Pair pair_at(const std::string& font, const std::string& script) const {
        return {file_exists(dir / font) ? text_of(dir / font) : "(none)",
                file_exists(dir / script) ? text_of(dir / script) : "(none)"};
    }

    RunResult decoder(const std::vector<std::string>& arguments,
                      const std::vector<std::string>& prefix = {}) const {
        return run_tool("decoder", arguments, dir.path(), prefix);
    }

    // What the decoder of `message` prints, with `lines` between its loading line and its
    // decoding line, up to `last` (or to "Done" when empty); the saving lines when `saves`.
    static std::string decoder_out(const std::string& message, const std::string& font,
                                   const std::string& script, const std::string& last,
                                   bool saves = true,
                                   const std::vector<std::string>& lines = {}) {
        std::string out = decoder_banner + "- loading '" + message + "'\n";
        for (const std::string& line : lines) out += line + "\n";
        if (saves) {
            out += "- decoding '" + message + "'\n- saving '" + font + "'\n- saving '" + script +
                   "'\n";
        }
        return out + (last.empty() ? "\nDone" : last) + "\n";
    }

    ScratchDir dir;
    Pair msg_pair;
    Pair other_pair;
};

const std::string file_exists_text = "File exists (use -f to replace it)";

// `out` without the lines that say a temporary file of a run that is still going on was kept:
// each of two runs at once may see the other's.
std::string without_kept_lines(const std::string& out) {
    std::string kept;
    for (std::size_t at = 0; at < out.size();) {
        const std::size_t end = std::min(out.find('\n', at), out.size() - 1) + 1;
        const std::string line = out.substr(at, end - at);
        if (line.rfind("- kept '", 0) != 0) kept += line;
        at = end;
    }
    return kept;
}

TEST_F(DecoderPair, TwoRunsWithoutForceRacingForTheSameFilesLeaveOneWholePair) {
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (const char* name : {"font.out", "script.out"}) fs::remove(dir / name);
        RunResult first;
        RunResult second;
        std::thread other([&] { second = decoder({"other.bin", "font.out", "script.out", "e"}); });
        first = decoder({"msg.bin", "font.out", "script.out", "e"});
        other.join();
        ASSERT_EQ((first.status == 0) + (second.status == 0), 1)
            << "both or neither succeeded:\n" << first.out << second.out;
        const bool first_won = first.status == 0;
        const std::string winner = without_kept_lines(first_won ? first.out : second.out);
        const RunResult& loser = first_won ? second : first;
        const std::string loser_message = first_won ? "other.bin" : "msg.bin";
        EXPECT_EQ(winner, decoder_out(first_won ? "msg.bin" : "other.bin", "font.out",
                                      "script.out", ""));
        // Refused before decoding, or as it writes the font or the script, or at the rename:
        // wherever it first meets the other run's files.
        const std::string refused = without_kept_lines(loser.out);
        const std::string loading = decoder_banner + "- loading '" + loser_message + "'\n";
        const std::string decoding = loading + "- decoding '" + loser_message + "'\n";
        const std::string exists = file_exists_text + "\n";
        const std::vector<std::string> refusals = {
            loading + exists, decoding + "- saving 'font.out'\n" + exists,
            decoding + "- saving 'font.out'\n- saving 'script.out'\n" + exists};
        EXPECT_NE(std::find(refusals.begin(), refusals.end(), refused), refusals.end())
            << loser.out;
        EXPECT_EQ(loser.status, 1);
        EXPECT_EQ(pair_at("font.out", "script.out"), first_won ? msg_pair : other_pair);
        EXPECT_EQ(dir.listing(), (std::vector<std::string>{"font.out", "msg.bin", "other.bin",
                                                            "script.out"}));
    }
}

TEST_F(DecoderPair, OnlyTheToolsOwnTemporaryNamesAreTakenForTheLeftoversOfARun) {
    // No process has the number 999999999 (Linux's highest is 4,194,304; Windows' are
    // multiples of 4).
    const std::vector<std::string> leftovers = {".vesk-999999999-0.tmp", ".vesk-999999999-17.tmp"};
    const std::vector<std::string> others = {".vesk-999999999-0.txt", ".vesk-abc-0.tmp",
                                             ".vesk-999999999.tmp",   "a.vesk-999999999-0.tmp",
                                             ".vesk--0.tmp",          ".Vesk-999999999-0.tmp"};
    for (const std::string& name : leftovers) dir.write("out/" + name, old_content);
    for (const std::string& name : others) dir.write("out/" + name, old_content);
    fs::create_directories(dir / "out/.vesk-999999999-1.tmp");  // a folder is no leftover

    const RunResult run = decoder({"msg.bin", "out/font.out", "out/script.out", "e"});
    std::vector<std::string> lines;
    for (const std::string& name : leftovers) {
        lines.push_back("- removed 'out/" + name + "', left by an interrupted run");
    }
    EXPECT_EQ(run.out, decoder_out("msg.bin", "out/font.out", "out/script.out", "", true, lines));
    EXPECT_EQ(run.status, 0);
    std::vector<std::string> kept = others;
    kept.insert(kept.end(), {".vesk-999999999-1.tmp", "font.out", "script.out"});
    std::sort(kept.begin(), kept.end());
    std::vector<std::string> in_out;
    for (const auto& entry : fs::directory_iterator(dir / "out")) {
        in_out.push_back(entry.path().filename().string());
    }
    std::sort(in_out.begin(), in_out.end());
    EXPECT_EQ(in_out, kept);
}

TEST_F(DecoderPair, ALeftoverThatCannotBeRemovedIsSaidToBeSo) {
    if (tools_run_through_runner()) {
        GTEST_SKIP() << "a folder that may not be written to keeps its files on POSIX systems; "
                        "Windows removes them whatever the folder's attributes";
    }
    std::vector<std::string> prefix;
    if (::geteuid() == 0) prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    dir.write("out/.vesk-999999999-3.tmp", old_content);
    fs::permissions(dir / "out", fs::perms::owner_read | fs::perms::owner_exec |
                                     fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(dir.path(), fs::perms::all);  // for the other user to read msg.bin
    fs::permissions(dir / "msg.bin", fs::perms::all);
    const RunResult run = decoder({"msg.bin", "out/font.out", "out/script.out", "e"}, prefix);
    EXPECT_EQ(run.out, decoder_banner +
                           "- loading 'msg.bin'\n"
                           "- could not remove 'out/.vesk-999999999-3.tmp', left by an "
                           "interrupted run\n"
                           "- decoding 'msg.bin'\n- saving 'out/font.out'\nFile create error\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(temporaries_in(dir / "out"), std::vector<std::string>{".vesk-999999999-3.tmp"});
}

#ifdef __linux__

// How a temporary file's name holds the number of the process that made it: "-1234-".
std::string process_in_name(int process) {
    std::string text = "-";
    text += std::to_string(process);
    text += '-';
    return text;
}

// A test that holds the tool with ptrace: Linux's own executables only.
#define SKIP_UNLESS_PTRACE_REACHES_THE_TOOL()                                                  \
    if (tools_run_through_runner()) {                                                         \
        GTEST_SKIP() << "holds the tool with ptrace, which a runner such as Wine stands in "  \
                        "the way of";                                                          \
    }

TEST_F(DecoderPair, WithoutForceTheRenameRefusesWhatAnotherRunMadeSinceTheCheck) {
    SKIP_UNLESS_PTRACE_REACHES_THE_TOOL();
    const struct {
        const char* what;
        std::string other_font;  // where the other run puts its font; its script is script.out
        std::vector<std::string> left;
    } cases[] = {
        {"the other run writes both files: nothing of this run is put in place", "font.out",
         {"font.out", "msg.bin", "other.bin", "script.out"}},
        {"the other run writes the script alone: the font this run put in place is removed",
         "elsewhere.out", {"elsewhere.out", "msg.bin", "other.bin", "script.out"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* name : {"font.out", "script.out", "elsewhere.out"}) {
            fs::remove(dir / name);
        }
        // Past its check that neither file exists, at the rename of its font.
        HeldRun held("decoder", {"msg.bin", "font.out", "script.out", "e"}, dir.path(),
                     at_placing_rename(1));
        ASSERT_TRUE(held.held());
        const RunResult other = decoder({"other.bin", c.other_font, "script.out", "e"});
        EXPECT_EQ(other.status, 0) << other.out;
        const RunResult run = held.release();
        EXPECT_EQ(run.out, decoder_out("msg.bin", "font.out", "script.out", file_exists_text));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(dir.listing(), c.left) << "a temporary file was left, or the font stayed";
        EXPECT_EQ(pair_at(c.other_font, "script.out"), other_pair);
    }
}

TEST_F(DecoderPair, ARenameThatFailsPutsBackWhatTheRenamesBeforeItReplaced) {
    SKIP_UNLESS_PTRACE_REACHES_THE_TOOL();
    const struct {
        const char* what;
        std::vector<std::string> options;
        bool old_pair;
    } cases[] = {
        {"-f over an old pair: the old font comes back", {"-f"}, true},
        {"new files: the new font is removed again", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* name : {"font.out", "script.out"}) fs::remove(dir / name);
        if (c.old_pair) {
            dir.write("font.out", old_content);
            dir.write("script.out", old_content);
        }
        const std::vector<std::string> before = dir.listing();
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"msg.bin", "font.out", "script.out", "e"});
        // Held at the rename of the script, its temporary file is taken away: the system
        // refuses that rename, after the font's has been made.
        HeldRun held("decoder", arguments, dir.path(), at_placing_rename(2));
        ASSERT_TRUE(held.held());
        ASSERT_TRUE(fs::remove(dir / held.call().source_path()));
        const RunResult run = held.release();
        EXPECT_EQ(run.out, decoder_out("msg.bin", "font.out", "script.out", "File create error"));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(dir.listing(), before) << "a temporary file was left, or a file is missing";
        if (c.old_pair) {
            EXPECT_EQ(pair_at("font.out", "script.out"), (Pair{old_content, old_content}));
        }
    }
}

TEST_F(DecoderPair, SigkillLeavesTemporaryFilesThatTheNextRunReportsAndRemoves) {
    SKIP_UNLESS_PTRACE_REACHES_THE_TOOL();
    const Pair old_pair{old_content, old_content};
    const struct {
        const char* what;
        StopAt stop;
        bool new_font;  // what SIGKILL leaves at font.out; the script is the old one
    } cases[] = {
        {"in the write of the font", at_write_to_temporary(1), false},
        {"in the write of the script", at_write_to_temporary(2), false},
        {"at the rename of the font", at_placing_rename(1), false},
        // What SIGKILL can still do, in the microseconds between the renames.
        {"at the rename of the script", at_placing_rename(2), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dir.write("font.out", old_content);
        dir.write("script.out", old_content);
        HeldRun held("decoder", {"-f", "msg.bin", "font.out", "script.out", "e"}, dir.path(),
                     c.stop);
        ASSERT_TRUE(held.held());
        EXPECT_EQ(held.release(SIGKILL).status, 128 + SIGKILL);
        const Pair left = c.new_font ? Pair{msg_pair.font, old_content} : old_pair;
        EXPECT_EQ(pair_at("font.out", "script.out"), left);
        const std::vector<std::string> leftovers = temporaries_in(dir.path());
        EXPECT_FALSE(leftovers.empty());

        const RunResult next = decoder({"-f", "msg.bin", "font.out", "script.out", "e"});
        std::vector<std::string> lines;
        for (const std::string& name : leftovers) {
            EXPECT_NE(name.find(process_in_name(held.process())), std::string::npos);
            lines.push_back("- removed '" + name + "', left by an interrupted run");
        }
        EXPECT_EQ(next.out, decoder_out("msg.bin", "font.out", "script.out", "", true, lines));
        EXPECT_EQ(next.status, 0);
        EXPECT_EQ(pair_at("font.out", "script.out"), msg_pair);
        EXPECT_EQ(dir.listing(), (std::vector<std::string>{"font.out", "msg.bin", "other.bin",
                                                            "script.out"}));
    }
}

TEST_F(DecoderPair, ALeftoverOfARunThatStillGoesOnIsKeptForThatRun) {
    SKIP_UNLESS_PTRACE_REACHES_THE_TOOL();
    // This run, held in the write of its font, has one temporary file; an interrupted run left
    // another.
    HeldRun held("decoder", {"msg.bin", "font.out", "script.out", "e"}, dir.path(),
                 at_write_to_temporary(1));
    ASSERT_TRUE(held.held());
    dir.write(".vesk-999999999-0.tmp", old_content);
    const std::vector<std::string> temporaries = temporaries_in(dir.path());
    ASSERT_EQ(temporaries.size(), 2u);
    const std::string running = process_in_name(held.process());
    std::vector<std::string> lines;
    for (const std::string& name : temporaries) {
        lines.push_back(name.find(running) != std::string::npos
                            ? "- kept '" + name + "', left by process " +
                                  std::to_string(held.process()) + ", which is still running"
                            : "- removed '" + name + "', left by an interrupted run");
    }
    const RunResult other = decoder({"other.bin", "font2.out", "script2.out", "e"});
    EXPECT_EQ(other.out,
              decoder_out("other.bin", "font2.out", "script2.out", "", true, lines));
    EXPECT_EQ(other.status, 0);

    const RunResult run = held.release();
    EXPECT_EQ(run.out, decoder_out("msg.bin", "font.out", "script.out", ""));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(pair_at("font.out", "script.out"), msg_pair);
    EXPECT_EQ(pair_at("font2.out", "script2.out"), other_pair);
    EXPECT_EQ(temporaries_in(dir.path()), std::vector<std::string>{});
}

#endif

}  // namespace
}  // namespace vesk::testing
