// Fuzzes the reader of message files. The first byte picks the edition (its value modulo 3: E,
// J or X), the rest is the file. A refused file must give exactly one of the decoder's
// diagnostics. An accepted one must give whole messages, which the text script writer writes
// and the parser reads back to the same symbols; the files the decoder writes, the script in
// parts when it is longer than one file holds, read back to them too, or are refused with one
// of the writer's diagnostics when the coder could not read them. Encoded again (when the
// encoder accepts the symbols) they must make a file that reads back to the same font and
// symbols, and that file, read back and encoded once more, must come out byte for byte the
// same. (The file read first need not: the reader takes any tree that decodes, header bytes the
// encoder leaves 0, and zero gaps the encoder does not make.)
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

// The files decode_file writes, as the coder reads them: the script, and the parts it includes
// when it is longer than one file holds, each at most one file and together `text`; or, past
// what the coder reads, one of the writer's diagnostics.
void check_script_files(vesk::TargetMode mode, const vesk::Bytes& file, const vesk::Bytes& text,
                        const vesk::Bytes& symbols) {
    vesk::DecodedFile decoded;
    try {
        decoded = vesk::decode_file(mode, file, nullptr, "s.txt");
    } catch (const vesk::Failure& failure) {
        check(text.size() > vesk::max_script_length, "a script of one file is refused");
        vesk::fuzzing::check_diagnostic(failure.message(),
                                        vesk::fuzzing::script_files_diagnostics);
        return;
    }
    check(decoded.font == vesk::read_image(mode, file).font, "decode_file gives another font");
    if (decoded.parts.empty()) {
        check(decoded.script == text, "decode_file gives another script");
        return;
    }
    vesk::InMemoryIncludes parts;
    vesk::Bytes joined;
    for (std::size_t i = 0; i < decoded.parts.size(); ++i) {
        const vesk::Bytes& part = decoded.parts[i];
        check(part.size() <= vesk::max_script_length, "a part longer than a script file");
        parts.files[vesk::script_part_name("s.txt", static_cast<int>(i + 1))] = part;
        joined.insert(joined.end(), part.begin(), part.end());
    }
    check(joined == text, "the parts are not the script in one piece");
    vesk::ScriptReader reader{parts};
    try {
        vesk::parse_script_text(reader, decoded.script);
    } catch (const vesk::Failure& failure) {
        vesk::fuzzing::broken("the script in parts is refused: " + failure.message());
    }
    check(reader.stream.bytes == symbols, "the script in parts reads back to other symbols");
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

    // The script the writer writes in one piece reads back to the same symbols (when it is
    // no longer than the parser reads in one file), and so do the files the decoder writes.
    const vesk::Bytes text = vesk::write_text_script(vesk::SymbolStream{symbols});
    if (text.size() <= vesk::max_script_length) {
        vesk::InMemoryIncludes none;
        vesk::ScriptReader reader{none};
        try {
            vesk::parse_script_text(reader, text);
        } catch (const vesk::Failure& failure) {
            vesk::fuzzing::broken("the decoded script is refused: " + failure.message());
        }
        check(reader.stream.bytes == symbols, "the decoded script reads back to other symbols");
    }
    check_script_files(mode, file, text, symbols);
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
