// Writes the scripts that take the encoder's memory to its bounds, into the folder it is given:
//   worst.raw           1 MiB raw script: every byte pair occurs, every context has 256
//                       successors with Fibonacci-like counts (as deep a tree as 256 leaves
//                       in 4 KiB of pairs allow), and the whole file is one message, kept in
//                       paragraphs by a 0x0001 every 200 symbols, so that all of it is coded
//                       before the message is refused for its size;
//   worst.txt           1 MiB text script of one message, every byte a symbol, so the largest
//                       symbol stream one text file can give (2 MiB);
//   worst-includes.txt  16 includes of worst.txt, then such text up to 1 MiB: the most text a
//                       run reads (17 files of 1 MiB) and a symbol stream of 34 MiB (run
//                       from the folder, where the include names are found);
//   worst-nested.txt    as much text, each file including the next (nested-01.txt to
//                       nested-16.txt) before its own text, so that all 17 are held at once;
//   font.bin            an empty font.
// It prints the deepest code of worst.raw's model.
#include <algorithm>
#include <array>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "coding/coding.hpp"
#include "support/files.hpp"

namespace {

using vesk::Bytes;

constexpr std::size_t script_length = 0x100000;
constexpr std::size_t symbols_per_paragraph = 200;

// The multiplicity of the pair (a, b) depends only on the distance d = (b - a) mod 256: the
// Fibonacci numbers 1, 1, 2, 3 ... for d < 16, the last of them taking what is left of the
// row, and 2 for every other distance (the least that leaves room for paragraph breaks).
// Every byte then has as many successors as predecessors, so the pairs form one closed walk.
std::array<std::uint32_t, 256> pair_weights(std::uint32_t row_total) {
    std::array<std::uint32_t, 256> weight{};
    std::uint32_t a = 1;
    std::uint32_t b = 1;
    std::uint32_t used = 0;
    for (unsigned d = 0; d < 16; ++d) {
        weight[d] = a;
        used += a;
        const std::uint32_t next = a + b;
        a = b;
        b = next;
    }
    for (unsigned d = 16; d < 256; ++d) weight[d] = 2;
    weight[15] += row_total - used - 480;
    return weight;
}

// A closed walk from byte 0 that takes every pair as often as its weight (Hierholzer).
std::vector<std::uint8_t> closed_walk(const std::array<std::uint32_t, 256>& weight) {
    std::array<std::array<std::uint32_t, 256>, 256> left{};
    // Each byte tries its successors in its own fixed shuffled order, and takes one of them at
    // a time round that order, so that the walk mixes its pairs.
    std::array<std::array<std::uint8_t, 256>, 256> order{};
    std::array<unsigned, 256> turn{};
    std::array<unsigned, 256> out_left{};
    std::uint32_t seed = 0x5EED;
    for (unsigned a = 0; a < 256; ++a) {
        for (unsigned d = 0; d < 256; ++d) {
            left[a][(a + d) & 0xFF] = weight[d];
            out_left[a] += weight[d];
            order[a][d] = static_cast<std::uint8_t>(d);
        }
        for (unsigned i = 255; i > 0; --i) {
            seed = seed * 1103515245u + 12345u;
            std::swap(order[a][i], order[a][(seed >> 8) % (i + 1)]);
        }
    }
    std::vector<std::uint8_t> walk;
    std::vector<std::uint8_t> path{0};
    while (!path.empty()) {
        const std::uint8_t at = path.back();
        if (out_left[at] == 0) {
            walk.push_back(at);
            path.pop_back();
            continue;
        }
        std::uint8_t to = 0;
        do {
            to = static_cast<std::uint8_t>((at + order[at][turn[at]++ & 0xFF]) & 0xFF);
        } while (left[at][to] == 0);
        --left[at][to];
        --out_left[at];
        path.push_back(to);
    }
    std::reverse(walk.begin(), walk.end());
    return walk;
}

bool takes_arguments(unsigned symbol) {
    return (symbol >= 0x0008 && symbol <= 0x000C) || symbol == 0x000E || symbol == 0x000F ||
           symbol == 0x0011;
}

Bytes worst_raw_script() {
    // Room for the walk, the paragraph breaks and the final terminator.
    const std::size_t breaks = script_length / 2 / symbols_per_paragraph + 8;
    const std::uint32_t row_total =
        static_cast<std::uint32_t>((script_length - 4 * breaks - 8) / 256);
    const std::vector<std::uint8_t> walk = closed_walk(pair_weights(row_total));

    // The first byte is coded in context 0, so the walk's first pair (0, walk[1]) holds
    // without walk[0]. The one pair (0, 0) of the walk must straddle two symbols, or it would
    // end the message: keep or drop walk[0] to put it there.
    std::size_t zero_pair = 0;
    while (!(walk[zero_pair] == 0 && walk[zero_pair + 1] == 0)) ++zero_pair;
    const bool drop_first = zero_pair == 0 || zero_pair % 2 == 0;
    std::vector<std::uint8_t> body(walk.begin() + (drop_first ? 1 : 0), walk.end());
    if (body.size() % 2 != 0) body.push_back(0x41);

    // A paragraph break between two symbols takes away the pair across them: break only
    // where that pair occurs elsewhere too.
    std::array<std::array<std::uint32_t, 256>, 256> pairs{};
    for (std::size_t at = 0; at + 1 < body.size(); ++at) ++pairs[body[at]][body[at + 1]];

    Bytes stream = {0x00, 0x01};  // a raw script begins with a byte of 0x1F or less
    std::size_t since_break = 0;
    unsigned arguments_due = 0;
    for (std::size_t at = 0; at < body.size(); at += 2) {
        if (since_break >= symbols_per_paragraph && arguments_due == 0 && at > 0 &&
            pairs[body[at - 1]][body[at]] > 1) {
            --pairs[body[at - 1]][body[at]];
            stream.push_back(0x00);
            stream.push_back(0x01);
            since_break = 0;
        }
        const unsigned symbol = unsigned{body[at]} << 8 | body[at + 1];
        stream.push_back(body[at]);
        stream.push_back(body[at + 1]);
        ++since_break;
        if (arguments_due > 0) {
            --arguments_due;
        } else if (symbol <= 0x0002) {
            since_break = 0;
        } else if (takes_arguments(symbol)) {
            arguments_due = symbol == 0x000E ? 2 : 1;
        }
        if (symbol == 0x0000) throw std::logic_error("a terminator inside the message");
        if (since_break > 250) throw std::logic_error("no room for a paragraph break");
    }
    if (stream.size() + 2 > script_length) throw std::logic_error("the walk is too long");
    while (stream.size() + 2 < script_length) {
        stream.push_back(0x00);
        stream.push_back(0x01);
    }
    stream.push_back(0x00);
    stream.push_back(0x00);
    return stream;
}

// A text script of `length` bytes: one message, every byte a symbol.
std::string worst_text(std::size_t length) {
    std::string text = "[1][";
    std::size_t symbols = 0;
    unsigned byte = 0x20;
    while (text.size() + 3 + 3 < length) {
        if (symbols % symbols_per_paragraph == symbols_per_paragraph - 1) {
            text += "{1}";
        } else {
            text.push_back(static_cast<char>(byte));
            // Every byte but 0x00 (a terminator), CR (a line end) and "{" (an escape).
            do byte = (byte + 1) & 0xFF; while (byte == 0x00 || byte == 0x0D || byte == '{');
        }
        ++symbols;
    }
    while (text.size() + 3 < length) text.push_back('a');
    return text + "]\r\n";
}

unsigned deepest_code(const Bytes& stream) {
    const vesk::ContextTable table = vesk::build_model(stream);
    unsigned deepest = 0;
    unsigned fewest_successors = 256;
    for (const auto& context : table.slots) {
        if (!context) continue;
        fewest_successors = std::min(fewest_successors, context->distinct);
        for (unsigned byte = 0; byte < 256; ++byte) {
            deepest = std::max(deepest, vesk::code_word(*context, byte).bit_count);
        }
    }
    const auto contexts = std::count_if(table.slots.begin(), table.slots.end(),
                                        [](const auto& slot) { return slot != nullptr; });
    std::printf("worst.raw: %u contexts of at least %u successors, codes of up to %u bits\n",
                static_cast<unsigned>(contexts), fewest_successors, deepest);
    return deepest;
}

void write(const std::string& folder, const std::string& name, const std::string& text) {
    vesk::OutputWriter writer({.outputs = 1, .replace = true, .sync = false});
    writer.write(vesk::find_output(folder + "/" + name),
                 std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    writer.commit();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("Usage: vesk-worst-script folder\n", stderr);
        return 2;
    }
    try {
        const std::string folder = argv[1];
        const Bytes raw = worst_raw_script();
        deepest_code(raw);
        write(folder, "worst.raw", std::string(raw.begin(), raw.end()));
        write(folder, "worst.txt", worst_text(script_length));
        // Include names are taken from the current folder: run from `folder`.
        std::string includes;
        for (int i = 0; i < 16; ++i) includes += "#worst.txt\r\n";
        write(folder, "worst-includes.txt",
              includes + worst_text(script_length - includes.size()));
        // The same amount of text with every file held while the one it includes is read.
        for (int level = 0; level <= 16; ++level) {
            const std::string name =
                level == 0 ? "worst-nested.txt" : vesk::format_text("nested-%02d.txt", level);
            const std::string include =
                level < 16 ? vesk::format_text("#nested-%02d.txt\r\n", level + 1) : "";
            write(folder, name, include + worst_text(script_length - include.size()));
        }
        write(folder, "font.bin", "");
    } catch (const vesk::Failure& failure) {
        std::fputs(failure.what(), stderr);
        return 1;
    } catch (const std::logic_error& error) {
        std::fprintf(stderr, "the worst script cannot be made: %s\n", error.what());
        return 1;
    }
    return 0;
}
