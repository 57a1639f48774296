// The whole codec, in memory: a message file from a font and a symbol stream, and a font and
// a text script back from a message file. No file, console or exit is involved; the front
// ends read the inputs, print the progress lines and write the results.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "image/image.hpp"
#include "support/support.hpp"

namespace vesk {

// The stages of encode_file that a caller may report as they begin.
enum class EncodeStage {
    coding,  // the messages are coded (the model has been built)
    layout,  // the file is laid out and held to its 64 KiB
};

// The message file of edition `mode` that holds `font` and the messages of `symbols`.
// `before_stage`, when given, is called as each stage begins. Diagnostics: those of
// encode_messages and lay_out_image; "You can't encode an empty file with this tool\n" for
// an empty stream.
Bytes encode_file(TargetMode mode, std::span<const std::uint8_t> font,
                  std::span<const std::uint8_t> symbols,
                  const std::function<void(EncodeStage)>& before_stage = {});

// What decode_file gives back: the font, the fill after it included, and the text script, in
// parts when it needs more than one file (see write_script_files).
struct DecodedFile {
    Bytes font;
    Bytes script;
    std::vector<Bytes> parts;
};

class TextTable;

// The font and the text script of the message file `file` of edition `mode`, which encode back
// to the same file (the script with the same table, when it is written with one). The script
// names its parts, if it has any, after `script_name`, its path from where the coder runs.
// Diagnostics: those of read_image and write_script_files.
DecodedFile decode_file(TargetMode mode, std::span<const std::uint8_t> file,
                        const TextTable* table = nullptr,
                        std::string_view script_name = "script.txt");

}  // namespace vesk
