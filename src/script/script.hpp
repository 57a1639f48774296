// Script input: the font as opaque bytes, and the script as a stream of 16-bit symbols, read
// either from a raw symbol file or from the text format (entries, comments, includes, escapes).
#pragma once

#include <cstdint>
#include <string>

#include "support/support.hpp"

namespace vesk {

// The script in memory: 16-bit symbols stored high byte first, so `bytes.size()` is twice the
// number of symbols for a well-formed stream. The symbol 0x0000 ends a message.
struct SymbolStream {
    Bytes bytes;
};

inline constexpr std::uint64_t max_font_length = 0x10000;     // 65,536 bytes
inline constexpr std::uint64_t max_script_length = 0x100000;  // 1,048,576 bytes, every file
inline constexpr int max_parsed_files = 17;                   // the main script and 16 includes

// What a text script parse shares across the main script and every file it includes.
struct ScriptReader {
    SymbolStream& stream;
    Output& progress;
    int parsed_file_count = 0;  // over the whole run, never lowered
};

// Appends the symbols of the text script at `path` (and of every file it includes, in place)
// to `reader.stream`. Include names are used as written, relative to the current directory.
void parse_script_file(ScriptReader& reader, const std::string& path);
// The same for a text script already read: `text`, the bytes of one file.
void parse_script_text(ScriptReader& reader, const Bytes& text);

// 0-15 for a hexadecimal digit of either case, 16 for any other byte.
unsigned hex_digit_value(std::uint8_t byte);

// Reads the font and the script, printing "- loading '%s'" for each. A script whose first byte
// is 0x1F or less is raw (its bytes are the symbol stream); any other is a text script.
void load_inputs(Bytes& font, SymbolStream& symbols, const std::string& font_path,
                 const std::string& script_path, Output& progress);

// Writes `symbols` as a text script that `parse_script_file` reads back to the same symbols:
// one entry per message, its identifier the message's place in the stream in hexadecimal
// with at least three digits ([000], [001], ... [12A]). In the message text a printable ASCII
// symbol stands for itself, "{" is written "{{", and every other symbol is an escape of its
// value ({1}, {5D}, {100}); a line end follows every 0x0001 and 0x0002 that is not the last
// symbol of its message, to keep the text readable, and a "]" right before such a line end
// would be written {5D} so that it cannot close the text (as 0x0001 and 0x0002 are escapes
// themselves, that never happens). Every line ends with CR LF.
// REQUIRES: `symbols` is empty or ends with 0x0000, and has an even length.
Bytes write_text_script(const SymbolStream& symbols);

}  // namespace vesk
