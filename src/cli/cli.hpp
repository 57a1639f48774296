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
#include "support/files.hpp"
#include "support/platform.hpp"
#include "support/support.hpp"
#include "support/version.hpp"
#include "table/table.hpp"

namespace vesk {

// One option a tool takes before its arguments.
struct OptionSpec {
    enum class Takes { nothing, text, number };
    std::string_view name{};   // "--force"
    std::string_view alias{};  // "-f", or empty
    Takes takes = Takes::nothing;
    unsigned most = 0;  // Takes::number: the largest it may be (the smallest is 0)
};

// The options given before a tool's arguments, and those arguments.
struct CommandLine {
    std::vector<std::string> arguments;          // after the options
    std::map<std::string, std::string> options;  // by name, with their values ("" for none)

    bool has(std::string_view name) const { return options.count(std::string(name)) != 0; }
    const std::string& value(std::string_view name) const { return options.at(std::string(name)); }
    // The value of an option that takes a number, checked when it was read.
    unsigned number(std::string_view name) const;
};

// What sets one tool's command line apart; run_tool does the rest, the same for every tool.
struct ToolSpec {
    const char* name;    // as --version prints it: "vesk-check"
    const char* banner;  // printed first on every run but --version; "" for none
    const char* usage;   // for a wrong number of arguments
    const char* help;    // for --help
    // The options the tool takes; --help and --version are every tool's.
    std::span<const OptionSpec> options;
    std::size_t argument_count;  // after the options, the switch last
    // With exactly argument_count words, none of them is read as an option: vesk-coder, whose
    // command line has always been its four arguments.
    bool exact_words_are_arguments;
    int refusal_status;        // the exit status of a wrong command line
    bool usage_after_refusal;  // a refusal of the command line is followed by the usage text
};

// Reads `words` with `tool`'s options. Options end at the first word that does not start with
// "-" (or is "-" alone), and after "--". Diagnostics: unknown_option, option_needs_value,
// option_repeated, bad_number (a number is decimal digits alone, at most the option's most).
CommandLine read_command_line(const ToolSpec& tool, std::span<const std::string> words);

// Runs a tool. Prints the banner; reads the command line (a refusal is printed, with the usage
// text after it for the tools that give it, and returns tool.refusal_status); with --version
// prints the tool's name and version alone, with --help the help text (exit status 0 for
// both); refuses a wrong number of arguments with the usage text, and a last argument that
// names no edition with unsupported_switch; then runs `body` with the command line and the
// edition and returns what it returns. A Failure out of `body` is printed and gives exit
// status 1.
int run_tool(const ToolSpec& tool, std::span<const std::string> words, Output& out,
             const std::function<int(const CommandLine&, TargetMode)>& body);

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

// Reads the table file at `path`, table_too_big over max_table_length. Diagnostics: the file
// helpers'.
InputFile read_table_file(const std::string& path);

// Reads and checks the table file at `path`, printing "- loading '%s'" first. Diagnostics:
// those of read_table_file and TextTable::parse.
LoadedTable load_table(const std::string& path, Output& progress);

// Included script files read from disk, their names taken from the current folder as written:
// prints "- including '%s'" for each before reading it, and keeps which files it read.
class DiskIncludes final : public IncludeLoader {
public:
    explicit DiskIncludes(Output& progress) : progress_(progress) {}
    Bytes load(const std::string& name) override;
    void give_back(Bytes bytes) override { spare_ = std::move(bytes); }
    const std::vector<platform::FileIdentity>& files_read() const { return files_read_; }

private:
    Output& progress_;
    std::vector<platform::FileIdentity> files_read_;
    Bytes spare_;  // the bytes of the last file read, for the next
};

// Included script files read from disk as DiskIncludes reads them, quietly, as vesk-check
// does: its report says what it needs to.
class QuietIncludes final : public IncludeLoader {
public:
    Bytes load(const std::string& name) override;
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
int run_main(int argc, platform::CommandLineChar** argv, ToolRun run);

// The checker: the report on a script, on `out`. Returns the exit status: 0 when there is
// nothing to report but the sizes, 1 for errors (vesk-coder would refuse the script), 2 for
// warnings only, 3 for a wrong command line or an input that cannot be read.
int run_check(std::span<const std::string> arguments, Output& out);

}  // namespace vesk
