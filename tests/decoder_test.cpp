// Show what the decoder prints and writes: its command line, the text script it writes, the
// trees it reads back, and a diagnostic naming the place for every kind of damaged file,
// after which it writes nothing.
#include <gtest/gtest.h>

#include <functional>

#include "encoder_fixtures.hpp"
#include "image/image.hpp"
#include "script/script.hpp"
#include "support/support.hpp"
#include "test_support.hpp"

namespace vesk::testing {
namespace {

// The bytes are copied one for one, so a comparison with a literal also checks the carriage
// returns and any zero byte.
std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// --- The command line. ---

TEST(DecoderCommandLine, WrongArgumentCountsGiveTheBannerThenTheUsage) {
    // The decoder takes four arguments, so the counts tried are none, one too few and one too
    // many.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {"a", "b", "c"}, {"a", "b", "c", "e", "f"}}) {
        const RunResult run = run_decoder_exe(arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, decoder_banner + decoder_usage);
    }
}

TEST(DecoderCommandLine, OptionsComeBeforeTheArgumentsAndHelpAndVersionExitZero) {
    // Each row gives the whole expected output, so an extra line fails it as surely as a wrong
    // one. In the last row "--" makes "-x" the first of four plain arguments. The run therefore
    // gets as far as the switch "q" and refuses that, rather than the option.
    const struct {
        const char* behaviour;
        std::vector<std::string> words;
        std::string out;
        int status;
    } cases[] = {
        {"--version prints the name and version alone", {"--version"},
         std::string("vesk-decoder ") + VESK_VERSION + "\n", 0},
        {"--help prints the banner and the usage", {"--help"}, decoder_banner + decoder_usage, 0},
        {"--help wins over arguments", {"--help", "a.bin", "f", "t", "e"},
         decoder_banner + decoder_usage, 0},
        {"an unknown option is named", {"-x", "a.bin", "f", "t", "e"},
         decoder_banner + "Unknown option '-x'\n", 1},
        {"an option after the arguments is an argument", {"a.bin", "f", "t", "e", "-f"},
         decoder_banner + decoder_usage, 1},
        {"-- ends the options", {"--", "-x", "f", "t", "q"},
         decoder_banner + "Unsupported switch\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        const RunResult run = run_decoder_exe(c.words);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.status, c.status);
    }
}

// No file named missing.bin is set up, and the expected output has no loading line. If the switch
// were checked after the file was opened, that line and an open error would appear instead. The
// words cover a doubled letter, an empty word, a letter that names no edition and a digit.
TEST(DecoderCommandLine, BadSwitchIsRefusedBeforeAnyFileIsOpened) {
    for (const char* word : {"ee", "", "a", "1"}) {
        const RunResult run = run_decoder_in_process({"missing.bin", "f", "t", word});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, decoder_banner + "Unsupported switch\n") << "switch '" << word << "'";
    }
}

TEST(DecoderCommandLine, MissingFileIsReportedAfterItsLoadingLine) {
    ScratchDir dir;
    const RunResult run =
        run_decoder_in_process({dir / "missing.bin", dir / "font.bin", dir / "script.txt", "E"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out,
              decoder_banner + "- loading '" + dir / "missing.bin" + "'\nFile open error\n");
    // A failed load must leave no output behind, not even an empty font or script file.
    EXPECT_TRUE(dir.listing().empty());
}

TEST(DecoderCommandLine, FileLongerThan64KiBIsRefusedBeforeItIsRead) {
    ScratchDir dir;
    // 0x10001 is 65,537 bytes, one more than 64 KiB, so this is the smallest size that must be
    // refused.
    const std::string bin = dir.write("msg.bin", Bytes(0x10001, 0));
    const RunResult run = run_decoder_in_process({bin, dir / "font.bin", dir / "script.txt", "x"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, decoder_banner + "- loading '" + bin + "'\nFile is greater than 64KB\n");
    EXPECT_EQ(dir.listing(), std::vector<std::string>{"msg.bin"});
}

TEST(DecoderCommandLine, OutputFoldersAreMadeAndBothFilesWritten) {
    ScratchDir dir;
    const Bytes font = {1, 2, 3};
    const std::string bin = dir.write("msg.bin", image_of(TargetMode::J, font, message("Hi")));
    // One output path uses forward slashes and the other backslashes. The script is read back
    // below through forward slashes, so the backslashes must have been taken as folder separators
    // and not as part of a file name.
    const RunResult run = run_decoder_exe({bin, dir / "a/font.bin", dir / "b\\c\\script.txt", "j"});
    ASSERT_EQ(run.status, 0) << run.out;
    // The header of J is three entries of 12 bytes, so the font starts at offset 36 and its three
    // bytes end at 39. The fill byte comes back as part of the font because the file records no
    // font length.
    EXPECT_EQ(read_bytes(dir / "a/font.bin"), (Bytes{1, 2, 3, 0}));  // filled up to offset 40
    EXPECT_EQ(text_of(read_bytes(dir / "b/c/script.txt")), "[000][Hi]\r\n");
}

// --- The text script. ---

struct ScriptCase {
    const char* behaviour;
    // A flat run of 16-bit values in which 0x0000 ends a message, so one row can hold several
    // messages.
    std::vector<unsigned> symbols;
    const char* text;
};

// The rows on control symbols depend on argument counts: 0x000E takes two and 0x0008 takes one. In
// {0x0008, 0x000E, 0x0041, 0x0042} the 0x000E is used up as the argument of 0x0008, so 0x0041 and
// 0x0042 are plain text and print as AB. When a message ends early the count is dropped, which is
// why 0x0034 is {34} as an argument but 4 in the next message.
TEST(DecoderScriptText, SymbolsAreWrittenAsTheEncoderReadsThem) {
    const ScriptCase cases[] = {
        {"printable ASCII stands for itself, spaces and brackets included",
         {0x0020, 0x0041, 0x005B, 0x005D, 0x007D, 0x007E, 0x0000},
         "[000][ A[]}~]\r\n"},
        {"an opening brace is written twice", {0x007B, 0x0000}, "[000][{{]\r\n"},
        {"control, line-end, tab and high bytes are escapes",
         {0x0009, 0x000A, 0x000D, 0x007F, 0x0080, 0x00FF, 0x0000},
         "[000][{9}{A}{D}{7F}{80}{FF}]\r\n"},
        {"wide symbols are escapes of up to four digits",
         {0x0100, 0x1234, 0xFFFF, 0x0000},
         "[000][{100}{1234}{FFFF}]\r\n"},
        {"a line end follows each paragraph break inside a message",
         {0x0061, 0x0001, 0x0062, 0x0002, 0x0063, 0x0000},
         "[000][a{1}\r\nb{2}\r\nc]\r\n"},
        {"a break that ends its message has no line end after it",
         {0x0061, 0x0001, 0x0000, 0x0002, 0x0000},
         "[000][a{1}]\r\n[001][{2}]\r\n"},
        {"a closing bracket as the last symbol is followed by the entry's own",
         {0x005D, 0x0000},
         "[000][]]\r\n"},
        {"an empty message is an empty entry", {0x0000, 0x0000}, "[000][]\r\n[001][]\r\n"},
        {"the arguments of a control symbol are escapes, printable ones and a brace too",
         {0x000E, 0x0012, 0x0034, 0x0041, 0x0008, 0x007B, 0x0042, 0x0011, 0x005D, 0x0000},
         "[000][{E}{12}{34}A{8}{7B}B{11}{5D}]\r\n"},
        {"an argument 0x0001 or 0x0002 breaks no paragraph: no line end after it",
         {0x0041, 0x000E, 0x0001, 0x0002, 0x0042, 0x0008, 0x0001, 0x0043, 0x0000},
         "[000][A{E}{1}{2}B{8}{1}C]\r\n"},
        {"a control symbol as an argument takes none of its own",
         {0x0008, 0x000E, 0x0041, 0x0042, 0x0000},
         "[000][{8}{E}AB]\r\n"},
        {"arguments end with their message", {0x000E, 0x0034, 0x0000, 0x0034, 0x0000},
         "[000][{E}{34}]\r\n[001][4]\r\n"},
    };
    for (const ScriptCase& row : cases) {
        SCOPED_TRACE(row.behaviour);
        EXPECT_EQ(text_of(write_text_script(SymbolStream{symbols(row.symbols)})), row.text);
    }
}

TEST(DecoderScriptText, EverySymbolValueIsWrittenAsPrintfWritesItsEscape) {
    // Each of the 65,535 symbols but the terminator as a message of its own, then all of them
    // in one message of 65,535 symbols, in which every paragraph break has its line end.
    auto text_of_symbol = [](unsigned symbol) {
        // The brace has to be tested first, since 0x7B also lies in the printable range below and
        // would come out single.
        if (symbol == '{') return std::string("{{");
        if (symbol >= 0x20 && symbol <= 0x7E) return std::string(1, static_cast<char>(symbol));
        return format_text("{%X}", symbol);
    };
    std::vector<unsigned> each_alone;
    std::vector<unsigned> all_in_one;
    std::string each_alone_text;
    std::string all_in_one_text = "[000][";
    for (unsigned symbol = 1; symbol <= 0xFFFF; ++symbol) {
        // With a message to itself, a paragraph break is the last symbol before the terminator, so
        // each_alone_text has no line end inside the brackets, even for 0x0001 and 0x0002.
        each_alone.insert(each_alone.end(), {symbol, 0x0000});
        all_in_one.push_back(symbol);
        // Symbols start at 1 but messages count from 0, hence symbol - 1: symbol 0x0041 is
        // expected as "[040][A]".
        each_alone_text += format_text("[%03X][", symbol - 1) + text_of_symbol(symbol) + "]\r\n";
        // Only 0x0001 and 0x0002 break a paragraph, and here another symbol follows each. The
        // control symbols 0x0008 and 0x000E take the next values as arguments, but 0x0009, 0x000F
        // and 0x0010 are escapes either way, so the expected text needs no special case for them.
        all_in_one_text += text_of_symbol(symbol) + (symbol <= 2 ? "\r\n" : "");
    }
    all_in_one.push_back(0x0000);
    all_in_one_text += "]\r\n";
    // EXPECT_TRUE on the comparison reports just false when it fails, where EXPECT_EQ would print
    // two strings of hundreds of thousands of characters.
    EXPECT_TRUE(text_of(write_text_script(SymbolStream{symbols(each_alone)})) == each_alone_text);
    EXPECT_TRUE(text_of(write_text_script(SymbolStream{symbols(all_in_one)})) == all_in_one_text);
}

TEST(DecoderScriptText, IdentifiersAreThePlaceInTheFileInThreeOrMoreHexDigits) {
    // 0x1001 messages make the last identifier 0x1000, the first one that needs a fourth digit.
    const Bytes stream = symbols(empty_messages(0x1001));
    const std::string text = text_of(write_text_script(SymbolStream{stream}));
    // An empty entry with three digits is nine characters long, so 20 characters hold two entries
    // and the start of the third. The 19 checked at the end are nine for FFF and ten for 1000.
    EXPECT_EQ(text.substr(0, 20), "[000][]\r\n[001][]\r\n[0");
    EXPECT_NE(text.find("\r\n[12A][]\r\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 19), "[FFF][]\r\n[1000][]\r\n");
}

// --- Trees read back. ---

// The packed tree and the code words of a tree read back, as the encoder makes them.
ContextModel model_of_tree(const ContextTree& tree) {
    ContextModel model;
    // The leaf count is also the number of leaf bytes at the end of packed_tree, which is how the
    // round-trip test below finds where the shape bytes stop.
    model.distinct = tree.leaf_count;
    pack_tree(model, tree.nodes);
    build_code_row(model, tree.nodes);
    return model;
}

TEST(DecoderTrees, WorkedExampleGivesItsCodes) {
    // A context followed by 0x41 once, 0x42 once and 0x43 twice.
    const Bytes packed = {0x58, 0x43, 0x41, 0x42};
    // The shape bytes and the leaf bytes are passed as two separate spans, because a file points
    // to them separately. The number of leaves is not passed in; it has to come out of the shape
    // bits.
    const ContextTree tree =
        unpack_tree(0x20, std::span(packed).first(1), std::span(packed).subspan(1));
    EXPECT_EQ(tree.leaf_count, 3u);
    const ContextModel context = model_of_tree(tree);
    EXPECT_EQ(context.packed_tree, packed);
    EXPECT_EQ(code_word(context, 0x43).bit_count, 1u);
    EXPECT_EQ(code_word(context, 0x43).bits, 0u);
    EXPECT_EQ(code_word(context, 0x41).bit_count, 2u);
    EXPECT_EQ(code_word(context, 0x41).bits, 2u);
    EXPECT_EQ(code_word(context, 0x42).bits, 3u);
}

TEST(DecoderTrees, EveryTreeOfAModelPacksBackToItsBytes) {
    // Contexts with one, two, a few and all 256 successors, skewed and flat.
    std::vector<unsigned> stream;
    // These are 16-bit symbols with a zero high byte, so the zero byte is followed by every other
    // byte value, while most of the other bytes are followed by zero alone.
    for (unsigned byte = 1; byte < 256; ++byte)
        stream.push_back(byte);
    // The remainder of a square by 7 is 0, 1, 2 or 4, so the low bytes are 0x41, 0x42, 0x43 and
    // 0x45. The first turns up about half as often as each of the others, which gives unequal
    // counts.
    for (unsigned i = 0; i < 500; ++i)
        stream.push_back(0x4100 | ((i * i) % 7 + 0x41));
    stream.push_back(0x0000);
    const ContextTable model = model_of(symbols(stream));
    for (unsigned byte = 0; byte < 256; ++byte) {
        const ContextModel* original = model.slots[byte].get();
        // A byte that no other byte follows in the stream has no context, and so no tree to check.
        if (original == nullptr) continue;
        SCOPED_TRACE("context " + std::to_string(byte));
        // packed_tree is the shape bytes followed by one byte for each leaf, so taking away the
        // leaf count leaves the shape size. For the worked example above that is 4 - 3 = 1.
        const std::size_t shape_size = original->packed_tree.size() - original->distinct;
        const std::span<const std::uint8_t> packed = original->packed_tree;
        const ContextTree read =
            unpack_tree(byte, packed.first(shape_size), packed.subspan(shape_size));
        EXPECT_EQ(read.leaf_count, original->distinct);
        EXPECT_EQ(model_of_tree(read).packed_tree, original->packed_tree);
    }
}

// --- Damaged files. ---

// Where the regions of a file are, from its own pointers.
struct FileLayout {
    // This and the fields below are offsets from the start of the file, with the pointer base
    // already taken off, so they can index the bytes directly.
    std::uint32_t header = 0;
    std::uint32_t context_table = 0;
    std::uint32_t page_table = 0;
    std::vector<std::uint32_t> pages;

    // An entry is two 4-byte pointers, first to the leaf bytes and then to the shape bytes. Both
    // are zero for a byte that has no context.
    std::uint32_t context_entry(unsigned byte) const { return context_table + 8 * byte; }
    std::uint32_t page_entry(unsigned page) const { return page_table + 4 * page; }
};

// Call this on a sound file only: it follows the pointers without checking them, and a damaged one
// could send the reads outside the buffer.
FileLayout layout_of(TargetMode mode, const Bytes& file) {
    FileLayout layout;
    layout.header = header_size(mode);
    // The context table and the page table belong to the last two header entries, so they are
    // found by counting back from the end. With three entries, as in E and J, their pointers are
    // at 12 and 24; with the four of X they are at 24 and 36.
    const std::uint32_t entries = header_entries(mode);
    layout.context_table = get_image_pointer(file.data() + 12 * (entries - 2)) - image_base;
    layout.page_table = get_image_pointer(file.data() + 12 * (entries - 1)) - image_base;
    // The page table is the last region and has no stored count, so it is read up to the end of
    // the file.
    for (std::uint32_t at = layout.page_table; at < file.size(); at += 4) {
        layout.pages.push_back(get_image_pointer(file.data() + at) - image_base);
    }
    return layout;
}

// Returns the pointer as stored, base included. Take image_base off before using it as an offset,
// or hand it back to set_raw unchanged.
std::uint32_t pointer_at(const Bytes& file, std::uint32_t at) {
    return get_image_pointer(file.data() + at);
}
// Takes a file offset and stores it as a pointer, so the expected diagnostics print image_base
// plus that offset.
void set_pointer(Bytes& file, std::uint32_t at, std::uint32_t offset) {
    put_image_pointer(file.data() + at, offset);
}
// Stores exactly the given value, for pointers that are no valid offset, such as 0 or 0x40. The
// subtraction wraps around for values below the base, and adding the base when the pointer is put
// wraps it back.
void set_raw(Bytes& file, std::uint32_t at, std::uint32_t value) {
    put_image_pointer(file.data() + at, value - image_base);
}

using Damage = std::function<std::string(Bytes& file, const FileLayout& layout)>;

struct DamageCase {
    const char* behaviour;
    TargetMode mode;
    // Builds the sound file for the given edition. It is called afresh for each row, so damage in
    // one row can't reach another.
    Bytes (*base)(TargetMode mode);
    Damage damage;  // returns the diagnostic it should give
};

// "Hi": context 0x00 with three leaves (0x00, 0x48, 0x69 in pre-order, shape 0x58), contexts
// 0x48 and 0x69 with one leaf each; the message codes to one byte, 0x4C, with 2 fill bits.
Bytes hi_file(TargetMode mode) { return image_of(mode, {1, 2, 3, 4, 5}, message("Hi")); }
// The same after a font of 64 zero bytes.
Bytes hi_after_zero_font(TargetMode mode) { return image_of(mode, Bytes(64, 0), message("Hi")); }
// The one empty message: context 0 alone, its leaf byte 0x00 and its shape byte 0x80.
Bytes empty_message_file(TargetMode mode) { return image_of(mode, {}, symbols({0x0000})); }
// 257 messages that each code to the three bytes 0x02 0xDD 0x80: two pages.
Bytes two_page_file(TargetMode mode) {
    // A page holds 256 messages, so 257 is the fewest that need a second page; page 1 then holds
    // message 0x100 alone.
    std::vector<unsigned> stream;
    for (int i = 0; i < 257; ++i)
        stream.insert(stream.end(), two_byte_message.begin(), two_byte_message.end());
    return image_of(mode, {9, 9}, symbols(stream));
}

// Each row changes a sound file and returns the one diagnostic expected. As the decoder stops at
// its first complaint, a change must not also trip an earlier check, which is why many rows move a
// pointer by the smallest step that is wrong. The layout passed in describes the file before the
// change.
const DamageCase damage_cases[] = {
    {"a file shorter than its header", TargetMode::X, hi_file,
     [](Bytes& file, const FileLayout&) {
         // The header of X is four entries of 12 bytes, 48 in total, so 47 is one byte short.
         file.resize(47);
         return std::string("File is too short for its header\n");
     }},
    {"a font pointer that is not the end of the header", TargetMode::E, hi_file,
     [](Bytes& file, const FileLayout&) {
         set_pointer(file, 0, 40);
         return format_text("Font pointer 0x%08X does not point at the end of the header\n",
                            image_base + 40);
     }},
    {"a context table pointer whose table would run past the end of the file", TargetMode::E, hi_file,
     [](Bytes& file, const FileLayout&) {
         // The table is 256 entries of 8 bytes, 2,048 in total. This start lies inside the file,
         // but the table would end 16 bytes past its end, so checking the start alone would let it
         // through.
         const auto offset = static_cast<std::uint32_t>(file.size() - 2048 + 16);
         set_pointer(file, 12, offset);
         return format_text("Context table pointer 0x%08X is outside the file\n",
                            image_base + offset);
     }},
    {"a context table pointer below the pointer base", TargetMode::J, hi_file,
     [](Bytes& file, const FileLayout&) {
         // A pointer below the base would wrap to a huge offset when the base is subtracted. The
         // diagnostic is expected to show the pointer as stored, not that offset.
         set_raw(file, 12, 0x00000040);
         return std::string("Context table pointer 0x00000040 is outside the file\n");
     }},
    {"a context table pointer into the header", TargetMode::X, hi_file,
     [](Bytes& file, const FileLayout&) {
         set_pointer(file, 24, 16);
         return format_text("Context table pointer 0x%08X points into the header\n",
                            image_base + 16);
     }},
    {"a context table pointer off the 16-byte alignment of E", TargetMode::E, hi_file,
     [](Bytes& file, const FileLayout& layout) {
         // Four bytes on is still a multiple of 4, so this shows that E asks for 16.
         set_pointer(file, 12, layout.context_table + 4);
         return format_text("Context table pointer 0x%08X is off the alignment of edition E\n",
                            image_base + layout.context_table + 4);
     }},
    {"a page table pointer off the 4-byte alignment of J", TargetMode::J, hi_file,
     [](Bytes& file, const FileLayout& layout) {
         set_pointer(file, 24, layout.page_table - 2);
         return format_text("Page table pointer 0x%08X is off the alignment of edition J\n",
                            image_base + layout.page_table - 2);
     }},
    {"a page table pointer past the end of the file", TargetMode::X, hi_file,
     [](Bytes& file, const FileLayout&) {
         // The offset equal to the file size is the first one outside, so this checks the exact
         // limit.
         set_pointer(file, 36, static_cast<std::uint32_t>(file.size()));
         return format_text("Page table pointer 0x%08X is outside the file\n",
                            image_base + static_cast<std::uint32_t>(file.size()));
     }},
    {"a page table pointer into the context table", TargetMode::E, hi_file,
     [](Bytes& file, const FileLayout& layout) {
         set_pointer(file, 24, layout.context_table);
         return format_text("Page table pointer 0x%08X is not after the context table\n",
                            image_base + layout.context_table);
     }},
    {"a page table that is not a whole number of pointers", TargetMode::E, hi_file,
     [](Bytes& file, const FileLayout&) {
         // The table of this file is one pointer, so two more bytes make 6, which is not a
         // multiple of 4.
         file.insert(file.end(), {0, 0});
         return std::string("Page table of 6 bytes does not hold 1 to 16 pointers\n");
     }},
    {"a page table of 17 pointers", TargetMode::J, hi_file,
     [](Bytes& file, const FileLayout&) {
         // 64 bytes are 16 more pointers after the one already there. They are zero and would be
         // refused as page pointers too, so the count has to be checked before the entries.
         file.insert(file.end(), 64, 0);
         return std::string("Page table of 68 bytes does not hold 1 to 16 pointers\n");
     }},
    {"a page pointer at the page table", TargetMode::E, hi_file,
     [](Bytes& file, const FileLayout& layout) {
         // The page table starts where the page area stops, so its own offset is the first that no
         // page may have.
         set_pointer(file, layout.page_entry(0), layout.page_table);
         return format_text("Page table entry 0 (0x%08X) points outside the pages\n",
                            image_base + layout.page_table);
     }},
    {"a page pointer into the context table of E", TargetMode::E, hi_file,
     [](Bytes& file, const FileLayout& layout) {
         set_pointer(file, layout.page_entry(0), layout.context_table + 8);
         return format_text("Page table entry 0 (0x%08X) points outside the pages\n",
                            image_base + layout.context_table + 8);
     }},
    {"a page pointer at the context table of J", TargetMode::J, hi_file,
     [](Bytes& file, const FileLayout& layout) {
         set_pointer(file, layout.page_entry(0), layout.context_table);
         return format_text("Page table entry 0 (0x%08X) points outside the pages\n",
                            image_base + layout.context_table);
     }},
    {"a page pointer off the 4-byte alignment of J", TargetMode::J, hi_file,
     [](Bytes& file, const FileLayout& layout) {
         set_pointer(file, layout.page_entry(0), layout.pages[0] + 1);
         return format_text("Page table entry 0 (0x%08X) is off the alignment of edition J\n",
                            image_base + layout.pages[0] + 1);
     }},
    {"page pointers that are not ascending", TargetMode::X, two_page_file,
     [](Bytes& file, const FileLayout& layout) {
         set_pointer(file, layout.page_entry(0), layout.pages[1]);
         set_pointer(file, layout.page_entry(1), layout.pages[0]);
         return std::string("Page table entry 1 is not above entry 0\n");
     }},
    {"a context entry with only one of its pointers", TargetMode::E, hi_file,
     [](Bytes& file, const FileLayout& layout) {
         // Only the shape pointer is cleared. An entry with both pointers zero is a valid one that
         // stands for no context, so clearing both would give a different diagnostic.
         set_raw(file, layout.context_entry(0x48) + 4, 0);
         return std::string("Context table entry 0x48 has only one of its two pointers\n");
     }},
    {"a context entry pointing at the context table of E", TargetMode::E, hi_file,
     [](Bytes& file, const FileLayout& layout) {
         // In E the tree area ends where the context table begins, so this is the first offset
         // past it.
         set_pointer(file, layout.context_entry(0x48), layout.context_table);
         return std::string("Context table entry 0x48 points outside the tree area\n");
     }},
    {"a context entry pointing at the first page of J", TargetMode::J, hi_file,
     [](Bytes& file, const FileLayout& layout) {
         set_pointer(file, layout.context_entry(0x69) + 4, layout.pages[0]);
         return std::string("Context table entry 0x69 points outside the tree area\n");
     }},
    {"a context entry pointing into the header", TargetMode::X, hi_file,
     [](Bytes& file, const FileLayout& layout) {
         set_pointer(file, layout.context_entry(0x48), 8);
         return std::string("Context table entry 0x48 points outside the tree area\n");
     }},
    {"a tree piece off the 4-byte alignment of J", TargetMode::J, hi_file,
     [](Bytes& file, const FileLayout& layout) {
         const std::uint32_t entry = layout.context_entry(0x48);
         // The value read already includes the base, so it goes back through set_raw; set_pointer
         // would add the base a second time.
         set_raw(file, entry, pointer_at(file, entry) + 1);
         return std::string("Context table entry 0x48 is off the alignment of edition J\n");
     }},
    {"a first tree piece off the 16-byte alignment of E", TargetMode::E, empty_message_file,
     [](Bytes& file, const FileLayout& layout) {
         // Move context 0's two pieces one byte on, so the font would be one byte long.
         file[37] = 0x00;
         file[38] = 0x80;
         set_pointer(file, layout.context_entry(0), 37);
         set_pointer(file, layout.context_entry(0) + 4, 38);
         return std::string("Context table entry 0x00 is off the alignment of edition E\n");
     }},
    {"an empty context table", TargetMode::E, hi_file,
     [](Bytes& file, const FileLayout& layout) {
         // With both pointers zero in all 256 entries, no context is left to decode anything with.
         std::fill_n(file.begin() + layout.context_table, 2048, 0);
         return std::string("Context table is empty\n");
     }},
    {"a tree whose shape bits run past the tree area", TargetMode::E, hi_file,
     [](Bytes& file, const FileLayout& layout) {
         // Shape bits read from context 0x48's leaf byte 0x00 on: internal nodes, then fill.
         const std::uint32_t entry = layout.context_entry(0x48);
         // In the shape bits a 0 is an internal node that calls for two more nodes, so the zero
         // leaf byte opens more nodes than the bits after it close.
         set_raw(file, entry + 4, pointer_at(file, entry));
         return std::string("Tree of context 0x48 runs past the end of the tree area\n");
     }},
    {"a tree whose leaf bytes run past the tree area", TargetMode::E, hi_file,
     [](Bytes& file, const FileLayout& layout) {
         set_pointer(file, layout.context_entry(0), layout.context_table - 1);  // 1 of 3 leaves
         return std::string("Tree of context 0x00 runs past the end of the tree area\n");
     }},
    {"a tree of more than 256 leaves", TargetMode::E, hi_after_zero_font,
     [](Bytes& file, const FileLayout& layout) {
         // Every 0 bit is an internal node, and a tree has one leaf more than it has internal
         // nodes. The 256th zero bit therefore already means 257 leaves. That takes 32 bytes, and
         // the font supplies 64, so the leaf limit is reached before the bytes run out.
         set_pointer(file, layout.context_entry(0) + 4, layout.header);  // 64 zero bytes
         return std::string("Tree of context 0x00 has more than 256 leaves\n");
     }},
    {"a tree with the same leaf byte twice", TargetMode::X, hi_file,
     [](Bytes& file, const FileLayout& layout) {
         const std::uint32_t leaves = pointer_at(file, layout.context_entry(0)) - image_base;
         file[leaves + 2] = 0x48;  // leaves 0x00 0x48 0x69 become 0x00 0x48 0x48
         return std::string("Tree of context 0x00 has the leaf 0x48 twice\n");
     }},
    {"a tree whose leaf bytes do not end where its shape bits begin", TargetMode::E, hi_file,
     [](Bytes& file, const FileLayout& layout) {
         const std::uint32_t entry = layout.context_entry(0);
         // The third leaf byte is now the shape byte itself. The three values still differ, so the
         // check for a repeated leaf does not fire first.
         set_raw(file, entry, pointer_at(file, entry) + 1);  // 0x48 0x69 0x58: three leaves
         return std::string(
             "Tree of context 0x00: its leaf bytes (3 by its shape bits) do not "
             "end where its shape bits begin\n");
     }},
    {"a message whose length byte runs past its page", TargetMode::E, hi_file,
     [](Bytes& file, const FileLayout& layout) {
         // The first byte of a message is its number of code bytes, and 255 is far more than this
         // page holds.
         file[layout.pages[0]] = 0xFF;
         return std::string("Message 0x000 runs past the end of its page\n");
     }},
    {"a message whose bits run out", TargetMode::J, hi_file,
     [](Bytes& file, const FileLayout& layout) {
         file[layout.pages[0]] = 0;
         return std::string("Message 0x000 runs out of bits\n");
     }},
    {"a message that takes a fill byte as a code byte", TargetMode::E, hi_file,
     [](Bytes& file, const FileLayout& layout) {
         // The message needs one code byte, so a length of 2 takes in the zero byte after it. Even
         // zero bits are refused when a whole byte of them is left over.
         file[layout.pages[0]] = 2;
         return std::string("Message 0x000 has code bits after its end\n");
     }},
    {"a message whose fill bits are not 0", TargetMode::X, hi_file,
     [](Bytes& file, const FileLayout& layout) {
         // Bits are used from the top of the byte down, so the lowest bit is fill and setting it
         // leaves the decoded text as it was.
         file[layout.pages[0] + 1] |= 1;
         return std::string("Message 0x000 has code bits after its end\n");
     }},
    {"a message that codes a byte after one with no context", TargetMode::E, hi_file,
     [](Bytes& file, const FileLayout& layout) {
         std::fill_n(file.begin() + layout.context_entry(0x48), 8, 0);
         return std::string("Message 0x000 codes a byte after 0x48, which has no context\n");
     }},
    {"a message in a loop of trees that code no bits", TargetMode::J, hi_file,
     [](Bytes& file, const FileLayout& layout) {
         // A tree with a single leaf uses no code bits. Once 0x48 is its own successor, decoding
         // goes on without reading anything, so running out of bits can't stop it and the loop has
         // to be noticed in its own right.
         file[pointer_at(file, layout.context_entry(0x48)) - image_base] = 0x48;  // H, H, ...
         return std::string("Message 0x000 never ends\n");
     }},
    {"the second message of the second page in trouble", TargetMode::E, two_page_file,
     [](Bytes& file, const FileLayout& layout) {
         // The last 8 bytes are the two page pointers, so the insertion goes in just before them.
         // Adding 16 bytes keeps the page table on the alignment of E once its header pointer is
         // moved by the same amount.
         file.insert(file.end() - 8, 16, 0);  // more fill after page 1, before the page table
         set_pointer(file, 24, layout.page_table + 16);
         // The one message on page 1 takes three bytes, its length and two code bytes, so the next
         // length byte is at 3. Page 1 starts at message 0x100, which makes this one 0x101.
         file[layout.pages[1] + 3] = 0xFF;  // a second message on page 1, too long
         return std::string("Message 0x101 runs past the end of its page\n");
     }},
    {"a page that ends before its 256th message", TargetMode::E, two_page_file,
     [](Bytes& file, const FileLayout& layout) {
         // Three bytes is the size of one message, so page 0 now stops cleanly after its first.
         set_pointer(file, layout.page_entry(1), layout.pages[0] + 3);
         return std::string("Page 0 ends after 1 of its 256 messages\n");
     }},
    {"a page that does not end where the next begins", TargetMode::X, two_page_file,
     [](Bytes& file, const FileLayout& layout) {
         // Page 0 is still complete with its 256 messages, but one byte that it does not account
         // for now lies before page 1.
         set_pointer(file, layout.page_entry(1), layout.pages[1] + 1);
         return std::string("Page 0 does not end where page 1 begins\n");
     }},
    {"a last page with more than 256 messages", TargetMode::E, two_page_file,
     [](Bytes& file, const FileLayout&) {
         // With its last pointer gone the table has one entry, so page 0 reaches up to the page
         // table and the 257th message falls within it.
         file.erase(file.end() - 4, file.end());  // the page table loses page 1
         return std::string("Page 0 runs on after its 256th message\n");
     }},
};

TEST(DecoderDamagedFiles, EachFaultIsNamedAndNothingIsWritten) {
    for (const DamageCase& row : damage_cases) {
        SCOPED_TRACE(row.behaviour);
        Bytes file = row.base(row.mode);
        ASSERT_NO_THROW(read_image(row.mode, file));  // the file was sound before
        // The layout is worked out before the damage function runs, so it comes from the sound
        // file, as layout_of needs.
        const std::string diagnostic = row.damage(file, layout_of(row.mode, file));

        ScratchDir dir;
        const std::string bin = dir.write("msg.bin", file);
        const std::string letter(1, edition_letter(row.mode));
        const RunResult run =
            run_decoder_in_process({bin, dir / "out/font.bin", dir / "out/script.txt", letter});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, decoder_banner + "- loading '" + bin + "'\n- decoding '" + bin + "'\n" +
                               diagnostic);
        // The folder "out" must be absent too, so output folders may be made only once the whole
        // file has been decoded.
        EXPECT_EQ(dir.listing(), std::vector<std::string>{"msg.bin"});
    }
}

TEST(DecoderDamagedFiles, FileThatDecodesPast16MiBIsRefusedAtTheMessageThatGoesPast) {
    // Context 0 codes 0x00 with the bit 0 and 0x01 with the bit 1; every other byte b has the
    // single successor b + 1, and 0xFF has 0x00. So each 1 bit decodes 0x01 0x02 ... 0xFF 0x00
    // for free: 256 bytes. A message of 255 code bytes, 2,038 ones and then two zeros (the
    // terminator), decodes to 521,730 bytes, and the 33rd such message passes 16 MiB.
    ContextTable table;
    for (unsigned byte = 0; byte < 256; ++byte) {
        auto context = std::make_unique<ContextModel>();
        context->distinct = byte == 0 ? 2 : 1;
        // 0x60 is 011 and then fill: an internal node with two leaves, 0x00 on the 0 bit and 0x01
        // on the 1 bit. 0x80 is a lone leaf, which costs no bits. The cast turns 0xFF + 1 into
        // 0x00, which closes the ring back to context 0.
        context->packed_tree =
            byte == 0 ? Bytes{0x60, 0x00, 0x01} : Bytes{0x80, static_cast<std::uint8_t>(byte + 1)};
        table.slots[byte] = std::move(context);
    }
    CodedStream coded;
    for (int message = 0; message < 33; ++message) {
        // The length byte comes first, and 255 is the largest value it can hold. The 254 bytes of
        // 0xFF give 2,032 ones, and 0xFC gives six more and the two zeros.
        coded.bytes.push_back(255);
        coded.bytes.insert(coded.bytes.end(), 254, 0xFF);
        coded.bytes.push_back(0xFC);
    }
    coded.bytes.push_back(0);
    coded.coded_size = coded.bytes.size();
    // The 33 messages fit in one page of 256, so a single start at 0 is enough.
    const std::uint32_t page_starts[] = {0};
    const Bytes file = lay_out_image(TargetMode::E, {}, table, coded, page_starts);

    try {
        read_image(TargetMode::E, file);
        // Reached only if read_image returns. ADD_FAILURE records the failure without ending the
        // test, and without it a file that decoded would pass unnoticed.
        ADD_FAILURE() << "the file was decoded";
    } catch (const Failure& failure) {
        // 32 messages decode to 16,695,360 bytes, just under the limit of 16,777,216, and the next
        // brings the total to 17,217,090. Messages count from 0, so the 33rd is 0x020.
        EXPECT_EQ(failure.message(), "Message 0x020 takes the script past 16 MiB\n");
    }
}

}  // namespace
}  // namespace vesk::testing
