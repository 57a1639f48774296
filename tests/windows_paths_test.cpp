// Show that the Windows build, run under Wine, takes output paths in their Windows forms (a
// drive letter, "\" or "/" or both) and makes the same folders and the same file as a run on
// Linux. These tests run only when the tools run through VESK_TEST_RUNNER.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace vesk::testing
