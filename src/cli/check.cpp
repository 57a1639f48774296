/*
 * Checks a script against a font from the command line and turns the result into a report and an
 * exit status. run_check hands its options and a lambda to run_tool. The lambda fills CheckInputs
 * from the parsed line, has check_inputs load the files and run check_script, then prints the
 * report as text or JSON. Failures caught while loading or checking become findings in the report,
 * so one path prints them all and picks the status.
 */
#include <optional>

#include "check/check.hpp"
#include "cli/cli.hpp"
#include "support/files.hpp"
#include "table/table.hpp"

namespace vesk {

namespace {

// The exit statuses in the last paragraph are written out by hand, so they must change together
// with the constants below.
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

// The report of an input that cannot be read, `refusal` being the file helpers'.
CheckReport unreadable_report(const std::string& file, const Diagnostic& refusal) {
    CheckReport report;
    // This flag, not the finding's severity, leads to status 3: the finding is an error too and
    // would otherwise give 1.
    report.unreadable = true;
    report.findings.push_back(
        {Severity::error, {.code = Code::unreadable, .file = file, .causes = {refusal}}, {}});
    return report;
}

// The report on the inputs the command line names: each is read in turn, as vesk-coder reads
// them, and one that cannot be read ends the check.
CheckReport check_inputs(const CommandLine& line, CheckInputs& inputs) {
    CheckReport report;
    // On failure this replaces the whole report and returns false, so a caller has only to return
    // `report`; `bytes` is assigned only when the read succeeds.
    auto read = [&](const std::string& path, std::uint64_t most, Code too_big, Bytes& bytes) {
        try {
            bytes = read_whole_file(path, most, too_big);
            return true;
        } catch (const Failure& failure) {
            report = unreadable_report(path, failure.diagnostic());
            return false;
        }
    };
    std::optional<TextTable> table;
    if (line.has("--table")) {
        const std::string& name = line.value("--table");
        Bytes table_file;
        if (!read(name, max_table_length, Code::table_too_big, table_file)) return report;
        try {
            table = TextTable::parse(table_file, name);
            inputs.table = &*table;
            inputs.table_name = name;
        } catch (const Failure& failure) {
            // A table that vesk-coder would refuse is an error of the script's.
            report.findings.push_back({Severity::error, failure.diagnostic(), {}});
            return report;
        }
    }
    // The font comes before the script, so when neither can be read only the font is reported.
    if (!read(inputs.font_name, most_checked, Code::too_big_to_check, inputs.font)) return report;
    try {
        // Not read through `read`, which would mark every failure unreadable: a script over the
        // limit has to end in status 1, not 3.
        inputs.script = read_whole_file(inputs.script_name, max_script_length, Code::script_too_big);
    } catch (const Failure& failure) {
        // A script too big for the coder is its error; one that cannot be read ends the check.
        if (failure.diagnostic().code != Code::script_too_big) {
            return unreadable_report(inputs.script_name, failure.diagnostic());
        }
        report.findings.push_back({Severity::error, failure.diagnostic(), {}});
        return report;
    }
    if (line.has("--against")) {
        Bytes against;
        // Read after the script, so an oversized script is reported even if this file is missing.
        if (!read(line.value("--against"), most_checked, Code::too_big_to_check, against)) {
            return report;
        }
        inputs.against = Original{line.value("--against"), std::move(against)};
    }
    QuietIncludes includes;
    try {
        return check_script(inputs, includes);
    } catch (const Failure& failure) {
        // Only a refused allocation gets here: the check reports every refusal it knows.
        return unreadable_report(inputs.script_name, failure.diagnostic());
    }
}

}  // namespace

Bytes QuietIncludes::load(const std::string& name) {
    // Included files have the same size limit as the main script, and a Failure from the read
    // passes on to the caller.
    return read_whole_file(name, max_script_length, Code::script_too_big);
}

int run_check(std::span<const std::string> words, Output& out) {
    static constexpr OptionSpec options[] = {
        {"--against", "", OptionSpec::Takes::text},
        {"--json"},
        {"--top", "", OptionSpec::Takes::number, most_listed},
        {"--table", "", OptionSpec::Takes::text},
    };
    static constexpr ToolSpec tool{"vesk-check", "", usage, usage, options, 3, false,
                                   cannot_check, true};
    return run_tool(tool, words, out, [&](const CommandLine& line, TargetMode mode) {
        CheckInputs inputs;
        inputs.mode = mode;
        inputs.font_name = line.arguments[0];
        inputs.script_name = line.arguments[1];
        // Without the option, `top` keeps the value CheckInputs starts with.
        if (line.has("--top")) inputs.top = line.number("--top");
        const CheckReport report = check_inputs(line, inputs);
        out << (line.has("--json") ? json_report(report, inputs) : text_report(report, inputs));
        // The order decides the status, the gravest case first: a report with one error and five
        // warnings gives 1, and one with the warnings alone gives 2. The report has been written
        // by now, so an unreadable input is still explained to the user.
        if (report.unreadable) return cannot_check;
        if (report.has(Severity::error)) return has_errors;
        if (report.has(Severity::warning)) return has_warnings;
        return clean;
    });
}

}  // namespace vesk
