// Fuzzes the whole encoder, from a font and a script to the message file in memory. The input
// is split into a switch byte (its value modulo 3 picks E, J or X), two bytes giving the font's
// length (big-endian, cut to what is left), the font and the script. A refused input must give
// exactly one of the tool's diagnostics; an accepted one must give a file of at most 64 KiB
// whose pointers lie inside it, with the layout of its edition, and which decodes back to the
// script's symbols, both by the reference decoder of the tests and by the tool's own.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "codec/codec.hpp"
#include "fuzz_support.hpp"
#include "image/image.hpp"
#include "reference/message_file.hpp"
#include "reference/pointers.hpp"
#include "script/script.hpp"

namespace {

using vesk::fuzzing::check;

constexpr std::array<vesk::TargetMode, 3> modes = {vesk::TargetMode::E, vesk::TargetMode::J,
                                                   vesk::TargetMode::X};

std::uint32_t offset_at(const vesk::Bytes& file, std::size_t at) {
    const auto offset = vesk::reference::pointer_offset(file, at);
    check(offset.has_value(), vesk::format_text("no pointer at offset %zu", at));
    check(*offset < file.size(), vesk::format_text("the pointer at %zu leaves the file", at));
    return *offset;
}

bool aligned(vesk::TargetMode mode, std::uint32_t offset) {
    const std::uint32_t header = vesk::header_size(mode);
    return mode == vesk::TargetMode::J ? offset % 4 == 0 : (offset - header) % 16 == 0;
}

// Which byte values have a context in the model of `stream`: byte 0, and every byte that is
// followed by another.
std::array<bool, 256> context_bytes(const vesk::Bytes& stream) {
    std::array<bool, 256> exists{};
    if (stream.empty()) return exists;
    exists[0] = true;
    for (std::size_t at = 0; at + 1 < stream.size(); ++at) exists[stream[at]] = true;
    return exists;
}

void check_layout(vesk::TargetMode mode, const vesk::Bytes& font, const vesk::Bytes& stream,
                  std::size_t page_count, const vesk::Bytes& file) {
    const std::uint32_t header = vesk::header_size(mode);
    const bool j = mode == vesk::TargetMode::J;
    check(file.size() <= vesk::max_image_length, "a file longer than 64 KiB");
    check(file.size() >= header + font.size(), "a file shorter than its header and font");
    for (unsigned entry = 0; entry < vesk::header_entries(mode); ++entry) {
        for (unsigned at = 4; at < 12; ++at) {
            check(file[12 * entry + at] == 0, "a header entry whose last 8 bytes are not 0");
        }
    }
    check(offset_at(file, 0) == header, "the font is not where entry 0 says");
    check(font.empty() || std::memcmp(file.data() + header, font.data(), font.size()) == 0,
          "the font is not copied unchanged");
    unsigned entry = 1;
    if (mode == vesk::TargetMode::X) {
        check(vesk::reference::pointer_offset(file, 12) == header + 0x16C0,
              "the second entry of X does not point 5,824 bytes into the font");
        ++entry;
    }
    const std::uint32_t context_table = offset_at(file, 12 * entry);
    const std::uint32_t page_table = offset_at(file, 12 * (entry + 1));
    check(context_table + vesk::context_table_size <= file.size(), "the context table is cut");
    check(page_table + 4 * page_count == file.size(), "the page table does not end the file");
    check(aligned(mode, context_table) && aligned(mode, page_table),
          "a table that is not aligned");
    if (j) check(file.size() % 4 == 0, "a J file whose length is not a multiple of 4");

    const std::array<bool, 256> contexts = context_bytes(stream);
    for (unsigned byte = 0; byte < 256; ++byte) {
        const std::size_t at = context_table + 8 * byte;
        if (!contexts[byte]) {
            for (unsigned i = 0; i < 8; ++i) {
                check(file[at + i] == 0, "a missing context with a context table entry");
            }
            continue;
        }
        const std::uint32_t leaves = offset_at(file, at);
        const std::uint32_t shape = offset_at(file, at + 4);
        if (j) check(leaves % 4 == 0 && shape % 4 == 0, "a tree piece not aligned");
    }
    for (unsigned page = 0; page < page_count; ++page) {
        const std::uint32_t start = offset_at(file, page_table + 4 * page);
        if (j) check(start % 4 == 0, "a J page that is not aligned");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const vesk::TargetMode mode = modes[data[0] % 3];
    const std::size_t font_length =
        std::min<std::size_t>((std::size_t{data[1]} << 8) | data[2], size - 3);
    const vesk::Bytes font(data + 3, data + 3 + font_length);
    const vesk::Bytes script(data + 3 + font_length, data + size);
    // The script may include the font and itself by those names.
    vesk::InMemoryIncludes includes = vesk::fuzzing::short_includes();
    includes.files["font"] = font;
    includes.files["script"] = script;

    vesk::Bytes symbols;
    vesk::Bytes file;
    try {
        symbols = vesk::read_script(script, {includes}).bytes;
        file = vesk::encode_file(mode, font, symbols);
    } catch (const vesk::Failure& failure) {
        // The script may include the font: count the lines of both.
        vesk::fuzzing::check_diagnostic(failure.message(), vesk::fuzzing::encoder_diagnostics,
                                        vesk::fuzzing::max_line_of(std::span(data, size)));
        return 0;
    }

    std::size_t message_count = 0;
    for (std::size_t at = 0; at + 1 < symbols.size(); at += 2) {
        message_count += symbols[at] == 0 && symbols[at + 1] == 0;
    }
    const std::size_t page_count = (message_count + 255) / 256;
    check_layout(mode, font, symbols, page_count, file);
    const auto decoded =
        vesk::reference::decode_message_file(file, vesk::header_entries(mode), message_count);
    check(decoded.has_value(), "the file does not decode");
    check(*decoded == symbols, "the file decodes to other symbols");

    // The tool's own decoder gives the symbols back, and the font with the fill after it.
    vesk::ImageContents contents;
    try {
        contents = vesk::read_image(mode, file);
    } catch (const vesk::Failure& failure) {
        vesk::fuzzing::broken("the decoder refuses the file: " + failure.message());
    }
    // Only when every message is empty does a message code to nothing but its length byte 0,
    // and then the last page's messages and the zero fill after it cannot be told apart: the
    // decoder takes the fewest messages, so the last page may come back shorter.
    const bool all_empty = std::all_of(symbols.begin(), symbols.end(),
                                       [](std::uint8_t byte) { return byte == 0; });
    if (all_empty) {
        check(contents.page_count == page_count && contents.symbols.size() >= 2 &&
                  contents.symbols.size() <= symbols.size() &&
                  std::all_of(contents.symbols.begin(), contents.symbols.end(),
                              [](std::uint8_t byte) { return byte == 0; }),
              "the decoder gives other empty messages");
    } else {
        check(contents.symbols == symbols, "the decoder gives other symbols");
    }
    check(contents.font.size() >= font.size() &&
              std::equal(font.begin(), font.end(), contents.font.begin()) &&
              std::all_of(contents.font.begin() + static_cast<std::ptrdiff_t>(font.size()),
                          contents.font.end(), [](std::uint8_t byte) { return byte == 0; }),
          "the decoder gives another font");
    return 0;
}
