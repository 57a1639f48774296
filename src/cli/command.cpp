/*
 * Carries a tool from its process arguments to its exit status. run_main readies the process and
 * calls the tool's run_ function; the coder's and decoder's pass on to run_tool, which reads the
 * command line, answers --version and --help, checks the argument count and the switch, and only
 * then calls the body. Errors travel as Failure exceptions and become printed text and a status in
 * run_tool.
 */
#include <algorithm>
#include <new>

#include "cli/cli.hpp"
#include "support/files.hpp"
#include "table/table.hpp"

namespace vesk {

namespace {

// Every tool's own options, after its others in the help texts.
constexpr OptionSpec help_option{"--help"};
constexpr OptionSpec version_option{"--version"};

// The option `word` names, among the tool's and every tool's.
const OptionSpec* find_option(const ToolSpec& tool, std::string_view word) {
    // Searched first, so a tool's own option of the same name would never be reached.
    for (const OptionSpec* option : {&help_option, &version_option}) {
        if (word == option->name) return option;
    }
    const auto found = std::find_if(tool.options.begin(), tool.options.end(), [&](const OptionSpec& o) {
        return word == o.name || (!o.alias.empty() && word == o.alias);
    });
    // The pointer leads into the tool's own span, so it is valid only as long as that array.
    return found == tool.options.end() ? nullptr : &*found;
}

// Whether `value` is a number of decimal digits alone that is at most `most`.
bool is_number_up_to(const std::string& value, unsigned most) {
    // Ten digits are enough for 4294967295, and even 9999999999 cannot overflow the 64-bit sum.
    // Leading zeros count towards the length, so eleven zeros are refused.
    if (value.empty() || value.size() > 10) return false;
    std::uint64_t number = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') return false;
        number = 10 * number + static_cast<unsigned>(c - '0');
    }
    return number <= most;
}

}  // namespace

unsigned CommandLine::number(std::string_view name) const {
    // The digits were checked when read, so the conversion cannot fail; an option that was not
    // given makes value() throw std::out_of_range, which run_tool does not catch, so ask has()
    // first.
    return static_cast<unsigned>(std::stoul(value(name)));
}

CommandLine read_command_line(const ToolSpec& tool, std::span<const std::string> words) {
    CommandLine line;
    std::size_t at = 0;
    if (!(tool.exact_words_are_arguments && words.size() == tool.argument_count)) {
        for (; at < words.size(); ++at) {
            const std::string& word = words[at];
            if (word == "--") {
                ++at;
                break;
            }
            if (word.size() < 2 || word[0] != '-') break;
            const OptionSpec* option = find_option(tool, word);
            if (option == nullptr) fail({.code = Code::unknown_option, .texts = {word}});
            // Stored under the full name even when the alias was typed, so "-f --force" counts as
            // a repeat.
            const std::string name(option->name);
            if (line.has(name)) fail({.code = Code::option_repeated, .texts = {name}});
            std::string value;
            if (option->takes != OptionSpec::Takes::nothing) {
                if (at + 1 == words.size()) fail({.code = Code::option_needs_value, .texts = {name}});
                // The next word is taken whatever it looks like: "--table --help" gives the table
                // the value "--help".
                value = words[++at];
                if (option->takes == OptionSpec::Takes::number &&
                    !is_number_up_to(value, option->most)) {
                    fail({.code = Code::bad_number, .numbers = {option->most}, .texts = {name, value}});
                }
            }
            line.options[name] = value;
        }
    }
    // For "--table t a b c e" the loop stops with at = 2, leaving the four words from "a" on.
    line.arguments.assign(words.begin() + static_cast<std::ptrdiff_t>(at), words.end());
    return line;
}

int run_tool(const ToolSpec& tool, std::span<const std::string> words, Output& out,
             const std::function<int(const CommandLine&, TargetMode)>& body) {
    // A refusal of the command line, with the usage text after it where the tool gives it.
    auto refuse = [&](const std::string& diagnostic) {
        out << diagnostic;
        if (tool.usage_after_refusal) out << (diagnostic.empty() ? "" : "\n") << tool.usage;
        out.flush();
        return tool.refusal_status;
    };
    CommandLine line;
    try {
        line = read_command_line(tool, words);
    } catch (const Failure& failure) {
        // The banner waits until the line has been read, because --version must print without it;
        // a refused line therefore prints it here.
        out << tool.banner;
        return refuse(failure.message());
    }
    if (line.has("--version")) {
        out << tool.name << " " << version << "\n";
        out.flush();
        return 0;
    }
    out << tool.banner;
    if (line.has("--help")) {
        out << tool.help;
        out.flush();
        return 0;
    }
    // Comes after --version and --help, so those two need no arguments.
    if (line.arguments.size() != tool.argument_count) {
        if (tool.usage_after_refusal) return refuse("");
        return refuse(tool.usage);
    }
    // back() needs a word to be there, so a tool's argument_count must be at least 1.
    const auto mode = target_mode_for_switch(line.arguments.back());
    if (!mode) return refuse(diagnostic_text({Code::unsupported_switch}));
    // Stays 1 when the body throws, whatever it had already printed.
    int status = 1;
    try {
        status = body(line, *mode);
    } catch (const Failure& failure) {
        out << failure.message();
    } catch (const std::bad_alloc&) {
        out << diagnostic_text({Code::allocate_memory_error});
    }
    out.flush();
    return status;
}

int run_main(int argc, platform::CommandLineChar** argv, ToolRun run) {
    platform::ignore_file_size_signal();
    // Must come before the first byte is printed.
    platform::set_binary_mode(stdout);
    set_fill_hint(platform::prepare_for_writing);
    set_avx2_available(platform::processor_runs_avx2());
    FileOutput out(stdout);
    return run(platform::program_arguments(argc, argv), out);
}

InputFile read_table_file(const std::string& path) {
    return read_input_file(path, max_table_length, Code::table_too_big);
}

LoadedTable load_table(const std::string& path, Output& progress) {
    progress << "- loading '" << path << "'\n";
    InputFile file = read_table_file(path);
    return LoadedTable{TextTable::parse(file.bytes, path), file.identity};
}

}  // namespace vesk
