// Show that the example in examples/ (a font, a script with comments, an include, multi-line
// messages and escapes) encodes for editions E, J and X to the files pinned in tests/data/,
// and that those files have the layout of their edition.
//
// The pinned files were made by the encoder and checked against an independent decode of
// every message. Changing the example or the encoder's output means making them again.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "reference/pointers.hpp"
#include "test_support.hpp"

namespace vesk::testing {
namespace {

const std::string examples_dir = source_dir() + "/examples";
const std::string pinned_dir = source_dir() + "/tests/data";

// The offset of the first byte where `a` and `b` differ, or the shorter length.
std::size_t first_difference(const Bytes& a, const Bytes& b) {
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    return at;
}

struct PinnedEdition {
    const char* edition_switch;
    const char* pinned_file;
    std::uint32_t header_size;
    std::uint32_t context_table;
    std::uint32_t first_page;
    std::uint32_t page_table;
    std::size_t file_length;
};

// The example is one page of 12 messages. In E and X the font (272 bytes) and the tree area
// (176 bytes) each end at a multiple of 16 counted from the header, the context table takes
// 2,048 bytes and the pages follow it; in J the pages come before the context table.
constexpr PinnedEdition editions[] = {
    {"e", "example-e.bin", 36, 484, 2532, 2868, 2872},
    {"j", "example-j.bin", 36, 1100, 776, 3148, 3152},
    {"x", "example-x.bin", 48, 496, 2544, 2880, 2884},
};

TEST(Example, EncodesToThePinnedFileForEachEdition) {
    for (const PinnedEdition& edition : editions) {
        SCOPED_TRACE(edition.edition_switch);
        ScratchDir dir;
        const std::string out_path = dir / "msg.bin";
        const RunResult run = run_coder_exe(
            {"font.bin", "script.txt", out_path, edition.edition_switch}, examples_dir);
        EXPECT_EQ(run.out, coder_banner +
                               "- loading 'font.bin'\n"
                               "- loading 'script.txt'\n"
                               "- including 'names.txt'\n"
                               "- encoding '" + out_path + "'\n"
                               "- saving '" + out_path + "'\n"
                               "\nDone\n");
        EXPECT_EQ(run.status, 0);
        const Bytes output = read_bytes(out_path);
        const Bytes pinned = read_bytes(pinned_dir + "/" + edition.pinned_file);
        EXPECT_EQ(output.size(), pinned.size());
        EXPECT_TRUE(output == pinned)
            << "first difference at offset " << first_difference(output, pinned);
    }
}

TEST(Example, PinnedFilesHaveTheLayoutOfTheirEdition) {
    const Bytes font = read_bytes(examples_dir + "/font.bin");
    ASSERT_EQ(font.size(), 272u);
    for (const PinnedEdition& edition : editions) {
        SCOPED_TRACE(edition.edition_switch);
        const Bytes file = read_bytes(pinned_dir + "/" + edition.pinned_file);
        ASSERT_EQ(file.size(), edition.file_length);
        const std::uint32_t h = edition.header_size;

        EXPECT_EQ(reference::pointer_offset(file, 0), h);
        if (h == 48) {
            EXPECT_EQ(reference::pointer_offset(file, 12), h + 5824u);
        }
        EXPECT_EQ(reference::pointer_offset(file, h - 24), edition.context_table);
        EXPECT_EQ(reference::pointer_offset(file, h - 12), edition.page_table);
        EXPECT_TRUE(Bytes(file.begin() + h, file.begin() + h + font.size()) == font);

        // Context 0, which every message starts in, has its leaf bytes first in the tree area.
        const std::uint32_t tree_area = h + 272;
        EXPECT_EQ(reference::pointer_offset(file, edition.context_table), tree_area);
        // One page: the page table is its one pointer, the file's last 4 bytes.
        EXPECT_EQ(reference::pointer_offset(file, edition.page_table), edition.first_page);
        EXPECT_EQ(edition.page_table + 4, file.size());
    }
}

TEST(Example, ScriptsKeepTheirCrLfLineEnds) {
    for (const char* name : {"script.txt", "names.txt"}) {
        SCOPED_TRACE(name);
        const Bytes text = read_bytes(examples_dir + "/" + name);
        ASSERT_GE(text.size(), 2u);
        EXPECT_EQ(text[text.size() - 2], 0x0D);
        EXPECT_EQ(text.back(), 0x0A);
        for (std::size_t at = 0; at < text.size(); ++at) {
            if (text[at] == 0x0A) {
                EXPECT_TRUE(at > 0 && text[at - 1] == 0x0D) << "LF without CR at " << at;
            }
            if (text[at] == 0x0D) {
                EXPECT_TRUE(at + 1 < text.size() && text[at + 1] == 0x0A) << "CR alone at " << at;
            }
        }
    }
}

}  // namespace
}  // namespace vesk::testing
