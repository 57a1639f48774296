/*
 * Turns a seed into a recipe, and a recipe into a symbol stream and a font, so that equal seeds
 * give equal test data. The stream is built while tracking arguments still due and the length of
 * the open paragraph, which keeps it within the limits the encoder checks. A trial run through the
 * encoder's own model, coding and layout steps then tells whether a recipe fits. As long as it
 * does not, the recipe is cut down and the data is generated afresh from the same seed.
 */
#include "script_generator.hpp"

#include <stdexcept>

#include "coding/coding.hpp"
#include "image/image.hpp"
#include "reference/random.hpp"

namespace vesk::testing {

namespace {

using reference::below;
using reference::chance;
using reference::Random;

// How many of the symbols after this one are its arguments, as the encoder counts them.
unsigned argument_count(unsigned symbol) {
    switch (symbol) {
    case 0x0008:
    case 0x0009:
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000F:
    case 0x0011: return 1;
    case 0x000E: return 2;
    default: return 0;
    }
}

// The symbols with arguments, plus 0x0001 and 0x0002, which take none but end a paragraph. 0x0000
// is left out because it would end the message early.
constexpr unsigned control_symbols[] = {0x0001, 0x0002, 0x0008, 0x0009, 0x000A,
                                        0x000B, 0x000C, 0x000E, 0x000F, 0x0011};

// Letters by falling frequency; the earlier ones are drawn far more often.
constexpr char common_text[] = "  eeetttaaoonnissshhrrdlucmwfgypbvk";
constexpr char rare_text[] = "ETAOINSHRDLUCMWFGYPBVKXQJZ0123456789.,;:!?'\"-()[]{}<>#/\\]";

unsigned text_symbol(Random& random) {
    // One roll picks the group: 0 to 79 common letters, 80 to 95 rare ones, 96 and 97 high bytes,
    // 98 and 99 awkward ones. The `sizeof - 1` keeps the literal's closing zero out of the draw.
    const unsigned roll = below(random, 100);
    if (roll < 80)
        return static_cast<unsigned char>(common_text[below(random, sizeof common_text - 1)]);
    if (roll < 96)
        return static_cast<unsigned char>(rare_text[below(random, sizeof rare_text - 1)]);
    if (roll < 98) return 0x0080 + below(random, 0x80);  // bytes of 0x80 and above
    constexpr unsigned awkward[] = {0x0009, 0x000A, 0x000D, 0x005D, 0x007B, 0x007D, 0x0020};
    return awkward[below(random, sizeof awkward / sizeof awkward[0])];
}

unsigned mix_symbol(Random& random, SymbolMix mix) {
    // No branch can give 0x0000, so a message ends only where generate_symbols puts its
    // terminator.
    switch (mix) {
    case SymbolMix::text: return text_symbol(random);
    case SymbolMix::flat_bytes: return 1 + below(random, 0xFF);
    case SymbolMix::wide_symbols: return 1 + below(random, 0xFFFF);
    }
    return 1;
}

void append(Bytes& stream, unsigned symbol) {
    stream.push_back(static_cast<std::uint8_t>(symbol >> 8));
    stream.push_back(static_cast<std::uint8_t>(symbol));
}

// The first diagnostic the encoder gives for `stream` with `font` in any edition, or "".
std::string encoding_failure(const Bytes& font, const Bytes& stream) {
    // Coding does not depend on the edition and runs once; only the layout is tried for E, J and
    // X.
    try {
        const ContextTable table = build_model(stream);
        const CodedMessages messages = encode_messages(table, stream);
        for (const TargetMode mode : {TargetMode::E, TargetMode::J, TargetMode::X}) {
            lay_out_image(mode, font, table, messages.coded, messages.pages.in_use());
        }
    } catch (const Failure& failure) {
        return failure.message();
    }
    return {};
}

}  // namespace

ScriptRecipe recipe_for_seed(std::uint64_t seed) {
    // Each field takes its draws from one sequence, so adding or moving a draw changes the later
    // fields for every seed.
    Random random(seed);
    ScriptRecipe recipe;
    recipe.seed = seed;
    recipe.mix = static_cast<SymbolMix>(below(random, 3));
    switch (below(random, 4)) {
    case 0: recipe.message_count = 1 + below(random, 8); break;
    case 1: recipe.message_count = 8 + below(random, 250); break;
    case 2: recipe.message_count = 250 + below(random, 800); break;
    // At most 1000 + 3096 = 4096 messages, which is 16 pages of 256.
    default: recipe.message_count = 1000 + below(random, 3097); break;  // up to 16 pages
    }
    recipe.longest_message = chance(random, 30) ? 150 + below(random, 250) : below(random, 40);
    recipe.empty_percent = chance(random, 50) ? below(random, 30) : 0;
    if (chance(random, 3)) recipe.empty_percent = 100;
    recipe.control_percent = chance(random, 60) ? below(random, 15) : 0;
    recipe.font_length = chance(random, 20) ? 5824 + below(random, 64) : below(random, 70);
    return recipe;
}

Bytes generate_symbols(const ScriptRecipe& recipe) {
    // The seed is altered here, and differently in generate_font, so that recipe, symbols and font
    // do not share one sequence of draws.
    Random random(recipe.seed ^ 0x9E3779B97F4A7C15ull);
    Bytes stream;
    // The encoder's classification: arguments due and the paragraph count carry over from
    // one message to the next, and a page start resets both.
    unsigned arguments_due = 0;
    unsigned paragraph = 0;
    auto classify = [&](unsigned symbol) {
        ++paragraph;
        if (arguments_due > 0) {
            --arguments_due;
        } else if (symbol <= 0x0002) {
            paragraph = 0;
        } else {
            arguments_due = argument_count(symbol);
        }
    };
    for (unsigned message = 0; message < recipe.message_count; ++message) {
        if (message % messages_per_page == 0) arguments_due = paragraph = 0;
        unsigned length = 0;
        // With a longest message of 100, the long kind has 75 to 100 symbols and the short kind 1
        // to 34.
        if (!chance(random, recipe.empty_percent) && recipe.longest_message > 0) {
            // Mostly short messages, now and then one near the longest.
            length = chance(random, 20)
                         ? recipe.longest_message - below(random, 1 + recipe.longest_message / 4)
                         : 1 + below(random, 1 + recipe.longest_message / 3);
        }
        for (unsigned i = 0; i < length; ++i) {
            unsigned symbol;
            if (arguments_due > 0) {
                symbol = chance(random, 10) ? 1 + below(random, 2) : mix_symbol(random, recipe.mix);
            } else if (paragraph >= 240) {
                // A break is forced from 240 on. At worst 0x000E is the 240th symbol, its two
                // arguments make 242, and the break is the 243rd, still below 256.
                symbol = 0x0001;
            } else if (chance(random, recipe.control_percent)) {
                symbol = control_symbols[below(random,
                                               sizeof control_symbols / sizeof control_symbols[0])];
            } else {
                symbol = mix_symbol(random, recipe.mix);
            }
            append(stream, symbol);
            classify(symbol);
        }
        append(stream, 0x0000);
        // If arguments are still due, this terminator counts as one of them and the paragraph runs
        // on into the next message.
        classify(0x0000);
    }
    return stream;
}

Bytes generate_font(const ScriptRecipe& recipe) {
    Random random(recipe.seed ^ 0xF0F0F0F0F0F0F0F0ull);
    Bytes font(recipe.font_length);
    for (std::uint8_t& byte : font)
        byte = static_cast<std::uint8_t>(random());
    return font;
}

ScriptRecipe encodable_recipe(std::uint64_t seed) {
    ScriptRecipe recipe = recipe_for_seed(seed);
    for (;;) {
        const std::string failure =
            encoding_failure(generate_font(recipe), generate_symbols(recipe));
        if (failure.empty()) return recipe;
        // Each cut strictly lowers a number that has a floor, so the loop ends. Messages go first
        // and the font is halved only when one message is left: 4096 becomes 2730, then 1820.
        if (failure.find("coded bytes") != std::string::npos && recipe.longest_message > 1) {
            recipe.longest_message = recipe.longest_message * 2 / 3;
        } else if (failure == "File is greater than 64KB\n" && recipe.message_count > 1) {
            recipe.message_count = recipe.message_count * 2 / 3;
        } else if (failure == "File is greater than 64KB\n" && recipe.font_length > 0) {
            recipe.font_length /= 2;
        } else {
            throw std::logic_error("generated script refused: " + failure);
        }
    }
}

bool all_messages_empty(const Bytes& stream) {
    // An empty stream also gives true.
    for (const std::uint8_t byte : stream) {
        if (byte != 0) return false;
    }
    return true;
}

std::string seed_trace(std::uint64_t seed) {
    return "seed " + std::to_string(seed) + " (replay with VESK_TEST_SEED=" + std::to_string(seed) +
           ")";
}

}  // namespace vesk::testing
