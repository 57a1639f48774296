// Show that a run which cannot read its inputs or cannot write its output fails with the tool's
// own diagnostic and exit status 1, leaves no temporary file behind and leaves a previous output
// file byte for byte as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace vesk::testing {
namespace {

namespace fs = std::filesystem;

const std::string previous_output = "the previous output, which must survive\n";
const std::string text_script = "[1][Hi]\r\n";

// Root ignores file permissions, so a run whose permissions matter is made as an unprivileged
// user; a run that is not root already is one.
std::vector<std::string> unprivileged() {
    if (::geteuid() != 0) return {};
    return {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
}

// Lets the output file grow to one block at most (512 bytes in dash, 1,024 in bash; every
// output here is larger), with the signal for a file that grows beyond the limit ignored, so
// that the write itself reports the failure.
const std::vector<std::string> disk_holds_512_bytes = {
    "sh", "-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\""};

std::string output_for(const std::vector<std::string>& lines) {
    std::string out = coder_banner;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

// A scratch folder that every user may use, with a font, a text script and the output file
// of an earlier run in out/.
class FaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::permissions(dir.path(), fs::perms::all);
        dir.write("font.bin", Bytes{});
        dir.write("script.txt", text_script);
        dir.write("out/msg.bin", previous_output);
        fs::permissions(dir / "out", fs::perms::all);
        before = dir.listing();
    }

    // Runs the encoder in the scratch folder and checks that it failed with `expected` as its
    // whole output and that every file there is as it was.
    void expect_refused(const std::vector<std::string>& arguments,
                        const std::vector<std::string>& expected,
                        const std::vector<std::string>& prefix = {}) {
        const RunResult run = run_tool("coder", arguments, dir.path(), prefix);
        EXPECT_EQ(run.out, output_for(expected));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(dir.listing(), before) << "a file was left behind or removed";
        const Bytes kept = read_bytes(dir / "out/msg.bin");
        EXPECT_EQ(std::string(kept.begin(), kept.end()), previous_output);
    }

    // The tool must be reachable by the unprivileged user, or a permission test proves nothing.
    // Another user cannot run the tool through the runner (a Wine prefix belongs to one user),
    // so run by root the test skips itself there; its caller must then return. Run by an
    // unprivileged user, the whole suite tests permissions through the runner too.
    void require_unprivileged_runs() {
        if (tools_run_through_runner() && !unprivileged().empty()) {
            GTEST_SKIP() << "runs the tool as another user, which VESK_TEST_RUNNER cannot do; "
                            "run the suite as an unprivileged user to test this";
        }
        const RunResult run = run_tool("coder", {}, dir.path(), unprivileged());
        ASSERT_EQ(run.out, coder_banner + coder_usage)
            << "uid 65534 cannot run the encoder: its build folder must be readable by all";
    }

    ScratchDir dir;
    std::vector<std::string> before;
};

const std::vector<std::string> loading_and_saving = {
    "- loading 'font.bin'", "- loading 'script.txt'", "- encoding 'out/msg.bin'",
    "- saving 'out/msg.bin'"};

TEST_F(FaultTest, OutputFolderThatIsReadOnlyIsNotWrittenTo) {
    require_unprivileged_runs();
    if (IsSkipped()) return;
    fs::permissions(dir / "out", fs::perms::owner_read | fs::perms::owner_exec |
                                     fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    std::vector<std::string> expected = loading_and_saving;
    expected.push_back("File create error");
    expect_refused({"font.bin", "script.txt", "out/msg.bin", "e"}, expected, unprivileged());
}

TEST_F(FaultTest, OutputFileThatIsWriteProtectedIsNotReplaced) {
    require_unprivileged_runs();
    if (IsSkipped()) return;
    fs::permissions(dir / "out/msg.bin",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    std::vector<std::string> expected = loading_and_saving;
    expected.push_back("File create error");
    expect_refused({"font.bin", "script.txt", "out/msg.bin", "e"}, expected, unprivileged());
}

TEST_F(FaultTest, OutputPathThatIsAFolderIsRefused) {
    expect_refused({"font.bin", "script.txt", "out", "e"},
                   {"- loading 'font.bin'", "- loading 'script.txt'", "- encoding 'out'",
                    "- saving 'out'", "File create error"});
}

TEST_F(FaultTest, OutputPathThroughAFileIsRefused) {
    expect_refused({"font.bin", "script.txt", "font.bin/msg.bin", "e"},
                   {"- loading 'font.bin'", "- loading 'script.txt'",
                    "- encoding 'font.bin/msg.bin'", "- saving 'font.bin/msg.bin'",
                    "File create error"});
}

TEST_F(FaultTest, OutputPathThatIsAFifoIsNeitherOpenedNorReplaced) {
    ASSERT_EQ(::mkfifo((dir / "out/pipe").c_str(), 0666), 0);
    before = dir.listing();
    expect_refused({"font.bin", "script.txt", "out/pipe", "e"},
                   {"- loading 'font.bin'", "- loading 'script.txt'", "- encoding 'out/pipe'",
                    "- saving 'out/pipe'", "File create error"});
    EXPECT_TRUE(fs::is_fifo(dir / "out/pipe"));
}

// The file-size limit stops the write of the temporary file part of the way, in the buffered
// flush of a small file and in the direct write of one larger than the stream's buffer.
TEST_F(FaultTest, DiskThatFillsDuringTheWriteLeavesThePreviousOutput) {
    struct Case {
        const char* what;
        std::size_t font_length;
    };
    for (const Case& c : {Case{"a small file, full at its flush", 0},
                          Case{"a large file, full in the middle of its write", 20000}}) {
        SCOPED_TRACE(c.what);
        dir.write("font.bin", Bytes(c.font_length, 0x5A));
        std::vector<std::string> expected = loading_and_saving;
        expected.push_back("File write error");
        expect_refused({"font.bin", "script.txt", "out/msg.bin", "e"}, expected,
                       disk_holds_512_bytes);
    }
}

TEST_F(FaultTest, OutputThroughASymbolicLinkReplacesTheFileItNames) {
    if (tools_run_through_runner()) {
        GTEST_SKIP() << "symbolic links are followed on POSIX only; on Windows the link itself "
                        "is replaced";
    }
    fs::create_symlink("msg.bin", dir / "out/link.bin");
    const RunResult run = run_tool("coder", {"font.bin", "script.txt", "out/link.bin", "e"},
                                   dir.path());
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(fs::is_symlink(dir / "out/link.bin"));
    std::vector<std::string> after = before;
    after.push_back("out/link.bin");
    std::sort(after.begin(), after.end());
    EXPECT_EQ(dir.listing(), after);

    ScratchDir fresh;
    const RunResult direct = run_tool("coder", {dir / "font.bin", dir / "script.txt",
                                                fresh / "msg.bin", "e"});
    ASSERT_EQ(direct.status, 0) << direct.out;
    EXPECT_EQ(read_bytes(dir / "out/msg.bin"), read_bytes(fresh / "msg.bin"));
}

// An input that is not a file it can read: each is refused when it is opened, right after its
// progress line, and no output is made.
struct InputFault {
    const char* what;
    std::function<void(const ScratchDir&)> make;  // makes "bad" in the scratch folder
    bool as_font;                                  // else as the script
    bool unprivileged;
};

// Test names already say which fault a case is; show the same words in place of the bytes.
void PrintTo(const InputFault& fault, std::ostream* out) { *out << fault.what; }

class InputFaultTest : public FaultTest, public ::testing::WithParamInterface<InputFault> {};

TEST_P(InputFaultTest, IsRefusedWithFileOpenError) {
    const InputFault& fault = GetParam();
    fault.make(dir);
    before = dir.listing();
    if (fault.unprivileged) require_unprivileged_runs();
    if (IsSkipped()) return;
    std::vector<std::string> expected = {"- loading 'font.bin'"};
    if (fault.as_font) {
        expected = {"- loading 'bad'"};
    } else {
        expected.push_back("- loading 'bad'");
    }
    expected.push_back("File open error");
    expect_refused({fault.as_font ? "bad" : "font.bin", fault.as_font ? "script.txt" : "bad",
                    "out/msg.bin", "e"},
                   expected, fault.unprivileged ? unprivileged() : std::vector<std::string>{});
}

void make_folder(const ScratchDir& dir) { fs::create_directory(dir / "bad"); }
void make_fifo(const ScratchDir& dir) { ASSERT_EQ(::mkfifo((dir / "bad").c_str(), 0666), 0); }
void make_unreadable(const ScratchDir& dir) {
    dir.write("bad", text_script);
    fs::permissions(dir / "bad", fs::perms::none);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, InputFaultTest,
    ::testing::Values(InputFault{"FontThatIsAFolder", make_folder, true, false},
                      InputFault{"FontThatIsAFifo", make_fifo, true, false},
                      InputFault{"FontThatIsUnreadable", make_unreadable, true, true},
                      InputFault{"ScriptThatIsAFolder", make_folder, false, false},
                      InputFault{"ScriptThatIsAFifo", make_fifo, false, false},
                      InputFault{"ScriptThatIsUnreadable", make_unreadable, false, true}),
    [](const ::testing::TestParamInfo<InputFault>& info) { return info.param.what; });

// An include that names something the tool cannot read as a script.
TEST_F(FaultTest, IncludeThatIsNotAReadableFileIsRefused) {
    struct Case {
        const char* what;
        std::function<void(const ScratchDir&)> make;
        bool unprivileged;
    };
    for (const Case& c : {Case{"a folder", make_folder, false}, Case{"a FIFO", make_fifo, false},
                          Case{"an unreadable file", make_unreadable, true}}) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        fs::remove(dir / "bad", ignored);
        dir.write("including.txt", "[1][a]\r\n#bad\r\n[2][b]\r\n");
        c.make(dir);
        before = dir.listing();
        if (c.unprivileged) require_unprivileged_runs();
        if (IsSkipped()) return;  // the last case: the others have run
        expect_refused({"font.bin", "including.txt", "out/msg.bin", "e"},
                       {"- loading 'font.bin'", "- loading 'including.txt'",
                        "- including 'bad'", "File open error"},
                       c.unprivileged ? unprivileged() : std::vector<std::string>{});
    }
}


// The decoder writes two files, the font and then the script: a run that cannot write the
// first leaves both previous files as they were, with no temporary file, and so does one that
// cannot read its message file.
class DecoderFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::permissions(dir.path(), fs::perms::all);
        encode_with_font(0);
        dir.write("out/font.bin", previous_output);
        dir.write("out/script.txt", previous_output);
        fs::permissions(dir / "out", fs::perms::all);
        before = dir.listing();
    }

    void encode_with_font(std::size_t font_length) {
        ScratchDir inputs;
        const RunResult run =
            run_tool("coder", {inputs.write("font.bin", Bytes(font_length, 0x5A)),
                               inputs.write("script.txt", text_script), dir / "msg.bin", "e"});
        ASSERT_EQ(run.status, 0) << run.out;
    }

    // Runs the decoder with -f, as the previous files are there to be replaced, and checks as
    // FaultTest::expect_refused does.
    void expect_refused(const std::vector<std::string>& arguments,
                        const std::vector<std::string>& expected,
                        const std::vector<std::string>& prefix = {}) {
        std::vector<std::string> forced = {"-f"};
        forced.insert(forced.end(), arguments.begin(), arguments.end());
        const RunResult run = run_tool("decoder", forced, dir.path(), prefix);
        std::string out = decoder_banner;
        for (const std::string& line : expected) out += line + "\n";
        EXPECT_EQ(run.out, out);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(dir.listing(), before) << "a file was left behind or removed";
        for (const char* name : {"out/font.bin", "out/script.txt"}) {
            const Bytes kept = read_bytes(dir / name);
            EXPECT_EQ(std::string(kept.begin(), kept.end()), previous_output) << name;
        }
    }

    ScratchDir dir;
    std::vector<std::string> before;
};

const std::vector<std::string> decoding_and_saving = {
    "- loading 'msg.bin'", "- decoding 'msg.bin'", "- saving 'out/font.bin'"};

TEST_F(DecoderFaultTest, OutputFolderThatIsReadOnlyIsNotWrittenTo) {
    if (tools_run_through_runner() && !unprivileged().empty()) {
        GTEST_SKIP() << "runs the tool as another user, which VESK_TEST_RUNNER cannot do; "
                        "run the suite as an unprivileged user to test this";
    }
    const RunResult probe = run_tool("decoder", {}, dir.path(), unprivileged());
    ASSERT_EQ(probe.out, decoder_banner + decoder_usage)
        << "uid 65534 cannot run the decoder: its build folder must be readable by all";
    fs::permissions(dir / "out", fs::perms::owner_read | fs::perms::owner_exec |
                                     fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    std::vector<std::string> expected = decoding_and_saving;
    expected.push_back("File create error");
    expect_refused({"msg.bin", "out/font.bin", "out/script.txt", "e"}, expected, unprivileged());
}

TEST_F(DecoderFaultTest, FontPathThatIsAFolderIsRefused) {
    expect_refused({"msg.bin", "out", "out/script.txt", "e"},
                   {"- loading 'msg.bin'", "- decoding 'msg.bin'", "- saving 'out'",
                    "File create error"});
}

TEST_F(DecoderFaultTest, DiskThatFillsDuringTheFontWriteLeavesBothPreviousFiles) {
    encode_with_font(20000);
    before = dir.listing();
    std::vector<std::string> expected = decoding_and_saving;
    expected.push_back("File write error");
    expect_refused({"msg.bin", "out/font.bin", "out/script.txt", "e"}, expected,
                   disk_holds_512_bytes);
}

TEST_F(DecoderFaultTest, MessageFileThatIsNotAReadableFileIsRefused) {
    struct Case {
        const char* what;
        std::function<void(const ScratchDir&)> make;
        bool unprivileged;
    };
    for (const Case& c : {Case{"a folder", make_folder, false}, Case{"a FIFO", make_fifo, false},
                          Case{"an unreadable file", make_unreadable, true}}) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        fs::remove(dir / "bad", ignored);
        c.make(dir);
        before = dir.listing();
        // Run by root, this case would need another user, whom the runner cannot serve.
        if (c.unprivileged && tools_run_through_runner() && !unprivileged().empty()) continue;
        expect_refused({"bad", "out/font.bin", "out/script.txt", "e"},
                       {"- loading 'bad'", "File open error"},
                       c.unprivileged ? unprivileged() : std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace vesk::testing
