// Fuzzes the reader of message files. The first byte picks the edition (its value modulo 3: E,
// J or X), the rest is the file. A refused file must give exactly one of the decoder's
// diagnostics. An accepted one must give whole messages, which the text script writer writes
// and the parser reads back to the same symbols. Encoded again (when the encoder accepts the
// symbols) they must make a file that reads back to the same font and symbols, and that file,
// read back and encoded once more, must come out byte for byte the same. (The file read first
// need not: the reader takes any tree that decodes, header bytes the encoder leaves 0, and
// zero gaps the encoder does not make.)
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "codec/codec.hpp"
#include "fuzz_support.hpp"
#include "image/image.hpp"
#include "script/script.hpp"

namespace {

using vesk::fuzzing::check;

constexpr std::array<vesk::TargetMode, 3> modes = {vesk::TargetMode::E, vesk::TargetMode::J,
                                                   vesk::TargetMode::X};

// The encoder's file of the font and the symbols; nothing when the encoder refuses them.
std::optional<vesk::Bytes> encode(vesk::TargetMode mode, const vesk::Bytes& font,
                                  const vesk::Bytes& symbols) {
    try {
        return vesk::encode_file(mode, font, symbols);
    } catch (const vesk::Failure& failure) {
        // Symbols the decoder gives can break the limits of the coder (a message coded with
        // other trees, a long paragraph) but they are whole messages.
        vesk::fuzzing::check_diagnostic(failure.message(), vesk::fuzzing::encoder_diagnostics);
        return std::nullopt;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const vesk::TargetMode mode = modes[data[0] % 3];
    const vesk::Bytes file(data + 1, data + size);
    vesk::ImageContents contents;
    try {
        contents = vesk::read_image(mode, file);
    } catch (const vesk::Failure& failure) {
        vesk::fuzzing::check_diagnostic(failure.message(), vesk::fuzzing::decoder_diagnostics);
        return 0;
    }
    const vesk::Bytes& symbols = contents.symbols;
    check(!symbols.empty() && symbols.size() % 2 == 0 && symbols.end()[-2] == 0 &&
              symbols.end()[-1] == 0,
          "an accepted file whose symbols are not whole messages");
    check(contents.page_count == (contents.message_count + 255) / 256,
          "a page count that does not fit the message count");

    // The script the decoder writes reads back to the same symbols.
    // A text script longer than 1 MiB is refused by the encoder as too big (escapes take up to
    // six bytes a symbol), so the round trip through text ends there.
    const vesk::Bytes text = vesk::write_text_script(vesk::SymbolStream{symbols});
    if (text.size() > vesk::max_script_length) return 0;
    vesk::InMemoryIncludes none;
    vesk::ScriptReader reader{none};
    try {
        vesk::parse_script_text(reader, text);
    } catch (const vesk::Failure& failure) {
        vesk::fuzzing::broken("the decoded script is refused: " + failure.message());
    }
    check(reader.stream.bytes == symbols, "the decoded script reads back to other symbols");
    check(vesk::decode_file(mode, file).script == text, "decode_file gives another script");

    const auto encoded = encode(mode, contents.font, symbols);
    if (!encoded) return 0;
    vesk::ImageContents again;
    try {
        again = vesk::read_image(mode, *encoded);
    } catch (const vesk::Failure& failure) {
        vesk::fuzzing::broken("the file encoded again is refused: " + failure.message());
    }
    check(again.font == contents.font, "the file encoded again holds another font");
    check(again.symbols == symbols, "the file encoded again holds other symbols");
    const auto once_more = encode(mode, again.font, again.symbols);
    check(once_more.has_value() && *once_more == *encoded,
          "a file the encoder made, read back, encodes to another file");
    return 0;
}
