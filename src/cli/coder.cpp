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

// From loading the inputs to writing the file at `bin_path`; with a table, its texts are read
// in the script. The output is found, and refused when it is one of the inputs, before
// anything is encoded or written.
void encode(TargetMode mode, const std::optional<std::string>& table_path,
            const std::string& fnt_path, const std::string& txt_path, const std::string& bin_path,
            Output& out) {
    std::optional<LoadedTable> table;
    if (table_path) table = load_table(*table_path, out);
    out << "- loading '" << fnt_path << "'\n";
    const InputFile font = read_input_file(fnt_path, max_font_length, "Font file too big\n");
    out << "- loading '" << txt_path << "'\n";
    DiskIncludes includes(out);
    InputFile script = read_input_file(txt_path, max_script_length, "Script file too big\n");
    const SymbolStream symbols =
        read_script(std::move(script.bytes), includes,
                    {nullptr, table ? &table->table : nullptr, txt_path, max_stream_length});

    const OutputTarget output = find_output(bin_path);
    bool is_input = output_is(output, font.identity) || output_is(output, script.identity) ||
                    (table && output_is(output, table->identity));
    for (const platform::FileIdentity& included : includes.files_read()) {
        is_input = is_input || output_is(output, included);
    }
    if (is_input) fail("Output file is also an input\n");

    const Bytes file = encode_file(mode, font.bytes, symbols.bytes, [&](EncodeStage stage) {
        out << (stage == EncodeStage::coding ? "- encoding '" : "- saving '") << bin_path << "'\n";
    });
    OutputWriter writer({.outputs = 1, .replace = true, .sync = false});
    writer.write(output, file);
    writer.commit();
}

}  // namespace

Bytes DiskIncludes::load(const std::string& name) {
    progress_ << "- including '" << name << "'\n";
    InputFile included = read_input_file(name, max_script_length, "Script file too big\n");
    files_read_.push_back(included.identity);
    return std::move(included.bytes);
}

int run_coder(std::span<const std::string> arguments, Output& out) {
    static constexpr ToolFrame frame{"vesk-coder", banner, usage, {}};
    // The one option, "--table FILE", comes before the four arguments, and the command line
    // is read as it always was when it is not there.
    std::optional<std::string> table;
    if (arguments.size() == 6 && arguments[0] == "--table") {
        table = arguments[1];
        arguments = arguments.subspan(2);
    }
    return run_command(arguments, out, frame, [&](const CommandLine& line, TargetMode mode) {
        encode(mode, table, line.arguments[0], line.arguments[1], line.arguments[2], out);
    });
}

}  // namespace vesk
