// Script input: the font as opaque bytes, and the script as a stream of 16-bit symbols, read
// either from a raw symbol file or from the text format (entries, comments, includes, escapes).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/support.hpp"
#include "support/text.hpp"

namespace vesk {

// The script in memory: 16-bit symbols stored high byte first, so `bytes.size()` is twice the
// number of symbols for a well-formed stream. The symbol 0x0000 ends a message.
struct SymbolStream {
    Bytes bytes;
};

inline constexpr std::uint64_t max_font_length = 0x10000;     // 65,536 bytes
inline constexpr std::uint64_t max_script_length = 0x100000;  // 1,048,576 bytes, every file
inline constexpr int max_parsed_files = 17;                   // the main script and 16 includes
// The most bytes of symbols a text run gives without a table: two for every byte it may read.
inline constexpr std::size_t max_stream_length = 2 * max_script_length * max_parsed_files;

// Where the files that a text script includes come from: the caller decides. The tools read
// them from disk, relative to the current folder, and print "- including '%s'" first; a test
// or a fuzzer serves them from memory.
class IncludeLoader {
public:
    // The bytes of the file that an include line names, `name` being the line's bytes after
    // "#" up to its line end (or up to a zero byte among them). Throws `Failure` with the
    // diagnostic of a file that cannot be read.
    virtual Bytes load(const std::string& name) = 0;
    // Takes back the bytes that `load` gave once their file has been read, so that a loader
    // may read the next file into the same memory. By default they are let go.
    virtual void give_back(Bytes bytes) { static_cast<void>(bytes); }

protected:
    ~IncludeLoader() = default;
};

// Included files from a map of names to bytes; a name not in the map is "File open error\n".
class InMemoryIncludes final : public IncludeLoader {
public:
    std::map<std::string, Bytes> files;
    Bytes load(const std::string& name) override;
};

// What a text parse meets, told as the parser meets it, for a tool that reports on a script
// rather than encoding it. Every `line` is the parser's count in the file being read, and
// every `symbol_at` the length of the symbol stream at that point. The parser does nothing
// different for an observer; a parse with none pays a pointer test at each event.
class ScriptObserver {
public:
    // An include line, before the file it names is read.
    virtual void include(int /*line*/, const std::string& /*name*/, std::size_t /*symbol_at*/) {}
    // The included file `name`, whose bytes are `text`, is parsed from here until leave_file.
    virtual void enter_file(const std::string& /*name*/, std::span<const std::uint8_t> /*text*/) {}
    virtual void leave_file() {}
    // An entry at `line`, `identifier` being the bytes between its first brackets.
    virtual void entry(int /*line*/, std::span<const std::uint8_t> /*identifier*/,
                       std::size_t /*symbol_at*/) {}
    // The entry's text ends on `line`; its terminator has been appended.
    virtual void entry_end(int /*line*/, std::size_t /*symbol_at*/) {}
    // A CR LF in message text: the CR at `cr` in `text`, the file the parser reads, ends
    // `line`.
    virtual void text_line_end(std::span<const std::uint8_t> /*text*/, std::size_t /*cr*/,
                               int /*line*/, std::size_t /*symbol_at*/) {}
    // Bytes of message text that give the symbols of their own values.
    virtual void plain_bytes(std::span<const std::uint8_t> /*bytes*/, int /*line*/,
                             std::size_t /*symbol_at*/) {}
    // An escape {XXXX} of `value`.
    virtual void escape(unsigned /*value*/, int /*line*/, std::size_t /*symbol_at*/) {}
    // With a table, a character of message text that no entry matches: `refusal` is the
    // parser's for it (not_in_table, script_not_utf8 or lf_line_end, at its line and column,
    // in characters from 1), whose first text is the character's bytes. The parser goes on
    // past the character when this returns true, and otherwise refuses the script.
    virtual bool unmapped(const Diagnostic& /*refusal*/, std::size_t /*symbol_at*/) {
        return false;
    }
    // A refusal of the text format (a code from unexpected_eof to bad_hex, or script_too_big
    // for an included file), at its file, line and column. The parser goes on at the next line
    // whose first byte but blanks is "[" or "#", which can start an entry or an include, when
    // this returns true, and otherwise refuses the script. What it appends to the stream
    // from then on is not the script's: a report gives no sizes past a refusal.
    virtual bool parse_error(const Diagnostic& /*refusal*/, std::size_t /*symbol_at*/) {
        return false;
    }

protected:
    ~ScriptObserver() = default;
};

class TextTable;

// How a text script is read, and what its parse shares across the main script and every file
// it includes.
struct ScriptReader {
    IncludeLoader& includes;
    ScriptObserver* observer = nullptr;
    // With a table, message text is read by the longest match against its texts, and a
    // character that none matches is refused (see TextTable); without one, every byte is the
    // symbol of its value.
    const TextTable* table = nullptr;
    // The name of the file being parsed, for the diagnostics: the main script's to begin with.
    std::string file_name = "script";
    // The room the stream gets when the parse begins: max_stream_length where a parse may read
    // many files, so that no include makes the stream grow (the pages of the room cost nothing
    // until they are written); 0 for the room of each file as it comes.
    std::size_t stream_room = 0;
    // What the parse makes.
    SymbolStream stream{};
    int parsed_file_count = 0;  // over the whole run, never lowered
    // Called with the stream after each included file is read, when there is no observer: it
    // may cut off its end (as the coder does with what it never reaches, see cut_unreached).
    std::function<void(Bytes& stream)> after_include{};
};

// Appends the symbols of the text script `text`, one file's bytes, and of every file it
// includes (in place, through `reader.includes`) to `reader.stream`.
// Diagnostics: script_too_big (for a file over 1 MiB) and those of the text format
// (unexpected_eof, expected_lf, ...), each at `reader.file_name`, its line and its column;
// what `reader.includes` throws; with a table, for a character no entry matches, lf_line_end
// for an LF alone, script_not_utf8 for a byte that starts no UTF-8 character and not_in_table
// for any other.
// With an observer that takes a refusal of the text format (ScriptObserver::parse_error), the
// parse goes on at the next line that can start an entry or an include.
void parse_script_text(ScriptReader& reader, const Bytes& text);

// Whether `text` from `at` starts an entry: "[", an identifier, "][" on one line.
bool starts_entry(std::span<const std::uint8_t> text, std::size_t at);

// The symbol stream of a main script: the script itself when its first byte is 0x1F or less
// (a raw script), otherwise the symbols of the text script and of the files it includes, read
// as `reader` says. empty_script for an empty script and for a text script that gives no
// symbol at all, script_too_big for one over 1 MiB; the diagnostics of parse_script_text.
SymbolStream read_script(Bytes script, ScriptReader reader);
// The same for a script that the caller keeps: a text script is read where it lies, and only a
// raw script is copied, into the stream.
SymbolStream read_kept_script(const Bytes& script, ScriptReader reader);

// Writes `symbols` as a text script that `parse_script_text` reads back to the same symbols
// (with the same table, when there is one):
// one entry per message, its identifier the message's place in the stream in hexadecimal
// with at least three digits ([000], [001], ... [12A]). In the message text a printable ASCII
// symbol stands for itself, "{" is written "{{", and every other symbol is an escape of its
// value ({1}, {5D}, {100}); a line end follows every 0x0001 and 0x0002 that is not the last
// symbol of its message, to keep the text readable, and a "]" right before such a line end
// would close the text, which cannot happen, as 0x0001 and 0x0002 are escapes themselves.
// Every line ends with CR LF.
// With a table, message text is written as the texts of its entries, the longest run of
// symbols first, and as escapes where the table has no text or where its text would read
// back otherwise (a text that, followed by what comes next, matches a longer entry; a text
// ending in "]" before a line end); no line end follows a paragraph break whose text ends in
// "]". So whatever the table, the script reads back to the same symbols with it.
// REQUIRES: `symbols` is empty or ends with 0x0000, and has an even length.
Bytes write_text_script(const SymbolStream& symbols, const TextTable* table = nullptr);

// The most files that a script written by write_script_files includes: with the script itself,
// as many files as a run of the coder reads.
inline constexpr std::size_t max_script_parts = max_parsed_files - 1;

// The name of part `number` of the script named `script_name`: "-" and the number put before
// the extension of its last name ("out/script.txt", part 1: "out/script-1.txt"; "notes":
// "notes-1"). Both "/" and "\" end the name of a folder.
std::string script_part_name(std::string_view script_name, int number);

// A text script in the files that the coder reads it from.
struct ScriptFiles {
    Bytes script;  // every entry, or when they need more than one file, the include lines
    std::vector<Bytes> parts;  // the entries in order, as the script includes them; or none
};

// `symbols` written as write_text_script writes them, in files that the coder reads back: the
// script alone while it holds at most max_script_length bytes. Past that, in parts of whole
// entries, as many as each holds, at most max_script_parts of them; the script then holds
// only their include lines, "#" and script_part_name(script_name, 1, 2, ...) each. The coder
// reads an include from its current folder, so `script_name` is the script's path from the
// folder the coder is to be run in.
// Refused as soon as the bound shows, before the rest is written: "Message 0x%X%02X alone
// takes more than the 1 MiB of a script file\n" (page and place of the message), "Script is
// longer than vesk-coder reads: more than 16 parts of 1 MiB\n", "Script part name '%s' does
// not fit an include line (255 bytes, no CR)\n".
// REQUIRES: as write_text_script.
ScriptFiles write_script_files(const SymbolStream& symbols, const TextTable* table,
                               std::string_view script_name);

}  // namespace vesk
