// The command line of the encoder and the run sequence that turns a font and a script into a
// message file.
#pragma once

#include <functional>
#include <span>
#include <string>

#include "coding/coding.hpp"
#include "image/image.hpp"
#include "script/script.hpp"
#include "support/support.hpp"

namespace vesk {

// The frame both tools share: prints `banner`; fails with `usage` unless there are exactly 4
// arguments and with "Unsupported switch\n" unless the fourth names an edition; runs `stages`
// with that edition; prints the completion message. A failure anywhere prints its one
// diagnostic instead. Returns the exit status, 0 or 1.
int run_command(std::span<const std::string> arguments, Output& out, const char* banner,
                const char* usage, const std::function<void(TargetMode)>& stages);

// Everything one run holds, filled in turn by the stages: the inputs, then the model, then the
// coded messages. `progress` receives the banner, the progress lines and the completion message.
struct RunState {
    Output& progress;
    TargetMode mode = target_e;
    Bytes font{};
    SymbolStream symbols{};
    ContextTable contexts{};
    CodedStream coded{};
    PageStarts pages{};
};

// Runs the stages from loading to writing the file at `bin_path`.
void run_stages(RunState& run, const std::string& fnt_path, const std::string& txt_path,
                std::string bin_path);

// The whole program: `arguments` are those after the program name. Everything, diagnostics
// included, is printed on `out`. Returns the exit status: 0 after a complete run, 1 after any
// failure.
int run_coder(std::span<const std::string> arguments, Output& out);

// --- The decoder: a message file back into a font and a text script. ---

// Everything one decoder run holds, filled in turn by its stages.
struct DecoderRunState {
    Output& progress;
    TargetMode mode = target_e;
    Bytes file{};
    ImageContents contents{};
    Bytes script_text{};
};

// Runs the decoder's stages from loading the file at `bin_path` to writing the font and the
// script. Nothing is written unless the whole file has been read and checked.
void run_decoder_stages(DecoderRunState& run, const std::string& bin_path, std::string fnt_path,
                        std::string txt_path);

// The whole decoder program, as `run_coder` for the encoder.
int run_decoder(std::span<const std::string> arguments, Output& out);

}  // namespace vesk
