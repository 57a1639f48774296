
#include "cli/cli.hpp"

namespace vesk {

namespace {

constexpr char banner[] =
    "\n"
    "Vesk coder for 'Shining Force 3' - Sega Saturn\n"
    "(c) the vesk-coder authors, MIT licence\n"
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

}  // namespace

void run_stages(RunState& run, const std::string& fnt_path, const std::string& txt_path,
                std::string bin_path) {
    load_inputs(run.font, run.symbols, fnt_path, txt_path, run.progress);

    const std::span<const std::uint8_t> stream = run.symbols.bytes;
    build_model(run.contexts, stream);

    run.progress << "- encoding '" << bin_path << "'\n";
    encode_messages(run.coded, run.pages, run.contexts, stream);

    write_image(bin_path, run.progress, run.mode, run.font, run.contexts, run.coded, run.pages);
}

int run_coder(std::span<const std::string> arguments, Output& out) {
    return run_command(arguments, out, banner, usage, [&](TargetMode mode) {
        RunState run{out, mode};
        run_stages(run, arguments[0], arguments[1], arguments[2]);
    });
}

}  // namespace vesk
