// What the fuzz targets share: the files a script may include, and the full list of the tool's
// diagnostics to hold every refusal against. The references they hold what the tool accepts
// against are those of the tests, in tests/reference/.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "script/script.hpp"

namespace vesk::fuzzing {

// Reports a broken promise of the tool and stops, so that the fuzzer records the input.
[[noreturn]] inline void broken(const std::string& what) {
    std::fprintf(stderr, "\nbroken: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

inline void check(bool holds, const std::string& what) {
    if (!holds) broken(what);
}

// The files a fuzzed script may include, by a short name, served from memory:
//   a  one entry         e  empty            n  includes a
//   r  a raw script
// Any other name (d, say) is missing: "File open error".
inline InMemoryIncludes short_includes() {
    InMemoryIncludes includes;
    auto put = [&](const char* name, std::string_view text) {
        includes.files[name] = Bytes(text.begin(), text.end());
    };
    put("a", "[1][included]\r\n");
    put("e", "");
    put("n", "; nested\r\n#a\r\n");
    put("r", std::string_view("\x00\x41\x00\x00", 4));
    return includes;
}

// --- The diagnostics. ---

// The numbers a diagnostic carries, in the order of its format.
using Numbers = std::vector<long>;

// Matches `text` against a printf format holding only the conversions the tool uses (%d, %u,
// %X with an optional zero-padded width such as %02X or %08X, %c and %s), collecting the
// numbers. Numbers of %X are read in hexadecimal; a %c or %s is collected as nothing.
inline bool match_format(std::string_view format, std::string_view text, Numbers& numbers) {
    if (format.empty()) return text.empty();
    if (format[0] != '%') {
        return !text.empty() && text[0] == format[0] &&
               match_format(format.substr(1), text.substr(1), numbers);
    }
    std::size_t at = 1;
    std::size_t width = 0;
    while (at < format.size() && format[at] >= '0' && format[at] <= '9') {
        width = 10 * width + static_cast<std::size_t>(format[at++] - '0');
    }
    const char conversion = at < format.size() ? format[at] : '\0';
    const std::string_view rest = format.substr(at + 1);
    if (conversion == 'c') return !text.empty() && match_format(rest, text.substr(1), numbers);
    if (conversion == 's') {
        for (std::size_t length = 1; length <= text.size(); ++length) {
            if (match_format(rest, text.substr(length), numbers)) return true;
        }
        return false;
    }
    const bool hex = conversion == 'X';
    auto is_digit = [&](char c) {
        return (c >= '0' && c <= '9') || (hex && c >= 'A' && c <= 'F');
    };
    const std::size_t sign = conversion == 'd' && !text.empty() && text[0] == '-' ? 1 : 0;
    std::size_t digits = 0;
    while (sign + digits < text.size() && is_digit(text[sign + digits])) ++digits;
    // Shortest first, so that 0x%X%02X leaves the last two digits to the message number.
    for (std::size_t length = std::max<std::size_t>(width, 1); length <= digits; ++length) {
        const std::string number(text.substr(sign, length));
        Numbers taken = numbers;
        taken.push_back((sign ? -1 : 1) * std::strtol(number.c_str(), nullptr, hex ? 16 : 10));
        if (match_format(rest, text.substr(sign + length), taken)) {
            numbers = taken;
            return true;
        }
    }
    return false;
}

// One diagnostic of the tool and what must hold of its numbers.
struct Diagnostic {
    const char* format;
    bool (*numbers_hold)(const Numbers&, long max_line);
};

inline bool no_numbers(const Numbers&, long) { return true; }
inline bool line_in_file(const Numbers& n, long max_line) { return n[0] >= 1 && n[0] <= max_line; }
// A message is named by its page (0 to 15) and its place in the page (0 to 255).
inline bool message_named(const Numbers& n, long) { return n[0] <= 15 && n[1] <= 255; }

// The file helpers' diagnostics when reading, and the allocation failures.
#define VESK_READING_DIAGNOSTICS                                                              \
    {"Allocate memory error\n", no_numbers}, {"Reallocate memory error\n", no_numbers},        \
        {"File open error\n", no_numbers}, {"File seek error\n", no_numbers},                  \
        {"File read error\n", no_numbers}, {"File close error\n", no_numbers}

#define VESK_TEXT_SCRIPT_DIAGNOSTICS                                                          \
    {"Script file too big\n", no_numbers}, {"Unexpected EOF found, line=%d\n", line_in_file},  \
        {"Expected LF not found, line=%d\n", line_in_file},                                    \
        {"Too many includes, line=%d\n", line_in_file},                                        \
        {"Bad file name, line=%d\n", line_in_file},                                            \
        {"Expected start line not found, line=%d\n", line_in_file},                            \
        {"Expected ID not found or bad, line=%d\n", line_in_file},                             \
        {"Bad hexadecimal code, line=%d\n", line_in_file}

// The diagnostics of the text script parser alone.
inline constexpr Diagnostic parser_diagnostics[] = {VESK_READING_DIAGNOSTICS,
                                                    VESK_TEXT_SCRIPT_DIAGNOSTICS};

// Every diagnostic that loading a font and a script, building the model, coding the messages
// and laying out the file can give. "Impossible error" is left out: it can only come from a
// model that does not fit its stream, which is a fault of the tool.
inline constexpr Diagnostic encoder_diagnostics[] = {
    VESK_READING_DIAGNOSTICS,
    VESK_TEXT_SCRIPT_DIAGNOSTICS,
    {"Font file too big\n", no_numbers},
    {"You can't encode an empty file with this tool\n", no_numbers},
    {"Too many pages\n", no_numbers},
    {"Message 0x%X%02X has a paragraph with %d symbols\n",
     [](const Numbers& n, long) { return n[0] <= 15 && n[1] <= 255 && n[2] == 257; }},
    {"Message 0x%X%02X has %d coded bytes\n",
     [](const Numbers& n, long) { return n[0] <= 15 && n[1] <= 255 && n[2] > 255; }},
    {"Message 0x%X%02X is not terminated\n", message_named},
    {"File is greater than 64KB\n", no_numbers},
};

// Every diagnostic that reading a message file back can give.
inline constexpr Diagnostic decoder_diagnostics[] = {
    {"File is greater than 64KB\n", no_numbers},
    {"File is too short for its header\n", no_numbers},
    {"Font pointer 0x%08X does not point at the end of the header\n", no_numbers},
    {"Context table pointer 0x%08X is outside the file\n", no_numbers},
    {"Context table pointer 0x%08X points into the header\n", no_numbers},
    {"Context table pointer 0x%08X is off the alignment of edition %c\n", no_numbers},
    {"Page table pointer 0x%08X is outside the file\n", no_numbers},
    {"Page table pointer 0x%08X points into the header\n", no_numbers},
    {"Page table pointer 0x%08X is off the alignment of edition %c\n", no_numbers},
    {"Page table pointer 0x%08X is not after the context table\n", no_numbers},
    {"Page table of %u bytes does not hold 1 to 16 pointers\n", no_numbers},
    {"Page table entry %u (0x%08X) points outside the pages\n",
     [](const Numbers& n, long) { return n[0] <= 15; }},
    {"Page table entry %u (0x%08X) is off the alignment of edition %c\n",
     [](const Numbers& n, long) { return n[0] <= 15; }},
    {"Page table entry %u is not above entry %u\n",
     [](const Numbers& n, long) { return n[0] <= 15 && n[1] + 1 == n[0]; }},
    {"Context table entry 0x%02X has only one of its two pointers\n", no_numbers},
    {"Context table entry 0x%02X points outside the tree area\n", no_numbers},
    {"Context table entry 0x%02X is off the alignment of edition %c\n", no_numbers},
    {"Tree of context 0x%02X: its leaf bytes (%u by its shape bits) do not end where its "
     "shape bits begin\n",
     [](const Numbers& n, long) { return n[1] >= 1 && n[1] <= 256; }},
    {"Tree of context 0x%02X runs past the end of the tree area\n", no_numbers},
    {"Tree of context 0x%02X has more than 256 leaves\n", no_numbers},
    {"Tree of context 0x%02X has the leaf 0x%02X twice\n", no_numbers},
    {"Context table is empty\n", no_numbers},
    {"Page %u ends after %u of its 256 messages\n",
     [](const Numbers& n, long) { return n[0] <= 15 && n[1] <= 255; }},
    {"Page %u runs on after its 256th message\n",
     [](const Numbers& n, long) { return n[0] <= 15; }},
    {"Page %u does not end where page %u begins\n",
     [](const Numbers& n, long) { return n[0] <= 14 && n[1] == n[0] + 1; }},
    {"Message 0x%X%02X runs past the end of its page\n", message_named},
    {"Message 0x%X%02X takes the script past 16 MiB\n", message_named},
    {"Message 0x%X%02X codes a byte after 0x%02X, which has no context\n", message_named},
    {"Message 0x%X%02X never ends\n", message_named},
    {"Message 0x%X%02X runs out of bits\n", message_named},
    {"Message 0x%X%02X has code bits after its end\n", message_named},
};

// Every diagnostic of the writer of a decoded script that is more than one file holds.
inline constexpr Diagnostic script_files_diagnostics[] = {
    {"Message 0x%X%02X alone takes more than the 1 MiB of a script file\n", message_named},
    {"Script is longer than vesk-coder reads: more than 16 parts of 1 MiB\n", no_numbers},
};

#undef VESK_READING_DIAGNOSTICS
#undef VESK_TEXT_SCRIPT_DIAGNOSTICS

// Stops unless `text` is exactly one of the `allowed` diagnostics, with numbers that hold.
// Line numbers may not exceed `max_line`.
inline void check_diagnostic(const std::string& text, std::span<const Diagnostic> allowed,
                             long max_line = 0) {
    for (const Diagnostic& diagnostic : allowed) {
        Numbers numbers;
        if (!match_format(diagnostic.format, text, numbers)) continue;
        check(diagnostic.numbers_hold(numbers, max_line), "diagnostic with bad numbers: " + text);
        return;
    }
    broken("not one of the tool's diagnostics here: '" + text + "'");
}

// The highest line number a diagnostic about `text` can carry: one more than its line ends,
// and the included files are short.
inline long max_line_of(std::span<const std::uint8_t> text) {
    long lines = 1;
    for (const std::uint8_t byte : text) lines += byte == '\n' || byte == '\r';
    return lines < 8 ? 8 : lines;
}

}  // namespace vesk::fuzzing
