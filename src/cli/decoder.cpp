#include "cli/cli.hpp"
#include "codec/codec.hpp"
#include "support/files.hpp"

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
    "switch:\n"
    "- 'e' .......... scenario 1, original english version\n"
    "- 'j' .......... scenario 1, original japanese version\n"
    "- 'x' .......... scenarios 2-3 and premium disk\n"
    "\n"
    "options:\n"
    "- '-f', '--force' ... replace a font or script that already exists\n"
    "- '--help' .......... print this text\n"
    "- '--version' ....... print the version\n"
    "\n"
    "* use 'vesk-coder' to encode the font and script again\n";

// From loading the file at `bin_path` to writing the font and the script. The outputs are
// found and checked before the file is decoded, and written as one (OutputWriter): both are
// in place after a complete run, and both as they were after a failure.
void decode(TargetMode mode, const std::string& bin_path, const std::string& fnt_path,
            const std::string& txt_path, bool force, Output& out) {
    out << "- loading '" << bin_path << "'\n";
    const InputFile file =
        read_input_file(bin_path, max_image_length, "File is greater than 64KB\n");
    const OutputTarget font = find_output(fnt_path);
    const OutputTarget script = find_output(txt_path);
    if (output_is(font, file.identity) || output_is(script, file.identity)) {
        fail("Output file is also an input\n");
    }
    if (same_output(font, script)) fail("Font and script are the same file\n");
    // A script decoded earlier may hold weeks of translation: it is replaced on request only.
    if (!force && (font.kind == platform::PathKind::regular_file ||
                   script.kind == platform::PathKind::regular_file)) {
        fail("File exists (use -f to replace it)\n");
    }

    out << "- decoding '" << bin_path << "'\n";
    const DecodedFile decoded = decode_file(mode, file.bytes);
    OutputWriter writer;
    out << "- saving '" << fnt_path << "'\n";
    writer.write(font, decoded.font);
    out << "- saving '" << txt_path << "'\n";
    writer.write(script, decoded.script);
    writer.commit();
}

}  // namespace

int run_decoder(std::span<const std::string> arguments, Output& out) {
    static constexpr ToolFrame frame{"vesk-decoder", banner, usage, true};
    return run_command(arguments, out, frame, [&](const CommandLine& line, TargetMode mode) {
        decode(mode, line.arguments[0], line.arguments[1], line.arguments[2], line.force,
               out);
    });
}

}  // namespace vesk
