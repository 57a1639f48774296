// The limits of the format, as the coder holds a script to them: planned in full, past every
// limit, so that each one broken is found and the file's size is known even when it is over.
#include <algorithm>
#include <bit>

#include "check/check_parts.hpp"
#include "codec/codec.hpp"

namespace vesk::check_parts {

void check_limits(const CheckInputs& inputs, const ScriptMessages& messages, CheckReport& report,
                  Findings& findings) {
    const FilePlan plan =
        plan_file(inputs.mode, inputs.font.size(), messages.stream, PlanMode::report);
    const CodingReport& coding = plan.report;
    report.coded = true;
    report.bytes = plan.layout.size;
    report.page_bytes = plan.layout.page_lengths;
    report.messages = static_cast<unsigned>(messages.starts.size());

    auto add = [&](std::size_t at, unsigned message, Code code, std::vector<std::int64_t> numbers) {
        const SourcePlace place = messages.place_at(at);
        findings.push_back({at, Finding{Severity::error,
                                        {.code = code,
                                         .file = place.file,
                                         .line = place.line,
                                         .numbers = std::move(numbers)},
                                        message}});
    };
    for (const CodingReport::LongParagraph& paragraph : coding.long_paragraphs) {
        add(paragraph.symbol_at, paragraph.message, Code::long_paragraph,
            {paragraph.message, paragraph.symbols});
    }
    // Each message's code bytes and index, sorted without their places; the largest alone are
    // placed below.
    struct Cost {
        std::uint32_t bytes;
        unsigned index;
    };
    std::vector<Cost> costs;
    costs.reserve(coding.message_bytes.size());
    for (std::size_t m = 0; m < coding.message_bytes.size(); ++m) {
        const auto index = static_cast<unsigned>(m);
        const std::uint32_t bytes = coding.message_bytes[m];
        costs.push_back({bytes, index});
        if (bytes > max_code_bytes) {
            add(messages.starts[m], index, Code::long_message, {index, bytes});
        }
    }
    if (coding.page_starts.size() > max_pages) {
        const unsigned first_over = max_pages * messages_per_page;
        add(messages.starts[first_over], first_over, Code::too_many_messages,
            {static_cast<std::int64_t>(messages.starts.size())});
    }
    if (coding.unterminated) {
        const auto last = static_cast<unsigned>(messages.starts.size() - 1);
        add(messages.starts[last], last, Code::unterminated, {last});
    }
    auto add_whole = [&](Code code, const std::string& file, std::uint64_t size) {
        findings.push_back(
            {no_place,
             Finding{Severity::error,
                     {.code = code, .file = file, .numbers = {static_cast<std::int64_t>(size)}},
                     {}}});
    };
    if (inputs.font.size() > max_font_length) {
        add_whole(Code::font_too_big, inputs.font_name, inputs.font.size());
    }
    if (plan.layout.size > max_image_length) {
        add_whole(Code::file_too_large, messages.file, plan.layout.size);
    }

    const std::size_t top = std::min<std::size_t>(inputs.top, costs.size());
    std::partial_sort(costs.begin(), costs.begin() + static_cast<std::ptrdiff_t>(top),
                      costs.end(), [](const Cost& a, const Cost& b) {
                          return a.bytes != b.bytes ? a.bytes > b.bytes : a.index < b.index;
                      });
    report.largest.clear();
    for (std::size_t i = 0; i < top; ++i) {
        report.largest.push_back(
            {costs[i].index, messages.place_of(costs[i].index), costs[i].bytes});
    }
}

void find_messages_and_arguments(ScriptMessages& messages, Findings& findings) {
    const std::span<const std::uint8_t> stream = messages.stream;
    std::vector<std::size_t>& starts = messages.starts;
    starts.clear();
    if (stream.empty()) return;
    starts.push_back(0);
    unsigned due = 0;  // arguments of the control at `control_at` still to come
    std::size_t control_at = 0;
    auto end_message = [&]() {
        if (due == 0) return;
        const unsigned control = symbol_at(stream, control_at);
        const SourcePlace place = messages.place_at(control_at);
        const unsigned wanted = argument_count(control);
        findings.push_back({control_at,
                            Finding{Severity::warning,
                                    {.code = Code::arguments_past_end,
                                     .file = place.file,
                                     .line = place.line,
                                     .numbers = {control, wanted, wanted - due}},
                                    static_cast<unsigned>(starts.size() - 1)}});
        due = 0;
    };
    for (std::size_t at = 0; at + 1 < stream.size(); at += 2) {
        // Plain text four symbols at a time, while no argument is due (the terminator is a
        // control symbol too), and then straight to the first that may be a control symbol.
        while (due == 0 && stream.size() - at >= 8) {
            const std::uint64_t lanes = control_symbol_lanes(four_symbols(stream.data() + at));
            if (lanes != 0) {
                if constexpr (std::endian::native == std::endian::little) {
                    at += 2 * static_cast<std::size_t>(std::countr_zero(lanes) / 16);
                }
                break;
            }
            at += 8;
        }
        if (at + 1 >= stream.size()) break;
        const unsigned symbol = symbol_at(stream, at);
        if (symbol == 0) {
            // The terminator ends its message even as an argument; a message starts after
            // every one but a final one.
            end_message();
            if (at + 2 < stream.size()) starts.push_back(at + 2);
        } else if (due > 0) {
            --due;
        } else if (argument_count(symbol) > 0) {
            due = argument_count(symbol);
            control_at = at;
        }
    }
    end_message();
}

}  // namespace vesk::check_parts
