// The words of vesk-check: each finding's message and hint, rendered from its data, and the two
// forms of the report, text for a person or an editor, JSON for a program.
#include <algorithm>
#include <cstddef>

#include "check/check.hpp"
#include "coding/coding.hpp"
#include "support/json.hpp"
#include "support/text.hpp"
#include "support/version.hpp"

namespace vesk {

namespace {

const char* severity_name(Severity severity) {
    return severity == Severity::error ? "error" : "warning";
}

// Diagnostic numbers are 64-bit and signed, while %u and %X read an unsigned from the variable
// arguments: without this narrowing the formats would read the wrong type. A value past 32 bits
// would wrap.
unsigned u(std::int64_t value) { return static_cast<unsigned>(value); }
// The cast makes a negative value a huge one, so callers pass counts and differences known to be 0
// or more.
std::string commas(std::int64_t value) { return with_commas(static_cast<std::uint64_t>(value)); }
const char* plural(std::int64_t count, const char* one, const char* many) {
    return count == 1 ? one : many;
}

// "1 message", "2 messages".
std::string counted(std::uint64_t number, const char* one, const char* many) {
    // Just 1 takes the singular, so 0 reads "0 messages".
    return with_commas(number) + " " + (number == 1 ? one : many);
}

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& parts) {
    std::string text = parts.empty() ? std::string() : parts[0];
    for (std::size_t i = 1; i < parts.size(); ++i) {
        // The separator goes before each part after the first, and is " and " before the last:
        // with three parts, i = 1 adds ", " and i = 2 adds " and ".
        text += i + 1 == parts.size() ? " and " : ", ";
        text += parts[i];
    }
    return text;
}

// The span points into `text` and owns nothing, so the string has to outlive it.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// "1 entry, 2 comments and 1 include line": what a run-on text took in.
std::string taken_in(const Diagnostic& d) {
    std::vector<std::string> parts;
    auto part = [&](std::int64_t count, const char* one, const char* many) {
        if (count > 0) parts.push_back(commas(count) + " " + plural(count, one, many));
    };
    // Numbers 0 and 1 are the two lines of the run-on, so the counts start at 2. Counts of 0 are
    // left out: 1, 2 and 0 give "1 entry and 2 comments".
    part(d.number(2), "entry", "entries");
    part(d.number(3), "comment", "comments");
    part(d.number(4), "include line", "include lines");
    return listed(parts);
}

// Why a file could not be opened, where the system said.
const char* open_failure_words(std::int64_t why) {
    // A number that matches no enumerator falls out of the switch to the empty string below, which
    // callers treat like an unknown reason.
    switch (static_cast<OpenFailure>(why)) {
    case OpenFailure::unknown: return "";
    case OpenFailure::no_such_file: return "no such file";
    case OpenFailure::permission_denied: return "permission denied";
    case OpenFailure::is_folder: return "it is a folder";
    case OpenFailure::not_regular_file: return "it is not a regular file";
    }
    return "";
}

// A refusal behind a finding, in its own words without the line feed; a file that could not
// be opened with the reason, which the coder's traditional text leaves out.
std::string cause_words(const Diagnostic& cause) {
    std::string text = diagnostic_text(cause);
    // The text from diagnostic_text ends in a line feed, which would break the one-line form of a
    // finding. This needs a text that is not empty, as pop_back on an empty string is undefined.
    text.pop_back();
    // An unknown reason is the empty string, and then nothing is added, so that the text does not
    // end in a bare colon.
    if (cause.code == Code::file_open_error && *open_failure_words(cause.number(0)) != '\0') {
        text += std::string(": ") + open_failure_words(cause.number(0));
    }
    return text;
}

// "file:line" or "file:line:column" as compilers write it, or the file alone.
std::string place_text(const std::string& file, int line, int column = 0) {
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

}  // namespace

// The numbers and texts of a diagnostic are read by position, and their meaning depends on the
// code, so each case must agree with the place that makes the finding. For long_paragraph, for
// example, check_limits stores the message index and then the symbol count. Changing the order on
// one side alone would still compile and give wrong words.
std::string finding_message(const Finding& finding) {
    const Diagnostic& d = finding.diagnostic;
    switch (d.code) {
    case Code::long_paragraph:
        return format_text("Message %s has a paragraph with %u symbols (at most %u)",
                           message_name(d.number(0)).c_str(), u(d.number(1)),
                           max_paragraph_symbols);
    case Code::long_message:
        return format_text("Message %s has %u coded bytes (at most %u)",
                           message_name(d.number(0)).c_str(), u(d.number(1)), max_code_bytes);
    case Code::unterminated:
        return format_text("Message %s is not terminated: the script does not end with the "
                           "symbol 0x0000, or its length is odd",
                           message_name(d.number(0)).c_str());
    // The number is the total of messages, not an index. "This" in the text is the place of the
    // finding, which check_limits sets to the message at index max_pages * messages_per_page, the
    // first one over.
    case Code::too_many_messages:
        return format_text("the script has %s messages, and a message file holds at most %s, "
                           "in %u pages of %u: this is the first that does not fit",
                           commas(d.number(0)).c_str(),
                           with_commas(max_pages * messages_per_page).c_str(), max_pages,
                           messages_per_page);
    case Code::font_too_big:
        return format_text("Font file too big: %s bytes, at most %s", commas(d.number(0)).c_str(),
                           with_commas(max_font_length).c_str());
    // check_limits makes this finding just when the size is above the limit, so the difference is
    // positive and commas can take it. A file of 65,600 bytes is 64 over a limit of 65,536.
    case Code::file_too_large:
        return format_text("the message file would be %s bytes, %s more than the %s it may hold",
                           commas(d.number(0)).c_str(),
                           commas(d.number(0) - std::int64_t{max_image_length}).c_str(),
                           with_commas(max_image_length).c_str());
    case Code::not_in_table: {
        // Each text is one character as raw bytes, turned into a printable name before the names
        // are joined.
        std::vector<std::string> names;
        for (const std::string& character : d.texts) {
            names.push_back(character_name(bytes_of(character)));
        }
        return listed(names) + (names.size() == 1 ? " is" : " are") + " not in the table";
    }
    // Number 0 is the line of the ']' itself, number 1 the line the text ran on to, and taken_in
    // reads the three counts after them.
    case Code::run_on_entry:
        return format_text("the message text does not end at line %d, where a ']' is followed by "
                           "blanks, and runs on to line %d, taking in %s as its text",
                           static_cast<int>(d.number(0)), static_cast<int>(d.number(1)),
                           taken_in(d).c_str());
    // Here number 0 is the first line wrongly taken in, one past the line where the text should
    // have closed. The hint for this code subtracts 1 for that reason.
    case Code::unclosed_entry:
        return format_text("the message text has no ']' to close it before line %d, and runs on "
                           "to line %d, taking in %s as its text",
                           static_cast<int>(d.number(0)), static_cast<int>(d.number(1)),
                           taken_in(d).c_str());
    case Code::zero_in_message:
        // Number 0 tells the two spellings apart: 1 for the escape, anything else for a plain byte
        // in the file.
        return format_text("%s in the text ends the message there: the rest of the entry becomes "
                           "a message of its own, and every later message moves one place on",
                           d.number(0) == 1 ? "{0}" : "a 0x00 byte");
    case Code::identifier_sequence:
        // (Identifiers may be of any length: joined, not formatted.)
        if (d.number(0) == 1) {
            return "the identifier [" + d.text(0) + "] comes twice in a row: an entry copied?";
        }
        return "the identifier [" + d.text(0) + "] follows [" + d.text(1) +
               "]: an entry missing, or out of place?";
    case Code::utf8_bytes: {
        std::string list;
        for (std::size_t i = 0; i < d.texts.size(); ++i) {
            std::string symbols;
            for (const char byte : d.texts[i]) {
                // char may be signed, so each byte goes through uint8_t first: otherwise 0xC3
                // could be widened to 0xFFFFFFC3. The two bytes C3 A9 give {C3}{A9}.
                symbols += format_text("{%X}", unsigned{static_cast<std::uint8_t>(byte)});
            }
            list += (i == 0 ? "'" : ", '") + d.texts[i] + "' gives " + symbols;
        }
        // Number 0 is the full count of characters and the texts may be a shorter sample of them,
        // so the dots show that some were left out.
        if (d.number(0) > static_cast<std::int64_t>(d.texts.size())) list += ", ...";
        return "UTF-8 characters become one symbol for each of their bytes: " + list;
    }
    // find_messages_and_arguments stores the control symbol, the arguments it wants and those it
    // got. A control wanting 2 with one symbol before the terminator has 1 still due, so it got 2
    // - 1 = 1, and the text says the message ends 1 symbol after it.
    case Code::arguments_past_end: {
        const std::int64_t wanted = d.number(1);
        const std::int64_t given = d.number(2);
        return format_text("{%X} takes %u argument%s, but the message ends %u symbol%s after it: "
                           "the coder takes the end of the message and what follows as %s",
                           u(d.number(0)), u(wanted), plural(wanted, "", "s"), u(given),
                           plural(given, "", "s"),
                           wanted == 1 ? "its argument" : "its arguments");
    }
    // Number 0 says which end of the name has the blank: 0 for the start, anything else for the
    // end.
    case Code::include_name_spaces:
        return "the include name '" + d.text(0) + "' " + (d.number(0) == 0 ? "starts" : "ends") +
               " with a space or tab, which is part of the file's name";
    case Code::text_read_as_raw:
        return format_text("the script starts with the byte 0x%02X, so it is read as a raw script "
                           "of symbols, though it reads like a text script",
                           u(d.number(0)));
    // Number 0 counts the script's messages and number 1 the original's. Text 0 supplies the words
    // between "the original" and its count.
    case Code::message_count:
        return format_text("the script has %s, the original %s %s: every message after the "
                           "first difference is in another place",
                           counted(u(d.number(0)), "message", "messages").c_str(),
                           d.text(0).c_str(), commas(d.number(1)).c_str());
    case Code::message_missing:
        return format_text("message %s of the original has no counterpart here: its entry "
                           "deleted, or merged into another",
                           message_name(d.number(0)).c_str());
    case Code::message_added:
        return format_text("message %s has no counterpart in the original: an entry added, or a "
                           "message split in two by {0}",
                           message_name(d.number(0)).c_str());
    // The two messages are named separately because a pair need not have the same index in both
    // files. The lists of controls arrive already written out as texts 0 and 1.
    case Code::controls_differ:
        return "the control symbols of message " + message_name(d.number(0)) + " are " +
               d.text(0) + ", those of message " + message_name(d.number(1)) +
               " of the original " + d.text(1);
    case Code::original_unrelated:
        return format_text("the script differs from %s in %s of its %s: is it the original of "
                           "this script, and of this edition?",
                           d.text(0).c_str(), commas(d.number(0)).c_str(),
                           counted(u(d.number(1)), "message", "messages").c_str());
    // The refusal that stopped the reading is nested in `causes`. With none there, the sentence
    // ends after the colon, rather than reading past an empty vector.
    case Code::unreadable:
        return "cannot be read: " + (d.causes.empty() ? std::string() : cause_words(d.causes[0]));
    case Code::include_unreadable:
        return "the included file '" + d.text(0) + "' cannot be read: " +
               (d.causes.empty() ? std::string() : cause_words(d.causes[0]));
    // Number 0 is the edition's letter stored as a number, so it is cast back to a char for %c.
    // The nested refusal is appended after formatting.
    case Code::original_unknown:
        return format_text("cannot compare with it: its header is not that of a message file of "
                           "edition %c, and as a script it is refused: ",
                           static_cast<char>(d.number(0))) +
               (d.causes.empty() ? std::string() : cause_words(d.causes[0]));
    case Code::original_damaged:
        return format_text("cannot compare with it: it is a message file of edition %c by its "
                           "header, which does not decode: ",
                           static_cast<char>(d.number(0))) +
               (d.causes.empty() ? std::string() : cause_words(d.causes[0]));
    // These codes take their words from diagnostic_words, while the default case goes through
    // cause_words, which strips a line feed and may add why a file could not be opened.
    case Code::table_no_equals:
    case Code::table_bad_digit:
    case Code::table_digit_count:
    case Code::table_no_text:
    case Code::table_brace:
    case Code::table_cr:
    case Code::table_zero:
    case Code::table_not_utf8:
    case Code::table_end_token:
    case Code::table_marker_codes:
    case Code::table_switching:
    case Code::table_no_entries:
    case Code::script_not_utf8:
    case Code::lf_line_end:
        return diagnostic_words(d);
    case Code::table_trailing_space:
        return format_text("the text '%s' ends in a space, which is part of it: a script gives "
                           "its code only where the space follows the rest",
                           d.text(0).c_str());
    // A code with no case of its own lands here as well, so a new kind of finding needs a case
    // above if diagnostic_text is not to word it.
    default:
        // A refusal of the coder's (a parse error, say): its own text.
        return cause_words(d);
    }
}

// The cause is tried first, as it rests on what the file holds and is more exact than the code.
// Each cause but none returns at once, so the hints by code are reached just when no cause was
// found. An empty result means there is no hint, and both reports then leave it out.
std::string finding_hint(const Finding& finding) {
    const Diagnostic& d = finding.diagnostic;
    const std::array<int, 2>& values = finding.cause_values;
    switch (finding.cause) {
    case Cause::none: break;
    case Cause::byte_order_mark:
        return "the file starts with a byte-order mark (EF BB BF): save it without one, as "
               "plain text or 'UTF-8 without BOM'";
    case Cause::zeros_included:
        return "the file holds 0x00 bytes, as a raw script does, but an included file is always "
               "read as a text script";
    // The first byte travels in cause_values as an int, and is made unsigned for %X.
    case Cause::zeros_main:
        return format_text("the file holds 0x00 bytes, as a raw script does, but its first byte "
                           "0x%02X is above 0x1F, so it is read as a text script",
                           unsigned(values[0]));
    case Cause::lf_line_ends:
        return "the file's lines end in LF alone (Unix line ends): a script needs CR LF "
               "(Windows) line ends";
    case Cause::lone_cr:
        return "a CR is not followed by LF: the file has CR line ends (old Mac) or a stray CR; "
               "save it with CR LF line ends";
    // parse_error_cause stores the entry's line first and then the line of the ']', the order in
    // which they are printed here.
    case Cause::runs_on_to_end:
        return format_text("the entry at line %d runs on from line %d, where a ']' is followed "
                           "by blanks, to the end of the file",
                           values[0], values[1]);
    case Cause::unclosed_to_end:
        return format_text("the entry at line %d has no ']' to close its text, which runs on to "
                           "the end of the file",
                           values[0]);
    case Cause::no_last_line_end: return "the last line needs its CR LF line end too";
    }
    switch (d.code) {
    case Code::file_too_large: return "shorten the text, or use a smaller font";
    case Code::not_in_table:
        return "add the character to the table, or write its symbol as an escape";
    case Code::run_on_entry:
        return format_text("remove the spaces or tabs after the ']' at the end of line %d",
                           static_cast<int>(d.number(0)));
    case Code::unclosed_entry:
        return format_text("close the entry's text with a ']' at the end of line %d",
                           static_cast<int>(d.number(0)) - 1);
    case Code::zero_in_message: return "delete it, or write the break the game shows with {1} or {2}";
    case Code::identifier_sequence:
        return "messages are numbered by their place, not by the identifiers: keep every entry, "
               "in its order";
    case Code::utf8_bytes:
        return "write the game's symbol for each character as an escape, or encode with a table "
               "file (--table)";
    case Code::arguments_past_end:
        return "give the control symbol all its arguments inside its message";
    case Code::include_name_spaces:
        return "write the name right after '#', with no blanks around it";
    case Code::text_read_as_raw:
        return "start a text script with an entry, a comment or a space, not with an empty line "
               "or a tab";
    case Code::lf_line_end: return "save the file with CR LF (Windows) line ends";
    case Code::script_not_utf8:
        return "save it as UTF-8 in the text editor; a script in Shift-JIS converts with "
               "iconv -f SHIFT_JIS -t UTF-8";
    case Code::table_trailing_space:
        return "remove the spaces at the end of the table's line, unless the game's text has them";
    default: return {};
    }
}

// The parts come in a fixed order: findings with their notes, sizes, how identifiers were read,
// the comparison, then totals. Only the sizes depend on `coded`, so a refused script still gets
// its findings and totals.
std::string text_report(const CheckReport& report, const CheckInputs& inputs) {
    std::string out;
    // These views are kept from one finding to the next, so they rely on the names from code_name
    // outliving the loop.
    std::vector<std::string_view> hinted;  // the codes whose hint has been given: once is enough
    for (const Finding& finding : report.findings) {
        const Diagnostic& d = finding.diagnostic;
        const std::string place = place_text(d.file, d.line, d.column);
        const std::string_view code = finding_code(finding);
        out += place + ": " + severity_name(finding.severity) + ": " + finding_message(finding) +
               " [" + std::string(code) + "]\n";
        const std::string hint = finding_hint(finding);
        // The test is by code, not by the words of the hint: a later finding of the same code with
        // another cause is listed without a note. A finding with an empty hint does not mark its
        // code, so a later one that has a hint can still give it.
        if (hint.empty() || std::find(hinted.begin(), hinted.end(), code) != hinted.end()) continue;
        out += place + ": note: " + hint + "\n";
        hinted.push_back(code);
    }
    // The blank line parts the findings from the figures, and is left out when it would open the
    // report.
    if (!report.findings.empty()) out += "\n";

    // Without coding, the size and message count still hold their initial zeros, which would read
    // as real figures.
    if (!report.coded) {
        out += inputs.script_name + ": no sizes, as the script could not be read to its end\n";
    } else {
        // The sizes are unsigned, so each branch below takes the smaller from the larger to avoid
        // wrapping. 65,000 bytes leave 536, 66,000 are 464 over, and exactly 65,536 counts as
        // fitting, with 0 left. The limit is also spelled out in the words, which must change
        // along with max_image_length.
        const std::uint64_t limit = max_image_length;
        out += format_text("%s, edition %c: the message file would be %s bytes, ",
                           inputs.script_name.c_str(), edition_letter(inputs.mode),
                           with_commas(report.bytes).c_str());
        out += report.bytes <= limit
                   ? format_text("%s left of 65,536\n", with_commas(limit - report.bytes).c_str())
                   : format_text("%s over the 65,536 it may hold\n",
                                 with_commas(report.bytes - limit).c_str());
        // The bracket opened here is closed after the loop. The format puts a space before each
        // figure, so the first page needs no comma and the result reads "(bytes by page: 1,024,
        // 512)".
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
                // The widths are minimums: a long file name pushes the byte count to the right and
                // is not cut. A place without a line shows the file alone.
                out += format_text("  %-7s %-28s %3u\n", message_name(cost.index).c_str(),
                                   place_text(cost.place.file, cost.place.line).c_str(),
                                   cost.bytes);
            }
        }
    }
    // An empty optional equals neither reading, so a script whose identifiers are not numbers gets
    // no sentence at all.
    if (report.identifiers == IdentifierReading::decimal) {
        out += "Identifiers are read as decimal numbers: none has a digit from A to F.\n";
    } else if (report.identifiers == IdentifierReading::hexadecimal) {
        out += format_text("Identifiers are read as hexadecimal numbers, as the decoder writes "
                           "them: [%s] has a digit from A to F.\n",
                           report.first_hexadecimal_identifier.c_str());
    }
    // Being given an original is not enough: original_read_as stays none until it has been read,
    // and nothing is claimed about a comparison before that. Testing `against` too guards the
    // dereferences below.
    if (report.original_read_as != OriginalKind::none && inputs.against) {
        out += "Compared with " + inputs.against->name + ", read as " +
               (report.original_read_as == OriginalKind::message_file
                    ? format_text("a message file of edition %c", edition_letter(inputs.mode))
                    : std::string("a script"));
        const std::size_t differences = report.differences.value_or(0);
        out += differences == 0
                   ? ": every message has its counterpart, with the same control symbols.\n"
                   : ": " + counted(differences, "difference", "differences") +
                         ", listed above.\n";
    }
    // The comparison's findings are in the same list, so its differences are already part of these
    // totals and must not be added again.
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

// Each key is followed by one value, and each begin has its matching end, so a new field has to
// keep that pairing on every branch. Unknown figures are written as null under their usual key,
// while a finding's name, index and hint are left out when it has none.
std::string json_report(const CheckReport& report, const CheckInputs& inputs) {
    JsonWriter json;
    // Null keeps an unknown figure apart from a real 0, which a program reading the report could
    // not tell otherwise.
    auto number_or_null = [&](bool known, std::int64_t value) {
        if (known) {
            json.number(value);
        } else {
            json.null();
        }
    };
    json.begin_object();
    json.key("tool");
    json.string("vesk-check");
    json.key("version");
    json.string(version);
    json.key("script");
    json.string(inputs.script_name);
    json.key("edition");
    json.string(std::string(1, edition_letter(inputs.mode)));
    json.key("bytes");
    number_or_null(report.coded, static_cast<std::int64_t>(report.bytes));
    json.key("limit");
    json.number(max_image_length);
    json.key("left");
    // Both sides are made signed before subtracting, so a file over the limit gives a negative
    // number: 66,000 bytes give -464. In unsigned arithmetic it would wrap to a huge value.
    number_or_null(report.coded, static_cast<std::int64_t>(max_image_length) -
                                     static_cast<std::int64_t>(report.bytes));
    json.key("messages");
    number_or_null(report.coded, report.messages);
    json.key("identifiers");
    if (report.identifiers) {
        json.string(report.identifiers == IdentifierReading::decimal ? "decimal" : "hexadecimal");
    } else {
        json.null();
    }
    json.key("pages");
    json.begin_array(JsonWriter::Layout::one_line);
    // check_limits fills the pages and sets `coded` together, so a script that was not coded gives
    // an empty array here, not null.
    for (const std::uint32_t bytes : report.page_bytes) json.number(bytes);
    json.end_array();
    json.key("largest");
    json.begin_array();
    for (const MessageCost& cost : report.largest) {
        json.begin_object(JsonWriter::Layout::one_line);
        json.key("name");
        json.string(message_name(cost.index));
        json.key("index");
        // The index counts from 0 over the whole script, the same number that message_name turns
        // into the name above.
        json.number(cost.index);
        json.key("file");
        json.string(cost.place.file);
        json.key("line");
        number_or_null(cost.place.line > 0, cost.place.line);
        json.key("bytes");
        json.number(cost.bytes);
        json.end_object();
    }
    json.end_array();
    json.key("findings");
    json.begin_array();
    // The findings keep the report's order, and their words come from the same functions as the
    // text report, so the two forms agree.
    for (const Finding& finding : report.findings) {
        const Diagnostic& d = finding.diagnostic;
        json.begin_object(JsonWriter::Layout::one_line);
        json.key("severity");
        json.string(severity_name(finding.severity));
        json.key("code");
        json.string(finding_code(finding));
        json.key("file");
        json.string(d.file);
        json.key("line");
        number_or_null(d.line > 0, d.line);
        json.key("column");
        number_or_null(d.column > 0, d.column);
        json.key("message");
        json.string(finding_message(finding));
        // A finding about a whole file, such as a font that is too big, belongs to no message, so
        // both keys are absent.
        if (finding.message_index) {
            json.key("name");
            json.string(message_name(*finding.message_index));
            json.key("index");
            json.number(*finding.message_index);
        }
        // Unlike the text report, the hint is repeated on each finding that has one, so an object
        // can be read without those before it.
        const std::string hint = finding_hint(finding);
        if (!hint.empty()) {
            json.key("hint");
            json.string(hint);
        }
        json.end_object();
    }
    json.end_array();
    json.key("against");
    // The same test as in the text report: an original that was given but not read is null here,
    // and its failure shows among the findings.
    if (report.original_read_as == OriginalKind::none || !inputs.against) {
        json.null();
    } else {
        json.begin_object(JsonWriter::Layout::one_line);
        json.key("file");
        json.string(inputs.against->name);
        json.key("read_as");
        json.string(report.original_read_as == OriginalKind::message_file ? "message-file"
                                                                          : "script");
        json.key("differences");
        json.number(static_cast<std::int64_t>(report.differences.value_or(0)));
        json.end_object();
    }
    json.key("errors");
    // The totals are counted from the findings rather than stored, so they match the array above
    // and the last line of the text report.
    json.number(static_cast<std::int64_t>(count(report, Severity::error)));
    json.key("warnings");
    json.number(static_cast<std::int64_t>(count(report, Severity::warning)));
    json.end_object();
    // The text is taken once the outermost object has been closed.
    return json.finish();
}

}  // namespace vesk
