// Fuzzes the checker with the encoder's inputs: a switch byte (its value modulo 3 picks E, J
// or X), two bytes giving the font's length (big-endian, cut to what is left), the font and
// the script, which may include the short names of the fuzz support. The check must report
// exactly when the encoder refuses: no error where the encoder writes a file, whose size it
// must report, and an error (or an unreadable file) wherever the encoder refuses.
//
// Every finding is held to its code, file and place. Both forms of the report are rendered
// on every run, but with the first finding of each kind (its code, severity and cause) alone,
// whose words are checked: the others of a kind take the same paths with other values, and a
// garbled script gives hundreds of them, whose rendering took about 40% of a run. One input
// in eight, picked by a hash of its bytes so that every run of an input is the same, renders
// and checks the report whole.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "check/check.hpp"
#include "codec/codec.hpp"
#include "coding/coding.hpp"
#include "fuzz_support.hpp"

namespace {

using vesk::fuzzing::check;

constexpr std::array<vesk::TargetMode, 3> modes = {vesk::TargetMode::E, vesk::TargetMode::J,
                                                   vesk::TargetMode::X};

// Whether the input is one of the eighth whose report is rendered whole (FNV-1a of its bytes).
bool renders_whole(const std::uint8_t* data, std::size_t size) {
    std::uint32_t hash = 2166136261u;
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
    return (hash >> 29) == 0;
}

bool same_kind(const vesk::Finding& a, const vesk::Finding& b) {
    return a.diagnostic.code == b.diagnostic.code && a.severity == b.severity &&
           a.cause == b.cause;
}

// Keeps the first finding of each kind, in their order.
void keep_first_of_each_kind(std::vector<vesk::Finding>& findings) {
    std::size_t kept = 0;
    for (std::size_t at = 0; at < findings.size(); ++at) {
        const auto end = findings.begin() + static_cast<std::ptrdiff_t>(kept);
        const bool seen = std::any_of(findings.begin(), end, [&](const vesk::Finding& first) {
            return same_kind(first, findings[at]);
        });
        if (seen) continue;
        if (kept != at) findings[kept] = std::move(findings[at]);
        ++kept;
    }
    findings.erase(findings.begin() + static_cast<std::ptrdiff_t>(kept), findings.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    vesk::CheckInputs inputs;
    inputs.mode = modes[data[0] % 3];
    const std::size_t font_length =
        std::min<std::size_t>((std::size_t{data[1]} << 8) | data[2], size - 3);
    inputs.font_name = "font";
    inputs.font.assign(data + 3, data + 3 + font_length);
    inputs.script_name = "script";
    inputs.script.assign(data + 3 + font_length, data + size);
    inputs.top = 3;
    vesk::InMemoryIncludes includes = vesk::fuzzing::short_includes();
    includes.files["font"] = inputs.font;
    includes.files["script"] = inputs.script;

    vesk::CheckReport report;
    try {
        report = vesk::check_script(inputs, includes);
    } catch (const vesk::Failure& failure) {
        vesk::fuzzing::broken("the check stops with a diagnostic: " + failure.message());
    }
    std::string refusal;
    vesk::Bytes file;
    try {
        const vesk::Bytes symbols = vesk::read_script(inputs.script, {includes}).bytes;
        file = vesk::encode_file(inputs.mode, inputs.font, symbols);
    } catch (const vesk::Failure& failure) {
        refusal = failure.message();
    }
    if (refusal.empty()) {
        check(report.coded && !report.unreadable, "the check did not code what the encoder takes");
        check(!report.has(vesk::Severity::error), "an error for a script the encoder takes");
        check(report.bytes == file.size(), "a size other than the file's");
        check(!report.page_bytes.empty() && report.page_bytes.size() <= vesk::max_pages,
              "a file of no page, or of more than 16");
    } else {
        check(report.unreadable || report.has(vesk::Severity::error),
              "no error for a script the encoder refuses: " + refusal);
        if (refusal == "File is greater than 64KB\n") {
            check(report.coded && report.bytes > vesk::max_image_length,
                  "a file over 64 KiB reported at " + std::to_string(report.bytes) + " bytes");
        }
    }
    for (const vesk::Finding& finding : report.findings) {
        check(!vesk::finding_code(finding).empty() && !finding.diagnostic.file.empty(),
              "a finding without its code or file");
        check(finding.diagnostic.line >= 0 && finding.diagnostic.column >= 0,
              "a finding with a negative line or column");
    }

    // Both forms of the report can be made of any report, and each finding rendered has its
    // words.
    if (!renders_whole(data, size)) keep_first_of_each_kind(report.findings);
    for (const vesk::Finding& finding : report.findings) {
        check(!vesk::finding_message(finding).empty(), "a finding without its message");
    }
    check(!vesk::text_report(report, inputs).empty(), "an empty text report");
    check(vesk::json_report(report, inputs).front() == '{', "a JSON report that is no object");
    return 0;
}
