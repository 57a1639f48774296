// Show that the message decoder reads every message as the format describes it: a walk down
// the tree of each byte's context one bit at a time, as the reference decoder does. On random
// trees of every shape (one leaf, deeper than the decoder's tables, combs 255 levels deep,
// missing contexts, loops of contexts with one leaf) and random messages, sound and damaged,
// both give the same symbols or the same diagnostic.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "coding/coding.hpp"
#include "reference/message_file.hpp"
#include "reference/random.hpp"
#include "script_generator.hpp"
#include "support/support.hpp"

namespace vesk::testing {
namespace {

using reference::below;
using reference::Random;

// What decoding one message gives: its symbols, or a diagnostic (and no symbols).
struct Outcome {
    Bytes symbols;
    std::string diagnostic;
    unsigned longest_code = 0;  // the reference's longest code, in bits, for the statistics

    bool operator==(const Outcome& other) const {
        return symbols == other.symbols && diagnostic == other.diagnostic;
    }
};

// The random trees of a test, as the tool and the reference read them from the same bytes.
struct RandomTrees {
    TreeTable tool;
    std::array<reference::Tree, 256> reference;  // empty where the byte has no context
};

// The reference's outcome: the same diagnostics as the tool's for the same faults.
Outcome walk_message(const RandomTrees& trees, std::span<const std::uint8_t> code, unsigned page,
                     unsigned index) {
    const reference::DecodedMessage decoded =
        reference::decode_message(code, [&](std::uint8_t byte) -> const reference::Tree* {
            return trees.reference[byte].empty() ? nullptr : &trees.reference[byte];
        });
    Outcome outcome;
    outcome.longest_code = decoded.longest_code;
    switch (decoded.end) {
    case reference::MessageEnd::terminated:
        outcome.symbols = decoded.symbols;
        break;
    case reference::MessageEnd::out_of_bits:
        outcome.diagnostic = format_text("Message 0x%X%02X runs out of bits\n", page, index);
        break;
    case reference::MessageEnd::no_context:
        outcome.diagnostic = format_text(
            "Message 0x%X%02X codes a byte after 0x%02X, which has no context\n", page, index,
            decoded.symbols.empty() ? 0u : unsigned{decoded.symbols.back()});
        break;
    case reference::MessageEnd::never_ends:
        outcome.diagnostic = format_text("Message 0x%X%02X never ends\n", page, index);
        break;
    case reference::MessageEnd::bits_after_end:
        outcome.diagnostic =
            format_text("Message 0x%X%02X has code bits after its end\n", page, index);
        break;
    }
    return outcome;
}

// The tool's decoder, appending to symbols that are there already.
Outcome decode(const MessageDecoder& decoder, std::span<const std::uint8_t> code, unsigned page,
               unsigned index) {
    const Bytes before = {0xA5, 0x5A};
    Outcome outcome;
    Bytes symbols = before;
    try {
        decode_message(decoder, code, page, index, symbols);
    } catch (const Failure& failure) {
        outcome.diagnostic = failure.message();
        return outcome;
    }
    EXPECT_TRUE(std::equal(before.begin(), before.end(), symbols.begin()))
        << "the symbols before the message were changed";
    outcome.symbols.assign(symbols.begin() + 2, symbols.end());
    return outcome;
}

// The shape bits in pre-order of a random tree of `leaves` leaves: a comb (one leaf on one
// side at every level, as deep as a tree of that many leaves can be), nearly balanced, or
// split at random.
enum class Shape { comb, balanced, random };

void add_shape(Random& random, Shape shape, unsigned leaves, std::vector<bool>& bits) {
    bits.push_back(leaves == 1);
    if (leaves == 1) return;
    unsigned left = 1 + below(random, leaves - 1);
    if (shape == Shape::comb) left = below(random, 2) == 0 ? 1 : leaves - 1;
    if (shape == Shape::balanced) left = leaves / 2;
    add_shape(random, shape, left, bits);
    add_shape(random, shape, leaves - left, bits);
}

// The shape bytes of a random tree of `leaves` leaves.
Bytes random_shape(Random& random, std::size_t leaves) {
    const auto shape = static_cast<Shape>(below(random, 3));
    std::vector<bool> bits;
    add_shape(random, shape, static_cast<unsigned>(leaves), bits);
    Bytes shape_bytes((bits.size() + 7) / 8, 0);
    for (std::size_t at = 0; at < bits.size(); ++at) {
        if (bits[at]) shape_bytes[at / 8] |= static_cast<std::uint8_t>(0x80 >> (at % 8));
    }
    return shape_bytes;
}

// A random set of contexts: context 0 nearly always, and from a few to all 256 others; about
// half of them with one leaf, the others with 2 to 256, 0 among them more often than the rest
// so that messages end.
RandomTrees random_trees(Random& random) {
    RandomTrees trees;
    const unsigned reach = 1 + below(random, 256);  // the bytes that leaves are taken from
    const unsigned share = 1 + below(random, 4);    // in quarters: how many of them have a context
    for (unsigned byte = 0; byte < reach; ++byte) {
        const bool exists = byte == 0 ? below(random, 50) != 0 : below(random, 4) < share;
        if (!exists) continue;
        unsigned leaves = 1;
        if (below(random, 2) == 0) {
            const unsigned largest = below(random, 4) == 0 ? 256 : 24;
            leaves = 2 + below(random, largest - 1);
        }
        Bytes pool;
        for (unsigned leaf = 0; leaf < 256; ++leaf) {
            if (leaf < reach || below(random, 16) == 0) {
                pool.push_back(static_cast<std::uint8_t>(leaf));
            }
        }
        std::shuffle(pool.begin(), pool.end(), random);
        if (below(random, 3) != 0) {  // 0 among the leaves
            const auto zero = std::find(pool.begin(), pool.end(), 0);
            std::iter_swap(pool.begin(), zero);
        }
        pool.resize(std::min<std::size_t>(leaves, pool.size()));
        std::shuffle(pool.begin(), pool.end(), random);
        const Bytes shape = random_shape(random, pool.size());
        trees.tool.slots[byte] = std::make_unique<ContextTree>(unpack_tree(byte, shape, pool));
        trees.reference[byte] = reference::read_tree(shape, pool).value();
    }
    return trees;
}

// The code word of every leaf of a tree, as bits, the step out of the root first.
void add_codes(const reference::Tree& nodes, int node, std::vector<bool>& path,
               std::map<unsigned, std::vector<bool>>& codes) {
    if (nodes[node].left == -1) {
        codes[nodes[node].byte] = path;
        return;
    }
    for (const bool one : {false, true}) {
        path.push_back(one);
        add_codes(nodes, one ? nodes[node].right : nodes[node].left, path, codes);
        path.pop_back();
    }
}

// A message coded as the encoder would code it: from context 0, a random leaf of each
// context (0 half of the time where it may end the message), until the terminator or 200
// symbols; the code bits filled up with 0 bits to a whole byte, and at most 255 bytes kept.
Bytes sound_message(Random& random,
                    const std::array<std::map<unsigned, std::vector<bool>>, 256>& codes) {
    std::vector<bool> bits;
    std::uint8_t previous = 0;
    Bytes bytes;
    while (bytes.size() < 400 && !codes[previous].empty()) {
        const std::map<unsigned, std::vector<bool>>& leaves = codes[previous];
        const bool may_end = bytes.size() % 2 == 0 || bytes.back() == 0;
        auto chosen = leaves.begin();
        if (may_end && leaves.count(0) != 0 && below(random, 2) == 0) {
            chosen = leaves.find(0);
        } else {
            std::advance(chosen, below(random, static_cast<unsigned>(leaves.size())));
        }
        bits.insert(bits.end(), chosen->second.begin(), chosen->second.end());
        previous = static_cast<std::uint8_t>(chosen->first);
        bytes.push_back(previous);
        if (bytes.size() % 2 == 0 && bytes[bytes.size() - 2] == 0 && previous == 0) break;
    }
    Bytes code((bits.size() + 7) / 8, 0);
    for (std::size_t at = 0; at < bits.size(); ++at) {
        if (bits[at]) code[at / 8] |= static_cast<std::uint8_t>(0x80 >> (at % 8));
    }
    if (code.size() > max_code_bytes) code.resize(max_code_bytes);
    return code;
}

// Random code bytes, or a sound message damaged: cut short, given one more byte, a bit
// turned over, or a fill bit set.
Bytes message_case(Random& random,
                   const std::array<std::map<unsigned, std::vector<bool>>, 256>& codes) {
    if (below(random, 5) == 0) {
        Bytes code(below(random, 2) == 0 ? below(random, 4) : below(random, 256));
        for (std::uint8_t& byte : code) byte = static_cast<std::uint8_t>(random());
        return code;
    }
    Bytes code = sound_message(random, codes);
    switch (below(random, 8)) {
    case 0:
        if (!code.empty()) code.pop_back();
        break;
    case 1:
        if (code.size() < max_code_bytes) code.push_back(static_cast<std::uint8_t>(random()));
        break;
    case 2:
        if (!code.empty()) {
            code[below(random, static_cast<unsigned>(code.size()))] ^= 1u << below(random, 8);
        }
        break;
    case 3:
        if (!code.empty()) code.back() |= 1;
        break;
    default:  // left sound
        break;
    }
    return code;
}

// The seeds to run: VESK_TEST_SEED alone when it is set, otherwise 1 to `count`.
std::vector<std::uint64_t> seeds(std::uint64_t count) {
    if (const char* seed = std::getenv("VESK_TEST_SEED")) return {std::strtoull(seed, nullptr, 0)};
    std::vector<std::uint64_t> all;
    for (std::uint64_t seed = 1; seed <= count; ++seed) all.push_back(seed);
    return all;
}

// What sets the diagnostics of decode_message apart.
const char* const diagnostics[] = {"runs out of bits", "which has no context", "never ends",
                                   "has code bits after its end"};

TEST(MessageDecoder, ReadsRandomMessagesAsABitAtATimeWalkOfTheirTrees) {
    std::map<std::string, unsigned> seen;  // how often each kind of outcome came up
    unsigned long_codes = 0;               // sound messages with a code longer than the tables
    for (const std::uint64_t seed : seeds(250)) {
        SCOPED_TRACE(seed_trace(seed));
        Random random(seed);
        const RandomTrees trees = random_trees(random);
        std::array<std::map<unsigned, std::vector<bool>>, 256> codes;
        for (unsigned byte = 0; byte < 256; ++byte) {
            if (trees.reference[byte].empty()) continue;
            std::vector<bool> path;
            add_codes(trees.reference[byte], 0, path, codes[byte]);
        }
        const MessageDecoder decoder = make_message_decoder(trees.tool);
        for (unsigned message = 0; message < 60; ++message) {
            const Bytes code = message_case(random, codes);
            const unsigned page = below(random, 16);
            const unsigned index = below(random, 256);
            const Outcome expected = walk_message(trees, code, page, index);
            const Outcome decoded = decode(decoder, code, page, index);
            ASSERT_EQ(decoded, expected) << "message " << message << " of " << code.size()
                                         << " bytes: " << decoded.diagnostic << " against "
                                         << expected.diagnostic;
            std::string kind = "decoded";
            for (const char* diagnostic : diagnostics) {
                if (expected.diagnostic.find(diagnostic) != std::string::npos) kind = diagnostic;
            }
            ++seen[kind];
            if (expected.diagnostic.empty() && expected.longest_code > max_index_bits) ++long_codes;
        }
    }
    if (std::getenv("VESK_TEST_SEED") != nullptr) return;
    // Every outcome came up often enough to count.
    EXPECT_GE(seen["decoded"], 100u);
    for (const char* diagnostic : diagnostics) EXPECT_GE(seen[diagnostic], 100u) << diagnostic;
    EXPECT_GE(long_codes, 100u);
}

}  // namespace
}  // namespace vesk::testing
