// The front ends of the tools: their command lines, the files they read and write, and what
// they print. Each program's `main` only hands its arguments and standard output to one of
// the run_ functions here.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "image/image.hpp"
#include "script/script.hpp"
#include "support/platform.hpp"
#include "support/support.hpp"
#include "support/version.hpp"

namespace vesk {

// The options that come before a tool's four arguments, and those four.
struct CommandLine {
    std::vector<std::string> arguments;  // after the options
    bool force = false;                  // -f, --force
    bool help = false;                   // --help
    bool version = false;                // --version
};

// What sets one tool's command line apart.
struct ToolFrame {
    const char* name;    // as --version prints it
    const char* banner;  // printed first on every run
    const char* usage;   // the usage text, for a wrong command line and --help
    // Whether the tool takes -f, --force, --help and --version before its arguments. The
    // encoder takes none of them: its command line is the four arguments, as it has always
    // been.
    bool takes_options;
};

// The options of `words` and the arguments after them. Options end at the first word that is
// not one, or after "--". Diagnostics: "Unknown option '%s'\n".
CommandLine parse_command_line(std::span<const std::string> words, const ToolFrame& frame);

// The frame the tools share: with --version prints the tool's name and version, with --help
// the banner and the usage text (exit status 0 for both). Otherwise prints the banner; fails
// with the usage text unless there are exactly 4 arguments and with "Unsupported switch\n"
// unless the fourth names an edition; runs `stages` with that edition; prints the completion
// message. A failure anywhere prints its one diagnostic instead. Returns the exit status, 0
// or 1.
int run_command(std::span<const std::string> words, Output& out, const ToolFrame& frame,
                const std::function<void(const CommandLine&, TargetMode)>& stages);

// The banner's third line: the version and the authorship notice.
#define VESK_AUTHORSHIP_LINE "vesk-coder " VESK_VERSION ", (c) the vesk-coder authors, MIT licence\n"

// Included script files read from disk, their names taken from the current folder as written:
// prints "- including '%s'" for each before reading it, and keeps which files it read.
class DiskIncludes final : public IncludeLoader {
public:
    explicit DiskIncludes(Output& progress) : progress_(progress) {}
    Bytes load(const std::string& name) override;
    const std::vector<platform::FileIdentity>& files_read() const { return files_read_; }

private:
    Output& progress_;
    std::vector<platform::FileIdentity> files_read_;
};

// The encoder: `arguments` are those after the program name. Everything, diagnostics
// included, is printed on `out`. Returns the exit status: 0 after a complete run, 1 after any
// failure.
int run_coder(std::span<const std::string> arguments, Output& out);

// The decoder, a message file back into a font and a text script, as run_coder.
int run_decoder(std::span<const std::string> arguments, Output& out);

}  // namespace vesk
