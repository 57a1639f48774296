/*
 * Checks UTF-8 and names characters, all through utf8_length, whose 0 makes is_utf8 stop and
 * character_name fall back to the raw byte.
 */
#include "support/text.hpp"

#include "support/support.hpp"

namespace vesk {

std::size_t utf8_length(std::span<const std::uint8_t> bytes) {
    const unsigned lead = bytes[0];
    if (lead < 0x80) return 1;
    // Leads 0x80 to 0xC1 get 0: continuation bytes, and 0xC0 and 0xC1, which could only begin
    // overlong forms.
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                              : 0;
    if (length == 0 || bytes.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((bytes[i] & 0xC0) != 0x80) return 0;
    }
    if (lead == 0xE0 && bytes[1] < 0xA0) return 0;  // overlong
    if (lead == 0xED && bytes[1] > 0x9F) return 0;  // a surrogate
    if (lead == 0xF0 && bytes[1] < 0x90) return 0;  // overlong
    if (lead == 0xF4 && bytes[1] > 0x8F) return 0;  // past U+10FFFF
    return length;
}

bool is_utf8(std::span<const std::uint8_t> text) {
    for (std::size_t at = 0; at < text.size();) {
        // The loop condition keeps the subspan non-empty, and a length never exceeds what is left,
        // so `at` cannot pass the end.
        const std::size_t length = utf8_length(text.subspan(at));
        if (length == 0) return false;
        at += length;
    }
    return true;
}

std::string character_name(std::span<const std::uint8_t> bytes) {
    const std::size_t length = utf8_length(bytes);
    if (length == 0) return format_text("the byte 0x%02X", unsigned{bytes[0]});
    // The mask drops the lead's length bits; ASCII is taken whole, as the mask would cut its bit
    // 6. 0xC3 0x9F gives 3, then 3 << 6 | 0x1F = 0xDF.
    unsigned code_point = length == 1 ? bytes[0] : bytes[0] & (0xFFu >> (length + 1));
    for (std::size_t i = 1; i < length; ++i) code_point = code_point << 6 | (bytes[i] & 0x3Fu);
    if (code_point < 0x20 || code_point == 0x7F) return format_text("U+%04X", code_point);
    return format_text("'%s' (U+%04X)", std::string(bytes.begin(), bytes.begin() + length).c_str(),
                       code_point);
}

}  // namespace vesk
