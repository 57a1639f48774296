/*
 * Turns a font and a script into one message file. run_coder gives its option rules to run_tool,
 * which calls encode with the parsed command line and the edition. The table, font and script are
 * loaded in that order, and included files come in through DiskIncludes while read_script runs.
 * Failures leave encode as exceptions, so "Done" is printed only once the output is committed.
 */
#include <optional>
#include <utility>

#include "cli/cli.hpp"
#include "codec/codec.hpp"
#include "support/files.hpp"
#include "table/table.hpp"

namespace vesk {

namespace {

constexpr char banner[] =
    "\n"
    "Vesk coder for 'Shining Force 3' - Sega Saturn\n"
    VESK_AUTHORSHIP_LINE
    "\n";

constexpr char usage[] =
    "Usage: vesk-coder fnt_name txt_name bin_name switch\n"
    "\n"
    "- 'fnt_name' ... font to use\n"
    "- 'txt_name' ... script to use (raw/txt format)\n"
    "- 'bin_name' ... encoded file to create\n"
    "\n"
    VESK_SWITCH_USAGE
    "\n"
    "* use 'qvarn.exe' (Qvarn) to decode a file\n"
    "* font/script format is the same used in 'qvarn.exe'\n";

constexpr char help[] =
    "Usage: vesk-coder [options] fnt_name txt_name bin_name switch\n"
    "\n"
    "- 'fnt_name' ... font to use\n"
    "- 'txt_name' ... script to use (raw/txt format)\n"
    "- 'bin_name' ... encoded file to create\n"
    "\n"
    VESK_SWITCH_USAGE
    "\n"
    "options:\n"
    "- '--table FILE' ... read the script's text with a table file\n"
    "- '--help' ......... print this text\n"
    "- '--version' ...... print the version\n"
    "\n"
    "With exactly four arguments none is read as an option. Exit status: 0 when the file\n"
    "is written, 1 otherwise.\n"
    "\n"
    "* use 'vesk-decoder' to decode a file into a font and a script\n"
    "* use 'vesk-check' to see every error of a script and the room it leaves\n";

// From loading the inputs to writing the file at `bin_path`; with a table, its texts are read
// in the script. The output is found, and refused when it is one of the inputs, before
// anything is encoded or written.
void encode(TargetMode mode, const CommandLine& line, Output& out) {
    const std::string& fnt_path = line.arguments[0];
    const std::string& txt_path = line.arguments[1];
    const std::string& bin_path = line.arguments[2];
    std::optional<LoadedTable> table;
    if (line.has("--table")) table = load_table(line.value("--table"), out);
    out << "- loading '" << fnt_path << "'\n";
    const InputFile font = read_input_file(fnt_path, max_font_length, Code::font_too_big);
    out << "- loading '" << txt_path << "'\n";
    DiskIncludes includes(out);
    // Not const like the font, because its bytes are moved into read_script; after that only its
    // identity is used.
    InputFile script = read_input_file(txt_path, max_script_length, Code::script_too_big);
    // Of a script far past what 16 pages hold, only the pairs of what is never coded are kept.
    UnreachedSymbols unreached;
    const SymbolStream symbols = read_script(
        std::move(script.bytes),
        {.includes = includes,
         .table = table ? &table->table : nullptr,
         .file_name = txt_path,
         .stream_room = max_stream_length,
         .after_include = [&](Bytes& stream) { cut_unreached(stream, unreached); }});

    const OutputTarget output = find_output(bin_path);
    bool is_input = output_is(output, font.identity) || output_is(output, script.identity) ||
                    (table && output_is(output, table->identity));
    // The list is complete only once read_script has returned, so this check cannot move above it.
    for (const platform::FileIdentity& included : includes.files_read()) {
        is_input = is_input || output_is(output, included);
    }
    if (is_input) fail(Code::output_is_input);

    // The saving line appears when layout begins, so a file_too_large failure comes after it.
    // Passing the unreached pairs lets the plan be that of the whole script, although symbols may
    // have been cut.
    const Bytes file = encode_file(
        mode, font.bytes, symbols.bytes,
        [&](EncodeStage stage) {
            out << (stage == EncodeStage::coding ? "- encoding '" : "- saving '") << bin_path
                << "'\n";
        },
        &unreached);
    // Created only after encode_file has succeeded, so a script that cannot be encoded never gets
    // as far as replacing an existing file. Replacement needs no option here, unlike the decoder's
    // --force.
    OutputWriter writer({.outputs = 1, .replace = true, .sync = false});
    writer.write(output, file);
    writer.commit();
}

}  // namespace

Bytes DiskIncludes::load(const std::string& name) {
    progress_ << "- including '" << name << "'\n";
    // Hands over the buffer that give_back stored, for the next read to use.
    InputFile included =
        read_input_file(name, max_script_length, Code::script_too_big, std::move(spare_));
    files_read_.push_back(included.identity);
    // The move is needed: returning a member of a local object would otherwise copy it.
    return std::move(included.bytes);
}

int run_coder(std::span<const std::string> arguments, Output& out) {
    static constexpr OptionSpec options[] = {{"--table", "", OptionSpec::Takes::text}};
    // Four words such as "--table a b c" are all arguments, while the six words "--table t f s b
    // e" give one option and four arguments. The options array is static because this constant
    // keeps a span over it.
    static constexpr ToolSpec tool{"vesk-coder", banner, usage, help, options, 4, true, 1, false};
    return run_tool(tool, arguments, out, [&](const CommandLine& line, TargetMode mode) {
        encode(mode, line, out);
        out << "\nDone\n";
        return 0;
    });
}

}  // namespace vesk
