// The likely cause of a parse error, from what the file holds: vesk-check's hint beside the
// coder's own text.
#include "check/check_parts.hpp"

namespace vesk::check_parts {

// One pass counts line ends by looking one byte back from an LF and one byte ahead from a CR, so a
// CR LF pair counts once, at its CR. The bytes "a CR LF b LF CR" give cr_lf 1, lf_alone 1 and
// cr_alone 1. Empty text leaves the counts at 0.
FileShape file_shape(std::span<const std::uint8_t> text) {
    FileShape shape;
    shape.byte_order_mark =
        text.size() >= 3 && text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF;
    shape.first_byte = text.empty() ? 0 : text[0];
    shape.ends_in_lf = !text.empty() && text.back() == '\n';
    shape.empty = text.empty();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) ++shape.lf_alone;
        if (text[i] == '\r') {
            ++(i + 1 < text.size() && text[i + 1] == '\n' ? shape.cr_lf : shape.cr_alone);
        }
        if (text[i] == 0) ++shape.zeros;
    }
    return shape;
}

// The order of the tests decides the cause when several fit: a byte-order mark or zeros explain a
// missing identifier before the line ends are looked at. `values` is written just for zeros_main,
// runs_on_to_end and unclosed_to_end, so the caller passes it in zeroed.
Cause parse_error_cause(Code code, const FileShape& shape, bool included,
                        const std::optional<ScriptTrace::RunOn>& run_on, int entry_line,
                        std::array<int, 2>& values) {
    const bool byte_order_mark = shape.byte_order_mark;
    const std::size_t lf_alone = shape.lf_alone;
    const std::size_t cr_lf = shape.cr_lf;
    const std::size_t cr_alone = shape.cr_alone;
    const std::size_t zeros = shape.zeros;
    if (code == Code::script_too_big) return Cause::none;
    if (code == Code::expected_id && byte_order_mark) return Cause::byte_order_mark;
    if (code == Code::expected_id && zeros > 0) {
        if (included) return Cause::zeros_included;
        values[0] = shape.first_byte;
        return Cause::zeros_main;
    }
    if (lf_alone > 0 && cr_lf == 0) return Cause::lf_line_ends;
    if (code == Code::expected_lf && cr_alone > 0) return Cause::lone_cr;
    if (code == Code::unexpected_eof && run_on && !run_on->unclosed) {
        values = {entry_line, run_on->from_line};
        return Cause::runs_on_to_end;
    }
    if (code == Code::unexpected_eof && !shape.empty && !shape.ends_in_lf) {
        return Cause::no_last_line_end;
    }
    // An entry_line of 0 means the parse was between entries, so no entry can be blamed.
    if (code == Code::unexpected_eof && entry_line > 0) {
        values = {entry_line, 0};
        return Cause::unclosed_to_end;
    }
    return Cause::none;
}

}  // namespace vesk::check_parts
