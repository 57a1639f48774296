// Show that every string the JSON writer is given comes out as a valid JSON string of valid
// UTF-8: plain text as it is, wherever it lies against the eight bytes the writer takes at a
// time; quotes, backslashes and control characters escaped; each byte that is not part of a
// well-formed UTF-8 character as U+FFFD. And that the writer lays a document out as vesk-check
// writes it.
#include <gtest/gtest.h>

#include <string>

#include "support/json.hpp"

namespace vesk::testing {
namespace {

using namespace std::string_literals;

std::string quoted(const std::string& text) {
    std::string out;
    append_json_string(out, text);
    return out;
}

TEST(Json, StringsAreEscapedAndMadeValidUtf8) {
    const std::string fffd = "\xEF\xBF\xBD";
    const struct {
        std::string text;
        std::string json;
    } cases[] = {
        {"", "\"\""},
        {"plain text, longer than eight bytes", "\"plain text, longer than eight bytes\""},
        {"12345678\"", "\"12345678\\\"\""},
        {"1234567\\8", "\"1234567\\\\8\""},
        {"tab\there, and a line\nend", "\"tab\\u0009here, and a line\\u000Aend\""},
        {"\x1F\x7F ok", "\"\\u001F\x7F ok\""},
        {"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80\""},
        {"a surrogate \xED\xA0\x80!", "\"a surrogate " + fffd + fffd + fffd + "!\""},
        {"overlong \xE0\x80\xAF and \xC0\xAF", "\"overlong " + fffd + fffd + fffd + " and " + fffd + fffd + "\""},
        {"cut short \xE6\x97", "\"cut short " + fffd + fffd + "\""},
        {"past U+10FFFF \xF4\x90\x80\x80", "\"past U+10FFFF " + fffd + fffd + fffd + fffd + "\""},
        {"a zero \0 byte"s, "\"a zero \\u0000 byte\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(quoted(c.text), c.json);
        // The same at every offset from the start of the eight bytes taken at a time.
        for (std::size_t shift = 1; shift < 8; ++shift) {
            const std::string padding(shift, 'p');
            EXPECT_EQ(quoted(padding + c.text), "\"" + padding + c.json.substr(1));
        }
    }
}

TEST(Json, ADocumentIsSpreadOneMemberALineOrKeptOnOne) {
    JsonWriter json;
    json.begin_object();
    json.key("name");
    json.string("x");
    json.key("pages");
    json.begin_array(JsonWriter::Layout::one_line);
    json.number(1);
    json.number(-2);
    json.end_array();
    json.key("none");
    json.begin_array();
    json.end_array();
    json.key("items");
    json.begin_array();
    json.begin_object(JsonWriter::Layout::one_line);
    json.key("a");
    json.null();
    json.key("b");
    json.begin_array();  // inside a line, on the line
    json.number(3);
    json.end_array();
    json.end_object();
    json.end_array();
    json.end_object();
    EXPECT_EQ(json.finish(),
              "{\n"
              "  \"name\": \"x\",\n"
              "  \"pages\": [1, -2],\n"
              "  \"none\": [],\n"
              "  \"items\": [\n"
              "    {\"a\": null, \"b\": [3]}\n"
              "  ]\n"
              "}\n");
}

}  // namespace
}  // namespace vesk::testing
