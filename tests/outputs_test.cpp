// Show that the tools never lose what the user has: an output that is one of the inputs is
// refused, the decoder replaces nothing without -f and writes its two files as one, output
// through links goes where cp would put it, a replaced file keeps its permissions, and a run
// that fails, meets the file-size limit or is interrupted leaves its folder as it was: every
// old file byte for byte, no temporary file and no folder of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace vesk::testing {
namespace {

namespace fs = std::filesystem;

// --- What the folder holds ---

// Everything in a folder as a user sees it, by name: a file's permission bits and bytes, the
// path a link holds, or "folder".
using Snapshot = std::map<std::string, std::string>;

// A file as a snapshot shows it: its permission bits, then its bytes, as text when they are
// short printable text and otherwise by their length and a 64-bit FNV-1a digest, so that a
// failure prints a line a reader can compare.
std::string file_entry(unsigned mode, const Bytes& bytes) {
    const bool text = bytes.size() <= 80 && std::all_of(bytes.begin(), bytes.end(), [](auto b) {
                          return (b >= 0x20 && b < 0x7F) || b == '\r' || b == '\n';
                      });
    std::uint64_t digest = 0xCBF29CE484222325u;
    for (const std::uint8_t b : bytes) digest = (digest ^ b) * 0x100000001B3u;
    char line[96];
    std::snprintf(line, sizeof line, "file %04o, %zu bytes, digest %016llx", mode, bytes.size(),
                  static_cast<unsigned long long>(digest));
    return text ? std::string(line) + ": " + std::string(bytes.begin(), bytes.end()) : line;
}

Snapshot snapshot(const ScratchDir& dir) {
    Snapshot seen;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
        const std::string name = entry.path().lexically_relative(dir.path()).generic_string();
        const fs::file_status status = entry.symlink_status();
        if (fs::is_symlink(status)) {
            seen[name] = "link to " + fs::read_symlink(entry.path()).string();
        } else if (fs::is_directory(status)) {
            seen[name] = "folder";
        } else if (fs::is_regular_file(status)) {
            seen[name] = file_entry(static_cast<unsigned>(status.permissions()),
                                    read_bytes(entry.path().string()));
        } else {
            seen[name] = "other";
        }
    }
    return seen;
}

// The permission bits a file made by the tools gets: 0666 without the umask.
unsigned new_file_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~static_cast<unsigned>(mask);
}

// --- The inputs ---

const Bytes font = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                    0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
const std::string names = "[n][Maren, Oswin and Ilse]\r\n";

// A text script that includes names.txt, long enough that the message file and the decoded
// script pass the file-size limit below while the decoded font stays within it.
std::string script_text() {
    std::string text = "#names.txt\r\n";
    for (int i = 0; i < 60; ++i) {
        char entry[80];
        std::snprintf(entry, sizeof entry,
                      "[%d][The caravan passes milestone %d; the road runs on.]\r\n", i, i);
        text += entry;
    }
    return text;
}

const std::string old_content = "the previous output, which must survive\n";

// Lets a file grow to one block at most (512 bytes in dash): every message file and decoded
// script here is larger, every decoded font smaller. The signal of a file that passes the
// limit is left as the tool sets it, or ignored by the shell first.
const std::vector<std::string> file_size_limit = {"sh", "-c", "ulimit -f 1; exec \"$0\" \"$@\""};
const std::vector<std::string> file_size_limit_without_signal = {
    "sh", "-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\""};

// A scratch folder with a font, a script that includes names.txt, and msg.bin encoded from
// them, in which the tools run; and what the tools write from them.
class Outputs : public ::testing::Test {
protected:
    void SetUp() override {
        dir.write("font.bin", font);
        dir.write("script.txt", script_text());
        dir.write("names.txt", names);
        const RunResult encoded = coder({"font.bin", "script.txt", "msg.bin", "e"});
        ASSERT_EQ(encoded.status, 0) << encoded.out;
        message_file = read_bytes(dir / "msg.bin");
        ASSERT_GT(message_file.size(), 1024u);

        ScratchDir decoded;
        const RunResult run = run_decoder_in_process(
            {dir / "msg.bin", decoded / "font.bin", decoded / "script.txt", "e"});
        ASSERT_EQ(run.status, 0) << run.out;
        decoded_font = read_bytes(decoded / "font.bin");
        decoded_script = read_bytes(decoded / "script.txt");
        ASSERT_LT(decoded_font.size(), 512u);
        ASSERT_GT(decoded_script.size(), 1024u);
    }

    RunResult coder(const std::vector<std::string>& arguments,
                    const std::vector<std::string>& prefix = {}) {
        return run_tool("coder", arguments, dir.path(), prefix);
    }
    RunResult decoder(const std::vector<std::string>& arguments,
                      const std::vector<std::string>& prefix = {}) {
        return run_tool("decoder", arguments, dir.path(), prefix);
    }

    // What the coder prints from loading its inputs to `last`, `output` being its output.
    static std::string coder_out(const std::string& output, const std::string& last) {
        return coder_banner + "- loading 'font.bin'\n- loading 'script.txt'\n" +
               "- including 'names.txt'\n- encoding '" + output + "'\n- saving '" + output +
               "'\n" + last + "\n";
    }
    // What the decoder of msg.bin prints up to `last`, or up to and with "Done" when `last`
    // is empty; the progress lines of saving when `saves`.
    static std::string decoder_out(const std::string& font_path, const std::string& script_path,
                                   const std::string& last, bool saves = true) {
        std::string out = decoder_banner + "- loading 'msg.bin'\n";
        if (saves) {
            out += "- decoding 'msg.bin'\n- saving '" + font_path + "'\n- saving '" +
                   script_path + "'\n";
        }
        return out + (last.empty() ? "\nDone" : last) + "\n";
    }

    ScratchDir dir;
    Bytes message_file;
    Bytes decoded_font;
    Bytes decoded_script;
};

// A step that prepares the scratch folder for one case.
using Prepare = std::function<void(const ScratchDir&)>;

void nothing(const ScratchDir&) {}
Prepare folder(const std::string& name) {
    return [name](const ScratchDir& dir) { fs::create_directories(dir / name); };
}
Prepare old_file(const std::string& name) {
    return [name](const ScratchDir& dir) { dir.write(name, old_content); };
}
Prepare hard_link(const std::string& name, const std::string& to) {
    return [=](const ScratchDir& dir) { fs::create_hard_link(dir / to, dir / name); };
}
// A link at `name` that holds `to`, as written.
Prepare link(const std::string& name, const std::string& to) {
    return [=](const ScratchDir& dir) {
        fs::create_directories(fs::path(dir / name).parent_path());
        fs::create_symlink(to, dir / name);
    };
}
// A link at `name` that holds the absolute path of `to` in the scratch folder.
Prepare absolute_link(const std::string& name, const std::string& to) {
    return [=](const ScratchDir& dir) { fs::create_symlink(dir / to, dir / name); };
}
Prepare both(Prepare first, Prepare second) {
    return [=](const ScratchDir& dir) {
        first(dir);
        second(dir);
    };
}

// --- An output that is an input ---

TEST_F(Outputs, CoderRefusesAnOutputThatIsOneOfItsInputsBeforeEncoding) {
    const struct {
        const char* what;
        std::string output;
        Prepare make;
    } cases[] = {
        {"the script", "script.txt", nothing},
        {"the font", "font.bin", nothing},
        {"an included file", "names.txt", nothing},
        {"the script as ./script.txt", "./script.txt", nothing},
        {"the script through a folder and back", "sub/../script.txt", folder("sub")},
        {"the font with a backslash", ".\\font.bin", nothing},
        {"a hard link to the script", "copy.txt", hard_link("copy.txt", "script.txt")},
        {"a symbolic link to the included file", "link.txt", link("link.txt", "names.txt")},
        {"a link to a link to the font", "second", both(link("first", "font.bin"),
                                                        link("second", "first"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.make(dir);
        const Snapshot before = snapshot(dir);
        const RunResult run = coder({"font.bin", "script.txt", c.output, "e"});
        EXPECT_EQ(run.out, coder_banner + "- loading 'font.bin'\n- loading 'script.txt'\n"
                                          "- including 'names.txt'\n"
                                          "Output file is also an input\n");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(snapshot(dir), before);
    }
}

TEST_F(Outputs, DecoderRefusesItsInputAsAnOutputAndTwoSpellingsOfOneOutput) {
    const std::string is_input = "Output file is also an input";
    const std::string one_file = "Font and script are the same file";
    const struct {
        const char* what;
        std::string font_path;
        std::string script_path;
        Prepare make;
        const std::string& diagnostic;
    } cases[] = {
        {"the font is the message file", "msg.bin", "s.txt", nothing, is_input},
        {"the script is the message file, spelled ./", "f.bin", "./msg.bin", nothing, is_input},
        {"the script is a hard link to the message file", "f.bin", "hard.bin",
         hard_link("hard.bin", "msg.bin"), is_input},
        {"the font is a symbolic link to the message file", "link.bin", "s.txt",
         link("link.bin", "msg.bin"), is_input},
        {"one new file, spelled with //", "new/a.txt", "new//a.txt", nothing, one_file},
        {"one new file, through a folder not there yet", "new/a.txt", "new/sub/../a.txt",
         nothing, one_file},
        {"one new file, with a backslash", "new/a.txt", "new\\a.txt", nothing, one_file},
        {"one existing file, spelled ./", "old.txt", "./old.txt", old_file("old.txt"),
         one_file},
        {"an existing file and a link to it", "old.txt", "link.txt",
         both(old_file("old.txt"), link("link.txt", "old.txt")), one_file},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.make(dir);
        const Snapshot before = snapshot(dir);
        // -f does not make either acceptable.
        const RunResult run = decoder({"-f", "msg.bin", c.font_path, c.script_path, "e"});
        EXPECT_EQ(run.out, decoder_out(c.font_path, c.script_path, c.diagnostic, false));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(snapshot(dir), before) << "a file or folder was made or changed";
    }
}

TEST_F(Outputs, OnWindowsTwoNewNamesThatDifferOnlyInCaseAreOneFile) {
    if (!tools_run_through_runner()) {
        GTEST_SKIP() << "names that differ in case name two files on POSIX systems";
    }
    const Snapshot before = snapshot(dir);
    const RunResult run = decoder({"msg.bin", "new/Script.TXT", "NEW\\script.txt", "e"});
    EXPECT_EQ(run.out, decoder_out("new/Script.TXT", "NEW\\script.txt",
                                   "Font and script are the same file", false));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(snapshot(dir), before);
}

// --- The decoder's -f, and its two files as one ---

TEST_F(Outputs, DecoderReplacesAnExistingFileOnlyWhenGivenForce) {
    const struct {
        const char* what;
        std::vector<std::string> options;
        Prepare make;
        bool writes;
    } cases[] = {
        {"neither file exists", {}, nothing, true},
        {"the font exists", {}, old_file("font.out"), false},
        {"the script exists", {}, old_file("script.out"), false},
        {"both exist", {}, both(old_file("font.out"), old_file("script.out")), false},
        {"both exist, -f", {"-f"}, both(old_file("font.out"), old_file("script.out")), true},
        {"both exist, --force", {"--force"}, both(old_file("font.out"), old_file("script.out")),
         true},
        {"the script exists, -f then --", {"-f", "--"}, old_file("script.out"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        fs::remove(dir / "font.out", ignored);
        fs::remove(dir / "script.out", ignored);
        c.make(dir);
        Snapshot expected = snapshot(dir);
        std::vector<std::string> arguments = c.options;
        for (const char* word : {"msg.bin", "font.out", "script.out", "e"}) {
            arguments.push_back(word);
        }
        const RunResult run = decoder(arguments);
        if (c.writes) {
            EXPECT_EQ(run.out, decoder_out("font.out", "script.out", ""));
            EXPECT_EQ(run.status, 0);
            // A file replaced has the permissions it had, which are those of a new file here.
            expected["font.out"] = file_entry(new_file_mode(), decoded_font);
            expected["script.out"] = file_entry(new_file_mode(), decoded_script);
        } else {
            EXPECT_EQ(run.out,
                      decoder_out("font.out", "script.out", "File exists (use -f to replace it)",
                                  false));
            EXPECT_EQ(run.status, 1);
        }
        EXPECT_EQ(snapshot(dir), expected);
    }
}

TEST_F(Outputs, DecoderThatCannotWriteTheScriptLeavesTheOldFontToo) {
    const Prepare old_pair = both(old_file("font.out"), old_file("script.out"));
    const struct {
        const char* what;
        std::string font_path;
        std::string script_path;
        Prepare make;
        std::vector<std::string> prefix;
        const char* diagnostic;
    } cases[] = {
        {"the script's path is a folder", "font.out", "folder", both(old_pair, folder("folder")),
         {}, "File create error"},
        {"the script's path goes through a file", "font.out", "script.out/s.txt", old_pair, {},
         "File create error"},
        {"the script's path ends in a separator", "font.out", "new\\", old_pair, {},
         "File create error"},
        {"the disk fills while the script is written", "font.out", "script.out", old_pair,
         file_size_limit_without_signal, "File write error"},
        {"the font goes into new folders, the script cannot be made", "new/deep/font.out",
         "folder", both(old_pair, folder("folder")), {}, "File create error"},
        // Past what the file system takes in one name (255 bytes): on Windows its temporary
        // file is made, and the font renamed into place, before the script's rename fails.
        {"the script's name is longer than the file system takes", "font.out",
         std::string(300, 'n') + ".txt", old_pair, {}, "File create error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir fresh;
        fs::copy(dir / "msg.bin", fresh / "msg.bin");
        c.make(fresh);
        const Snapshot before = snapshot(fresh);
        const RunResult run = run_tool(
            "decoder", {"-f", "msg.bin", c.font_path, c.script_path, "e"}, fresh.path(), c.prefix);
        EXPECT_EQ(run.out, decoder_out(c.font_path, c.script_path, c.diagnostic));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(snapshot(fresh), before) << "a file or folder was made or changed";
    }
}

// --- Links ---

TEST_F(Outputs, OutputThroughSymbolicLinksGoesWhereCpWouldPutIt) {
    if (tools_run_through_runner()) {
        GTEST_SKIP() << "symbolic links are followed on POSIX only; on Windows the link itself "
                        "is replaced";
    }
    const struct {
        const char* what;
        std::string output;
        Prepare make;
        std::vector<std::string> written;  // the file written, then the folders made for it
    } cases[] = {
        {"a link to a file: the file is replaced, the link stays", "link.bin",
         both(old_file("old.bin"), link("link.bin", "old.bin")), {"old.bin"}},
        {"a chain of links", "first.bin",
         both(old_file("old.bin"), both(link("first.bin", "second.bin"),
                                        link("second.bin", "old.bin"))),
         {"old.bin"}},
        {"a relative link in a folder, taken from the link's folder", "out/link.bin",
         both(old_file("old.bin"), link("out/link.bin", "../old.bin")), {"old.bin"}},
        {"a dangling link that holds an absolute path", "link.bin",
         absolute_link("link.bin", "elsewhere/target.bin"),
         {"elsewhere/target.bin", "elsewhere"}},
        {"a dangling link: its target is made, with its folders", "dangling.bin",
         link("dangling.bin", "made/deep/target.bin"),
         {"made/deep/target.bin", "made", "made/deep"}},
        {"a dangling relative link in a folder", "out/dangling.bin",
         link("out/dangling.bin", "../made/target.bin"), {"made/target.bin", "made"}},
        {"a loop of two links", "one.bin",
         both(link("one.bin", "two.bin"), link("two.bin", "one.bin")), {}},
        {"a link to itself", "self.bin", link("self.bin", "self.bin"), {}},
        {"a link to a folder", "to_folder", both(folder("folder"), link("to_folder", "folder")),
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir fresh;
        for (const char* input : {"font.bin", "script.txt", "names.txt"}) {
            fs::copy(dir / input, fresh / input);
        }
        c.make(fresh);
        Snapshot expected = snapshot(fresh);
        const RunResult run = run_tool("coder", {"font.bin", "script.txt", c.output, "e"},
                                       fresh.path());
        if (c.written.empty()) {
            EXPECT_EQ(run.out, coder_out(c.output, "File create error"));
            EXPECT_EQ(run.status, 1);
        } else {
            EXPECT_EQ(run.out, coder_out(c.output, "\nDone"));
            EXPECT_EQ(run.status, 0);
            expected[c.written[0]] = file_entry(new_file_mode(), message_file);
            for (std::size_t i = 1; i < c.written.size(); ++i) expected[c.written[i]] = "folder";
        }
        EXPECT_EQ(snapshot(fresh), expected);
    }
}

TEST_F(Outputs, DecoderThroughADanglingLinkMakesItsTargetWithoutForce) {
    if (tools_run_through_runner()) {
        GTEST_SKIP() << "symbolic links are followed on POSIX only";
    }
    link("script.out", "chapter/script.txt")(dir);
    Snapshot expected = snapshot(dir);
    const RunResult run = decoder({"msg.bin", "font.out", "script.out", "e"});
    EXPECT_EQ(run.out, decoder_out("font.out", "script.out", ""));
    EXPECT_EQ(run.status, 0);
    expected["font.out"] = file_entry(new_file_mode(), decoded_font);
    expected["chapter"] = "folder";
    expected["chapter/script.txt"] = file_entry(new_file_mode(), decoded_script);
    EXPECT_EQ(snapshot(dir), expected);
}

// --- Permissions ---

TEST_F(Outputs, AReplacedFileKeepsItsPermissionsAndOwner) {
    if (tools_run_through_runner()) {
        GTEST_SKIP() << "permission bits and owners are POSIX's; Windows keeps neither";
    }
    // Run by root, the tool may give the file back to its owner; run by another user, the
    // file is the user's own anyway.
    const bool root = ::geteuid() == 0;
    const uid_t owner = root ? 65534 : ::geteuid();
    const gid_t group = root ? 65534 : ::getegid();
    for (const unsigned mode : {0600u, 0640u, 0604u, 0751u}) {
        SCOPED_TRACE(mode);
        dir.write("out/msg.bin", old_content);
        dir.write("font.out", old_content);
        dir.write("script.out", old_content);
        for (const char* name : {"out/msg.bin", "font.out", "script.out"}) {
            ASSERT_EQ(::chmod((dir / name).c_str(), mode), 0);
            ASSERT_EQ(::chown((dir / name).c_str(), owner, group), 0);
        }
        Snapshot expected = snapshot(dir);

        const RunResult coded = coder({"font.bin", "script.txt", "out/msg.bin", "e"});
        EXPECT_EQ(coded.status, 0) << coded.out;
        const RunResult decoded = decoder({"-f", "msg.bin", "font.out", "script.out", "e"});
        EXPECT_EQ(decoded.status, 0) << decoded.out;

        expected["out/msg.bin"] = file_entry(mode, message_file);
        expected["font.out"] = file_entry(mode, decoded_font);
        expected["script.out"] = file_entry(mode, decoded_script);
        EXPECT_EQ(snapshot(dir), expected);
        for (const char* name : {"out/msg.bin", "font.out", "script.out"}) {
            struct stat info;
            ASSERT_EQ(::stat((dir / name).c_str(), &info), 0);
            EXPECT_EQ(info.st_uid, owner) << name;
            EXPECT_EQ(info.st_gid, group) << name;
        }
    }
}

// --- The file-size limit ---

TEST_F(Outputs, TheFileSizeLimitGivesAWriteErrorAndLeavesNothing) {
    if (tools_run_through_runner()) {
        GTEST_SKIP() << "Windows has no SIGXFSZ for the tool to ignore: under Wine, the signal "
                        "ends Wine itself";
    }
    const struct {
        const char* what;
        const char* tool;
        std::vector<std::string> arguments;
        Prepare make;
        std::string out;
    } cases[] = {
        {"the coder replacing a file", "coder", {"font.bin", "script.txt", "out/msg.bin", "e"},
         old_file("out/msg.bin"), coder_out("out/msg.bin", "File write error")},
        {"the coder making new folders", "coder",
         {"font.bin", "script.txt", "new/sub/msg.bin", "e"}, nothing,
         coder_out("new/sub/msg.bin", "File write error")},
        {"the decoder, in its script", "decoder",
         {"-f", "msg.bin", "font.out", "script.out", "e"},
         both(old_file("font.out"), old_file("script.out")),
         decoder_out("font.out", "script.out", "File write error")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir fresh;
        for (const char* input : {"font.bin", "script.txt", "names.txt", "msg.bin"}) {
            fs::copy(dir / input, fresh / input);
        }
        c.make(fresh);
        const Snapshot before = snapshot(fresh);
        const RunResult run = run_tool(c.tool, c.arguments, fresh.path(), file_size_limit);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(snapshot(fresh), before);
    }
}

// --- Folders ---

TEST_F(Outputs, AFailedRunRemovesTheFoldersItMadeAndOnlyThose) {
    std::string too_long = "new/";
    while (too_long.size() < 5000) too_long += "abcdefghijklmnopqrstuvwxyz/";
    too_long += "msg.bin";
    const struct {
        const char* what;
        const char* tool;
        std::vector<std::string> arguments;
        std::vector<std::string> prefix;
        std::string out;
    } cases[] = {
        {"folders made inside one that was there", "coder",
         {"font.bin", "script.txt", "out/new/deeper/msg.bin", "e"},
         file_size_limit_without_signal, coder_out("out/new/deeper/msg.bin", "File write error")},
        {"a path longer than the system takes", "coder",
         {"font.bin", "script.txt", too_long, "e"}, {}, coder_out(too_long, "File create error")},
        {"the decoder's font in new folders, its script not writable", "decoder",
         {"msg.bin", "new/fonts/font.out", "new/scripts\\", "e"}, {},
         decoder_out("new/fonts/font.out", "new/scripts\\", "File create error")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        folder("out")(dir);
        old_file("out/kept.txt")(dir);
        const Snapshot before = snapshot(dir);
        const RunResult run = run_tool(c.tool, c.arguments, dir.path(), c.prefix);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(snapshot(dir), before);
    }
}

// --- Interrupts ---

#ifdef __linux__
// Runs the executable of `tool` in `working_dir`, holds it at the start of its first write to
// the `nth` temporary file it writes (a ".vesk-*.tmp" file; the decoder writes two), sends it
// `signal` there and lets it go: the signal arrives as that write returns, before any
// temporary file is renamed. The tool starts with the signal's default action, or with the
// signal ignored when `ignored`, as under nohup. Returns the exit status as run_tool gives it
// (128 and the signal's number for a process the signal ended), or -1 when the tool ended
// before that write.
int run_interrupted(const std::string& tool, const std::vector<std::string>& arguments,
                    const std::string& working_dir, int signal, int nth, bool ignored = false) {
    HeldRun run(tool, arguments, working_dir, at_write_to_temporary(nth), ignored ? signal : 0);
    if (!run.held()) return -1;
    return run.release(signal).status;
}
#endif

TEST_F(Outputs, AnInterruptedRunRemovesItsTemporaryFilesAndFoldersAndEndsByTheSignal) {
#ifndef __linux__
    GTEST_SKIP() << "holds the tool in its write with Linux's ptrace";
#else
    if (tools_run_through_runner()) {
        GTEST_SKIP() << "holds the tool in its write with ptrace, which a runner such as Wine "
                        "stands in the way of";
    }
    const Prepare old_pair = both(old_file("font.out"), old_file("script.out"));
    const std::vector<std::string> decode_over_old = {"-f", "msg.bin", "font.out", "script.out",
                                                      "e"};
    const struct {
        const char* what;
        const char* tool;
        std::vector<std::string> arguments;
        Prepare make;
        int nth;  // held in the write of its nth temporary file
    } cases[] = {
        {"the coder replacing a file", "coder", {"font.bin", "script.txt", "out/msg.bin", "e"},
         old_file("out/msg.bin"), 1},
        {"the coder making new folders", "coder",
         {"font.bin", "script.txt", "new/sub/msg.bin", "e"}, nothing, 1},
        {"the decoder in its font", "decoder", decode_over_old, old_pair, 1},
        {"the decoder in its script, its font written", "decoder", decode_over_old, old_pair, 2},
        {"the decoder making new folders for both", "decoder",
         {"msg.bin", "new/fonts/font.out", "new/scripts/script.out", "e"}, nothing, 2},
    };
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", signal " + std::to_string(signal));
            ScratchDir fresh;
            for (const char* input : {"font.bin", "script.txt", "names.txt", "msg.bin"}) {
                fs::copy(dir / input, fresh / input);
            }
            c.make(fresh);
            const Snapshot before = snapshot(fresh);
            EXPECT_EQ(run_interrupted(c.tool, c.arguments, fresh.path(), signal, c.nth),
                      128 + signal);
            EXPECT_EQ(snapshot(fresh), before) << "a temporary file or folder was left";
        }
    }

    // A signal the tool was started with ignored is ignored: the run completes.
    old_file("out/msg.bin")(dir);
    Snapshot expected = snapshot(dir);
    EXPECT_EQ(run_interrupted("coder", {"font.bin", "script.txt", "out/msg.bin", "e"},
                              dir.path(), SIGHUP, 1, true),
              0);
    expected["out/msg.bin"] = file_entry(new_file_mode(), message_file);
    EXPECT_EQ(snapshot(dir), expected);
#endif
}

}  // namespace
}  // namespace vesk::testing
