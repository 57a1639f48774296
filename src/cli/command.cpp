#include <algorithm>
#include <new>

#include "cli/cli.hpp"
#include "support/files.hpp"
#include "table/table.hpp"

namespace vesk {

CommandLine parse_command_line(std::span<const std::string> words,
                               std::span<const OptionSpec> options) {
    CommandLine line;
    std::size_t at = 0;
    for (; at < words.size(); ++at) {
        const std::string& word = words[at];
        if (word == "--" && !options.empty()) {
            ++at;
            break;
        }
        if (word.size() < 2 || word[0] != '-' || options.empty()) break;
        const auto option = std::find_if(options.begin(), options.end(), [&](const OptionSpec& o) {
            return word == o.name || (!o.alias.empty() && word == o.alias);
        });
        if (option == options.end()) fail("Unknown option '%s'\n", word.c_str());
        std::string value;
        if (option->takes_value) {
            if (at + 1 == words.size()) fail("Option '%s' needs a value\n", word.c_str());
            value = words[++at];
        }
        line.options[std::string(option->name)] = value;
    }
    line.arguments.assign(words.begin() + static_cast<std::ptrdiff_t>(at), words.end());
    return line;
}

int run_main(int argc, char** argv, ToolRun run) {
    platform::ignore_file_size_signal();
    platform::set_binary_mode(stdout);
    set_fill_hint(platform::prepare_for_writing);
    FileOutput out(stdout);
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return run(arguments, out);
}

LoadedTable load_table(const std::string& path, Output& progress) {
    progress << "- loading '" << path << "'\n";
    InputFile file = read_input_file(path, std::uint64_t{16} << 20, "Table file too big\n");
    return LoadedTable{TextTable::parse(file.bytes, path), file.identity};
}

int run_command(std::span<const std::string> words, Output& out, const ToolFrame& frame,
                const std::function<void(const CommandLine&, TargetMode)>& stages) {
    CommandLine line;
    try {
        line = parse_command_line(words, frame.options);
    } catch (const Failure& failure) {
        out << frame.banner << failure.message();
        out.flush();
        return 1;
    }
    if (line.has("--version")) {
        out << frame.name << " " << version << "\n";
        out.flush();
        return 0;
    }
    out << frame.banner;
    if (line.has("--help")) {
        out << frame.usage;
        out.flush();
        return 0;
    }
    try {
        if (line.arguments.size() != 4) fail("%s", frame.usage);
        const auto mode = target_mode_for_switch(line.arguments[3]);
        if (!mode) fail("Unsupported switch\n");
        stages(line, *mode);
        out << "\nDone\n";
        out.flush();
        return 0;
    } catch (const Failure& failure) {
        out << failure.message();
    } catch (const std::bad_alloc&) {
        out << "Allocate memory error\n";
    }
    out.flush();
    return 1;
}

}  // namespace vesk
