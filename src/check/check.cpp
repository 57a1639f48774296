// vesk-check's report, put together: the script read with its trace, then its limits, what
// the coder takes silently, and the comparison with the original, each finding placed in the
// order of the script.
#include "check/check.hpp"

#include <algorithm>

#include "check/check_parts.hpp"
#include "table/table.hpp"

namespace vesk {

using namespace check_parts;

namespace check_parts {

// Where each message begins in the stream: after every terminator but a final one.
std::vector<std::size_t> message_starts(std::span<const std::uint8_t> stream) {
    // The bytes 00 41 00 00 00 42 00 00 give the starts 0 and 4: the terminator at 2 has something
    // after it, the one at 6 has not. Two terminators in a row make an empty message, a tail
    // without a terminator counts as a message, and an empty stream has none. The result is in
    // rising order, which the binary searches over it need.
    std::vector<std::size_t> starts;
    if (stream.empty()) return starts;
    starts.push_back(0);
    for (std::size_t at = 0; at + 1 < stream.size(); at += 2) {
        if (stream[at] == 0 && stream[at + 1] == 0 && at + 2 < stream.size()) {
            starts.push_back(at + 2);
        }
    }
    return starts;
}

SourcePlace ScriptMessages::place_at(std::size_t at) const {
    if (trace == nullptr || trace->marks.empty()) return {file, 0};
    const auto after = std::upper_bound(
        trace->marks.begin(), trace->marks.end(), at,
        [](std::size_t offset, const Mark& mark) { return offset < mark.symbol_at; });
    const Mark& mark = after == trace->marks.begin() ? *after : after[-1];
    return {trace->files[mark.file], mark.line};
}

unsigned ScriptMessages::message_at(std::size_t at) const {
    const auto after = std::upper_bound(starts.begin(), starts.end(), at);
    return static_cast<unsigned>(after == starts.begin() ? 0 : after - starts.begin() - 1);
}

}  // namespace check_parts

namespace {

// A main script whose first byte makes it raw, though it reads like a text script.
bool text_read_as_raw(const Bytes& script) {
    // Looks for "]" followed by CR LF, the end of a line that closes an entry. The three first
    // bytes tested are all below 0x20, so check_script has already taken such a script for a raw
    // one. A script under three bytes is never a match.
    if (script.empty()) return false;
    if (script[0] != '\r' && script[0] != '\n' && script[0] != '\t') return false;
    for (std::size_t i = 0; i + 2 < script.size(); ++i) {
        if (script[i] == ']' && script[i + 1] == '\r' && script[i + 2] == '\n') return true;
    }
    return false;
}

// The findings in the order of the script, each about a message named by it.
void put_in_order(Findings& findings, const ScriptMessages& messages, CheckReport& report) {
    auto by_place = [](const PlacedFinding& a, const PlacedFinding& b) {
        return a.symbol_at < b.symbol_at;
    };
    // Most often they come in order already.
    if (!std::is_sorted(findings.begin(), findings.end(), by_place)) {
        std::stable_sort(findings.begin(), findings.end(), by_place);
    }
    for (PlacedFinding& placed : findings) {
        Finding& finding = placed.finding;
        const Code code = finding.diagnostic.code;
        if (!finding.message_index && placed.symbol_at != no_place && !messages.starts.empty() &&
            code != Code::include_name_spaces) {
            finding.message_index = messages.message_at(placed.symbol_at);
        }
        report.findings.push_back(std::move(finding));
    }
}

// A table text that ends in a space, which the script must then have after the rest: a space
// typed after the text by mistake makes every use of it fail far from the cause. A text of
// spaces alone is one on purpose.
void check_table_texts(const CheckInputs& inputs, CheckReport& report) {
    if (inputs.table == nullptr) return;
    for (const TextTable::SpacedText& spaced : inputs.table->texts_ending_in_space()) {
        report.findings.push_back({Severity::warning,
                                   {.code = Code::table_trailing_space,
                                    .file = inputs.table_name,
                                    .line = spaced.line,
                                    .texts = {spaced.text}},
                                   {}});
    }
}

// How the script's identifiers were read, for the report.
void note_identifiers(const ScriptTrace& trace, CheckReport& report) {
    const IdentifierNumbers numbers = identifier_numbers(trace.entries);
    report.identifiers = numbers.reading;
    report.first_hexadecimal_identifier = numbers.first_hexadecimal;
}

}  // namespace

bool CheckReport::has(Severity severity) const {
    return std::any_of(findings.begin(), findings.end(),
                       [&](const Finding& finding) { return finding.severity == severity; });
}

CheckReport check_script(const CheckInputs& inputs, IncludeLoader& includes) {
    CheckReport report;
    ScriptTrace trace(inputs.script_name, inputs.script);
    ScriptMessages messages;
    messages.file = inputs.script_name;
    const bool text = !inputs.script.empty() && inputs.script[0] > 0x1F;
    Findings findings;
    check_table_texts(inputs, report);

    try {
        messages.stream = read_kept_script(inputs.script, {.includes = includes,
                                                           .observer = text ? &trace : nullptr,
                                                           .table = inputs.table,
                                                           .file_name = inputs.script_name})
                              .bytes;
    } catch (const Failure& failure) {
        findings = std::move(trace.findings);
        // The parse stopped here: after every finding it made, before those of whole files.
        const std::size_t stop = no_place - 1;
        const Diagnostic& refusal = failure.diagnostic();
        if (trace.pending_include && refusal.code == Code::script_too_big) {
            // Read, but over the coder's limit: the script's error, at the line that names it.
            findings.push_back({stop, Finding{Severity::error,
                                              {.code = Code::script_too_big,
                                               .file = trace.file_name(),
                                               .line = trace.pending_include->first},
                                              {}}});
        } else if (trace.pending_include) {
            report.unreadable = true;
            findings.push_back({stop, Finding{Severity::error,
                                              {.code = Code::include_unreadable,
                                               .file = trace.file_name(),
                                               .line = trace.pending_include->first,
                                               .texts = {trace.pending_include->second},
                                               .causes = {refusal}},
                                              {}}});
        } else if (refusal.code == Code::empty_script && trace.first_parse_error) {
            // Nothing but refused lines: those refusals say it all.
        } else if (refusal.code == Code::empty_script || refusal.code == Code::script_too_big) {
            findings.push_back({stop, Finding{Severity::error, refusal, {}}});
        } else {
            // Only a refused allocation is left: the check reports every other refusal.
            throw;
        }
        if (text) note_identifiers(trace, report);
        put_in_order(findings, messages, report);
        return report;
    }

    findings = std::move(trace.findings);
    if (text) note_identifiers(trace, report);
    if (trace.first_parse_error) {
        // Past a parse error the script cannot be coded: its every parse error, and no sizes.
        put_in_order(findings, messages, report);
        return report;
    }
    if (text) {
        messages.trace = &trace;
        add_trace_findings(trace, findings);
    } else if (text_read_as_raw(inputs.script)) {
        findings.push_back({0, Finding{Severity::warning,
                                       {.code = Code::text_read_as_raw,
                                        .file = inputs.script_name,
                                        .line = 1,
                                        .numbers = {inputs.script[0]}},
                                       {}}});
    }
    find_messages_and_arguments(messages, findings);
    check_limits(inputs, messages, report, findings);
    if (inputs.against) compare_with_original(inputs, includes, messages, report, findings);
    put_in_order(findings, messages, report);
    return report;
}

}  // namespace vesk
