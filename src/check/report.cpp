// The two forms of vesk-check's report: text for a person or an editor, JSON for a program.
#include <algorithm>
#include <cstddef>

#include "check/check.hpp"
#include "coding/coding.hpp"
#include "support/version.hpp"

namespace vesk {

// The quotient is the page and the remainder the place in it. The place is padded to two digits so
// that the two parts stay apart: page 1, place 5 gives 0x105, where an unpadded 0x15 would read as
// another message.
std::string message_name(unsigned index) {
    return format_text("0x%X%02X", index / messages_per_page, index % messages_per_page);
}

std::string with_commas(std::uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before a digit when the digits still to write, this one included, are a
        // multiple of three. For 57736 that holds at i = 2, with three left, which gives 57,736.
        // The test on i keeps 736 from starting with a comma.
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

namespace {

const char* severity_name(Severity severity) {
    return severity == Severity::error ? "error" : "warning";
}

// "file:line" or "file:line:column" as compilers write it, or the file alone.
std::string place_text(const std::string& file, int line, int column = 0) {
    // A column is of use only with a line, so a finding without a line drops both.
    if (line <= 0) return file;
    if (column <= 0) return format_text("%s:%d", file.c_str(), line);
    return format_text("%s:%d:%d", file.c_str(), line, column);
}

std::size_t count(const CheckReport& report, Severity severity) {
    std::size_t total = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (const Finding& finding : report.findings) total += finding.severity == severity;
    return total;
}

std::string counted(std::size_t number, const char* one, const char* many) {
    // Only exactly 1 takes the singular, so zero reads "0 errors".
    return with_commas(number) + " " + (number == 1 ? one : many);
}

// A JSON string: valid UTF-8 passes as it is, each byte that is not is taken as the code point
// of its value, and quotes, backslashes and control characters are escaped.
std::string json_string(const std::string& text) {
    std::string out = "\"";
    // The bytes are read as unsigned, since a plain char may be signed and bytes from 0x80 up
    // would then compare as negative.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned byte = bytes[i];
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
        } else if (byte < 0x20) {
            out += format_text("\\u%04X", byte);
        } else if (byte < 0x80) {
            out += static_cast<char>(byte);
        } else {
            // The lead byte sets the length of the sequence. Continuation bytes and values that
            // cannot start a sequence, such as 0xC0 or 0xFF, get 0 and are escaped singly below.
            const std::size_t length = byte >= 0xC2 && byte <= 0xDF   ? 2
                                       : byte >= 0xE0 && byte <= 0xEF ? 3
                                       : byte >= 0xF0 && byte <= 0xF4 ? 4
                                                                      : 0;
            // The length is checked against the end of the text first, so that the loop below
            // never reads past it. The loop then stops at the first byte that is not of the form
            // 10xxxxxx.
            bool valid = length > 0 && i + length <= text.size();
            for (std::size_t k = 1; valid && k < length; ++k) valid = (bytes[i + k] & 0xC0) == 0x80;
            if (valid) {
                out.append(text, i, length);
                // The loop's own ++i takes the last step.
                i += length - 1;
            } else {
                out += format_text("\\u%04X", byte);
            }
        }
    }
    return out + "\"";
}

}  // namespace

std::string text_report(const CheckReport& report, const CheckInputs& inputs) {
    std::string out;
    std::vector<std::string> hinted;  // the codes whose hint has been given: once is enough
    for (const Finding& finding : report.findings) {
        const std::string place = place_text(finding.file, finding.line, finding.column);
        out += format_text("%s: %s: %s [%s]\n", place.c_str(), severity_name(finding.severity),
                           finding.message.c_str(), finding.code.c_str());
        // A finding with no hint does not mark its code as hinted, so a later one with the same
        // code can still give its note.
        if (finding.hint.empty() ||
            std::find(hinted.begin(), hinted.end(), finding.code) != hinted.end()) {
            continue;
        }
        out += place + ": note: " + finding.hint + "\n";
        hinted.push_back(finding.code);
    }
    if (!report.findings.empty()) out += "\n";

    // Without coding the figures mean nothing and are left out, but the findings above and the
    // totals below are still written.
    if (!report.coded) {
        out += inputs.script_name + ": no sizes, as the script could not be read to its end\n";
    } else {
        const std::uint64_t limit = max_image_length;
        out += format_text("%s, edition %c: the message file would be %s bytes, ",
                           inputs.script_name.c_str(), edition_letter(inputs.mode),
                           with_commas(report.bytes).c_str());
        // The branch keeps the unsigned subtraction from wrapping below zero. A file of 57,736
        // bytes has 7,800 left, and one exactly at the limit has 0 left and is not over.
        out += report.bytes <= limit
                   ? format_text("%s left of 65,536\n", with_commas(limit - report.bytes).c_str())
                   : format_text("%s over the 65,536 it may hold\n",
                                 with_commas(report.bytes - limit).c_str());
        out += format_text("%s in %s (bytes by page:",
                           counted(report.messages, "message", "messages").c_str(),
                           counted(report.page_bytes.size(), "page", "pages").c_str());
        for (std::size_t page = 0; page < report.page_bytes.size(); ++page) {
            out += format_text("%s %s", page == 0 ? "" : ",",
                               with_commas(report.page_bytes[page]).c_str());
        }
        out += ")\n";
        if (!report.largest.empty()) {
            out += "The largest messages, in code bytes (at most 255 each):\n";
            for (const MessageCost& cost : report.largest) {
                // The widths are minimums: a long file name pushes the last column to the right
                // and is not cut.
                out += format_text("  %-7s %-28s %3u\n", message_name(cost.index).c_str(),
                                   place_text(cost.place.file, cost.place.line).c_str(),
                                   cost.bytes);
            }
        }
    }
    const std::size_t errors = count(report, Severity::error);
    const std::size_t warnings = count(report, Severity::warning);
    if (errors + warnings == 0) {
        out += "No errors or warnings.\n";
    } else {
        out += counted(errors, "error", "errors") + ", " +
               counted(warnings, "warning", "warnings") + ".\n";
    }
    return out;
}

std::string json_report(const CheckReport& report, const CheckInputs& inputs) {
    // An uncoded report gives null here, so that a program cannot take the default 0 for a
    // measured size.
    auto number_or_null = [&](std::uint64_t value) {
        return report.coded ? std::to_string(value) : std::string("null");
    };
    std::string out = "{\n";
    out += "  \"tool\": \"vesk-check\",\n";
    out += format_text("  \"version\": %s,\n", json_string(version).c_str());
    // json_string escapes zero bytes too, so c_str() passes its whole result on.
    out += format_text("  \"script\": %s,\n", json_string(inputs.script_name).c_str());
    out += format_text("  \"edition\": \"%c\",\n", edition_letter(inputs.mode));
    out += "  \"bytes\": " + number_or_null(report.bytes) + ",\n";
    out += "  \"limit\": " + std::to_string(max_image_length) + ",\n";
    // The difference is signed, unlike the values number_or_null takes: a file 100 bytes over the
    // limit gives -100.
    out += "  \"left\": " +
           (report.coded ? std::to_string(static_cast<long long>(max_image_length) -
                                          static_cast<long long>(report.bytes))
                         : std::string("null")) +
           ",\n";
    out += "  \"messages\": " + number_or_null(report.messages) + ",\n";
    out += "  \"pages\": [";
    for (std::size_t page = 0; page < report.page_bytes.size(); ++page) {
        // Numbers go out without thousands separators, which JSON does not allow.
        out += format_text("%s%u", page == 0 ? "" : ", ", report.page_bytes[page]);
    }
    out += "],\n";
    out += "  \"largest\": [";
    for (std::size_t i = 0; i < report.largest.size(); ++i) {
        const MessageCost& cost = report.largest[i];
        // The name is built from hexadecimal digits and needs no escaping. The temporary strings
        // behind c_str() live until the end of the whole statement, so the pointers hold during
        // the call.
        out += format_text("%s\n    {\"name\": \"%s\", \"index\": %u, \"file\": %s, \"line\": %s, "
                           "\"bytes\": %u}",
                           i == 0 ? "" : ",", message_name(cost.index).c_str(), cost.index,
                           json_string(cost.place.file).c_str(),
                           cost.place.line > 0 ? std::to_string(cost.place.line).c_str() : "null",
                           cost.bytes);
    }
    // An empty list closes on the same line as [], a filled one on a line of its own.
    out += report.largest.empty() ? "],\n" : "\n  ],\n";
    out += "  \"findings\": [";
    for (std::size_t i = 0; i < report.findings.size(); ++i) {
        const Finding& finding = report.findings[i];
        // The code is inserted without escaping, so codes must stay free of quotes, backslashes
        // and control characters.
        out += format_text("%s\n    {\"severity\": \"%s\", \"code\": \"%s\", \"file\": %s, "
                           "\"line\": %s, \"column\": %s, \"message\": %s",
                           i == 0 ? "" : ",", severity_name(finding.severity),
                           finding.code.c_str(), json_string(finding.file).c_str(),
                           finding.line > 0 ? std::to_string(finding.line).c_str() : "null",
                           finding.column > 0 ? std::to_string(finding.column).c_str() : "null",
                           json_string(finding.message).c_str());
        // The test is for presence, not value, so message 0 is named too. Without a message both
        // keys are left out, whereas an unknown line or column is written as null.
        if (finding.message_index) {
            out += format_text(", \"name\": \"%s\", \"index\": %u",
                               message_name(*finding.message_index).c_str(),
                               *finding.message_index);
        }
        // Each finding carries its own hint here, while the text form gives one per code.
        if (!finding.hint.empty()) out += ", \"hint\": " + json_string(finding.hint);
        out += "}";
    }
    out += report.findings.empty() ? "],\n" : "\n  ],\n";
    // Both totals are counted from the findings, so they hold even when the sizes are null.
    out += "  \"errors\": " + std::to_string(count(report, Severity::error)) + ",\n";
    out += "  \"warnings\": " + std::to_string(count(report, Severity::warning)) + "\n}\n";
    return out;
}

}  // namespace vesk
