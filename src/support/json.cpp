#include "support/json.hpp"

#include "support/assert.hpp"
#include "support/support.hpp"
#include "support/text.hpp"

namespace vesk {

std::string json_string(std::string_view text) {
    std::string out = "\"";
    const auto bytes =
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const unsigned byte = bytes[at];
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
            ++at;
        } else if (byte < 0x20) {
            out += format_text("\\u%04X", byte);
            ++at;
        } else {
            const std::size_t length = utf8_length(bytes.subspan(at));
            if (length == 0) {
                out += "\xEF\xBF\xBD";  // U+FFFD, the replacement character
                ++at;
            } else {
                out.append(text.substr(at, length));
                at += length;
            }
        }
    }
    return out + "\"";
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
    before_value();
    out_ += json_string(name);
    out_ += ": ";
    after_key_ = true;
}

void JsonWriter::string(std::string_view text) {
    before_value();
    out_ += json_string(text);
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
