// Show that the Windows build, run under Wine, takes output paths in their Windows forms (a
// drive letter, "\" or "/" or both) and makes the same folders and the same file as a run on
// Linux; that every tool takes, and prints, names outside ASCII and outside the ANSI code page,
// in UTF-8, as the tools on Linux do; that an include name that is not UTF-8 is read in the
// ANSI code page, as scripts saved by older editors on Windows have them; and that a path
// longer than MAX_PATH is written and read. The Windows forms and the ANSI code page are tested
// only when the tools run through VESK_TEST_RUNNER (whose Wine has the code page 1252 under a
// UTF-8 locale such as C.UTF-8); the rest on every system.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.hpp"

namespace vesk::testing {
namespace {

// `path` (absolute, POSIX) as Wine's drive Z: names it, which is the root of the file system.
std::string on_drive_z(const std::string& path, char separator) {
    std::string windows = "Z:" + path;
    for (char& c : windows) {
        if (c == '/') c = separator;
    }
    return windows;
}

TEST(WindowsPaths, OutputPathWithADriveLetterMakesItsFoldersAndTheSameFile) {
    if (!tools_run_through_runner()) GTEST_SKIP() << "drive letters need the Windows build";
    ScratchDir dir;
    const auto font = dir.write("font.bin", Bytes{0x12, 0x34, 0x0A, 0x0D});
    const auto script = dir.write("script.txt", std::string("[1][Line one{1}two]\r\n[2][\r\n]\r\n"));
    const RunResult reference = run_coder_in_process({font, script, dir / "reference.bin", "x"});
    ASSERT_EQ(reference.status, 0) << reference.out;

    const struct {
        const char* what;
        std::string path;
        const char* made;  // the file it makes, relative to the scratch folder
    } cases[] = {
        {"backslashes", on_drive_z(dir / "a/b/msg.bin", '\\'), "a/b/msg.bin"},
        {"slashes", on_drive_z(dir / "c/d/msg.bin", '/'), "c/d/msg.bin"},
        {"both", on_drive_z(dir.path(), '\\') + "/e\\f/msg.bin", "e/f/msg.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult run = run_coder_exe({font, script, c.path, "x"});
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_NE(run.out.find("- saving '" + c.path + "'\n"), std::string::npos) << run.out;
        EXPECT_EQ(read_bytes(dir / c.made), read_bytes(dir / "reference.bin"));
    }
}

// The names: a folder and a script in Japanese (outside every ANSI code page but the Japanese
// one), and an include with an accented letter as well.
const std::string folder = "\u65E5\u672C";                   // 日本
const std::string script_name = "\u53F0\u672C.txt";          // 台本.txt
const std::string font_name = folder + "/\u5B57.bin";         // 日本/字.bin
const std::string include_name = "\u00E9\u65E5\u672C.txt";  // é日本.txt
const std::string names_entry = "[n][Maren, Oswin and Ilse]\r\n";
const std::string main_entries = "[0][The caravan{1}moves on.]\r\n[1][Night falls.]\r\n";

TEST(WindowsPaths, EveryToolTakesAndPrintsNamesOutsideAscii) {
    ScratchDir dir;
    dir.write(font_name, Bytes{0x12, 0x34, 0x0A, 0x0D});
    dir.write(script_name, "#" + include_name + "\r\n" + main_entries);
    dir.write(include_name, names_entry);
    // The same symbols from plain names, in-process.
    const auto reference_font = dir.write("reference/font.bin", Bytes{0x12, 0x34, 0x0A, 0x0D});
    const auto reference_script = dir.write("reference/script.txt", names_entry + main_entries);
    const RunResult reference = run_coder_in_process(
        {reference_font, reference_script, dir / "reference/msg.bin", "e"});
    ASSERT_EQ(reference.status, 0) << reference.out;
    const RunResult decoded_reference =
        run_decoder_in_process({dir / "reference/msg.bin", dir / "reference/font.out",
                                dir / "reference/script.out", "e"});
    ASSERT_EQ(decoded_reference.status, 0) << decoded_reference.out;

    const std::string message = folder + "/msg.bin";
    const RunResult coded = run_tool("coder", {font_name, script_name, message, "e"}, dir.path());
    EXPECT_EQ(coded.out, coder_banner + "- loading '" + font_name + "'\n- loading '" +
                             script_name + "'\n- including '" + include_name +
                             "'\n- encoding '" + message + "'\n- saving '" + message +
                             "'\n\nDone\n");
    EXPECT_EQ(coded.status, 0);
    EXPECT_EQ(read_bytes(dir / message), read_bytes(dir / "reference/msg.bin"));

    const std::string font_out = folder + "/\u5B57-2.bin";
    const std::string script_out = folder + "/" + script_name;
    const RunResult decoded =
        run_tool("decoder", {message, font_out, script_out, "e"}, dir.path());
    EXPECT_EQ(decoded.out, decoder_banner + "- loading '" + message + "'\n- decoding '" +
                               message + "'\n- saving '" + font_out + "'\n- saving '" +
                               script_out + "'\n\nDone\n");
    EXPECT_EQ(decoded.status, 0);
    EXPECT_EQ(read_bytes(dir / font_out), read_bytes(dir / "reference/font.out"));
    EXPECT_EQ(read_bytes(dir / script_out), read_bytes(dir / "reference/script.out"));

    const RunResult checked = run_tool("check", {font_name, script_name, "e"}, dir.path());
    EXPECT_EQ(checked.status, 0) << checked.out;
    EXPECT_EQ(checked.out.rfind(script_name + ", edition E: the message file would be ", 0), 0u)
        << checked.out;
    EXPECT_NE(checked.out.find("  " + include_name + ":1 "), std::string::npos) << checked.out;
}

TEST(WindowsPaths, AnIncludeNameThatIsNotUtf8IsReadInTheAnsiCodePage) {
    if (!tools_run_through_runner()) {
        GTEST_SKIP() << "POSIX systems take a name's bytes as they are";
    }
    ScratchDir dir;
    dir.write("font.bin", Bytes{0x12, 0x34});
    // "scène.txt" as an older editor saved it, in the code page 1252: 0xE8 for "è".
    dir.write("script.txt", std::string("#sc\xE8ne.txt\r\n") + main_entries);
    dir.write("sc\u00E8ne.txt", names_entry);
    dir.write("reference.txt", names_entry + main_entries);
    const RunResult reference =
        run_coder_in_process({dir / "font.bin", dir / "reference.txt", dir / "reference.bin", "e"});
    ASSERT_EQ(reference.status, 0) << reference.out;

    const RunResult run = run_tool("coder", {"font.bin", "script.txt", "msg.bin", "e"}, dir.path());
    // The name is printed with the bytes of the script.
    EXPECT_EQ(run.out, coder_banner +
                           "- loading 'font.bin'\n- loading 'script.txt'\n"
                           "- including 'sc\xE8ne.txt'\n- encoding 'msg.bin'\n"
                           "- saving 'msg.bin'\n\nDone\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_bytes(dir / "msg.bin"), read_bytes(dir / "reference.bin"));
}

TEST(WindowsPaths, APathLongerThanMaxPathIsWrittenAndReadBack) {
    ScratchDir dir;
    dir.write("msg.bin", read_bytes(source_dir() + "/tests/data/example-e.bin"));
    // About 360 characters from the scratch folder on: past MAX_PATH (260) on Windows, within
    // the 255 bytes of one name on Linux.
    const std::string deep = std::string(100, 'd') + "/" + std::string(250, 'n');
    const RunResult decoded =
        run_tool("decoder", {"msg.bin", deep + ".bin", deep + ".txt", "e"}, dir.path());
    EXPECT_EQ(decoded.status, 0) << decoded.out;
    const RunResult coded =
        run_tool("coder", {deep + ".bin", deep + ".txt", deep + ".out", "e"}, dir.path());
    EXPECT_EQ(coded.status, 0) << coded.out;
    EXPECT_EQ(read_bytes(dir / (deep + ".out")), read_bytes(dir / "msg.bin"));
}

}  // namespace
}  // namespace vesk::testing
