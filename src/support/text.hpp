// UTF-8, as the table files, the scripts read with them and the reports use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace vesk {

// The length of the UTF-8 character at the start of `bytes`: 1 for ASCII, 2 to 4 for a
// well-formed sequence (no overlong form, surrogate or code point past U+10FFFF), and 0 for a
// byte that starts none. REQUIRES: `bytes` is not empty.
std::size_t utf8_length(std::span<const std::uint8_t> bytes);

// The character at the start of `bytes` as diagnostics name it: "'ß' (U+00DF)", "U+0009" for a
// control character, "the byte 0xFF" for a byte that starts no UTF-8 character.
// REQUIRES: `bytes` is not empty.
std::string character_name(std::span<const std::uint8_t> bytes);

}  // namespace vesk
