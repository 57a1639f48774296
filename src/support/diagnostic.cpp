/*
 * Turns a Diagnostic, a code with its numbers, texts and place, into something to print.
 * diagnostic_words picks a sentence by the code and fills it from the numbers and texts by
 * position, so the code that raises a diagnostic and its case here must agree on what stands at
 * each index. diagnostic_text calls it and puts the file, line and column in front where the code
 * calls for them. code_name goes another way, from the code alone to a short hyphenated name that
 * several codes may share. A new code therefore needs a case in both big switches, and one in
 * diagnostic_text if it is to show its place.
 */
#include "support/diagnostic.hpp"

#include "support/assert.hpp"
#include "support/support.hpp"
#include "support/text.hpp"

namespace vesk {

namespace {

// Diagnostic numbers are 64-bit, while %u, %X and %c in a printf-style format take a 32-bit
// argument; the cast makes the two match. It keeps the low 32 bits, so a larger value would print
// cut short.
unsigned u(std::int64_t value) { return static_cast<unsigned>(value); }
// The signed counterpart of `u`, for the counts printed with %d.
int i(std::int64_t value) { return static_cast<int>(value); }

// The name a converted copy of the file `name` is given in the advice: "table-utf8.tbl".
std::string converted_name(const std::string& name) {
    // The last separator of either kind is needed to tell a dot in the file's own name from one in
    // a folder's.
    const std::size_t folder = name.find_last_of("/\\");
    const std::size_t dot = name.rfind('.');
    // Without a usable extension the suffix goes at the very end: "table" gives "table-utf8", and
    // "dir.d/table", whose dot at 3 is before the slash at 5, gives "dir.d/table-utf8" and not
    // "dir-utf8.d/table". A dot at index 0 starts the name, so ".tbl" gives ".tbl-utf8".
    if (dot == std::string::npos || (folder != std::string::npos && dot < folder) || dot == 0) {
        return name + "-utf8";
    }
    return name.substr(0, dot) + "-utf8" + name.substr(dot);
}

// "Message 0x12A", as the coder and the decoder name a message in their texts.
std::string message_text(std::int64_t index) {
    // Two hex digits for the low byte and at least one for the rest make three digits or more, as
    // in the identifiers of a script. Index 298 is 1 * 256 + 42, so it prints as 0x12A; index 5
    // prints as 0x005.
    return format_text("Message 0x%X%02X", u(index / 256), u(index % 256));
}

}  // namespace

// A text the diagnostic does not have reads as an empty string, so the cases below can ask for any
// index without checking how many were given.
const std::string& Diagnostic::text(std::size_t i) const {
    // Static because the method returns a reference: the empty string has to outlive the call.
    static const std::string none;
    return i < texts.size() ? texts[i] : none;
}

// Returns the sentence alone, with no file name in front and no line end; diagnostic_text adds
// those. The caller must not pass one of the codes grouped at the end of the switch, which have no
// sentence here.
std::string diagnostic_words(const Diagnostic& d) {
    // Points into the diagnostic's own text, or into the shared empty string, and is good as long
    // as `d` is unchanged. Cases that join strings with + use d.text(0) itself instead.
    const char* t0 = d.text(0).c_str();
    // There is no default case, so a compiler that warns about unhandled enumerators can point out
    // a code added without a sentence.
    switch (d.code) {
    case Code::unsupported_switch: return "Unsupported switch";
    case Code::unknown_option: return format_text("Unknown option '%s'", t0);
    case Code::option_needs_value: return format_text("Option '%s' needs a value", t0);
    case Code::option_repeated: return format_text("Option '%s' is given more than once", t0);
    // Number 0 is the highest value the option takes, text 0 the option and text 1 what was given
    // in place of a number.
    case Code::bad_number:
        return format_text("Option '%s' needs a number from 0 to %u, not '%s'", t0,
                           u(d.number(0)), d.text(1).c_str());
    case Code::file_open_error: return "File open error";
    case Code::file_read_error: return "File read error";
    case Code::file_close_error: return "File close error";
    case Code::file_create_error: return "File create error";
    case Code::file_write_error: return "File write error";
    case Code::font_too_big: return "Font file too big";
    case Code::script_too_big: return "Script file too big";
    case Code::table_too_big: return "Table file too big";
    case Code::too_big_to_check: return "File is too big to check";
    case Code::message_file_too_big: return "File is greater than 64KB";
    case Code::output_is_input: return "Output file is also an input";
    case Code::font_and_script_same: return "Font and script are the same file";
    case Code::file_exists: return "File exists (use -f to replace it)";
    case Code::allocate_memory_error: return "Allocate memory error";
    case Code::reallocate_memory_error: return "Reallocate memory error";
    // Raised by the script writer's hold_to, with the message's number as number 0. The sizes in
    // this sentence and the next are spelt out as words, so a limit changed elsewhere has to be
    // changed here by hand.
    case Code::message_too_big_for_script:
        return message_text(d.number(0)) + " alone takes more than the 1 MiB of a script file";
    case Code::script_too_long_for_coder:
        return "Script is longer than vesk-coder reads: more than 16 parts of 1 MiB";
    // The 255 bytes and the CR are the terms of fits_include_line in the script writer, which
    // refuses a name of 256 bytes or more. Text 0 is the name of the part, not of the script it
    // was made from.
    case Code::part_name_unfit:
        return "Script part name '" + d.text(0) + "' does not fit an include line (255 bytes, no CR)";
    case Code::part_same_file:
        return "Script part '" + d.text(0) + "' is the same file as '" + d.text(1) + "'";

    case Code::empty_script: return "You can't encode an empty file with this tool";
    // From here to bad_hex the sentence carries the line number itself, so diagnostic_text puts no
    // place in front of it.
    case Code::unexpected_eof: return format_text("Unexpected EOF found, line=%d", d.line);
    case Code::expected_lf: return format_text("Expected LF not found, line=%d", d.line);
    case Code::too_many_includes: return format_text("Too many includes, line=%d", d.line);
    case Code::bad_file_name: return format_text("Bad file name, line=%d", d.line);
    case Code::expected_start_line:
        return format_text("Expected start line not found, line=%d", d.line);
    case Code::expected_id: return format_text("Expected ID not found or bad, line=%d", d.line);
    case Code::bad_hex: return format_text("Bad hexadecimal code, line=%d", d.line);
    // Text 0 must hold the bytes of the character. A missing text would come back from text() as
    // an empty string, and the assertion stops on that in checked builds.
    case Code::not_in_table: {
        const std::string& character = d.text(0);
        VESK_ASSERT(!character.empty(), "the character the table lacks");
        // character_name takes bytes as uint8_t, and the string holds char. The span is a view of
        // the diagnostic's text and copies nothing; `character` is a reference for the same
        // reason, so both stay valid through the call.
        const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(character.data()),
                                     character.size());
        return character_name(bytes) + " is not in the table";
    }
    // Number 0 is the offending byte. Where it stands is left out of the sentence, since
    // diagnostic_text gives the file, line and column.
    case Code::script_not_utf8:
        return format_text("the byte 0x%02X is not UTF-8: save the script as UTF-8, which a table "
                           "needs",
                           u(d.number(0)));
    case Code::lf_line_end:
        return "the line ends in LF alone (a Unix line end): a script needs CR LF (Windows) line "
               "ends";

    case Code::table_no_equals: return "the entry has no '=' between its codes and its text";
    case Code::table_bad_digit: {
        const unsigned digit = u(d.number(0));
        // Printable ASCII is shown as itself and all else by value, so that no control character
        // or lone byte of a longer character reaches the output: 0x47 reads "'G' is not a
        // hexadecimal digit", and a tab reads "the byte 0x09 is not a hexadecimal digit".
        return digit >= 0x20 && digit < 0x7F
                   ? format_text("'%c' is not a hexadecimal digit", digit)
                   : format_text("the byte 0x%02X is not a hexadecimal digit", digit);
    }
    case Code::table_digit_count:
        return format_text("the code has %u hexadecimal digits: a code is 4 digits a symbol, or 2 "
                           "for one symbol below 0x0100",
                           u(d.number(0)));
    case Code::table_no_text: return "the entry has no text after '='";
    case Code::table_brace:
        return "the text holds a '{', which starts an escape in a script: write that symbol as "
               "an escape in the script instead";
    case Code::table_cr: return "the text holds a CR";
    case Code::table_zero: return "the text holds a 0x00 byte";
    // The advice is a command to copy, with the table's own name filled in: for "table.tbl" it
    // ends in "table.tbl > table-utf8.tbl". The output needs a name of its own, because a shell
    // empties the target of ">" before iconv starts to read.
    case Code::table_not_utf8:
        return format_text("the text is not UTF-8: save the table as UTF-8, or convert it, as "
                           "'iconv -f SHIFT_JIS -t UTF-8 %s > %s' does for a table in Shift-JIS",
                           d.file.c_str(), converted_name(d.file).c_str());
    // Text 0 is what follows the "/" in the table, without the slash, which the format supplies.
    // The "*" of the marker below is supplied in the same way.
    case Code::table_end_token:
        return format_text("the end token /%s is not 0000: a message ends with the symbol 0000, "
                           "which the script writes as ']'",
                           t0);
    case Code::table_marker_codes:
        return format_text("the line-break marker *%s is not one code: a marker is 4 digits, or 2 "
                           "for a symbol below 0x0100",
                           t0);
    case Code::table_switching:
        // Number 0 is the character that was found. Anything other than '@' gets the sentence
        // about '!', so a third character would need a branch of its own.
        return d.number(0) == '@'
                   ? "table switching is not supported: '@' names a table to switch to"
                   : "table switching is not supported: '!' switches to another table";
    case Code::table_no_entries: return "the table has no entries";

    case Code::too_many_pages: return "Too many pages";
    case Code::impossible_error: return "Impossible error";
    // In this case and the next, number 0 is the message's index and number 1 the count that was
    // too long.
    case Code::long_paragraph:
        return message_text(d.number(0)) +
               format_text(" has a paragraph with %d symbols", i(d.number(1)));
    case Code::long_message:
        return message_text(d.number(0)) + format_text(" has %d coded bytes", i(d.number(1)));
    case Code::unterminated: return message_text(d.number(0)) + " is not terminated";
    case Code::file_too_large: return "File is greater than 64KB";

    // Text 0 says which pointer is meant and starts the sentence; number 0 is its value, padded to
    // eight hex digits, so that 0x1C0 prints as 0x000001C0.
    case Code::pointer_outside:
        return format_text("%s pointer 0x%08X is outside the file", t0, u(d.number(0)));
    case Code::pointer_into_header:
        return format_text("%s pointer 0x%08X points into the header", t0, u(d.number(0)));
    // The edition travels as a number that holds a character code, and the cast turns it back into
    // the letter: 65 would print as A. The other alignment cases do the same with their last
    // number.
    case Code::pointer_misaligned:
        return format_text("%s pointer 0x%08X is off the alignment of edition %c", t0,
                           u(d.number(0)), static_cast<char>(d.number(1)));
    case Code::file_too_short: return "File is too short for its header";
    case Code::font_pointer_misplaced:
        return format_text("Font pointer 0x%08X does not point at the end of the header",
                           u(d.number(0)));
    case Code::page_table_too_early:
        return format_text("Page table pointer 0x%08X is not after the context table",
                           u(d.number(0)));
    case Code::page_table_size:
        return format_text("Page table of %u bytes does not hold 1 to 16 pointers",
                           u(d.number(0)));
    // Number 0 is the entry's index and number 1 the pointer it holds; the misaligned case adds
    // the edition as number 2.
    case Code::page_entry_outside:
        return format_text("Page table entry %u (0x%08X) points outside the pages",
                           u(d.number(0)), u(d.number(1)));
    case Code::page_entry_misaligned:
        return format_text("Page table entry %u (0x%08X) is off the alignment of edition %c",
                           u(d.number(0)), u(d.number(1)), static_cast<char>(d.number(2)));
    // Number 0 is the later entry of the pair, so it must be at least 1: entry 3 reads "entry 3 is
    // not above entry 2". The subtraction is unsigned and would wrap for entry 0.
    case Code::page_entry_order:
        return format_text("Page table entry %u is not above entry %u", u(d.number(0)),
                           u(d.number(0)) - 1);
    case Code::context_entry_half:
        return format_text("Context table entry 0x%02X has only one of its two pointers",
                           u(d.number(0)));
    case Code::context_entry_outside:
        return format_text("Context table entry 0x%02X points outside the tree area",
                           u(d.number(0)));
    case Code::context_entry_misaligned:
        return format_text("Context table entry 0x%02X is off the alignment of edition %c",
                           u(d.number(0)), static_cast<char>(d.number(1)));
    case Code::context_table_empty: return "Context table is empty";
    // Number 1 is the count of leaf bytes that the shape bits call for.
    case Code::tree_leaves_misplaced:
        return format_text("Tree of context 0x%02X: its leaf bytes (%u by its shape bits) do not "
                           "end where its shape bits begin",
                           u(d.number(0)), u(d.number(1)));
    case Code::page_ends_early:
        return format_text("Page %u ends after %u of its 256 messages", u(d.number(0)),
                           u(d.number(1)));
    case Code::message_past_page:
        return message_text(d.number(0)) + " runs past the end of its page";
    case Code::script_past_limit:
        return message_text(d.number(0)) + " takes the script past 16 MiB";
    case Code::page_runs_on:
        return format_text("Page %u runs on after its 256th message", u(d.number(0)));
    // Only the earlier page is passed; the later one is worked out as the next, so pages 4 and 5
    // are reported with the number 4.
    case Code::page_gap:
        return format_text("Page %u does not end where page %u begins", u(d.number(0)),
                           u(d.number(0)) + 1);
    case Code::tree_past_area:
        return format_text("Tree of context 0x%02X runs past the end of the tree area",
                           u(d.number(0)));
    case Code::tree_too_many_leaves:
        return format_text("Tree of context 0x%02X has more than 256 leaves", u(d.number(0)));
    case Code::tree_leaf_twice:
        return format_text("Tree of context 0x%02X has the leaf 0x%02X twice", u(d.number(0)),
                           u(d.number(1)));
    case Code::message_out_of_bits: return message_text(d.number(0)) + " runs out of bits";
    case Code::message_no_context:
        return message_text(d.number(0)) +
               format_text(" codes a byte after 0x%02X, which has no context", u(d.number(1)));
    case Code::message_never_ends: return message_text(d.number(0)) + " never ends";
    case Code::message_bits_after_end:
        return message_text(d.number(0)) + " has code bits after its end";

    // These codes have a name in code_name but no sentence here. They are listed one by one, not
    // caught by a default, to keep the switch complete for the compiler's check.
    case Code::too_many_messages:
    case Code::run_on_entry:
    case Code::unclosed_entry:
    case Code::zero_in_message:
    case Code::identifier_sequence:
    case Code::utf8_bytes:
    case Code::arguments_past_end:
    case Code::include_name_spaces:
    case Code::text_read_as_raw:
    case Code::table_trailing_space:
    case Code::message_count:
    case Code::message_missing:
    case Code::message_added:
    case Code::controls_differ:
    case Code::original_unrelated:
    case Code::unreadable:
    case Code::include_unreadable:
    case Code::original_unknown:
    case Code::original_damaged: break;
    }
    // In a checked build this prints the reason and aborts. In other builds with GCC or Clang the
    // compiler may assume it is never reached, so arriving here is undefined behaviour and not an
    // empty string.
    VESK_UNREACHABLE("vesk-check's findings have words of their own");
}

// Returns a whole line ready to print, ending in a line feed in each branch. It asks for the words
// before it looks at the place, so the codes that diagnostic_words does not take are not allowed
// here either.
std::string diagnostic_text(const Diagnostic& d) {
    std::string words = diagnostic_words(d);
    switch (d.code) {
    // These concern one spot in a line, so the column is given as well: file:line:column, then the
    // words.
    case Code::not_in_table:
    case Code::script_not_utf8:
    case Code::lf_line_end:
        return format_text("%s:%d:%d: %s\n", d.file.c_str(), d.line, d.column, words.c_str());
    // A fault in a table entry is placed by line alone, as in "table.tbl:7: the entry has no text
    // after '='".
    case Code::table_no_equals:
    case Code::table_bad_digit:
    case Code::table_digit_count:
    case Code::table_no_text:
    case Code::table_brace:
    case Code::table_cr:
    case Code::table_zero:
    case Code::table_not_utf8:
    case Code::table_end_token:
    case Code::table_marker_codes:
    case Code::table_switching:
        return format_text("%s:%d: %s\n", d.file.c_str(), d.line, words.c_str());
    // No single line is at fault when a table has no entries, so the file's name is all the place
    // there is.
    case Code::table_no_entries: return format_text("%s: %s\n", d.file.c_str(), words.c_str());
    // Codes whose sentence already holds its line, or names a message, page or pointer, come out
    // as they are. Because of this default, the compiler will not warn when a new code that needs
    // a place is left out above.
    default: return words + "\n";
    }
}

// The view is of a string literal, so it stays valid for the whole run and the caller need not
// copy it. Since codes share names, a name cannot be turned back into its code; the sentence is
// what tells such codes apart.
std::string_view code_name(Code code) {
    switch (code) {
    case Code::unsupported_switch: return "unsupported-switch";
    case Code::unknown_option: return "unknown-option";
    case Code::option_needs_value: return "option-needs-value";
    case Code::option_repeated: return "option-repeated";
    case Code::bad_number: return "bad-number";
    // Failures to open, read, close, create or write share one name with the files that could not
    // be examined. table_too_big is here too, while a font or script that is too big has a name of
    // its own below.
    case Code::file_open_error:
    case Code::file_read_error:
    case Code::file_close_error:
    case Code::file_create_error:
    case Code::file_write_error:
    case Code::table_too_big:
    case Code::too_big_to_check:
    case Code::message_file_too_big:
    case Code::unreadable:
    case Code::include_unreadable:
    case Code::original_unknown:
    case Code::original_damaged: return "unreadable";
    case Code::font_too_big: return "font-too-big";
    case Code::script_too_big: return "script-too-big";
    case Code::output_is_input: return "output-is-input";
    case Code::font_and_script_same: return "font-and-script-same";
    case Code::file_exists: return "file-exists";
    case Code::allocate_memory_error:
    case Code::reallocate_memory_error: return "out-of-memory";
    case Code::message_too_big_for_script: return "message-too-big-for-script";
    case Code::script_too_long_for_coder: return "script-too-long";
    case Code::part_name_unfit: return "part-name-unfit";
    case Code::part_same_file: return "part-same-file";
    case Code::empty_script: return "empty-script";
    case Code::unexpected_eof: return "unexpected-eof";
    case Code::expected_lf: return "expected-lf";
    case Code::too_many_includes: return "too-many-includes";
    case Code::bad_file_name: return "bad-file-name";
    case Code::expected_start_line: return "expected-start-line";
    case Code::expected_id: return "expected-id";
    case Code::bad_hex: return "bad-hex";
    case Code::not_in_table: return "not-in-table";
    case Code::script_not_utf8: return "script-not-utf8";
    case Code::lf_line_end: return "lf-line-end";
    // The faults found in a table's contents share this name; table_trailing_space does not, and
    // has its own further down.
    case Code::table_no_equals:
    case Code::table_bad_digit:
    case Code::table_digit_count:
    case Code::table_no_text:
    case Code::table_brace:
    case Code::table_cr:
    case Code::table_zero:
    case Code::table_not_utf8:
    case Code::table_end_token:
    case Code::table_marker_codes:
    case Code::table_switching:
    case Code::table_no_entries: return "table";
    case Code::too_many_pages: return "too-many-pages";
    case Code::impossible_error: return "impossible";
    case Code::long_paragraph: return "long-paragraph";
    case Code::long_message: return "long-message";
    case Code::unterminated: return "unterminated";
    case Code::file_too_large: return "file-too-large";
    // From here to message_bits_after_end the faults in a file's structure become one name, and
    // the details are left to the sentence.
    case Code::pointer_outside:
    case Code::pointer_into_header:
    case Code::pointer_misaligned:
    case Code::file_too_short:
    case Code::font_pointer_misplaced:
    case Code::page_table_too_early:
    case Code::page_table_size:
    case Code::page_entry_outside:
    case Code::page_entry_misaligned:
    case Code::page_entry_order:
    case Code::context_entry_half:
    case Code::context_entry_outside:
    case Code::context_entry_misaligned:
    case Code::context_table_empty:
    case Code::tree_leaves_misplaced:
    case Code::page_ends_early:
    case Code::message_past_page:
    case Code::script_past_limit:
    case Code::page_runs_on:
    case Code::page_gap:
    case Code::tree_past_area:
    case Code::tree_too_many_leaves:
    case Code::tree_leaf_twice:
    case Code::message_out_of_bits:
    case Code::message_no_context:
    case Code::message_never_ends:
    case Code::message_bits_after_end: return "damaged-file";
    // The names from here on belong to codes that diagnostic_words has no sentence for.
    case Code::too_many_messages: return "too-many-messages";
    case Code::run_on_entry: return "run-on-entry";
    case Code::unclosed_entry: return "unclosed-entry";
    case Code::zero_in_message: return "zero-in-message";
    case Code::identifier_sequence: return "identifier-sequence";
    case Code::utf8_bytes: return "utf8-bytes";
    case Code::arguments_past_end: return "arguments-past-end";
    case Code::include_name_spaces: return "include-name-spaces";
    case Code::text_read_as_raw: return "text-read-as-raw";
    case Code::table_trailing_space: return "table-trailing-space";
    case Code::message_count: return "message-count";
    case Code::message_missing: return "message-missing";
    case Code::message_added: return "message-added";
    case Code::controls_differ: return "controls-differ";
    case Code::original_unrelated: return "original-unrelated";
    }
    // Reached only by a value that is not one of the cases, such as an integer cast to Code or an
    // enumerator added without a name.
    VESK_UNREACHABLE("every code has its name");
}

// The same digits as message_text, without the word in front, so 298 gives "0x12A". The two
// formats have to be changed together if a message is to be named alike everywhere.
std::string message_name(std::int64_t index) {
    return format_text("0x%X%02X", u(index / 256), u(index % 256));
}

// Groups the decimal digits in threes from the right, whatever the locale; 0 gives "0".
std::string with_commas(std::uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string text;
    for (std::size_t k = 0; k < digits.size(); ++k) {
        // A comma goes before a digit when the digits still to come, it included, are a multiple
        // of three. For 1234567 that is at k = 1, with 6 left, and at k = 4, with 3 left:
        // "1,234,567". The test of k keeps 123456, with 6 left at the start, from beginning with a
        // comma.
        if (k > 0 && (digits.size() - k) % 3 == 0) text += ',';
        text += digits[k];
    }
    return text;
}

}  // namespace vesk
