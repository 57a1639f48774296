// The front ends of the tools: their command lines, the files they read and write, and what
// they print. Each program's `main` only hands its arguments and standard output to one of
// the run_ functions here.
#pragma once

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image/image.hpp"
#include "script/script.hpp"
#include "support/platform.hpp"
#include "support/support.hpp"
#include "support/version.hpp"
#include "table/table.hpp"

namespace vesk {

// One option a tool takes before its arguments.
struct OptionSpec {
    std::string_view name;   // "--force"
    std::string_view alias;  // "-f", or empty
    bool takes_value;        // the next word is its value
};

// The options given before a tool's arguments, and those arguments.
struct CommandLine {
    std::vector<std::string> arguments;         // after the options
    std::map<std::string, std::string> options;  // by name, with their values ("" for none)

    bool has(std::string_view name) const { return options.count(std::string(name)) != 0; }
    const std::string& value(std::string_view name) const { return options.at(std::string(name)); }
};

// What sets one tool's command line apart.
struct ToolFrame {
    const char* name;    // as --version prints it
    const char* banner;  // printed first on every run
    const char* usage;   // the usage text, for a wrong command line and --help
    // The options the tool takes before its arguments, --help and --version among them. The
    // encoder takes none: its command line is the four arguments, as it has always been.
    std::span<const OptionSpec> options;
};

// The options of `words` and the arguments after them. Options end at the first word that is
// not one, or after "--". Diagnostics: "Unknown option '%s'\n", "Option '%s' needs a value\n".
CommandLine parse_command_line(std::span<const std::string> words,
                               std::span<const OptionSpec> options);

// The frame of vesk-coder and vesk-decoder: with --version prints the tool's name and
// version, with --help the banner and the usage text (exit status 0 for both), if the tool
// takes them. Otherwise prints the banner; fails
// with the usage text unless there are exactly 4 arguments and with "Unsupported switch\n"
// unless the fourth names an edition; runs `stages` with that edition; prints the completion
// message. A failure anywhere prints its one diagnostic instead. Returns the exit status, 0
// or 1.
int run_command(std::span<const std::string> words, Output& out, const ToolFrame& frame,
                const std::function<void(const CommandLine&, TargetMode)>& stages);

// The banner's third line: the version and the authorship notice.
#define VESK_AUTHORSHIP_LINE "vesk-coder " VESK_VERSION ", (c) the vesk-coder authors, MIT licence\n"

// The editions, as every tool's usage text lists them for its last argument.
#define VESK_SWITCH_USAGE                                     \
    "switch:\n"                                               \
    "- 'e' .......... scenario 1, original english version\n"  \
    "- 'j' .......... scenario 1, original japanese version\n" \
    "- 'x' .......... scenarios 2-3 and premium disk\n"

// A table file, read and checked, and which file it was.
struct LoadedTable {
    TextTable table;
    platform::FileIdentity identity;
};

// Reads and checks the table file at `path`, printing "- loading '%s'" first. Diagnostics:
// those of TextTable::parse, the file helpers' and "Table file too big\n" (over 16 MiB).
LoadedTable load_table(const std::string& path, Output& progress);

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

// A tool's run_ function above.
using ToolRun = int (*)(std::span<const std::string> arguments, Output& out);

// The whole of a tool's `main`: readies the process (a write past the file-size limit fails
// rather than ends it, standard output in binary mode, the fill hint for large blocks), runs
// `run` with the arguments after the program name, printing on standard output, and returns
// its exit status.
int run_main(int argc, char** argv, ToolRun run);

// The checker: the report on a script, on `out`. Returns the exit status: 0 when there is
// nothing to report but the sizes, 1 for errors (vesk-coder would refuse the script), 2 for
// warnings only, 3 for a wrong command line or an input that cannot be read.
int run_check(std::span<const std::string> arguments, Output& out);

}  // namespace vesk
