// Fuzzes the text script parser with any bytes as the main script, which may include itself
// and a few short names (see short_includes). A refused script must give exactly one of the parser's
// diagnostics; an accepted one must give whole messages, and the same symbols again once they
// are written back as text entries of escapes and parsed a second time. Where the processor has
// AVX2, which reads runs of escapes its own way, each script is read with it too, to the same
// outcome.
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

// What a parse of `input` gives: its symbols, or its refusal's words.
struct Parsed {
    vesk::Bytes symbols;
    std::string refusal;
    int files = 0;
    bool operator==(const Parsed&) const = default;
};

Parsed parse(std::span<const std::uint8_t> input) {
    // The script may include itself, as "main".
    vesk::InMemoryIncludes includes = vesk::fuzzing::short_includes();
    includes.files["main"] = vesk::Bytes(input.begin(), input.end());
    vesk::ScriptReader reader{includes};
    try {
        vesk::parse_script_text(reader, includes.files["main"]);
    } catch (const vesk::Failure& failure) {
        return {{}, failure.message(), reader.parsed_file_count};
    }
    return {std::move(reader.stream.bytes), {}, reader.parsed_file_count};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    const bool avx2 = __builtin_cpu_supports("avx2");
#else
    const bool avx2 = false;
#endif
    // Runs of escapes are read another way where the processor has AVX2: the same outcome.
    auto parse_both_ways = [&](std::span<const std::uint8_t> script) {
        Parsed parsed = parse(script);
        if (avx2) {
            vesk::set_avx2_available(true);
            const Parsed wide = parse(script);
            vesk::set_avx2_available(false);
            check(wide == parsed, "the script reads otherwise with AVX2");
        }
        return parsed;
    };
    const Parsed parsed = parse_both_ways(input);
    if (!parsed.refusal.empty()) {
        vesk::fuzzing::check_diagnostic(parsed.refusal, vesk::fuzzing::parser_diagnostics,
                                        vesk::fuzzing::max_line_of(input));
        return 0;
    }
    const vesk::Bytes& symbols = parsed.symbols;
    check(parsed.files >= 1 && parsed.files <= vesk::max_parsed_files,
          "more files parsed than the include limit allows");
    check(symbols.size() % 2 == 0, "a symbol stream of odd length");
    check(symbols.empty() || (symbols.end()[-2] == 0 && symbols.end()[-1] == 0),
          "an accepted script whose last message is not terminated");
    check(symbols.size() <= 2 * size + 2 * 16 * 16, "more symbols than bytes of text");

    const std::string text = as_text(symbols);
    const Parsed again = parse_both_ways(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (!again.refusal.empty()) {
        vesk::fuzzing::broken("the script written back is refused: " + again.refusal);
    }
    check(again.symbols == symbols, "the script written back gives other symbols");
    return 0;
}
