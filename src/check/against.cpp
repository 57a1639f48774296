// The comparison with the original: a translation keeps each message's control symbols, so
// the messages of the script and of the original are paired, and each that has no counterpart
// or whose controls changed is reported.
#include <algorithm>
#include <functional>
#include <set>

#include "check/check_parts.hpp"

namespace vesk::check_parts {

namespace {

// Past this many pairs of messages between the common beginning and end, the stretch between
// is taken as one difference rather than worked out: the table of common runs takes two bytes
// a pair, 8 MB at this size.
constexpr std::size_t most_pairs_compared = 4'000'000;
// More differences than this, in more than half of the original's messages, say that the
// original is not this script's.
constexpr std::size_t differences_of_a_translation = 20;

// A message's control symbols with their arguments, which a translation keeps: the paragraph
// breaks and the controls that take arguments.
using Controls = std::vector<unsigned>;

Controls controls_of(std::span<const std::uint8_t> stream, std::size_t begin, std::size_t end) {
    Controls controls;
    unsigned due = 0;
    for (std::size_t at = begin; at + 1 < end; at += 2) {
        const unsigned symbol = symbol_at(stream, at);
        if (symbol == 0) break;
        if (due > 0) {
            --due;
            controls.push_back(symbol);
        } else if (symbol == 0x0001 || symbol == 0x0002 || argument_count(symbol) > 0) {
            due = argument_count(symbol);
            controls.push_back(symbol);
        }
    }
    return controls;
}

// The controls as the script writes them: "{1}{E}{12}{34}", or "none".
std::string controls_text(const Controls& controls) {
    if (controls.empty()) return "none";
    std::string text;
    for (const unsigned symbol : controls) text += format_text("{%X}", symbol);
    return text;
}

// The key that pairs a message with the original's: its entry's identifier, as a number when
// it is one (read as the script's identifiers are, see identifier_numbers), for the first
// message of each entry; "" for the others.
std::vector<std::string> message_keys(const ScriptMessages& messages) {
    std::vector<std::string> keys(messages.starts.size());
    if (messages.trace == nullptr) return keys;
    const std::optional<IdentifierReading> reading =
        identifier_numbers(messages.trace->entries).reading;
    for (const EntryTrace& entry : messages.trace->entries) {
        const auto start = std::lower_bound(messages.starts.begin(), messages.starts.end(),
                                            entry.symbols_begin);
        if (start == messages.starts.end() || *start != entry.symbols_begin) continue;
        const auto number =
            reading ? identifier_number(entry.identifier, *reading) : std::nullopt;
        keys[static_cast<std::size_t>(start - messages.starts.begin())] =
            number ? format_text("#%X", *number) : "=" + entry.identifier;
    }
    return keys;
}

// Whether `file` begins as a message file of edition `mode` does: a header whose pointers point
// inside the file, past the header. (The second entry of X points 5,824 bytes into the font,
// whatever its length, so it may point past a short file.)
bool has_message_file_header(TargetMode mode, std::span<const std::uint8_t> file) {
    const std::uint32_t header_end = header_size(mode);
    if (file.size() < header_end) return false;
    std::uint32_t entry_at = 0;
    for (const HeaderTarget target : header_targets(mode)) {
        const std::uint32_t pointer = get_image_pointer(file.data() + entry_at);
        entry_at += header_entry_size;
        if (target == HeaderTarget::font_second) continue;
        if (pointer < image_base || pointer - image_base < header_end ||
            pointer - image_base >= file.size()) {
            return false;
        }
    }
    return true;
}

// The messages of the original: of a message file of the edition when its header says it is
// one, otherwise of a script, whose trace is kept in `trace`. What it was read as goes in
// `read_as`. Empty, with the finding in `refusal`, for a message file that does not decode
// and for a script that cannot be read.
std::optional<ScriptMessages> read_original(const CheckInputs& inputs, IncludeLoader& includes,
                                            std::optional<ScriptTrace>& trace,
                                            OriginalKind& read_as, Diagnostic& refusal) {
    const Original& original = *inputs.against;
    ScriptMessages messages;
    messages.file = original.name;
    const char letter = edition_letter(inputs.mode);
    if (has_message_file_header(inputs.mode, original.bytes)) {
        read_as = OriginalKind::message_file;
        try {
            messages.stream = read_image(inputs.mode, original.bytes).symbols;
        } catch (const Failure& failure) {
            refusal = {.code = Code::original_damaged,
                       .file = original.name,
                       .numbers = {letter},
                       .causes = {failure.diagnostic()}};
            return std::nullopt;
        }
        messages.starts = message_starts(messages.stream);
        for (std::size_t i = 0; i < messages.starts.size(); ++i) {
            messages.keys.push_back(format_text("#%X", static_cast<unsigned>(i)));
        }
        return messages;
    }
    read_as = OriginalKind::script;
    try {
        trace.emplace(original.name, original.bytes);
        messages.stream = read_kept_script(original.bytes, {.includes = includes,
                                                            .observer = &*trace,
                                                            .table = inputs.table,
                                                            .file_name = original.name})
                              .bytes;
        if (trace->first_parse_error) fail(*trace->first_parse_error);
        messages.starts = message_starts(messages.stream);
        messages.trace = &*trace;
        messages.keys = message_keys(messages);
        return messages;
    } catch (const Failure& failure) {
        // A script of refused lines alone is empty too: its first refusal says more.
        refusal = {.code = Code::original_unknown,
                   .file = original.name,
                   .numbers = {letter},
                   .causes = {trace && trace->first_parse_error ? *trace->first_parse_error
                                                                 : failure.diagnostic()}};
        return std::nullopt;
    }
}

struct Gap {
    std::size_t original_begin, original_end;
    std::size_t edited_begin, edited_end;
};

// The stretches of messages that differ between the two lists, where `same` tells which
// messages match: around the longest common run of matching messages (a plain dynamic
// programme over what the common beginning and end leave; past most_pairs_compared, the
// middle is one stretch).
std::vector<Gap> differing_stretches(std::size_t original_count, std::size_t edited_count,
                                     const std::function<bool(std::size_t, std::size_t)>& same) {
    std::size_t head = 0;
    while (head < original_count && head < edited_count && same(head, head)) ++head;
    std::size_t tail = 0;
    while (tail < original_count - head && tail < edited_count - head &&
           same(original_count - 1 - tail, edited_count - 1 - tail)) {
        ++tail;
    }
    const std::size_t o_end = original_count - tail;
    const std::size_t e_end = edited_count - tail;
    const std::size_t rows = o_end - head;
    const std::size_t columns = e_end - head;
    std::vector<Gap> gaps;
    if (rows == 0 && columns == 0) return gaps;
    if (rows == 0 || columns == 0 || rows * columns > most_pairs_compared) {
        gaps.push_back({head, o_end, head, e_end});
        return gaps;
    }
    // lengths[i][j]: the longest common run of original[head + i..] and edited[head + j..].
    std::vector<std::uint16_t> lengths((rows + 1) * (columns + 1), 0);
    auto at = [&](std::size_t i, std::size_t j) -> std::uint16_t& {
        return lengths[i * (columns + 1) + j];
    };
    for (std::size_t i = rows; i-- > 0;) {
        for (std::size_t j = columns; j-- > 0;) {
            at(i, j) = same(head + i, head + j) ? static_cast<std::uint16_t>(at(i + 1, j + 1) + 1)
                                                : std::max(at(i + 1, j), at(i, j + 1));
        }
    }
    std::size_t i = 0;
    std::size_t j = 0;
    Gap open{head, head, head, head};
    auto close = [&] {
        if (open.original_begin != open.original_end || open.edited_begin != open.edited_end) {
            gaps.push_back(open);
        }
    };
    while (i < rows || j < columns) {
        if (i < rows && j < columns && same(head + i, head + j)) {
            close();
            ++i;
            ++j;
            open = {head + i, head + i, head + j, head + j};
        } else if (j < columns && (i == rows || at(i, j + 1) >= at(i + 1, j))) {
            open.edited_end = head + ++j;
        } else {
            open.original_end = head + ++i;
        }
    }
    close();
    return gaps;
}

void compare_messages(const ScriptMessages& edited, const ScriptMessages& original,
                      Findings& findings) {
    std::vector<Controls> edited_controls;
    for (std::size_t m = 0; m < edited.starts.size(); ++m) {
        edited_controls.push_back(controls_of(edited.stream, edited.starts[m], edited.end_of(m)));
    }
    std::vector<Controls> original_controls;
    for (std::size_t m = 0; m < original.starts.size(); ++m) {
        original_controls.push_back(
            controls_of(original.stream, original.starts[m], original.end_of(m)));
    }
    // Identifiers pair the messages when most of the script's are the original's.
    const std::set<std::string> original_keys(original.keys.begin(), original.keys.end());
    std::size_t keyed = 0;
    std::size_t found = 0;
    for (const std::string& key : edited.keys) {
        if (key.empty()) continue;
        ++keyed;
        found += original_keys.count(key);
    }
    const bool by_identifier = keyed > 0 && 2 * found >= keyed;
    auto key = [&](const ScriptMessages& messages, std::size_t m) -> const std::string& {
        static const std::string none;
        return by_identifier ? messages.keys[m] : none;
    };
    auto same = [&](std::size_t o, std::size_t e) {
        return key(original, o) == key(edited, e) && original_controls[o] == edited_controls[e];
    };

    const std::size_t findings_before = findings.size();
    auto report = [&](std::size_t e_at, Code code, std::optional<unsigned> message,
                      std::vector<std::int64_t> numbers, std::vector<std::string> texts = {}) {
        const SourcePlace place = e_at < edited.starts.size() ? edited.place_of(e_at)
                                                              : SourcePlace{edited.file, 0};
        findings.push_back({e_at < edited.starts.size() ? edited.starts[e_at] : no_place,
                            Finding{Severity::warning,
                                    {.code = code,
                                     .file = place.file,
                                     .line = place.line,
                                     .numbers = std::move(numbers),
                                     .texts = std::move(texts)},
                                    message}});
    };
    for (const Gap& gap : differing_stretches(original.starts.size(), edited.starts.size(), same)) {
        // Within a stretch, the messages of one identifier, or failing identifiers the messages
        // in the same place, are one message whose control symbols changed.
        std::vector<bool> original_paired(gap.original_end - gap.original_begin, false);
        for (std::size_t e = gap.edited_begin; e < gap.edited_end; ++e) {
            std::optional<std::size_t> o;
            for (std::size_t candidate = gap.original_begin; candidate < gap.original_end;
                 ++candidate) {
                if (original_paired[candidate - gap.original_begin]) continue;
                const bool pairs = by_identifier
                                       ? !edited.keys[e].empty() &&
                                             original.keys[candidate] == edited.keys[e]
                                       : candidate - gap.original_begin == e - gap.edited_begin;
                if (pairs) {
                    o = candidate;
                    break;
                }
            }
            const auto index = static_cast<unsigned>(e);
            if (!o) {
                report(e, Code::message_added, index, {index});
                continue;
            }
            original_paired[*o - gap.original_begin] = true;
            report(e, Code::controls_differ, index,
                   {index, static_cast<std::int64_t>(*o)},
                   {controls_text(edited_controls[e]), controls_text(original_controls[*o])});
        }
        for (std::size_t o = gap.original_begin; o < gap.original_end; ++o) {
            if (original_paired[o - gap.original_begin]) continue;
            report(gap.edited_end, Code::message_missing, std::nullopt,
                   {static_cast<std::int64_t>(o)});
        }
    }
    // Past a few differences in most messages, the original is not this script's: one
    // finding says so, rather than one for every message.
    const std::size_t differences = findings.size() - findings_before;
    auto whole = [&](Code code, std::vector<std::int64_t> numbers) {
        findings.push_back({no_place,
                            Finding{Severity::warning,
                                    {.code = code,
                                     .file = edited.file,
                                     .numbers = std::move(numbers),
                                     .texts = {original.file}},
                                    {}}});
    };
    if (differences > differences_of_a_translation && 2 * differences > original.starts.size()) {
        findings.resize(findings_before);
        whole(Code::original_unrelated, {static_cast<std::int64_t>(differences),
                                         static_cast<std::int64_t>(original.starts.size())});
    }
    if (edited.starts.size() != original.starts.size()) {
        whole(Code::message_count, {static_cast<std::int64_t>(edited.starts.size()),
                                    static_cast<std::int64_t>(original.starts.size())});
    }
}

}  // namespace

void compare_with_original(const CheckInputs& inputs, IncludeLoader& includes,
                           ScriptMessages& messages, CheckReport& report, Findings& findings) {
    const std::string& name = inputs.against->name;
    auto unreadable = [&](Diagnostic diagnostic) {
        report.unreadable = true;
        findings.push_back({no_place, Finding{Severity::error, std::move(diagnostic), {}}});
    };
    std::optional<ScriptTrace> original_trace;
    OriginalKind read_as = OriginalKind::none;
    std::optional<ScriptMessages> original;
    Diagnostic refusal;
    try {
        original = read_original(inputs, includes, original_trace, read_as, refusal);
    } catch (const Failure& failure) {
        refusal = {.code = Code::unreadable, .file = name, .causes = {failure.diagnostic()}};
    }
    if (!original) {
        unreadable(std::move(refusal));
        return;
    }
    report.original_read_as = read_as;
    messages.keys = message_keys(messages);
    const std::size_t before = findings.size();
    compare_messages(messages, *original, findings);
    report.differences = findings.size() - before;
}

}  // namespace vesk::check_parts
