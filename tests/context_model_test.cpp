// Show that the context model builds, for every context byte, the Huffman tree the tie-breaks
// define, its packed form for the message file, and the code of every successor.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "encoder_fixtures.hpp"
#include "reference/model.hpp"
#include "reference/random.hpp"

namespace vesk::testing {
namespace {

using reference::code_text;
using Counts = std::array<std::uint32_t, 256>;

BuiltContext context_with(const std::vector<std::pair<std::uint8_t, std::uint32_t>>& counts) {
    Counts all{};
    for (const auto& [byte, count] : counts) all[byte] = count;
    return build_context(all);
}

struct TreeCase {
    const char* behaviour;
    std::vector<std::pair<std::uint8_t, std::uint32_t>> counts;  // successor, count
    // Shape bits come first, in pre-order from the highest bit down: 0 for a joined node, 1 for a
    // leaf, zeros up to a whole byte. The leaf bytes follow from left to right. In the worked
    // example the bits 0 1 0 1 1 and three zeros make 0x58, then come 0x43, 0x41, 0x42.
    Bytes packed_tree;
    std::map<std::uint8_t, std::string> codes;  // successor, path from the root
};

// The two lightest nodes are joined, the first one taken going left. On equal weight a leaf comes
// before a joined node, a lower byte before a higher one, and an older join before a newer. In the
// worked example 0x41 and 0x42 join to weight 2, which ties with the leaf 0x43; the leaf is taken
// first and gets "0".
const TreeCase tree_cases[] = {
    {"worked example: the leaf 0x43 beats the joined node of equal weight",
     {{0x41, 1}, {0x42, 1}, {0x43, 2}},
     {0x58, 0x43, 0x41, 0x42},
     {{0x43, "0"}, {0x41, "10"}, {0x42, "11"}}},
    {"two successors with equal counts: the lower byte goes left",
     {{0x30, 5}, {0x31, 5}},
     {0x60, 0x30, 0x31},
     {{0x30, "0"}, {0x31, "1"}}},
    {"two successors with unequal counts: the rarer byte goes left whatever its value",
     {{0x41, 3}, {0x42, 1}},
     {0x60, 0x42, 0x41},
     {{0x42, "0"}, {0x41, "1"}}},
    {"four equal successors: the older joined node goes left of the newer",
     {{0x0A, 1}, {0x0B, 1}, {0x0C, 1}, {0x0D, 1}},
     {0x36, 0x0A, 0x0B, 0x0C, 0x0D},
     {{0x0A, "00"}, {0x0B, "01"}, {0x0C, "10"}, {0x0D, "11"}}},
    {"the joined node of the two rarest goes left of a heavier leaf",
     {{0x01, 3}, {0x02, 1}, {0x03, 1}},
     {0x38, 0x02, 0x03, 0x01},
     {{0x02, "00"}, {0x03, "01"}, {0x01, "1"}}},
    {"a single successor: one leaf, and no code at all",
     {{0x7F, 9}},
     {0x80, 0x7F},
     {}},
};

TEST(ContextModel, TreesPackedTreesAndCodesFollowTheTieBreaks) {
    for (const TreeCase& c : tree_cases) {
        SCOPED_TRACE(c.behaviour);
        const BuiltContext built = context_with(c.counts);
        const ContextModel& context = built.model;
        EXPECT_EQ(built.nodes.size(), 2 * c.counts.size() - 1);
        EXPECT_EQ(context.packed_tree, c.packed_tree);
        if (c.counts.size() == 1) {
            EXPECT_FALSE(context.codes);  // its byte costs no bits
            continue;
        }
        ASSERT_TRUE(context.codes);
        for (unsigned byte = 0; byte < 256; ++byte) {
            const auto expected = c.codes.find(static_cast<std::uint8_t>(byte));
            const std::string path = expected == c.codes.end() ? "" : expected->second;
            EXPECT_EQ(code_text(code_word(context, byte)), path) << "code of byte " << byte;
        }
    }
}

TEST(ContextModel, WorkedExampleNodesAreLeavesInByteOrderThenJoinsInOrder) {
    const std::vector<HuffNode> nodes = context_with({{0x41, 1}, {0x42, 1}, {0x43, 2}}).nodes;
    ASSERT_EQ(nodes.size(), 5u);
    for (unsigned leaf = 0; leaf < 3; ++leaf) {
        EXPECT_EQ(nodes[leaf].byte, 0x41 + leaf);
        EXPECT_EQ(nodes[leaf].left, no_node);
    }
    EXPECT_EQ(nodes[3].weight, 2u);
    EXPECT_EQ(nodes[3].left, 0);
    EXPECT_EQ(nodes[3].right, 1);
    EXPECT_EQ(nodes[4].weight, 4u);
    EXPECT_EQ(nodes[4].left, 2);
    EXPECT_EQ(nodes[4].right, 3);
}

// The shape bits of a perfect tree of the given depth, in pre-order.
void perfect_tree_shape(unsigned depth, std::string& bits) {
    if (depth == 0) {
        bits.push_back('1');
        return;
    }
    // A joined node writes its own bit before its left and then its right subtree, so depth 1
    // gives "011" and depth d gives 2^(d+1) - 1 bits.
    bits.push_back('0');
    perfect_tree_shape(depth - 1, bits);
    perfect_tree_shape(depth - 1, bits);
}

TEST(ContextModel, AllTwoHundredFiftySixSuccessorsMakeAFullTree) {
    std::vector<std::pair<std::uint8_t, std::uint32_t>> counts;
    for (unsigned byte = 0; byte < 256; ++byte) counts.push_back({std::uint8_t(byte), 1});
    const BuiltContext built = context_with(counts);
    const ContextModel& context = built.model;

    EXPECT_EQ(built.nodes.size(), 511u);
    ASSERT_EQ(context.packed_tree.size(), 320u);
    ASSERT_EQ(context.packed_tree.size(), 320u);

    std::string shape;
    perfect_tree_shape(8, shape);
    shape.resize(64 * 8, '0');
    Bytes expected(64);
    for (std::size_t bit = 0; bit < shape.size(); ++bit) {
        if (shape[bit] == '1') expected[bit / 8] |= std::uint8_t(0x80 >> (bit % 8));
    }
    for (unsigned byte = 0; byte < 256; ++byte) expected.push_back(std::uint8_t(byte));
    EXPECT_EQ(context.packed_tree, expected);

    // Equal weights pair neighbours level by level, so every code is its byte in 8 bits.
    for (unsigned byte = 0; byte < 256; ++byte) {
        EXPECT_EQ(code_word(context, byte).bit_count, 8u);
        EXPECT_EQ(code_word(context, byte).bits, byte);
    }
}

TEST(ContextModel, PackedSizeIsLeavesPlusOneBitPerNodeInWholeBytes) {
    const struct {
        unsigned distinct;
        std::size_t packed_size;
    } sizes[] = {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 7}, {8, 10}, {9, 12}, {128, 160}, {256, 320}};
    for (const auto& size : sizes) {
        std::vector<std::pair<std::uint8_t, std::uint32_t>> counts;
        for (unsigned byte = 0; byte < size.distinct; ++byte) {
            counts.push_back({std::uint8_t(byte), byte + 1});
        }
        EXPECT_EQ(context_with(counts).model.packed_tree.size(), size.packed_size)
            << size.distinct << " successors";
    }
}

// Streams from 0x40000 bytes on are counted through a flat table of all 65,536 byte pairs,
// shorter ones straight into their contexts: both must give the counts of a plain pass.
TEST(ContextModel, PairCountsOnBothSidesOfTheFlatCountThresholdAreThoseOfAPlainCount) {
    const struct {
        const char* behaviour;
        std::size_t length;
    } cases[] = {
        {"one byte short of the threshold, counted into the contexts", 0x3FFFF},
        {"at the threshold, counted through the flat table", 0x40000},
        {"one byte past it", 0x40001},
        {"an odd length well past it", 0x6A5A7},
        {"a short odd length", 0x2A5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        // Bytes 0x00 to 0xC7, skewed towards the low ones, and a last byte that occurs nowhere
        // else: it, and 0xC8 to 0xFE, have no context.
        Bytes stream(c.length);
        reference::Random random(0x2545F491u);
        for (std::uint8_t& byte : stream) {
            const unsigned draw = reference::below(random, 200);
            byte = static_cast<std::uint8_t>(draw * draw / 200);
        }
        stream.back() = 0xFF;
        std::vector<Counts> expected(256, Counts{});
        std::uint8_t previous = 0;
        for (const std::uint8_t byte : stream) {
            ++expected[previous][byte];
            previous = byte;
        }

        ContextTable table = build_context_table(stream);
        count_successors(table);
        for (unsigned byte = 0; byte < 256; ++byte) {
            const bool followed = std::any_of(expected[byte].begin(), expected[byte].end(),
                                              [](std::uint32_t count) { return count != 0; });
            ASSERT_EQ(table.slots[byte] != nullptr, followed) << "context " << byte;
            if (!followed) continue;
            EXPECT_EQ(table.slots[byte]->counts, expected[byte]) << "context " << byte;
            const auto distinct = std::count_if(expected[byte].begin(), expected[byte].end(),
                                                [](std::uint32_t count) { return count != 0; });
            EXPECT_EQ(table.slots[byte]->distinct, static_cast<unsigned>(distinct))
                << "context " << byte;
        }
    }
}

// A coder that reads a stream past what 16 pages hold cuts off, as the stream grows, all but
// the first symbol of its 4,097th message, keeping only the pairs of the rest: the model must
// be that of the whole stream, whatever the steps it grew in, and whether or not the whole
// stream is long enough to be counted through the flat table.
TEST(ContextModel, AStreamCutPastItsSixteenthPageModelsAsTheWholeStream) {
    const struct {
        const char* behaviour;
        std::size_t messages;
        std::size_t longest;  // symbols of a message at most
        std::vector<std::size_t> steps;  // the stream's length at each cut, in symbols
    } cases[] = {
        {"short messages, cut in many steps", 9000, 12, {100, 20000, 20001, 31000, 45000}},
        {"long messages, the whole stream counted through the flat table", 6000, 90,
         {150000, 200000, 260000}},
        {"exactly 4,096 messages: nothing is cut", 4096, 12, {10000, 20000}},
        {"4,097 messages: the first symbol of the last one is kept", 4097, 12, {10000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        reference::Random random(0x6375747Au);
        std::vector<unsigned> values;
        for (std::size_t message = 0; message < c.messages; ++message) {
            const unsigned length = reference::below(random, static_cast<unsigned>(c.longest));
            for (unsigned i = 0; i < length; ++i) {
                // Letters mostly, and now and then a symbol of two non-zero bytes.
                values.push_back(reference::chance(random, 90)
                                     ? 'a' + reference::below(random, 26)
                                     : 0x8000 + reference::below(random, 300));
            }
            values.push_back(0x0000);
        }
        const Bytes whole = symbols(values);
        Bytes stream;
        UnreachedSymbols unreached;
        std::size_t at = 0;
        for (std::size_t step : c.steps) {
            const std::size_t end = std::min(2 * step, whole.size());
            stream.insert(stream.end(), whole.begin() + static_cast<std::ptrdiff_t>(at),
                          whole.begin() + static_cast<std::ptrdiff_t>(end));
            at = end;
            cut_unreached(stream, unreached);
        }
        stream.insert(stream.end(), whole.begin() + static_cast<std::ptrdiff_t>(at), whole.end());
        cut_unreached(stream, unreached);

        // What is kept: every message of 16 pages, and the first symbol after them.
        std::size_t kept = 0;
        for (std::size_t ends = 0; kept < whole.size() && ends < max_messages; kept += 2) {
            ends += whole[kept] == 0 && whole[kept + 1] == 0 ? 1 : 0;
        }
        kept = std::min(kept + 2, whole.size());
        ASSERT_EQ(stream.size(), kept);
        EXPECT_TRUE(std::equal(stream.begin(), stream.end(), whole.begin()));

        const ContextTable cut_model = build_model(stream, &unreached);
        const ContextTable whole_model = build_model(whole);
        for (unsigned byte = 0; byte < 256; ++byte) {
            ASSERT_EQ(cut_model.slots[byte] != nullptr, whole_model.slots[byte] != nullptr)
                << "context " << byte;
            if (!whole_model.slots[byte]) continue;
            EXPECT_EQ(cut_model.slots[byte]->counts, whole_model.slots[byte]->counts)
                << "context " << byte;
            EXPECT_EQ(cut_model.slots[byte]->packed_tree, whole_model.slots[byte]->packed_tree)
                << "context " << byte;
        }
    }
}

TEST(ContextModel, TheTerminatorAloneMakesOnlyContextZero) {
    const ContextTable table = model_of(symbols({0x0000}));
    ASSERT_TRUE(table.slots[0]);
    for (unsigned byte = 1; byte < 256; ++byte) EXPECT_FALSE(table.slots[byte]) << byte;
    const ContextModel& zero = *table.slots[0];
    EXPECT_EQ(zero.counts[0], 2u);
    EXPECT_EQ(zero.distinct, 1u);
    EXPECT_EQ(zero.packed_tree, (Bytes{0x80, 0x00}));
    EXPECT_FALSE(zero.codes);  // a single successor costs no bits
}

TEST(ContextModel, AnEmptyStreamMakesNoContext) {
    // With no first byte there is nothing to count even in context zero, so that slot stays empty
    // too.
    const ContextTable table = model_of(Bytes{});
    for (unsigned byte = 0; byte < 256; ++byte) EXPECT_FALSE(table.slots[byte]) << byte;
}

TEST(ContextModel, AByteSeenOnlyLastHasNoContextAndTheFirstByteCountsInContextZero) {
    // Two bytes give two pairs, 0x00 to 0x41 and 0x41 to 0x42. Nothing follows 0x42, so it gets no
    // slot.
    const ContextTable table = model_of(Bytes{0x41, 0x42});
    ASSERT_TRUE(table.slots[0x00]);
    ASSERT_TRUE(table.slots[0x41]);
    EXPECT_FALSE(table.slots[0x42]);
    EXPECT_EQ(table.slots[0x00]->counts[0x41], 1u);
    EXPECT_EQ(table.slots[0x00]->distinct, 1u);
    EXPECT_EQ(table.slots[0x41]->counts[0x42], 1u);
}

TEST(ContextModel, TheTwoBytesOfASymbolAreCountedOneAfterTheOther) {
    // 0x1041 0x1042 0x1043 0x1043: context 0x10 is followed by the worked example's counts.
    const ContextTable table = model_of(symbols({0x1041, 0x1042, 0x1043, 0x1043}));
    ASSERT_TRUE(table.slots[0x10]);
    EXPECT_EQ(table.slots[0x10]->packed_tree, (Bytes{0x58, 0x43, 0x41, 0x42}));
    // Each of 0x41, 0x42 and 0x43 is followed by 0x10 only (the last 0x43 by nothing).
    for (const unsigned byte : {0x41u, 0x42u, 0x43u}) {
        ASSERT_TRUE(table.slots[byte]) << byte;
        EXPECT_EQ(table.slots[byte]->packed_tree, (Bytes{0x80, 0x10})) << byte;
    }
    // Context zero holds just the stream's first byte, 0x10: one leaf, so the shape byte is 0x80.
    EXPECT_EQ(table.slots[0x00]->packed_tree, (Bytes{0x80, 0x10}));
}

}  // namespace
}  // namespace vesk::testing
