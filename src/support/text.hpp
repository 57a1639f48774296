// Text as the scripts, the table files and the reports use it: hexadecimal digits and UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace vesk {

// 0-15 for a hexadecimal digit of either case, 16 for any other byte.
constexpr unsigned hex_digit_value(std::uint8_t byte) {
    if (byte >= '0' && byte <= '9') return byte - '0';
    if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10u;
    if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10u;
    return 16;
}

// Whether every byte of `text` is part of a well-formed UTF-8 character (see utf8_length).
bool is_utf8(std::span<const std::uint8_t> text);

// The length of the UTF-8 character at the start of `bytes`: 1 for ASCII, 2 to 4 for a
// well-formed sequence (no overlong form, surrogate or code point past U+10FFFF), and 0 for a
// byte that starts none. REQUIRES: `bytes` is not empty.
std::size_t utf8_length(std::span<const std::uint8_t> bytes);

// The character at the start of `bytes` as diagnostics name it: "'ß' (U+00DF)", "U+0009" for a
// control character, "the byte 0xFF" for a byte that starts no UTF-8 character.
// REQUIRES: `bytes` is not empty.
std::string character_name(std::span<const std::uint8_t> bytes);

}  // namespace vesk
