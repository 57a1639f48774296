// Every refusal of the tools and every finding of vesk-check, as data: what it is (a `Code`),
// where (the file, line and column it is about) and the values its words are made of. Nobody
// downstream reads a fact back out of the words: the coder's and decoder's texts, vesk-check's
// report, its JSON and the web page are all rendered from the same record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

// What a diagnostic is about. The values each one carries are listed beside it, in the order
// of `Diagnostic::numbers` and `Diagnostic::texts`; the words, those of the tools, are in
// diagnostic.cpp (and, for the findings of vesk-check alone, in check/report.cpp).
enum class Code : std::uint8_t {
    // --- The command line.
    unsupported_switch,
    unknown_option,      // texts: the option
    option_needs_value,  // texts: the option
    option_repeated,     // texts: the option
    bad_number,          // texts: the option, the value given; numbers: the largest allowed
    // --- Reading and writing files, and memory.
    file_open_error,  // at the file, where it is known; numbers: why (OpenFailure), where known
    file_read_error,
    file_close_error,
    file_create_error,
    file_write_error,
    font_too_big,          // numbers (vesk-check only): the font's length
    script_too_big,
    table_too_big,
    too_big_to_check,
    message_file_too_big,  // a message file to read that is over 64 KiB
    output_is_input,
    font_and_script_same,
    file_exists,
    allocate_memory_error,
    reallocate_memory_error,
    // --- Writing a decoded script in parts of 1 MiB.
    message_too_big_for_script,  // numbers: the message
    script_too_long_for_coder,
    part_name_unfit,             // texts: the part's name
    part_same_file,              // texts: the part's path, the other output's
    // --- The text of a script. Each is at its file (the one being read) and line, and, where
    // the parser knows it, its column.
    empty_script,
    unexpected_eof,
    expected_lf,
    too_many_includes,
    bad_file_name,
    expected_start_line,
    expected_id,
    bad_hex,
    not_in_table,  // texts: the character (its bytes), and for vesk-check every other one of
                   // the line that the table lacks
    script_not_utf8,  // with a table, a byte of message text that is not part of a UTF-8
                      // character
    lf_line_end,      // with a table, an LF alone in message text, where a CR LF ends a line
    // --- A table file, at its file and line.
    table_no_equals,
    table_bad_digit,    // numbers: the byte
    table_digit_count,  // numbers: how many digits
    table_no_text,
    table_brace,
    table_cr,
    table_zero,
    table_not_utf8,
    table_end_token,     // texts: the digits of its code
    table_marker_codes,  // texts: the digits of its code
    table_switching,     // numbers: the line's first byte, '!' or '@'
    table_no_entries,    // at the file alone
    // --- Coding the messages and laying out the file. A message is named by its index,
    // counted from 0 over the whole script (its page is index / 256).
    too_many_pages,
    impossible_error,
    long_paragraph,  // numbers: the message, the paragraph's symbols
    long_message,    // numbers: the message, its code bytes
    unterminated,    // numbers: the message
    file_too_large,  // numbers (vesk-check only): the file's length
    // --- Reading a message file.
    pointer_outside,          // texts: the region; numbers: the pointer
    pointer_into_header,      // texts: the region; numbers: the pointer
    pointer_misaligned,       // texts: the region; numbers: the pointer, the edition's letter
    file_too_short,
    font_pointer_misplaced,   // numbers: the pointer
    page_table_too_early,     // numbers: the pointer
    page_table_size,          // numbers: its length in bytes
    page_entry_outside,       // numbers: the page, the pointer
    page_entry_misaligned,    // numbers: the page, the pointer, the edition's letter
    page_entry_order,         // numbers: the page
    context_entry_half,       // numbers: the context byte
    context_entry_outside,    // numbers: the context byte
    context_entry_misaligned, // numbers: the context byte, the edition's letter
    context_table_empty,
    tree_leaves_misplaced,    // numbers: the context byte, its leaf count
    page_ends_early,          // numbers: the page, its messages
    message_past_page,        // numbers: the message
    script_past_limit,        // numbers: the message
    page_runs_on,             // numbers: the page
    page_gap,                 // numbers: the page
    tree_past_area,           // numbers: the context byte
    tree_too_many_leaves,     // numbers: the context byte
    tree_leaf_twice,          // numbers: the context byte, the leaf
    message_out_of_bits,      // numbers: the message
    message_no_context,       // numbers: the message, the byte that has no context
    message_never_ends,       // numbers: the message
    message_bits_after_end,   // numbers: the message
    // --- What vesk-check alone finds (see check/check.hpp).
    too_many_messages,      // numbers: the script's messages
    run_on_entry,           // numbers: the line that ends in "]" and blanks, the line the
                            // text ends on, and the entries, comments and include lines it
                            // takes in
    unclosed_entry,         // numbers: the first line it takes in, the line its text ends on,
                            // and the entries, comments and include lines it takes in
    zero_in_message,        // numbers: 1 for {0}, 0 for a 0x00 byte
    identifier_sequence,    // texts: the identifier, the one before; numbers: 1 for a repeat
    utf8_bytes,             // texts: the first characters (at most 4); numbers: how many
    arguments_past_end,     // numbers: the control symbol, its arguments, those it has
    include_name_spaces,    // texts: the name; numbers: 0 where it starts, 1 where it ends
    text_read_as_raw,       // numbers: the script's first byte
    table_trailing_space,   // at the table's line; texts: the entry's text
    message_count,          // texts: the original; numbers: the script's, the original's
    message_missing,        // numbers: the original's message
    message_added,          // numbers: the message
    controls_differ,        // texts: its controls, the original's; numbers: the message, the
                            // original's
    original_unrelated,     // texts: the original; numbers: the differences, its messages
    unreadable,             // the file it names cannot be read; the cause follows
    include_unreadable,     // texts: the include name; the cause follows
    original_unknown,       // numbers: the edition's letter; its refusal as a script follows
    original_damaged,       // numbers: the edition's letter; the decoder's refusal follows
};

// Why a file could not be opened for reading, as file_open_error carries it.
enum class OpenFailure : std::uint8_t {
    unknown,
    no_such_file,
    permission_denied,
    is_folder,
    not_regular_file,  // a FIFO, a device, a socket
};

struct Diagnostic {
    Code code{};
    std::string file{};  // empty when it is about no file
    int line = 0;      // from 1; 0 when it is about a whole file or none
    int column = 0;    // in characters from 1; 0 when it is not known
    std::vector<std::int64_t> numbers{};
    std::vector<std::string> texts{};
    // The refusals behind a finding about one (unreadable and the like), in order.
    std::vector<Diagnostic> causes{};

    std::int64_t number(std::size_t i) const { return i < numbers.size() ? numbers[i] : 0; }
    const std::string& text(std::size_t i) const;
};

// Its words alone, without the place that some texts begin with ("table.tbl:12: ") and
// without a final line feed: "the text holds a CR", "Bad hexadecimal code, line=12".
// REQUIRES: `d.code` is not one of vesk-check's own findings.
std::string diagnostic_words(const Diagnostic& d);

// The diagnostic as the tools print it when they stop: the traditional text of vesk-coder and
// vesk-decoder, ending with a line feed ("Bad hexadecimal code, line=12\n").
// REQUIRES: `d.code` is not one of vesk-check's own findings.
std::string diagnostic_text(const Diagnostic& d);

// The stable name of a code, as vesk-check's report and JSON give it ("bad-hex"). Several
// codes share a name where vesk-check reports them as one kind: every refusal of a table is
// "table", every file that cannot be read "unreadable".
std::string_view code_name(Code code);

// "0x12A": a message's page in hexadecimal, then its place in the page in two digits.
std::string message_name(std::int64_t index);

// "57,736".
std::string with_commas(std::uint64_t value);

}  // namespace vesk
