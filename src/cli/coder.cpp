#include <utility>

#include "cli/cli.hpp"
#include "codec/codec.hpp"
#include "support/files.hpp"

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
    "switch:\n"
    "- 'e' .......... scenario 1, original english version\n"
    "- 'j' .......... scenario 1, original japanese version\n"
    "- 'x' .......... scenarios 2-3 and premium disk\n"
    "\n"
    "* use 'qvarn.exe' (Qvarn) to decode a file\n"
    "* font/script format is the same used in 'qvarn.exe'\n";

// From loading the inputs to writing the file at `bin_path`. The output is found, and refused
// when it is one of the inputs, before anything is encoded or written.
void encode(TargetMode mode, const std::string& fnt_path, const std::string& txt_path,
            const std::string& bin_path, Output& out) {
    out << "- loading '" << fnt_path << "'\n";
    const InputFile font = read_input_file(fnt_path, max_font_length, "Font file too big\n");
    out << "- loading '" << txt_path << "'\n";
    DiskIncludes includes(out);
    const InputFile script = read_input_file(txt_path, max_script_length, "Script file too big\n");
    const SymbolStream symbols = read_script(script.bytes, includes);

    const OutputTarget output = find_output(bin_path);
    bool is_input = output_is(output, font.identity) || output_is(output, script.identity);
    for (const platform::FileIdentity& included : includes.files_read()) {
        is_input = is_input || output_is(output, included);
    }
    if (is_input) fail("Output file is also an input\n");

    const Bytes file = encode_file(mode, font.bytes, symbols.bytes, [&](EncodeStage stage) {
        out << (stage == EncodeStage::coding ? "- encoding '" : "- saving '") << bin_path << "'\n";
    });
    OutputWriter writer;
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
    static constexpr ToolFrame frame{"vesk-coder", banner, usage, false};
    return run_command(arguments, out, frame, [&](const CommandLine& line, TargetMode mode) {
        encode(mode, line.arguments[0], line.arguments[1], line.arguments[2], out);
    });
}

}  // namespace vesk
