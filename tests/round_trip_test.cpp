// Show that the decoder inverts the encoder: a message file decodes to the symbols it was
// made from, and the decoded font and text script encode to the same file byte for byte, in
// E, J and X, for generated scripts of every kind and for the scripts at the format's limits.
#include <gtest/gtest.h>

#include <cstdlib>

#include "encoder_fixtures.hpp"
#include "image/image.hpp"
#include "script/script.hpp"
#include "script_generator.hpp"
#include "test_support.hpp"

namespace vesk::testing {
namespace {

constexpr TargetMode all_modes[] = {TargetMode::E, TargetMode::J, TargetMode::X};

std::string mode_name(TargetMode mode) { return std::string(1, edition_letter(mode)); }

// The seeds to run: VESK_TEST_SEED alone when it is set, otherwise 1 to `count`.
std::vector<std::uint64_t> seeds(std::uint64_t count) {
    if (const char* seed = std::getenv("VESK_TEST_SEED")) return {std::strtoull(seed, nullptr, 0)};
    std::vector<std::uint64_t> all;
    for (std::uint64_t seed = 1; seed <= count; ++seed)
        all.push_back(seed);
    return all;
}

// The symbols a text script gives, through the encoder's own parser.
Bytes parse_text(const Bytes& text) {
    InMemoryIncludes no_includes;
    ScriptReader reader{no_includes};
    parse_script_text(reader, text);
    return reader.stream.bytes;
}

// Checks both directions for one script in one edition.
void expect_round_trip(TargetMode mode, const Bytes& font, const Bytes& stream) {
    SCOPED_TRACE("edition " + mode_name(mode));
    const Bytes file = image_of(mode, font, stream);
    const ImageContents contents = read_image(mode, file);

    // decode(encode(script)) is the script, unless every message is empty: then the file
    // cannot tell how many empty messages its last page holds.
    if (!all_messages_empty(stream)) {
        EXPECT_TRUE(contents.symbols == stream);
    }
    // The font comes back with the fill after it.
    ASSERT_GE(contents.font.size(), font.size());
    EXPECT_TRUE(std::equal(font.begin(), font.end(), contents.font.begin()));
    EXPECT_EQ(region_fill_end(mode, header_size(mode) + static_cast<std::uint32_t>(font.size())),
              header_size(mode) + contents.font.size());

    // encode(decode(file)) is the file, from the symbols and from the text script.
    EXPECT_TRUE(image_of(mode, contents.font, contents.symbols) == file);
    const Bytes text = write_text_script(SymbolStream{contents.symbols});
    EXPECT_TRUE(parse_text(text) == contents.symbols);
}

TEST(RoundTrip, GeneratedScriptsComeBackInEveryEdition) {
    for (const std::uint64_t seed : seeds(120)) {
        SCOPED_TRACE(seed_trace(seed));
        const ScriptRecipe recipe = encodable_recipe(seed);
        const Bytes font = generate_font(recipe);
        const Bytes stream = generate_symbols(recipe);
        for (const TargetMode mode : all_modes)
            expect_round_trip(mode, font, stream);
        if (::testing::Test::HasFailure()) return;  // one seed to replay is enough
    }
}

// `count` messages of `text`.
std::vector<unsigned> messages_of(const std::string& text, std::size_t count) {
    std::vector<unsigned> one(text.begin(), text.end());
    for (unsigned& symbol : one)
        symbol &= 0xFF;
    one.push_back(0x0000);
    std::vector<unsigned> all;
    for (std::size_t i = 0; i < count; ++i)
        all.insert(all.end(), one.begin(), one.end());
    return all;
}

// Every byte value after the symbol's high byte 0, over three messages that each fit their
// length byte: context 0 has all 256 successors.
std::vector<unsigned> every_low_byte() {
    std::vector<unsigned> all;
    for (unsigned byte = 1; byte < 256; ++byte) {
        all.push_back(byte);
        if (byte % 85 == 0) all.push_back(0x0000);
    }
    return all;
}

struct EdgeScript {
    const char* behaviour;
    std::vector<unsigned> symbols;
};

TEST(RoundTrip, ScriptsAtTheLimitsComeBackInEveryEdition) {
    const EdgeScript cases[] = {
        {"one empty message", {0x0000}},
        {"one message of one symbol", {0x0041, 0x0000}},
        {"a page of exactly 256 messages", messages_of("ab", 256)},
        {"257 messages start a second page", messages_of("ab", 257)},
        {"an empty message after a full page is the second page's only message",
         join({messages_of("ab", 256), {0x0000}})},
        {"4,096 messages fill all 16 pages", messages_of("x", 4096)},
        {"empty messages between full ones",
         join({messages_of("", 3), messages_of("hey", 2), messages_of("", 300)})},
        {"every message codes to the same three bytes", join({two_byte_message, two_byte_message})},
        {"context 0 with all 256 successors", every_low_byte()},
        {"a paragraph of 256 symbols",
         join({repeat(0x0061, 255), {0x0001}, repeat(0x0062, 255), {0x0000}})},
        {"the terminator as an argument", {0x0041, 0x0008, 0x0000, 0x0042, 0x0000}},
        {"0x000E ends a message with an argument still due",
         {0x000E, 0x0000, 0x0001, 0x0043, 0x0000}},
        {"symbols the text writes as escapes",
         {0x005D, 0x007B, 0x000D, 0x000A, 0x0009, 0x0080, 0x00FF, 0x0100, 0xFFFF, 0x005D, 0x0000}},
        {"a break as the last symbol of a message", {0x0041, 0x0001, 0x0000, 0x0002, 0x0000}},
        {"a closing bracket right before a break", {0x005D, 0x0001, 0x005D, 0x0000}},
    };
    const Bytes fonts[] = {Bytes{}, Bytes(1, 0xAA), Bytes(16, 0x00), Bytes(100, 0x55),
                           Bytes(5900, 0x01)};
    for (const EdgeScript& edge : cases) {
        SCOPED_TRACE(edge.behaviour);
        const Bytes stream = symbols(edge.symbols);
        for (const Bytes& font : fonts) {
            SCOPED_TRACE("font of " + std::to_string(font.size()) + " bytes");
            for (const TargetMode mode : all_modes)
                expect_round_trip(mode, font, stream);
        }
    }
}

TEST(RoundTrip, EmptyMessagesAloneDecodeToTheFewestThatGiveTheSameFile) {
    // 2,100 messages in E with an empty font: page 8 holds 52 of them, and the page table
    // must begin 16-aligned after them, so 49 to 64 empty messages give the same file.
    const Bytes stream = symbols(empty_messages(8 * 256 + 52));
    const Bytes file = image_of(TargetMode::E, {}, stream);
    const ImageContents contents = read_image(TargetMode::E, file);
    EXPECT_EQ(contents.page_count, 9u);
    EXPECT_EQ(contents.message_count, 8u * 256 + 49);
    EXPECT_TRUE(image_of(TargetMode::E, contents.font, contents.symbols) == file);
}

TEST(RoundTrip, TheToolsReproduceAFileFromItsDecodedFontAndScript) {
    const ScriptRecipe recipe = encodable_recipe(7);
    const Bytes font = generate_font(recipe);
    const Bytes stream = generate_symbols(recipe);
    for (const TargetMode mode : all_modes) {
        SCOPED_TRACE("edition " + mode_name(mode));
        ScratchDir dir;
        const std::string letter(1, static_cast<char>(mode_name(mode)[0] | 0x20));
        const std::string original = dir.write("msg.bin", image_of(mode, font, stream));

        const RunResult decoded =
            run_decoder_exe({original, dir / "out/font.bin", dir / "out/script.txt", letter});
        ASSERT_EQ(decoded.status, 0) << decoded.out;
        EXPECT_EQ(decoded.out, decoder_banner + "- loading '" + original + "'\n- decoding '" +
                                   original + "'\n- saving '" + dir / "out/font.bin" +
                                   "'\n- saving '" + dir / "out/script.txt" + "'\n\nDone\n");

        const RunResult encoded = run_coder_exe(
            {dir / "out/font.bin", dir / "out/script.txt", dir / "again.bin", letter});
        ASSERT_EQ(encoded.status, 0) << encoded.out;
        EXPECT_TRUE(read_bytes(dir / "again.bin") == read_bytes(original));
    }
}

}  // namespace
}  // namespace vesk::testing
