// The likely cause of a parse error, from what the file holds: vesk-check's hint beside the
// coder's own text.
#include "check/check_parts.hpp"

namespace vesk::check_parts {

Cause parse_error_cause(Code code, std::span<const std::uint8_t> text, bool included,
                        const std::optional<ScriptTrace::RunOn>& run_on, int entry_line,
                        std::array<int, 2>& values) {
    const bool byte_order_mark =
        text.size() >= 3 && text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF;
    std::size_t lf_alone = 0;
    std::size_t cr_lf = 0;
    std::size_t cr_alone = 0;
    std::size_t zeros = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) ++lf_alone;
        if (text[i] == '\r') ++(i + 1 < text.size() && text[i + 1] == '\n' ? cr_lf : cr_alone);
        if (text[i] == 0) ++zeros;
    }
    if (code == Code::expected_id && byte_order_mark) return Cause::byte_order_mark;
    if (code == Code::expected_id && zeros > 0) {
        if (included) return Cause::zeros_included;
        values[0] = text.empty() ? 0 : text[0];
        return Cause::zeros_main;
    }
    if (lf_alone > 0 && cr_lf == 0) return Cause::lf_line_ends;
    if (code == Code::expected_lf && cr_alone > 0) return Cause::lone_cr;
    if (code == Code::unexpected_eof && run_on && !run_on->unclosed) {
        values = {entry_line, run_on->from_line};
        return Cause::runs_on_to_end;
    }
    if (code == Code::unexpected_eof && !text.empty() && text.back() != '\n') {
        return Cause::no_last_line_end;
    }
    if (code == Code::unexpected_eof && entry_line > 0) {
        values = {entry_line, 0};
        return Cause::unclosed_to_end;
    }
    return Cause::none;
}

}  // namespace vesk::check_parts
