// Fuzzes table files and the script writer with a table. The input is two bytes giving the
// table's length (big-endian, cut to what is left), the table file, then symbols, two bytes
// each. A refused table must give one of the table's diagnostics. With an accepted one, the
// symbols (made whole messages) written as a text script with the table must read back with
// it to the very same symbols, whatever the table holds: prefixes, repeated codes and texts,
// texts that end in "]".
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz_support.hpp"
#include "script/script.hpp"
#include "table/table.hpp"

namespace {

using vesk::fuzzing::check;

constexpr vesk::fuzzing::Diagnostic table_diagnostics[] = {
    {"t:%d: the entry has no '=' between its codes and its text\n", vesk::fuzzing::no_numbers},
    {"t:%d: '%c' is not a hexadecimal digit\n", vesk::fuzzing::no_numbers},
    {"t:%d: the byte 0x%02X is not a hexadecimal digit\n", vesk::fuzzing::no_numbers},
    {"t:%d: the code has %u hexadecimal digits: a code is 4 digits a symbol, or 2 for one "
     "symbol below 0x0100\n",
     vesk::fuzzing::no_numbers},
    {"t:%d: the entry has no text after '='\n", vesk::fuzzing::no_numbers},
    {"t:%d: the text holds a '{', which starts an escape in a script: write that symbol as an "
     "escape in the script instead\n",
     vesk::fuzzing::no_numbers},
    {"t:%d: the text holds a CR\n", vesk::fuzzing::no_numbers},
    {"t:%d: the text holds a 0x00 byte\n", vesk::fuzzing::no_numbers},
    {"t:%d: the text is not UTF-8\n", vesk::fuzzing::no_numbers},
    {"t: the table has no entries\n", vesk::fuzzing::no_numbers},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t table_length =
        std::min<std::size_t>((std::size_t{data[0]} << 8) | data[1], size - 2);
    const std::span<const std::uint8_t> table_file(data + 2, table_length);
    std::optional<vesk::TextTable> table;
    try {
        table = vesk::TextTable::parse(table_file, "t");
    } catch (const vesk::Failure& failure) {
        vesk::fuzzing::check_diagnostic(failure.message(), table_diagnostics);
        return 0;
    }

    // Whole messages: the symbols as given, a terminator at the end.
    vesk::Bytes stream(data + 2 + table_length, data + size);
    if (stream.size() % 2 != 0) stream.pop_back();
    stream.push_back(0);
    stream.push_back(0);
    const vesk::Bytes text = vesk::write_text_script(vesk::SymbolStream{stream}, &*table);
    vesk::InMemoryIncludes none;
    vesk::ScriptReader reader{none};
    reader.table = &*table;
    try {
        vesk::parse_script_text(reader, text);
    } catch (const vesk::Failure& failure) {
        vesk::fuzzing::broken("the script written with the table is refused: " +
                              failure.message());
    }
    check(reader.stream.bytes == stream, "the script written with the table reads back otherwise");
    return 0;
}
