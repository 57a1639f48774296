// Fuzzes table files and the script writer with a table. The input is two bytes giving the
// table's length (big-endian, cut to what is left), the table file, then symbols, two bytes
// each. A refused table must give one of the table's diagnostics. With an accepted one, the
// longest text at every byte of the symbols' bytes, and the longest codes at every symbol,
// must be those found by trying every entry there; and the symbols (made whole messages)
// written as a text script with the table must read back with it to the very same symbols,
// whatever the table holds: prefixes, repeated codes and texts, texts that end in "]",
// line-break markers, the end token, and control symbols whose arguments are written as
// escapes.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
    {"t:%d: the text is not UTF-8: save the table as UTF-8, or convert it, as 'iconv -f SHIFT_JIS "
     "-t UTF-8 t > t-utf8' does for a table in Shift-JIS\n",
     vesk::fuzzing::no_numbers},
    {"t:%d: the end token /%s is not 0000: a message ends with the symbol 0000, which the script "
     "writes as ']'\n",
     vesk::fuzzing::no_numbers},
    {"t:%d: the line-break marker *%s is not one code: a marker is 4 digits, or 2 for a symbol "
     "below 0x0100\n",
     vesk::fuzzing::no_numbers},
    {"t:%d: table switching is not supported: '!' switches to another table\n",
     vesk::fuzzing::no_numbers},
    {"t:%d: table switching is not supported: '@' names a table to switch to\n",
     vesk::fuzzing::no_numbers},
    {"t: the table has no entries\n", vesk::fuzzing::no_numbers},
};

// An entry of an accepted table, as the file gives it.
struct Entry {
    std::vector<std::uint16_t> symbols;
    std::string_view text;
};

std::vector<Entry> entries_of(std::span<const std::uint8_t> file) {
    std::string_view rest(reinterpret_cast<const char*>(file.data()), file.size());
    if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);
    std::vector<Entry> entries;
    while (!rest.empty()) {
        std::string_view line = rest.substr(0, rest.find('\n'));
        rest.remove_prefix(std::min(rest.size(), line.size() + 1));
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Comments, bookmarks and the end token give no entry; a line-break marker does when
        // it has a text.
        if (line.empty() || line[0] == '#' || line[0] == '(' || line[0] == '/') continue;
        if (line[0] == '*') {
            if (line.find('=') == std::string_view::npos) continue;
            line.remove_prefix(1);
        }
        const std::string_view hex = line.substr(0, line.find('='));
        Entry entry{{}, line.substr(hex.size() + 1)};
        for (std::size_t at = 0; at < hex.size(); at += hex.size() == 2 ? 2 : 4) {
            const std::string digits(hex.substr(at, hex.size() == 2 ? 2 : 4));
            entry.symbols.push_back(static_cast<std::uint16_t>(std::stoul(digits, nullptr, 16)));
        }
        entries.push_back(entry);
    }
    return entries;
}

// The length of the longest text of `entries` that begins `text`, 0 for none.
std::size_t longest_text(const std::vector<Entry>& entries, std::string_view text) {
    std::size_t longest = 0;
    for (const Entry& entry : entries) {
        if (text.substr(0, entry.text.size()) == entry.text) {
            longest = std::max(longest, entry.text.size());
        }
    }
    return longest;
}

// How many symbols long are the longest codes of `entries` that begin `run` and whose text
// reads as them, 0 for none.
std::size_t longest_codes(const std::vector<Entry>& entries, std::span<const std::uint16_t> run) {
    std::size_t longest = 0;
    for (const Entry& entry : entries) {
        const auto& codes = entry.symbols;
        if (codes.size() <= longest || codes.size() > run.size() ||
            !std::equal(codes.begin(), codes.end(), run.begin())) {
            continue;
        }
        const std::size_t length = longest_text(entries, entry.text);
        const auto first = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) {
            return e.text.size() == length && entry.text.substr(0, length) == e.text;
        });
        if (first->symbols == codes) longest = codes.size();
    }
    return longest;
}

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

    // The bytes after the table as message text, and as symbols.
    const std::vector<Entry> entries = entries_of(table_file);
    const std::span<const std::uint8_t> rest(data + 2 + table_length, size - 2 - table_length);
    std::vector<std::uint32_t> lengths(rest.size());
    table->longest_texts(rest, lengths);
    const std::string_view message(reinterpret_cast<const char*>(rest.data()), rest.size());
    for (std::size_t at = 0; at < rest.size(); ++at) {
        check(lengths[at] == longest_text(entries, message.substr(at)), "another longest text");
    }
    std::vector<std::uint16_t> symbols(rest.size() / 2);
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        symbols[i] = static_cast<std::uint16_t>(rest[2 * i] << 8 | rest[2 * i + 1]);
    }
    std::vector<std::uint32_t> counts(symbols.size());
    table->longest_codes(symbols, counts);
    for (std::size_t at = 0; at < symbols.size(); ++at) {
        check(counts[at] == longest_codes(entries, std::span(symbols).subspan(at)),
              "other longest codes");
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
