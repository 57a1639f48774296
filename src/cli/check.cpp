#include <cstdlib>
#include <optional>

#include "check/check.hpp"
#include "cli/cli.hpp"
#include "support/files.hpp"
#include "table/table.hpp"

namespace vesk {

namespace {

constexpr char usage[] =
    "Usage: vesk-check [options] fnt_name txt_name switch\n"
    "\n"
    "- 'fnt_name' ... font to use\n"
    "- 'txt_name' ... script to check (raw/txt format)\n"
    "\n"
    VESK_SWITCH_USAGE
    "\n"
    "options:\n"
    "- '--against FILE' ... the original message file, or its decoded script, to compare with\n"
    "- '--json' ........... one JSON document instead of the text report\n"
    "- '--top N' .......... how many of the largest messages to list (default 10)\n"
    "- '--table FILE' ..... read the script's text with a table file, as vesk-coder would\n"
    "- '--help' ........... print this text\n"
    "- '--version' ........ print the version\n"
    "\n"
    "Reads what vesk-coder reads and writes nothing. Exit status: 0 when there is nothing\n"
    "to report but the sizes, 1 when vesk-coder would refuse the script, 2 when there are\n"
    "warnings only, 3 for a wrong command line or a file that cannot be read.\n";

// The exit statuses.
constexpr int clean = 0;
constexpr int has_errors = 1;
constexpr int has_warnings = 2;
constexpr int cannot_check = 3;

// The most the check reads of any one file: far past every limit of the format, which it
// reports rather than stops at.
constexpr std::uint64_t most_read = std::uint64_t{256} << 20;

// Included files from disk, quietly: the report says what it needs to.
class QuietIncludes final : public IncludeLoader {
public:
    Bytes load(const std::string& name) override {
        return read_whole_file(name, most_read, "File is too big to check\n");
    }
};

// The report of an input that cannot be read, `diagnostic` being the file helpers'.
CheckReport unreadable_report(const std::string& file, std::string diagnostic) {
    diagnostic.pop_back();  // the line feed
    CheckReport report;
    report.unreadable = true;
    report.findings.push_back(
        {Severity::error, "unreadable", file, 0, "cannot be read: " + diagnostic, {}, {}});
    return report;
}

}  // namespace

int run_check(std::span<const std::string> words, Output& out) {
    static constexpr OptionSpec options[] = {{"--against", "", true}, {"--json", "", false},
                                             {"--top", "", true},     {"--table", "", true},
                                             {"--help", "", false},   {"--version", "", false}};
    CommandLine line;
    std::optional<unsigned> top;
    try {
        line = parse_command_line(words, options);
        if (line.has("--top")) {
            const std::string& text = line.value("--top");
            char* end = nullptr;
            const unsigned long number = std::strtoul(text.c_str(), &end, 10);
            if (text.empty() || *end != '\0' || text[0] == '-' || number > 4096) {
                fail("Option '--top' needs a number from 0 to 4096\n");
            }
            top = static_cast<unsigned>(number);
        }
    } catch (const Failure& failure) {
        out << failure.message() << "\n" << usage;
        out.flush();
        return cannot_check;
    }
    if (line.has("--version")) {
        out << "vesk-check " << version << "\n";
        out.flush();
        return clean;
    }
    if (line.has("--help")) {
        out << usage;
        out.flush();
        return clean;
    }
    const auto mode = line.arguments.size() == 3 ? target_mode_for_switch(line.arguments[2])
                                                 : std::nullopt;
    if (line.arguments.size() != 3 || !mode) {
        out << (line.arguments.size() == 3 ? "Unsupported switch\n\n" : "") << usage;
        out.flush();
        return cannot_check;
    }

    CheckInputs inputs;
    inputs.mode = *mode;
    inputs.font_name = line.arguments[0];
    inputs.script_name = line.arguments[1];
    if (top) inputs.top = *top;
    CheckReport report;
    // Each input in turn, as vesk-coder reads them; one that cannot be read ends the check.
    auto read = [&](const std::string& path, Bytes& bytes) {
        try {
            bytes = read_whole_file(path, most_read, "File is too big to check\n");
            return true;
        } catch (const Failure& failure) {
            report = unreadable_report(path, failure.message());
            return false;
        }
    };
    Bytes against;
    Bytes table_file;
    std::optional<TextTable> table;
    // A table that cannot be read ends the check; one that vesk-coder would refuse is an
    // error of the script's.
    const bool table_read = !line.has("--table") || read(line.value("--table"), table_file);
    if (table_read && line.has("--table")) {
        try {
            table = TextTable::parse(table_file, line.value("--table"));
            inputs.table = &*table;
        } catch (const Failure& failure) {
            std::string diagnostic = failure.message();
            diagnostic.pop_back();
            const std::string& name = line.value("--table");
            // "table.tbl:12: ...": the place, then the text.
            int table_line = 0;
            std::string text = diagnostic;
            if (diagnostic.rfind(name + ":", 0) == 0) {
                text = diagnostic.substr(name.size() + 1);
                table_line = std::atoi(text.c_str());
                text = text.substr(text.find(' ') + 1);
            }
            report.findings.push_back(
                {Severity::error, "table", name, table_line, text, {}, {}});
        }
    }
    if (table_read && (!line.has("--table") || table) && read(inputs.font_name, inputs.font) &&
        read(inputs.script_name, inputs.script) &&
        (!line.has("--against") || read(line.value("--against"), against))) {
        if (line.has("--against")) inputs.against = Original{line.value("--against"), against};
        QuietIncludes includes;
        try {
            report = check_script(inputs, includes);
        } catch (const Failure& failure) {
            // Only a refused allocation gets here: the check reports every refusal it knows.
            report = unreadable_report(inputs.script_name, failure.message());
        }
    }
    out << (line.has("--json") ? json_report(report, inputs) : text_report(report, inputs));
    out.flush();
    if (report.unreadable) return cannot_check;
    if (report.has(Severity::error)) return has_errors;
    if (report.has(Severity::warning)) return has_warnings;
    return clean;
}

}  // namespace vesk
