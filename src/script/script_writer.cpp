// The text script writer: the inverse of `parse_script_text`.
#include <cstdio>

#include "script/script.hpp"

namespace vesk {

namespace {

bool breaks_paragraph(unsigned symbol) { return symbol == 0x0001 || symbol == 0x0002; }

void append_text(Bytes& out, const char* text) {
    for (; *text != '\0'; ++text)
        out.push_back(static_cast<std::uint8_t>(*text));
}

// One symbol of message text. Spaces are printable and stand for themselves; a tab, CR, LF or
// byte of 0x80 and above would be read as itself only in some places, so it is escaped.
void append_symbol_text(Bytes& out, unsigned symbol) {
    if (symbol == '{') {
        append_text(out, "{{");
    } else if (symbol >= 0x20 && symbol <= 0x7E) {
        out.push_back(static_cast<std::uint8_t>(symbol));
    } else {
        char escape[8];
        std::snprintf(escape, sizeof escape, "{%X}", symbol);
        append_text(out, escape);
    }
}

}  // namespace

Bytes write_text_script(const SymbolStream& symbols) {
    const Bytes& stream = symbols.bytes;
    Bytes out;
    reserve_block(out, 4 * stream.size() + 64);
    unsigned message = 0;
    bool entry_open = false;
    for (std::size_t at = 0; at + 1 < stream.size(); at += 2) {
        const unsigned symbol = (unsigned{stream[at]} << 8) | stream[at + 1];
        if (!entry_open) {
            char identifier[16];
            std::snprintf(identifier, sizeof identifier, "[%03X][", message);
            append_text(out, identifier);
            entry_open = true;
        }
        if (symbol == 0x0000) {
            append_text(out, "]\r\n");
            entry_open = false;
            ++message;
            continue;
        }
        const bool ends_message =
            at + 3 < stream.size() && stream[at + 2] == 0 && stream[at + 3] == 0;
        append_symbol_text(out, symbol);
        // Written as escapes, the paragraph breaks never end in a "]" that the line end
        // would make close the text.
        if (breaks_paragraph(symbol) && !ends_message) append_text(out, "\r\n");
    }
    return out;
}

}  // namespace vesk
