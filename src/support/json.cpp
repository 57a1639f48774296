#include "support/json.hpp"

#include <array>
#include <cstring>

#include "support/assert.hpp"
#include "support/support.hpp"
#include "support/text.hpp"

namespace vesk {

namespace {

// The bytes that a JSON string holds as they are: printable ASCII but the quote and the
// backslash. (One look-up a byte: the writer's cost is in its strings.)
constexpr std::array<bool, 256> passes_as_is = [] {
    std::array<bool, 256> passes{};
    for (unsigned byte = 0x20; byte < 0x80; ++byte) passes[byte] = byte != '"' && byte != '\\';
    return passes;
}();

// Whether all 8 bytes of `word` pass as they are: none is a control character, 0x80 or above,
// a quote or a backslash (each test sets the top bit of the bytes that fail it).
bool word_passes_as_is(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t tops = 0x8080808080808080;
    auto has_zero = [](std::uint64_t v) { return (v - ones) & ~v & tops; };
    const std::uint64_t control = (word - 0x20 * ones) & ~word & tops;
    const std::uint64_t quote = has_zero(word ^ ('"' * ones));
    const std::uint64_t backslash = has_zero(word ^ ('\\' * ones));
    return ((word & tops) | control | quote | backslash) == 0;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    const auto bytes =
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    std::size_t plain = 0;  // where the run of bytes that pass as they are began
    auto pass_run = [&](std::size_t end) { out.append(text.substr(plain, end - plain)); };
    for (std::size_t at = 0; at < bytes.size();) {
        // Most of a text is plain ASCII: eight bytes at a time.
        std::uint64_t word;
        if (bytes.size() - at >= 8 && (std::memcpy(&word, bytes.data() + at, 8), word_passes_as_is(word))) {
            at += 8;
            continue;
        }
        const unsigned byte = bytes[at];
        if (passes_as_is[byte]) {
            ++at;
            continue;
        }
        if (byte >= 0x80) {
            const std::size_t length = utf8_length(bytes.subspan(at));
            if (length > 0) {
                at += length;
                continue;
            }
        }
        pass_run(at);
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
        } else if (byte < 0x20) {
            constexpr char digits[] = "0123456789ABCDEF";
            out += "\\u00";
            out += digits[byte >> 4];
            out += digits[byte & 15];
        } else {
            out += "\xEF\xBF\xBD";  // U+FFFD, the replacement character
        }
        plain = ++at;
    }
    pass_run(bytes.size());
    out += '"';
}

void JsonWriter::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (levels_.empty()) return;
    Level& level = levels_.back();
    if (level.layout == Layout::one_line) {
        if (!level.empty) out_ += ", ";
    } else {
        if (!level.empty) out_ += ',';
        out_ += '\n';
        out_.append(2 * levels_.size(), ' ');
    }
    level.empty = false;
}

void JsonWriter::open(char bracket, Layout layout) {
    before_value();
    out_ += bracket;
    // Inside a line, everything stays on it.
    const bool in_line = !levels_.empty() && levels_.back().layout == Layout::one_line;
    levels_.push_back({in_line ? Layout::one_line : layout});
}

void JsonWriter::close(char bracket) {
    VESK_ASSERT(!levels_.empty() && !after_key_, "a value for every key, and a level to close");
    const Level level = levels_.back();
    levels_.pop_back();
    if (level.layout == Layout::spread && !level.empty) {
        out_ += '\n';
        out_.append(2 * levels_.size(), ' ');
    }
    out_ += bracket;
}

void JsonWriter::key(std::string_view name) {
    // A key is a name of the program's, plain ASCII, written as it is.
    before_value();
    out_ += '"';
    out_ += name;
    out_ += "\": ";
    after_key_ = true;
}

void JsonWriter::string(std::string_view text) {
    before_value();
    append_json_string(out_, text);
}

void JsonWriter::number(std::int64_t value) {
    before_value();
    out_ += std::to_string(value);
}

void JsonWriter::null() {
    before_value();
    out_ += "null";
}

std::string JsonWriter::finish() {
    VESK_ASSERT(levels_.empty(), "every object and array is closed");
    out_ += '\n';
    return std::move(out_);
}

}  // namespace vesk
