// Show that the sizes of the font, the script and the message file are held to their limits
// at the exact boundaries, and that a run which fails for any of them, or for a script the
// coder refuses, leaves no output, no folder and no temporary file, and an earlier output file
// byte for byte as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "encoder_fixtures.hpp"

namespace vesk::testing {
namespace {

namespace fs = std::filesystem;

// Builds the whole text a run must print: the banner, then each entry closed by a newline. An
// empty entry becomes a blank line, which the success cases rely on. The result is compared with
// the complete output, so an extra, missing or reordered progress line fails the test.
std::string output_for(const std::vector<std::string>& lines) {
    std::string out = coder_banner;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

// The lines of a run with the font "font.bin", the script "script.raw" and the output
// "out.bin" that gets as far as saving, followed by `last`.
std::vector<std::string> saving_then(const ScratchDir& dir, const std::string& output,
                                     const std::string& last) {
    // The tool echoes paths as they were given, so these lines match only runs that were passed
    // the full paths under `dir`, not relative names. `/` binds tighter than `+`, so each path is
    // joined before the quotes go around it. The order is fixed, with the saving line second to
    // last; callers that expect a failure before saving erase exactly that entry.
    return {"- loading '" + dir / "font.bin" + "'", "- loading '" + dir / "script.raw" + "'",
            "- encoding '" + output + "'", "- saving '" + output + "'", last};
}

// A raw script of exactly 1,048,576 bytes that makes a small file: four messages of 1,023
// runs of the symbols 0x0001 0x0203 ... 0xFEFF, in which every byte but 0x00 has the single
// successor that comes next and so costs no bits, then 508 empty messages.
Bytes largest_raw_script() {
    // The size adds up as 4 messages x (1,023 runs x 128 symbols + 1 terminator) = 523,780
    // symbols, plus 508 for the empty messages = 524,288 symbols, at two bytes each 1,048,576
    // bytes. Changing one count means rebalancing the others.
    std::vector<unsigned> script;
    for (unsigned message = 0; message < 4; ++message) {
        for (unsigned run = 0; run < 1023; ++run) {
            // Steps by two because one symbol holds two consecutive byte values: high = 0 gives
            // 0x0001, high = 254 gives 0xFEFF, 128 symbols in a run.
            for (unsigned high = 0; high < 256; high += 2) script.push_back(high << 8 | (high + 1));
        }
        script.push_back(0x0000);
    }
    const std::vector<unsigned> empties = empty_messages(508);
    script.insert(script.end(), empties.begin(), empties.end());
    return symbols(script);
}

// The loading limit is inclusive: 65,536 bytes pass it and fail only once the file is laid out,
// after the encoding and saving lines have been printed. One byte more stops the run at the font's
// own loading line.
TEST(Files, FontLengthIsLimitedWhenLoadedAndAgainWhenTheFileIsLaidOut) {
    const struct {
        const char* behaviour;
        std::size_t length;
        bool loaded;      // else "Font file too big" right after the font's loading line
        bool fits;        // else "File is greater than 64KB" right after the saving line
    } cases[] = {
        {"an empty font", 0, true, true},
        {"a font of 65,536 bytes is loaded but leaves no room for the header", 65536, true, false},
        {"a font of 65,537 bytes is too big, before the (missing) script is looked at", 65537,
         false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        // A new folder for each case, so an output written by one case cannot be mistaken for the
        // output of the next.
        ScratchDir dir;
        const std::string font = dir.write("font.bin", Bytes(c.length, 0x33));
        // In the oversized case the script is never created. Had the tool gone on to it, a second
        // loading line would appear and the exact comparison below would fail.
        const std::string script =
            c.loaded ? dir.write("script.raw", symbols({0x0000})) : dir / "missing.raw";
        const std::string output = dir / "out.bin";
        const RunResult run = run_coder_in_process({font, script, output, "e"});
        std::vector<std::string> lines;
        if (!c.loaded) {
            lines = {"- loading '" + font + "'", "Font file too big"};
        } else if (!c.fits) {
            lines = saving_then(dir, output, "File is greater than 64KB");
        } else {
            // A successful run prints a blank line between the saving line and "Done"; the empty
            // `last` stands for it.
            lines = saving_then(dir, output, "");
            lines.push_back("Done");
        }
        EXPECT_EQ(run.out, output_for(lines));
        EXPECT_EQ(run.status, c.fits ? 0 : 1);
        EXPECT_EQ(file_exists(output), c.fits);
    }
}

// Both limits are tested from each side: 0 bytes fail, 1,048,576 pass and 1,048,577 fail. The
// length failures come straight after the script's loading line, with no encoding line, so length
// is judged before content. The oversized text script is nothing but ';' (0x3B, above 0x1F), which
// makes it text rather than raw.
TEST(Files, ScriptLengthIsOneByteToOneMiB) {
    const Bytes largest = largest_raw_script();
    // Stops the test if the generator drifts, since the cases at the limit and one byte past it
    // are both built from this script.
    ASSERT_EQ(largest.size(), 1048576u);
    const struct {
        const char* behaviour;
        Bytes script;
        std::string failure;  // "" when the run succeeds
    } cases[] = {
        {"an empty script cannot be encoded", {},
         "You can't encode an empty file with this tool"},
        {"a script of 1,048,576 bytes is encoded", largest, ""},
        {"a script of 1,048,577 bytes is too big", concat({largest, Bytes{0x00}}),
         "Script file too big"},
        {"a text script of 1,048,577 bytes is too big", Bytes(1048577, ';'),
         "Script file too big"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        ScratchDir dir;
        const std::string font = dir.write("font.bin", Bytes{});
        const std::string script = dir.write("script.raw", c.script);
        const std::string output = dir / "out.bin";
        const RunResult run = run_coder_in_process({font, script, output, "x"});
        std::vector<std::string> lines;
        if (c.failure.empty()) {
            lines = saving_then(dir, output, "");
            lines.push_back("Done");
        } else {
            lines = {"- loading '" + font + "'", "- loading '" + script + "'", c.failure};
        }
        EXPECT_EQ(run.out, output_for(lines));
        EXPECT_EQ(run.status, c.failure.empty() ? 0 : 1);
        EXPECT_EQ(file_exists(output), c.failure.empty());
    }
}

// Symbols are stored high byte first, so 0x0941 puts 0x09 at the start of the file. For accepted
// scripts the output must equal an image built from `stream`; for refused ones `stream` stays
// empty and is not looked at.
TEST(Files, AScriptIsRawWhenItsFirstByteIsAtMost0x1F) {
    const struct {
        const char* behaviour;
        Bytes script;
        Bytes stream;         // the symbol stream the file is encoded from
        std::string failure;  // "" when the run succeeds
    } cases[] = {
        {"first byte 0x00", symbols({0x0041, 0x0000}), symbols({0x0041, 0x0000}), ""},
        {"first byte 0x09, a tab", symbols({0x0941, 0x0000}), symbols({0x0941, 0x0000}), ""},
        {"first byte 0x0D, a CR", symbols({0x0D0A, 0x0000}), symbols({0x0D0A, 0x0000}), ""},
        {"first byte 0x1F", symbols({0x1F41, 0x0000}), symbols({0x1F41, 0x0000}), ""},
        {"first byte 0x20: a text script", Bytes{' ', '[', '1', ']', '[', 'A', ']', '\r', '\n'},
         message("A"), ""},
        // Read as raw, a text script's bytes are one message without its terminator.
        {"a text script that begins with a tab is read as raw",
         Bytes{'\t', '[', '1', ']', '[', 'A', ']', '\r', '\n'}, {},
         "Message 0x000 is not terminated"},
        {"a text script that begins with an empty line is read as raw",
         Bytes{'\r', '\n', '[', '1', ']', '[', 'A', ']', '\r', '\n'}, {},
         "Message 0x000 is not terminated"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        ScratchDir dir;
        const std::string font = dir.write("font.bin", Bytes(20, 0x77));
        const std::string script = dir.write("script.raw", c.script);
        const std::string output = dir / "out.bin";
        const RunResult run = run_coder_in_process({font, script, output, "e"});
        if (c.failure.empty()) {
            EXPECT_EQ(run.status, 0) << run.out;
            EXPECT_EQ(read_bytes(output), image_of(TargetMode::E, Bytes(20, 0x77), c.stream));
        } else {
            std::vector<std::string> lines = saving_then(dir, output, c.failure);
            // Drops the saving line: an unterminated message is found while encoding, before
            // saving is announced.
            lines.erase(lines.end() - 2);
            EXPECT_EQ(run.out, output_for(lines));
            EXPECT_FALSE(file_exists(output));
        }
    }
}

// The font is the only thing that differs between the two runs, so the second would need 65,537
// bytes, one past the limit.
TEST(Files, AFileOfExactly64KiBIsWrittenAndOneFontByteMoreCreatesNothing) {
    // 36 + 63,436 (font) + 4 + 4 (tree pieces) + 4 (page) + 2,048 + 4 = 65,536 in J.
    ScratchDir dir;
    const std::string script = dir.write("script.raw", symbols({0x0000}));
    const std::string output = dir / "new/folder/out.bin";

    dir.write("font.bin", Bytes(63436, 0x5A));
    const RunResult fits = run_coder_in_process({dir / "font.bin", script, output, "j"});
    EXPECT_EQ(fits.status, 0) << fits.out;
    EXPECT_EQ(read_bytes(output).size(), 65536u);
    // Removes the folders the first run created; otherwise the final check would find them and
    // fail whatever the second run did.
    fs::remove_all(dir / "new");

    dir.write("font.bin", Bytes(63437, 0x5A));
    const RunResult too_big = run_coder_in_process({dir / "font.bin", script, output, "j"});
    EXPECT_EQ(too_big.out, output_for(saving_then(dir, output, "File is greater than 64KB")));
    EXPECT_EQ(too_big.status, 1);
    EXPECT_FALSE(file_exists(dir / "new")) << "a folder of the output path was created";
}

// Runs that fail after loading: the output path names a folder that does not exist yet.
struct RefusedScript {
    const char* behaviour;
    std::size_t font_length;
    Bytes script;
    std::string failure;
};

std::vector<RefusedScript> refused_scripts() {
    // In the 256-byte case, 5 x 201 + 15 + 1 = 1,021 symbols make 2,042 bytes. Each byte value
    // there has two possible successors and so costs one bit, and 2,042 bits round up to 256
    // bytes; one symbol fewer would give 255. The 0x0001 after every 200 symbols keeps paragraphs
    // below the refused 257. Messages are numbered from zero, so five empty ones in front make it
    // 0x005, and a stray byte after one closed message is reported as 0x001.
    return {
        {"a file that would pass 64 KiB", 65536, symbols({0x0000}), "File is greater than 64KB"},
        {"a paragraph of 257 symbols", 0, symbols(join({repeat(0x0041, 257), {0x0000}})),
         "Message 0x000 has a paragraph with 257 symbols"},
        {"a message of 256 coded bytes", 0,
         symbols(join({empty_messages(5), repeat(0x0102, 200), {0x0001}, repeat(0x0102, 200),
                       {0x0001}, repeat(0x0102, 200), {0x0001}, repeat(0x0102, 200), {0x0001},
                       repeat(0x0102, 200), {0x0001}, repeat(0x0102, 15), {0x0000}})),
         "Message 0x005 has 256 coded bytes"},
        {"a 4,097th message", 0, symbols(empty_messages(4097)), "Too many pages"},
        {"a raw script whose last message is open", 0, symbols({0x0000, 0x0041}),
         "Message 0x001 is not terminated"},
        {"a raw script of odd length", 0, concat({symbols({0x0041, 0x0000}), Bytes{0x00}}),
         "Message 0x001 is not terminated"},
    };
}

TEST(Files, ARefusedScriptCreatesNeitherTheOutputNorItsFolders) {
    for (const RefusedScript& c : refused_scripts()) {
        SCOPED_TRACE(c.behaviour);
        ScratchDir dir;
        dir.write("font.bin", Bytes(c.font_length, 0x11));
        dir.write("script.raw", c.script);
        // Taken after the inputs are written, so the comparison at the end covers them as well as
        // anything the run might add.
        const std::vector<std::string> before = dir.listing();
        const std::string output = dir / "out/sub/msg.bin";
        const RunResult run = run_coder_exe({dir / "font.bin", dir / "script.raw", output, "e"});
        std::vector<std::string> lines = saving_then(dir, output, c.failure);
        // Only the size failure arises after the saving line is printed; the other refusals come
        // from encoding, so their expected output lacks that line.
        if (c.failure != "File is greater than 64KB") lines.erase(lines.end() - 2);
        EXPECT_EQ(run.out, output_for(lines));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(dir.listing(), before);
    }
}

TEST(Files, ARefusedScriptLeavesAnEarlierOutputAsItWas) {
    const Bytes earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r', 0x00, 0xFF};
    for (const RefusedScript& c : refused_scripts()) {
        SCOPED_TRACE(c.behaviour);
        ScratchDir dir;
        dir.write("font.bin", Bytes(c.font_length, 0x11));
        dir.write("script.raw", c.script);
        dir.write("out/msg.bin", earlier);
        const std::vector<std::string> before = dir.listing();
        const RunResult run = run_coder_exe({"font.bin", "script.raw", "out/msg.bin", "e"},
                                            dir.path());
        EXPECT_EQ(run.status, 1);
        // This run gets relative names, which the tool echoes, so the full-path lines of
        // `saving_then` would not match. Only the failure is searched for, with its newline so
        // that it must end its line.
        EXPECT_NE(run.out.find(c.failure + "\n"), std::string::npos) << run.out;
        EXPECT_EQ(dir.listing(), before) << "a temporary file was left behind";
        EXPECT_EQ(read_bytes(dir / "out/msg.bin"), earlier);
    }
}

TEST(Files, ASuccessfulRunReplacesAnEarlierOutputAndLeavesNoTemporaryFile) {
    ScratchDir dir;
    dir.write("font.bin", Bytes(100, 0x42));
    dir.write("script.raw", symbols(two_byte_messages(300)));
    // At 70,000 bytes the earlier output is longer than the 65,536 a new one may have, so an
    // overwrite that did not shorten the file would leave old 0xEE bytes at its end and fail the
    // last comparison.
    dir.write("out/msg.bin", Bytes(70000, 0xEE));
    const std::vector<std::string> before = dir.listing();
    const RunResult run = run_coder_exe({"font.bin", "script.raw", "out/msg.bin", "x"},
                                        dir.path());
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(dir.listing(), before);

    // The same inputs are encoded into an empty folder, which gives the bytes the replaced file
    // must match with no earlier output involved.
    ScratchDir fresh;
    const RunResult first = run_coder_exe({dir / "font.bin", dir / "script.raw",
                                           fresh / "msg.bin", "x"});
    ASSERT_EQ(first.status, 0) << first.out;
    EXPECT_EQ(fresh.listing(), std::vector<std::string>{"msg.bin"});
    EXPECT_EQ(read_bytes(dir / "out/msg.bin"), read_bytes(fresh / "msg.bin"));
}

}  // namespace
}  // namespace vesk::testing
