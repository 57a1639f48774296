// Show that the tree builder, the packer and the code words follow the tie-breaks of the format
// exactly, on count tables full of equal weights: the reference builder (one scan of the
// parentless nodes in index order for every join) gives the same nodes, the same packed tree
// bytes and the same code words as the tool, for every table tried.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "reference_model.hpp"

namespace vesk::testing {
namespace {

// splitmix64, so that every run tries the same tables.
struct Random {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::uint32_t below(std::uint32_t count) { return static_cast<std::uint32_t>(next() % count); }
};

Counts counts_of(std::initializer_list<std::pair<unsigned, std::uint32_t>> entries) {
    Counts counts{};
    for (const auto& [byte, count] : entries) counts[byte] = count;
    return counts;
}

Counts every_byte(std::uint32_t (*count_of)(unsigned byte)) {
    Counts counts{};
    for (unsigned byte = 0; byte < 256; ++byte) counts[byte] = count_of(byte);
    return counts;
}

TEST(TieBreaks, TablesOfEqualWeightsBuildTheTreesOfTheOneScanPerJoin) {
    const struct {
        const char* name;
        Counts counts;
    } cases[] = {
        {"a single successor", counts_of({{0x41, 7}})},
        {"two equal successors", counts_of({{0x10, 3}, {0xF0, 3}})},
        {"two unequal successors, the higher byte rarer", counts_of({{0x41, 3}, {0x42, 1}})},
        {"a leaf and an internal node of equal weight",
         counts_of({{0x41, 1}, {0x42, 1}, {0x43, 2}})},
        {"all 256 successors once", every_byte([](unsigned) { return 1u; })},
        {"all 256 successors with one large equal count",
         every_byte([](unsigned) { return 4000u; })},
        {"pairs of doubling counts 1, 1, 2, 2, 4, 4 ...",
         every_byte([](unsigned byte) { return 1u << (byte / 2 % 16); })},
        {"doubling counts 1, 2, 4 ... repeated",
         every_byte([](unsigned byte) { return 1u << (byte % 12); })},
        {"doubling counts in descending byte order",
         every_byte([](unsigned byte) { return 1u << ((255 - byte) / 2 % 16); })},
        {"counts 1, 1, 2, 3, 5, 8 ... that give the deepest tree",
         every_byte([](unsigned byte) {
             std::uint32_t a = 1, b = 1;
             for (unsigned i = 0; i < byte % 30; ++i) {
                 const std::uint32_t next = a + b;
                 a = b;
                 b = next;
             }
             return a;
         })},
        {"weights that equal the sums of earlier joins",
         every_byte([](unsigned byte) { return byte < 128 ? 1u : 2u; })},
        {"three weights, every one of them a tie",
         every_byte([](unsigned byte) { return 1u + byte % 3; })},
        {"every other byte, equal counts",
         every_byte([](unsigned byte) { return byte % 2 == 0 ? 5u : 0u; })},
    };
    for (const auto& c : cases) expect_same_as_reference(c.counts, c.name);
}

TEST(TieBreaks, RandomTablesWithManyTiesBuildTheTreesOfTheOneScanPerJoin) {
    Random random{0x71EB12EA4ull};
    for (int table = 0; table < 400; ++table) {
        Counts counts{};
        // Mostly few distinct weights, so that most choices are ties, over a random set of
        // bytes; every third table spreads its weights wide, for deep and lopsided trees.
        const std::uint32_t spread = table % 3 == 0 ? 3 : table % 3 == 1 ? 40 : 1u << 22;
        const std::uint32_t weights = 1 + random.below(spread);
        const std::uint32_t density = 1 + random.below(8);
        for (unsigned byte = 0; byte < 256; ++byte) {
            if (random.below(8) < density) counts[byte] = 1 + random.below(weights);
        }
        if (table % 5 == 0) counts[random.below(256)] = 1 + random.below(100000);
        counts[random.below(256)] += 1;  // never an empty table
        expect_same_as_reference(counts, "random table " + std::to_string(table));
    }
}

}  // namespace
}  // namespace vesk::testing
