// A seeded generator of random symbol streams that the encoder accepts, for round trips,
// fuzzing and benchmarks: the same seed always gives the same stream.
#pragma once

#include <cstdint>
#include <string>

#include "test_support.hpp"

namespace vesk::testing {

// Where the symbols of the messages are drawn from.
enum class SymbolMix {
    text,          // skewed: mostly lower-case letters and spaces, some punctuation and bytes
    flat_bytes,    // every symbol 0x0001 to 0x00FF equally likely
    wide_symbols,  // every symbol 0x0001 to 0xFFFF equally likely
};

struct ScriptRecipe {
    std::uint64_t seed = 0;
    SymbolMix mix = SymbolMix::text;
    unsigned message_count = 1;    // 1 to 4,096: up to 16 pages
    unsigned longest_message = 0;  // symbols before the terminator
    unsigned empty_percent = 0;    // chance that a message is empty
    unsigned control_percent = 0;  // chance that a symbol is a control symbol
    unsigned font_length = 0;      // of the font that goes with the script
};

// A recipe drawn from `seed`: every mix, from one message to many pages, short and long
// messages, with and without empty messages and control symbols.
ScriptRecipe recipe_for_seed(std::uint64_t seed);

// The symbol stream of `recipe`. Every message ends with 0x0000. Control symbols come with
// their arguments (any symbol but 0x0000, now and then 0x0001 or 0x0002, which an argument does
// not classify), and now and then the terminator itself is an argument. Paragraphs stay within
// the encoder's 256 symbols, counted as the encoder counts them.
Bytes generate_symbols(const ScriptRecipe& recipe);

// The font of `recipe`: `font_length` bytes drawn from the seed.
Bytes generate_font(const ScriptRecipe& recipe);

// The recipe of `seed`, cut down until its stream encodes in every edition: the messages are
// shortened while one needs more than 255 code bytes, and made fewer while the file would
// exceed 64 KiB.
ScriptRecipe encodable_recipe(std::uint64_t seed);

// Whether every message of `stream` is empty. Only such scripts code messages to no bytes at
// all, and then a message file cannot tell the number of messages of its last page from the
// zero fill after it.
bool all_messages_empty(const Bytes& stream);

// "seed N", for SCOPED_TRACE, and a hint to replay it with VESK_TEST_SEED.
std::string seed_trace(std::uint64_t seed);

}  // namespace vesk::testing
