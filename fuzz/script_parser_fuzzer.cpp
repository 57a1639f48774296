// Fuzzes the text script parser with any bytes as the main script, which may include itself
// and a few short names (see short_includes). A refused script must give exactly one of the parser's
// diagnostics; an accepted one must give whole messages, and the same symbols again once they
// are written back as text entries of escapes and parsed a second time.
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "script/script.hpp"

namespace {

using vesk::fuzzing::check;

// The script of `stream` as text: one entry per message, every symbol as an escape.
std::string as_text(const vesk::Bytes& stream) {
    std::string text;
    bool in_message = false;
    for (std::size_t at = 0; at + 1 < stream.size(); at += 2) {
        if (!in_message) text += "[id][";
        const unsigned symbol = (unsigned{stream[at]} << 8) | stream[at + 1];
        if (symbol == 0) {
            text += "]\r\n";
        } else {
            text += vesk::format_text("{%x}", symbol);
        }
        in_message = symbol != 0;
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    // The script may include itself, as "main".
    vesk::InMemoryIncludes includes = vesk::fuzzing::short_includes();
    includes.files["main"] = vesk::Bytes(input.begin(), input.end());
    vesk::ScriptReader reader{includes};
    try {
        vesk::parse_script_text(reader, includes.files["main"]);
    } catch (const vesk::Failure& failure) {
        vesk::fuzzing::check_diagnostic(failure.message(), vesk::fuzzing::parser_diagnostics,
                                        vesk::fuzzing::max_line_of(input));
        return 0;
    }
    const vesk::Bytes& symbols = reader.stream.bytes;
    check(reader.parsed_file_count >= 1 && reader.parsed_file_count <= vesk::max_parsed_files,
          "more files parsed than the include limit allows");
    check(symbols.size() % 2 == 0, "a symbol stream of odd length");
    check(symbols.empty() || (symbols.end()[-2] == 0 && symbols.end()[-1] == 0),
          "an accepted script whose last message is not terminated");
    check(symbols.size() <= 2 * size + 2 * 16 * 16, "more symbols than bytes of text");

    const std::string text = as_text(symbols);
    vesk::InMemoryIncludes none;
    vesk::ScriptReader second{none};
    try {
        vesk::parse_script_text(second, vesk::Bytes(text.begin(), text.end()));
    } catch (const vesk::Failure& failure) {
        vesk::fuzzing::broken("the script written back is refused: " + failure.message());
    }
    check(second.stream.bytes == symbols, "the script written back gives other symbols");
    return 0;
}
