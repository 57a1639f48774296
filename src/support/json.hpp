// A small JSON writer, for the one layout the tools write: a document of nested objects and
// arrays, each either spread one member to a line (indented two spaces a level) or kept on one
// line. Every string is written as valid UTF-8, whatever bytes it is given.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

class JsonWriter {
public:
    enum class Layout { spread, one_line };

    void begin_object(Layout layout = Layout::spread) { open('{', layout); }
    void end_object() { close('}'); }
    void begin_array(Layout layout = Layout::spread) { open('[', layout); }
    void end_array() { close(']'); }

    // The name of the member whose value comes next. REQUIRES: inside an object.
    void key(std::string_view name);
    void string(std::string_view text);
    void number(std::int64_t value);
    void null();

    // The document, ending with a line feed. REQUIRES: every object and array is closed.
    std::string finish();

private:
    struct Level {
        Layout layout;
        bool empty = true;
    };
    void open(char bracket, Layout layout);
    void close(char bracket);
    void before_value();

    std::string out_;
    std::vector<Level> levels_;
    bool after_key_ = false;
};

// Appends `text` to `out` as a JSON string, quotes included: valid UTF-8 as it is, each byte
// that is not part of a well-formed character as U+FFFD, quotes, backslashes and control
// characters escaped.
void append_json_string(std::string& out, std::string_view text);

}  // namespace vesk
