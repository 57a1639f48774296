// The whole codec, in memory: a message file from a font and a script, and a font and a text
// script back from a message file. No file, console or exit is involved; the front ends read
// the inputs, print the progress lines and write the results.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "coding/coding.hpp"
#include "image/image.hpp"
#include "script/script.hpp"
#include "support/support.hpp"

namespace vesk {

// The stages of a run that a caller may report as they begin.
enum class EncodeStage {
    coding,  // the messages are coded (the script has been read and the model built)
    layout,  // the file is laid out and held to its 64 KiB
};

// How far to go when a limit of the format is broken.
enum class PlanMode {
    // As the coder: stop at the first limit broken, with its diagnostic.
    encode,
    // As vesk-check: record every limit broken in the plan's report, and lay the file out as
    // it would be, past every limit.
    report,
};

// What planning a file finds: the model of the script, its messages coded into pages, and
// where every region of the file lies.
struct FilePlan {
    ContextTable model;
    CodedMessages messages;  // the first 16 pages; PlanMode::report: empty, but for a stream
                             // that ends unterminated in code bytes
    CodingReport report;     // PlanMode::report: every limit the script breaks
    ImageLayout layout;      // of every page, the 17th and later ones too for a report
};

// Models, codes and lays out the messages of `symbols` for a file of edition `mode` with a font
// of `font_size` bytes. `before_stage`, when given, is called as each stage begins.
// PlanMode::encode: diagnostics those of encode_messages, empty_script for an empty stream,
// file_too_large for a file over 64 KiB. When the font and the trees alone pass 64 KiB the
// messages are only held to their limits, never kept, and the plan fails at once after them.
// PlanMode::report: fails only for memory; an empty stream is empty_script too.
// With `unreached` (PlanMode::encode only), `symbols` is what cut_unreached left of a stream,
// and the plan is that of the whole stream.
FilePlan plan_file(TargetMode mode, std::size_t font_size, std::span<const std::uint8_t> symbols,
                   PlanMode how, const std::function<void(EncodeStage)>& before_stage = {},
                   const UnreachedSymbols* unreached = nullptr);

// The message file of edition `mode` that holds `font` and the messages of `symbols`: its plan
// in PlanMode::encode, written out.
Bytes encode_file(TargetMode mode, std::span<const std::uint8_t> font,
                  std::span<const std::uint8_t> symbols,
                  const std::function<void(EncodeStage)>& before_stage = {},
                  const UnreachedSymbols* unreached = nullptr);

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
