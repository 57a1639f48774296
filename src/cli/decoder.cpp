
#include "cli/cli.hpp"

namespace vesk {

namespace {

constexpr char banner[] =
    "\n"
    "Vesk decoder for 'Shining Force 3' - Sega Saturn\n"
    "(c) the vesk-coder authors, MIT licence\n"
    "\n";

constexpr char usage[] =
    "Usage: vesk-decoder bin_name fnt_name txt_name switch\n"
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
    "* use 'vesk-coder' to encode the font and script again\n";

}  // namespace

void run_decoder_stages(DecoderRunState& run, const std::string& bin_path, std::string fnt_path,
                        std::string txt_path) {
    run.progress << "- loading '" << bin_path << "'\n";
    run.file = read_whole_file(bin_path, max_image_length, "File is greater than 64KB\n");

    run.progress << "- decoding '" << bin_path << "'\n";
    run.contents = read_image(run.mode, run.file);
    run.script_text = write_text_script(SymbolStream{run.contents.symbols});

    run.progress << "- saving '" << fnt_path << "'\n";
    create_and_write(fnt_path, run.contents.font.data(), run.contents.font.size());
    run.progress << "- saving '" << txt_path << "'\n";
    create_and_write(txt_path, run.script_text.data(), run.script_text.size());
}

int run_decoder(std::span<const std::string> arguments, Output& out) {
    return run_command(arguments, out, banner, usage, [&](TargetMode mode) {
        DecoderRunState run{out, mode};
        run_decoder_stages(run, arguments[0], arguments[1], arguments[2]);
    });
}

}  // namespace vesk
