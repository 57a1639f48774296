// The trace of a text parse: where every entry and line of text lies, every parse error, and
// what the coder would take silently.
#include <algorithm>
#include <bit>
#include <cstring>

#include "check/check_parts.hpp"
#include "support/sse2.hpp"
#include "support/text.hpp"

namespace vesk::check_parts {

namespace {

bool blank(std::uint8_t byte) { return byte == ' ' || byte == '\t'; }

// Up to this many of a line's UTF-8 characters are named in its finding.
constexpr std::size_t utf8_characters_named = 4;

void check_identifiers(const ScriptTrace& trace, Findings& findings) {
    const std::optional<IdentifierReading> reading = identifier_numbers(trace.entries).reading;
    if (!reading) return;
    std::optional<std::uint32_t> previous;
    std::string previous_text;
    for (const EntryTrace& entry : trace.entries) {
        const auto number = identifier_number(entry.identifier, *reading);
        if (number && previous && *number != *previous + 1) {
            findings.push_back({entry.symbols_begin,
                                Finding{Severity::warning,
                                        {.code = Code::identifier_sequence,
                                         .file = trace.files[entry.file],
                                         .line = entry.line,
                                         .numbers = {*number == *previous ? 1 : 0},
                                         .texts = {entry.identifier, previous_text}},
                                        {}}});
        }
        previous = number;
        previous_text = entry.identifier;
    }
}

void add_utf8_findings(const ScriptTrace& trace, Findings& findings) {
    for (const Utf8Line& line : trace.utf8_lines) {
        const std::size_t named = std::min(line.characters.size(), utf8_characters_named);
        findings.push_back(
            {line.symbol_at,
             Finding{Severity::warning,
                     {.code = Code::utf8_bytes,
                      .file = trace.files[line.file],
                      .line = line.line,
                      .numbers = {static_cast<std::int64_t>(line.characters.size())},
                      .texts = {line.characters.begin(),
                                line.characters.begin() + static_cast<std::ptrdiff_t>(named)}},
                     {}}});
    }
}

}  // namespace

namespace {

// Whether an identifier is a number in either reading: hexadecimal digits, one of them at
// least a decimal one, and few enough to fit 32 bits.
bool is_number(const std::string& identifier) {
    if (identifier.empty() || identifier.size() > 8) return false;
    bool decimal_digit = false;
    for (const char c : identifier) {
        if (hex_digit_value(static_cast<std::uint8_t>(c)) > 15) return false;
        decimal_digit |= c >= '0' && c <= '9';
    }
    return decimal_digit;
}

bool has_letter_digit(const std::string& identifier) {
    return std::any_of(identifier.begin(), identifier.end(),
                       [](char c) { return c < '0' || c > '9'; });
}

}  // namespace

IdentifierNumbers identifier_numbers(const std::vector<EntryTrace>& entries) {
    IdentifierNumbers numbers;
    for (const EntryTrace& entry : entries) {
        if (!is_number(entry.identifier)) continue;
        if (has_letter_digit(entry.identifier)) {
            numbers.reading = IdentifierReading::hexadecimal;
            numbers.first_hexadecimal = entry.identifier;
            return numbers;
        }
        numbers.reading = IdentifierReading::decimal;
    }
    return numbers;
}

std::optional<std::uint32_t> identifier_number(const std::string& identifier,
                                               IdentifierReading reading) {
    // As is_number, in the same pass as the value.
    if (identifier.empty() || identifier.size() > 8) return std::nullopt;
    const bool decimal = reading == IdentifierReading::decimal;
    bool decimal_digit = false;
    std::uint32_t value = 0;
    for (const char c : identifier) {
        const unsigned digit = hex_digit_value(static_cast<std::uint8_t>(c));
        if (digit > (decimal ? 9u : 15u)) return std::nullopt;
        decimal_digit |= digit <= 9;
        value = value * (decimal ? 10 : 16) + digit;
    }
    if (!decimal_digit) return std::nullopt;
    return value;
}

ScriptTrace::ScriptTrace(std::string main_file, std::span<const std::uint8_t> main_text) {
    files.push_back(std::move(main_file));
    open_files_.push_back({0, main_text, {}});
}

void ScriptTrace::add(std::size_t at, Severity severity, Diagnostic diagnostic) {
    findings.push_back({at, Finding{severity, std::move(diagnostic), {}}});
}

void ScriptTrace::include(int line, const std::string& name, std::size_t at) {
    pending_include = {line, name};
    // (A zero byte ends a name, so that it may be empty.)
    if (!name.empty() && (blank(static_cast<std::uint8_t>(name.front())) ||
                          blank(static_cast<std::uint8_t>(name.back())))) {
        const bool starts = blank(static_cast<std::uint8_t>(name.front()));
        add(at, Severity::warning,
            {.code = Code::include_name_spaces,
             .file = file_name(),
             .line = line,
             .numbers = {starts ? 0 : 1},
             .texts = {name}});
    }
}

void ScriptTrace::enter_file(const std::string& name, std::span<const std::uint8_t> text) {
    pending_include.reset();
    files.push_back(name);
    open_files_.push_back({static_cast<unsigned>(files.size() - 1), text, {}});
}

void ScriptTrace::entry(int line, std::span<const std::uint8_t> identifier, std::size_t at) {
    entries.push_back({file(), line, std::string(identifier.begin(), identifier.end()), at});
    marks.push_back({at, file(), line});
    entry_line = line;
    run_on.reset();
}

void ScriptTrace::entry_end(int line, std::size_t) {
    if (run_on && (run_on->unclosed ? run_on->entries > 0 : run_on->swallowed_any())) {
        add(entries.back().symbols_begin, Severity::warning,
            {.code = run_on->unclosed ? Code::unclosed_entry : Code::run_on_entry,
             .file = file_name(),
             .line = entry_line,
             .numbers = {run_on->from_line, line, run_on->entries, run_on->comments,
                         run_on->includes}});
    }
    run_on.reset();
    entry_line = 0;
}

void ScriptTrace::text_line_end(std::span<const std::uint8_t> text, std::size_t cr, int line,
                                std::size_t at) {
    marks.push_back({at, file(), line + 1});
    // What the next line would be, had the message ended.
    std::size_t next = cr + 2;
    while (next < text.size() && blank(text[next])) ++next;
    const bool comment = next < text.size() && text[next] == ';';
    const bool include = next < text.size() && text[next] == '#';
    const bool entry = starts_entry(text, next);
    if (!run_on) {
        std::size_t end = cr;
        while (end > 0 && blank(text[end - 1])) --end;
        if (end != cr && end > 0 && text[end - 1] == ']') {
            run_on = RunOn{false, line};
        } else if (comment || include || entry) {
            run_on = RunOn{true, line + 1};
        } else {
            return;
        }
    }
    if (comment) ++run_on->comments;
    else if (include) ++run_on->includes;
    else if (entry) ++run_on->entries;
}

namespace {

// Whether one of the 8 bytes from `at` is 0 or above 0x7F: (b - 1) | b has its high bit set
// exactly for those, with no borrow from one byte to the next while none is 0.
bool zero_or_high_in_eight(const std::uint8_t* at) {
    std::uint64_t word;
    std::memcpy(&word, at, 8);
    return (((word - 0x0101010101010101ull) | word) & 0x8080808080808080ull) != 0;
}

// The first of `bytes` from `i` that is 0 or above 0x7F, or their size.
std::size_t next_zero_or_high(std::span<const std::uint8_t> bytes, std::size_t i) {
    const std::size_t size = bytes.size();
#ifdef VESK_SSE2
    for (; size - i >= 16; i += 16) {
        const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
        const __m128i zeros = _mm_cmpeq_epi8(sixteen, _mm_setzero_si128());
        const auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(sixteen, zeros)));
        if (found != 0) return i + static_cast<unsigned>(std::countr_zero(found));
    }
#endif
    for (; size - i >= 8; i += 8) {
        if (zero_or_high_in_eight(bytes.data() + i)) break;
    }
    // Fewer than 8 left: in a run of 8 or more, its last 8 bytes, read again, tell at once
    // whether any of them is such a byte.
    if (size - i < 8 && size >= 8 && !zero_or_high_in_eight(bytes.data() + size - 8)) return size;
    while (i < size && bytes[i] != 0 && bytes[i] < 0x80) ++i;
    return i;
}

}  // namespace

void ScriptTrace::plain_bytes(std::span<const std::uint8_t> bytes, int line, std::size_t at) {
    for (std::size_t i = next_zero_or_high(bytes, 0); i < bytes.size();
         i = next_zero_or_high(bytes, i)) {
        if (bytes[i] == 0) {
            add(at + 2 * i, Severity::warning,
                {.code = Code::zero_in_message, .file = file_name(), .line = line, .numbers = {0}});
            ++i;
            continue;
        }
        const std::size_t length = utf8_length(bytes.subspan(i));
        if (length == 0) {
            ++i;
            continue;
        }
        if (utf8_lines.empty() || utf8_lines.back().file != file() ||
            utf8_lines.back().line != line) {
            utf8_lines.push_back({at + 2 * i, file(), line, {}});
        }
        std::vector<std::string>& characters = utf8_lines.back().characters;
        std::string character(bytes.begin() + static_cast<std::ptrdiff_t>(i),
                              bytes.begin() + static_cast<std::ptrdiff_t>(i + length));
        if (std::find(characters.begin(), characters.end(), character) == characters.end()) {
            characters.push_back(std::move(character));
        }
        i += length;
    }
}

void ScriptTrace::escape(unsigned value, int line, std::size_t at) {
    if (value == 0) {
        add(at, Severity::warning,
            {.code = Code::zero_in_message, .file = file_name(), .line = line, .numbers = {1}});
    }
}

// A character the table has no entry for: an error, one for each line naming every such
// character of it, and the parse goes on without it, so that every one is found at once. An LF
// alone or a byte that is not UTF-8 is one error for its file, at the first: the file's line
// ends or its encoding are at fault, not its characters.
bool ScriptTrace::unmapped(const Diagnostic& refusal, std::size_t at) {
    if (refusal.code != Code::not_in_table) {
        const std::pair<unsigned, Code> kind{file(), refusal.code};
        if (std::find(whole_file_refusals_.begin(), whole_file_refusals_.end(), kind) ==
            whole_file_refusals_.end()) {
            whole_file_refusals_.push_back(kind);
            add(at, Severity::error, refusal);
        }
        return true;
    }
    if (!findings.empty()) {
        Diagnostic& last = findings.back().finding.diagnostic;
        if (last.code == Code::not_in_table && last.line == refusal.line &&
            last.file == refusal.file) {
            const std::string& character = refusal.text(0);
            if (unmapped_.insert(character).second) last.texts.push_back(character);
            return true;
        }
    }
    unmapped_ = {refusal.text(0)};
    add(at, Severity::error, refusal);
    return true;
}

bool ScriptTrace::parse_error(const Diagnostic& refusal, std::size_t at) {
    Finding finding{Severity::error, refusal, {}};
    OpenFile& open = open_files_.back();
    if (!open.shape) open.shape = file_shape(open.text);
    finding.cause = parse_error_cause(refusal.code, *open.shape, file() != 0, run_on, entry_line,
                                      finding.cause_values);
    findings.push_back({at, std::move(finding)});
    if (!first_parse_error) first_parse_error = refusal;
    pending_include.reset();
    run_on.reset();
    entry_line = 0;
    return true;
}

void add_trace_findings(const ScriptTrace& trace, Findings& findings) {
    check_identifiers(trace, findings);
    add_utf8_findings(trace, findings);
}

}  // namespace vesk::check_parts
