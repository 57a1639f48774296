#include <optional>

#include "cli/cli.hpp"
#include "codec/codec.hpp"
#include "support/files.hpp"
#include "table/table.hpp"

namespace vesk {

namespace {

constexpr char banner[] =
    "\n"
    "Vesk decoder for 'Shining Force 3' - Sega Saturn\n"
    VESK_AUTHORSHIP_LINE
    "\n";

constexpr char usage[] =
    "Usage: vesk-decoder [options] bin_name fnt_name txt_name switch\n"
    "\n"
    "- 'bin_name' ... encoded file to decode\n"
    "- 'fnt_name' ... font to create\n"
    "- 'txt_name' ... script to create (txt format)\n"
    "\n"
    VESK_SWITCH_USAGE
    "\n"
    "options:\n"
    "- '-f', '--force' ...... replace a font or script that already exists\n"
    "- '--table FILE' ....... write the script with the texts of a table file\n"
    "- '--help' ............. print this text\n"
    "- '--version' .......... print the version\n"
    "\n"
    "* use 'vesk-coder' to encode the font and script again\n";

// From loading the file at `bin_path` to writing the font and the script, with the texts of a
// table when there is one. The outputs are found and checked before the file is decoded, and
// written as one (OutputWriter): both are in place after a complete run, and both as they
// were after a failure.
void decode(TargetMode mode, const CommandLine& line, Output& out) {
    const std::string& bin_path = line.arguments[0];
    const std::string& fnt_path = line.arguments[1];
    const std::string& txt_path = line.arguments[2];
    std::optional<LoadedTable> table;
    if (line.has("--table")) table = load_table(line.value("--table"), out);
    out << "- loading '" << bin_path << "'\n";
    const InputFile file =
        read_input_file(bin_path, max_image_length, Code::message_file_too_big);
    const OutputTarget font = find_output(fnt_path);
    const OutputTarget script = find_output(txt_path);
    for (const OutputTarget* output : {&font, &script}) {
        if (output_is(*output, file.identity) || (table && output_is(*output, table->identity))) {
            fail(Code::output_is_input);
        }
    }
    if (same_output(font, script)) fail(Code::font_and_script_same);
    // A script decoded earlier may hold weeks of translation: it is replaced on request only.
    if (!line.has("--force") && (font.kind == platform::PathKind::regular_file ||
                   script.kind == platform::PathKind::regular_file)) {
        fail(Code::file_exists);
    }

    out << "- decoding '" << bin_path << "'\n";
    const DecodedFile decoded = decode_file(mode, file.bytes, table ? &table->table : nullptr);
    OutputWriter writer;
    out << "- saving '" << fnt_path << "'\n";
    writer.write(font, decoded.font);
    out << "- saving '" << txt_path << "'\n";
    writer.write(script, decoded.script);
    writer.commit();
}

}  // namespace

int run_decoder(std::span<const std::string> arguments, Output& out) {
    static constexpr OptionSpec options[] = {{"--force", "-f"},
                                             {"--table", "", OptionSpec::Takes::text}};
    static constexpr ToolSpec tool{"vesk-decoder", banner, usage, usage, options, 4,
                                   false,          1,      false};
    return run_tool(tool, arguments, out, [&](const CommandLine& line, TargetMode mode) {
        decode(mode, line, out);
        out << "\nDone\n";
        return 0;
    });
}

}  // namespace vesk
