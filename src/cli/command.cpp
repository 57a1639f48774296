#include <new>

#include "cli/cli.hpp"

namespace vesk {

CommandLine parse_command_line(std::span<const std::string> words, const ToolFrame& frame) {
    CommandLine line;
    std::size_t at = 0;
    if (frame.takes_options) {
        for (; at < words.size(); ++at) {
            const std::string& word = words[at];
            if (word == "--") {
                ++at;
                break;
            }
            if (word.size() < 2 || word[0] != '-') break;
            if (word == "-f" || word == "--force") {
                line.force = true;
            } else if (word == "--help") {
                line.help = true;
            } else if (word == "--version") {
                line.version = true;
            } else {
                fail("Unknown option '%s'\n", word.c_str());
            }
        }
    }
    line.arguments.assign(words.begin() + static_cast<std::ptrdiff_t>(at), words.end());
    return line;
}

int run_command(std::span<const std::string> words, Output& out, const ToolFrame& frame,
                const std::function<void(const CommandLine&, TargetMode)>& stages) {
    CommandLine line;
    try {
        line = parse_command_line(words, frame);
    } catch (const Failure& failure) {
        out << frame.banner << failure.message();
        out.flush();
        return 1;
    }
    if (line.version) {
        out << frame.name << " " << version << "\n";
        out.flush();
        return 0;
    }
    out << frame.banner;
    if (line.help) {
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
