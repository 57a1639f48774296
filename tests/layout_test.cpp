// Show that the message file is laid out byte for byte as each edition needs: header
// pointers, the font unchanged, the tree area, the context table, the pages and the page table,
// with the fills of E, J and X, and no file longer than 64 KiB.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "encoder_fixtures.hpp"
#include "reference/pointers.hpp"

namespace vesk::testing {
namespace {

using reference::pointer_bytes;

// Where everything of one file goes; every byte not named here is 0.
struct Piece {
    std::uint32_t at;
    Bytes bytes;
};
struct ContextEntry {
    std::uint8_t context;
    std::uint32_t leaf;
    std::uint32_t shape;
};
struct FileLayout {
    std::size_t length;
    std::vector<std::uint32_t> header;  // the offset each header entry points at
    std::vector<Piece> pieces;          // font, tree pieces and pages
    std::uint32_t context_table;
    std::vector<ContextEntry> contexts;  // every other entry stays zero
    std::uint32_t page_table;
    std::vector<std::uint32_t> pages;  // the offset each page table entry points at
};

Bytes file_of(const FileLayout& layout) {
    Bytes file(layout.length);
    for (std::size_t entry = 0; entry < layout.header.size(); ++entry) {
        put_pointer(file, 12 * entry, layout.header[entry]);
    }
    for (const Piece& piece : layout.pieces) {
        std::copy(piece.bytes.begin(), piece.bytes.end(), file.begin() + piece.at);
    }
    for (const ContextEntry& entry : layout.contexts) {
        put_pointer(file, layout.context_table + 8 * entry.context, entry.leaf);
        put_pointer(file, layout.context_table + 8 * entry.context + 4, entry.shape);
    }
    for (std::size_t page = 0; page < layout.pages.size(); ++page) {
        put_pointer(file, layout.page_table + 4 * page, layout.pages[page]);
    }
    return file;
}

struct LayoutCase {
    const char* behaviour;
    TargetMode mode;
    Bytes font;
    std::vector<unsigned> script;
    FileLayout layout;
};

Bytes font_of_length(std::size_t length) {
    Bytes font(length);
    for (std::size_t i = 0; i < length; ++i) font[i] = static_cast<std::uint8_t>(0xA0 + i * 7);
    return font;
}

// The script 0x0041 0x0042 0x0000 has three contexts: 0x00 with the PackedTree 58 00 41 42
// (leaf bytes 00 41 42, shape 58), and 0x41 and 0x42 with 80 00 each. Its one message codes
// to 01 58, followed by the reserved length byte 0.
const std::vector<unsigned> three_contexts = {0x0041, 0x0042, 0x0000};

const LayoutCase layout_cases[] = {
    {"E, the terminator alone, empty font", TargetMode::E, {}, {0x0000},
     {2120, {36, 52, 2116}, {{36, {0x00}}, {37, {0x80}}, {2100, {0x00}}},
      52, {{0x00, 36, 37}}, 2116, {2100}}},
    {"J, the terminator alone, empty font", TargetMode::J, {}, {0x0000},
     {2100, {36, 48, 2096}, {{36, {0x00}}, {40, {0x80}}, {44, {0x00}}},
      48, {{0x00, 36, 40}}, 2096, {44}}},
    {"X, the terminator alone, empty font", TargetMode::X, {}, {0x0000},
     {2132, {48, 5872, 64, 2128}, {{48, {0x00}}, {49, {0x80}}, {2112, {0x00}}},
      64, {{0x00, 48, 49}}, 2128, {2112}}},
    {"E, three contexts: tree pieces back to back, leaf bytes first", TargetMode::E, {},
     three_contexts,
     {2120, {36, 52, 2116},
      {{36, {0x00, 0x41, 0x42, 0x58}}, {40, {0x00, 0x80, 0x00, 0x80}}, {2100, {0x01, 0x58}}},
      52, {{0x00, 36, 39}, {0x41, 40, 41}, {0x42, 42, 43}}, 2116, {2100}}},
    {"J, three contexts: every tree piece and the page filled to a multiple of 4", TargetMode::J, {},
     three_contexts,
     {2116, {36, 64, 2112},
      {{36, {0x00, 0x41, 0x42}}, {40, {0x58}}, {44, {0x00}}, {48, {0x80}}, {52, {0x00}},
       {56, {0x80}}, {60, {0x01, 0x58}}},
      64, {{0x00, 36, 40}, {0x41, 44, 48}, {0x42, 52, 56}}, 2112, {60}}},
    {"X, three contexts: plain 16-byte fills", TargetMode::X, {}, three_contexts,
     {2132, {48, 5872, 64, 2128},
      {{48, {0x00, 0x41, 0x42, 0x58}}, {52, {0x00, 0x80, 0x00, 0x80}}, {2112, {0x01, 0x58}}},
      64, {{0x00, 48, 51}, {0x41, 52, 53}, {0x42, 54, 55}}, 2128, {2112}}},
    // 36 + 100 = 136 is filled to 148, 112 bytes from the end of the header.
    {"E, a font of 100 bytes: the tree area starts at 148", TargetMode::E, font_of_length(100),
     {0x0000},
     {2232, {36, 164, 2228}, {{36, font_of_length(100)}, {148, {0x00}}, {149, {0x80}},
                              {2212, {0x00}}},
      164, {{0x00, 148, 149}}, 2228, {2212}}},
    {"J, a font of 37 bytes is filled to 76", TargetMode::J, font_of_length(37), {0x0000},
     {2140, {36, 88, 2136}, {{36, font_of_length(37)}, {76, {0x00}}, {80, {0x80}},
                             {84, {0x00}}},
      88, {{0x00, 76, 80}}, 2136, {84}}},
    {"X, a font of 100 bytes: the second entry still points 5,824 bytes into it", TargetMode::X,
     font_of_length(100), {0x0000},
     {2244, {48, 5872, 176, 2240}, {{48, font_of_length(100)}, {160, {0x00}}, {161, {0x80}},
                                     {2224, {0x00}}},
      176, {{0x00, 160, 161}}, 2240, {2224}}},
    // 257 empty messages: page 0 is 256 length bytes of 0, all kept; page 1 is 00 00, of
    // which the final (reserved) 0 is left out.
    {"E, only the last page loses its final 0 byte", TargetMode::E, {}, empty_messages(257),
     {2380, {36, 52, 2372}, {{36, {0x00}}, {37, {0x80}}}, 52, {{0x00, 36, 37}}, 2372,
      {2100, 2356}}},
    {"J, only the last page loses its final 0 byte", TargetMode::J, {}, empty_messages(257),
     {2360, {36, 304, 2352}, {{36, {0x00}}, {40, {0x80}}}, 304, {{0x00, 36, 40}}, 2352,
      {44, 300}}},
    // 16 empty messages code to 17 zero bytes: without the reserved one the page ends on a
    // fill boundary, so no fill follows it.
    {"E, the last page's final 0 byte is not part of the file", TargetMode::E, {},
     empty_messages(16),
     {2120, {36, 52, 2116}, {{36, {0x00}}, {37, {0x80}}}, 52, {{0x00, 36, 37}}, 2116, {2100}}},
    {"X, the last page's final 0 byte is not part of the file", TargetMode::X, {},
     empty_messages(16),
     {2132, {48, 5872, 64, 2128}, {{48, {0x00}}, {49, {0x80}}}, 64, {{0x00, 48, 49}}, 2128,
      {2112}}},
    {"J, the last page's final 0 byte is not part of the file", TargetMode::J, {}, empty_messages(4),
     {2100, {36, 48, 2096}, {{36, {0x00}}, {40, {0x80}}}, 48, {{0x00, 36, 40}}, 2096, {44}}},
};

TEST(Layout, FilesAreLaidOutByteForByte) {
    for (const LayoutCase& c : layout_cases) {
        SCOPED_TRACE(c.behaviour);
        const Bytes file = image_of(c.mode, c.font, symbols(c.script));
        const Bytes expected = file_of(c.layout);
        ASSERT_EQ(file.size(), expected.size());
        for (std::size_t at = 0; at < file.size(); ++at) {
            ASSERT_EQ(file[at], expected[at]) << "first difference at offset " << at;
        }
    }
}

TEST(Layout, PagesFollowOneAnotherWithoutGapsInE) {
    // Each fixture message is 02 DD 80, so page 0 is 768 bytes that end in 0x80 and page 1
    // is 02 DD 80 without the reserved 0.
    const Bytes file = image_of(TargetMode::E, {}, symbols(two_byte_messages(257)));
    ASSERT_EQ(file.size(), 2892u);
    // Contexts 00, 01 and 02, each with two successors, fill 9 bytes from 36, up to 52.
    EXPECT_EQ(Bytes(file.begin() + 36, file.begin() + 45),
              (Bytes{0x00, 0x01, 0x60, 0x01, 0x02, 0x60, 0x01, 0x00, 0x60}));
    for (unsigned message = 0; message < 257; ++message) {
        const auto at = file.begin() + 2100 + 3 * message;
        EXPECT_EQ(Bytes(at, at + 3), (Bytes{0x02, 0xDD, 0x80})) << message;
    }
    EXPECT_EQ(Bytes(file.begin() + 2871, file.begin() + 2884), Bytes(13));
    EXPECT_EQ(Bytes(file.begin() + 2884, file.end()),
              concat({pointer_bytes(2100), pointer_bytes(2868)}));
    EXPECT_EQ(Bytes(file.begin() + 24, file.begin() + 36), concat({pointer_bytes(2884), Bytes(8)}));
}

TEST(Layout, SixteenPagesHaveSixteenPointersInPageOrder) {
    // 4,096 fixture messages: pages of 768 bytes from 2,100, the last one without its
    // reserved 0, ending at 2,100 + 16 x 768 = 14,388, which needs no fill in E.
    const Bytes file = image_of(TargetMode::E, {}, symbols(two_byte_messages(4096)));
    ASSERT_EQ(file.size(), 14388u + 64);
    EXPECT_EQ(Bytes(file.begin() + 24, file.begin() + 28), pointer_bytes(14388));
    for (std::uint32_t page = 0; page < 16; ++page) {
        const auto entry = file.begin() + 14388 + 4 * page;
        EXPECT_EQ(Bytes(entry, entry + 4), pointer_bytes(2100 + 768 * page)) << page;
    }
}

TEST(Layout, XSecondHeaderEntryPointsIntoTheFontWhateverItsLength) {
    for (const std::size_t font_length : {0u, 1u, 100u, 5823u, 5824u, 10000u}) {
        const Bytes file = image_of(TargetMode::X, font_of_length(font_length), symbols({0x0000}));
        EXPECT_EQ(Bytes(file.begin() + 12, file.begin() + 24),
                  (Bytes{0x00, 0x20, 0x16, 0xF0, 0, 0, 0, 0, 0, 0, 0, 0}))
            << "font of " << font_length << " bytes";
    }
}

TEST(Layout, AMissingContextHasAnAllZeroEntryNotAPointerToOffsetZero) {
    const Bytes file = image_of(TargetMode::E, {}, symbols(three_contexts));
    const std::size_t table = 52;
    for (unsigned context = 0; context < 256; ++context) {
        const auto entry = file.begin() + table + 8 * context;
        const bool exists = context == 0x00 || context == 0x41 || context == 0x42;
        if (exists) {
            EXPECT_EQ(entry[0], 0x00) << context;
            EXPECT_EQ(entry[1], 0x20) << context;
        } else {
            EXPECT_EQ(Bytes(entry, entry + 8), Bytes(8)) << context;
        }
    }
}

std::uint32_t offset_at(const Bytes& file, std::size_t at) {
    const std::optional<std::uint32_t> offset = reference::pointer_offset(file, at);
    EXPECT_TRUE(offset.has_value()) << "pointer at " << at;
    return offset.value_or(0);
}

TEST(Layout, JPutsEveryPieceAtAMultipleOfFour) {
    std::vector<unsigned> script;
    for (unsigned i = 0; i < 300; ++i) {
        const Bytes one = message(format_text("Line %u of the script, %s", i * 37 % 1000,
                                              i % 3 == 0 ? "odd" : "x"));
        for (std::size_t at = 0; at < one.size(); at += 2) {
            script.push_back(unsigned{one[at]} << 8 | one[at + 1]);
        }
    }
    for (const std::size_t font_length : {0u, 1u, 2u, 3u, 37u}) {
        SCOPED_TRACE(font_length);
        const Bytes file = image_of(TargetMode::J, font_of_length(font_length), symbols(script));
        EXPECT_EQ(file.size() % 4, 0u);
        const std::uint32_t context_table = offset_at(file, 12);
        const std::uint32_t page_table = offset_at(file, 24);
        EXPECT_EQ(offset_at(file, 0), 36u);
        EXPECT_EQ(context_table % 4, 0u);
        EXPECT_EQ(page_table % 4, 0u);
        EXPECT_EQ(page_table, context_table + 2048);
        unsigned contexts = 0;
        for (unsigned context = 0; context < 256; ++context) {
            const std::size_t entry = context_table + 8 * context;
            if (Bytes(file.begin() + entry, file.begin() + entry + 8) == Bytes(8)) continue;
            ++contexts;
            EXPECT_EQ(offset_at(file, entry) % 4, 0u) << "leaf bytes of " << context;
            EXPECT_EQ(offset_at(file, entry + 4) % 4, 0u) << "shape bytes of " << context;
        }
        EXPECT_GT(contexts, 20u);
        ASSERT_EQ(file.size() - page_table, 8u);  // two pages
        for (std::size_t page = 0; page < 2; ++page) {
            EXPECT_EQ(offset_at(file, page_table + 4 * page) % 4, 0u) << "page " << page;
        }
    }
}

// Files that come out at exactly 65,536 bytes. Every file's length is a multiple of 4, and in
// E and X it is H + 4 x page count plus a multiple of 16, so E needs 3 pages and X 4 pages to
// end at 65,536; one more font byte then adds a whole fill.
struct LimitCase {
    const char* behaviour;
    TargetMode mode;
    std::size_t font_length;
    std::size_t empty_messages;
};

const LimitCase limit_cases[] = {
    // 36 + 62,896 + 16 + 2,048 + (256 + 256 + 1 filled to 528) + 12
    {"E with three pages", TargetMode::E, 62896, 513},
    // 48 + 62,624 + 16 + 2,048 + (3 x 256 + 1 filled to 784) + 16
    {"X with four pages", TargetMode::X, 62624, 769},
    // 36 + 63,436 + 4 + 4 + 4 + 2,048 + 4
    {"J with one page", TargetMode::J, 63436, 1},
};

TEST(Layout, AFileOfExactly64KiBIsLaidOutAndOneFontByteMoreIsRefused) {
    for (const LimitCase& c : limit_cases) {
        SCOPED_TRACE(c.behaviour);
        const Bytes stream = symbols(empty_messages(c.empty_messages));
        const Bytes file = image_of(c.mode, font_of_length(c.font_length), stream);
        EXPECT_EQ(file.size(), 65536u);
        try {
            image_of(c.mode, font_of_length(c.font_length + 1), stream);
            ADD_FAILURE() << "a font one byte longer was laid out";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.message(), "File is greater than 64KB\n");
        }
    }
}

TEST(Layout, AFontOfSixtyFourKiBNeverFits) {
    for (const TargetMode mode : {TargetMode::E, TargetMode::J, TargetMode::X}) {
        try {
            image_of(mode, font_of_length(65536), symbols({0x0000}));
            ADD_FAILURE() << "a font of 65,536 bytes was laid out";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.message(), "File is greater than 64KB\n");
        }
    }
}

}  // namespace
}  // namespace vesk::testing

namespace vesk::testing {
namespace {

// Every byte pair once, in messages of 100 symbols (of some 200 code bytes): 256 contexts of 256
// successors, whose trees alone (320 bytes each) do not fit in a file.
std::vector<unsigned> every_pair_messages() {
    std::vector<unsigned> script;
    for (unsigned pair = 0; pair < 0x10000; ++pair) {
        script.push_back(pair == 0 ? 0x0101 : pair);
        if (script.size() % 101 == 100) script.push_back(0x0000);
    }
    script.push_back(0x0000);
    return script;
}

TEST(Layout, AFileWhoseTreesAloneDoNotFitIsRefusedAfterItsMessagesFaults) {
    const std::vector<unsigned> pairs = every_pair_messages();
    const struct {
        const char* behaviour;
        std::vector<unsigned> script;
        std::string failure;
    } cases[] = {
        {"messages within every limit: the size", pairs, "File is greater than 64KB\n"},
        {"a paragraph too long comes first",
         join({pairs, std::vector<unsigned>(300, 0x0041), {0x0000}}),
         "Message 0x290 has a paragraph with 257 symbols\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        for (const TargetMode mode : {TargetMode::E, TargetMode::J, TargetMode::X}) {
            try {
                encode_file(mode, {}, symbols(c.script));
                ADD_FAILURE() << "no failure";
            } catch (const Failure& failure) {
                EXPECT_EQ(failure.message(), c.failure);
            }
        }
    }
}

}  // namespace
}  // namespace vesk::testing
