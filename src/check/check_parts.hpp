// The parts of vesk-check, shared by its files and no one else: the trace of a text parse
// (trace.cpp), the likely causes of parse errors (hints.cpp), the comparison with the original
// (against.cpp) and the limits of the format (limits.cpp), which check.cpp puts together.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "check/check.hpp"

namespace vesk::check_parts {

inline constexpr std::size_t no_place = static_cast<std::size_t>(-1);

// A finding and where it sorts: the offset in the symbol stream it is about, or no_place for
// one about a whole file, which comes after the others.
struct PlacedFinding {
    std::size_t symbol_at;
    Finding finding;
};
using Findings = std::vector<PlacedFinding>;

// A place in the script files, from a point of the symbol stream on.
struct Mark {
    std::size_t symbol_at;
    unsigned file;
    int line;
};

struct EntryTrace {
    unsigned file;
    int line;
    std::string identifier;
    std::size_t symbols_begin;
};

// The UTF-8 sequences of one line of message text.
struct Utf8Line {
    std::size_t symbol_at;
    unsigned file;
    int line;
    std::vector<std::string> characters;  // distinct, in order
};

// What a script file's bytes show of the likely causes of its parse errors (see hints.cpp):
// counted once a file, at its first parse error.
struct FileShape {
    bool byte_order_mark = false;
    bool empty = true;
    bool ends_in_lf = false;
    std::uint8_t first_byte = 0;
    std::size_t lf_alone = 0;  // LF not after a CR
    std::size_t cr_lf = 0;
    std::size_t cr_alone = 0;  // CR not before an LF
    std::size_t zeros = 0;
};
FileShape file_shape(std::span<const std::uint8_t> text);

// Follows a text parse for the report: the files and the place of every entry and line of
// message text, every parse error (with its likely cause), and what the coder would take
// silently.
class ScriptTrace final : public ScriptObserver {
public:
    ScriptTrace(std::string main_file, std::span<const std::uint8_t> main_text);

    std::vector<std::string> files;
    std::vector<Mark> marks;  // in stream order
    std::vector<EntryTrace> entries;
    Findings findings;
    std::vector<Utf8Line> utf8_lines;
    std::optional<Diagnostic> first_parse_error;  // the script cannot be coded past one
    // The include line whose file is being read, until it has been: a failure then is one to
    // read that file.
    std::optional<std::pair<int, std::string>> pending_include;

    unsigned file() const { return open_files_.back().file; }
    const std::string& file_name() const { return files[file()]; }

    void include(int line, const std::string& name, std::size_t at) override;
    void enter_file(const std::string& name, std::span<const std::uint8_t> text) override;
    void leave_file() override { open_files_.pop_back(); }
    void entry(int line, std::span<const std::uint8_t> identifier, std::size_t at) override;
    void entry_end(int line, std::size_t at) override;
    void text_line_end(std::span<const std::uint8_t> text, std::size_t cr, int line,
                       std::size_t at) override;
    void plain_bytes(std::span<const std::uint8_t> bytes, int line, std::size_t at) override;
    void escape(unsigned value, int line, std::size_t at) override;
    bool unmapped(const Diagnostic& refusal, std::size_t at) override;
    bool parse_error(const Diagnostic& refusal, std::size_t at) override;

    void add(std::size_t at, Severity severity, Diagnostic diagnostic);

    // The entry being read, when its text has run on past the end of a line that should have
    // ended it: past a "]" and blanks, or, with no "]" at all, into a line that starts an
    // entry, an include or a comment.
    struct RunOn {
        bool unclosed;  // no "]"; otherwise a "]" and blanks
        int from_line;  // unclosed: the first line taken in; otherwise the line of the "]"
        unsigned comments = 0;
        unsigned includes = 0;
        unsigned entries = 0;
        bool swallowed_any() const { return comments + includes + entries > 0; }
    };
    std::optional<RunOn> run_on;
    int entry_line = 0;  // of the entry being read; 0 between entries

private:
    struct OpenFile {
        unsigned file;
        std::span<const std::uint8_t> text;
        std::optional<FileShape> shape;  // once the file has a parse error
    };
    std::vector<OpenFile> open_files_;  // the file being read last
    // The characters of the last not-in-table finding, to name each once however many.
    std::set<std::string> unmapped_;
    // The refusals of a whole file's line ends or encoding made so far, by file.
    std::vector<std::pair<unsigned, Code>> whole_file_refusals_;
};

// --- The script's messages. ---

// What the report needs to place the messages of one script.
struct ScriptMessages {
    Bytes stream;
    std::vector<std::size_t> starts;
    std::vector<std::string> keys;  // one per message, "" where none (see message_keys)
    const ScriptTrace* trace = nullptr;  // none for a raw script or a message file
    std::string file;                    // the main file's name

    std::size_t end_of(std::size_t message) const {
        return message + 1 < starts.size() ? starts[message + 1] : stream.size();
    }
    SourcePlace place_at(std::size_t at) const;
    SourcePlace place_of(std::size_t message) const { return place_at(starts[message]); }
    unsigned message_at(std::size_t at) const;
};

// Where each message begins in the stream: after every terminator but a final one.
std::vector<std::size_t> message_starts(std::span<const std::uint8_t> stream);

// The symbol at `at`, high byte first.
inline unsigned symbol_at(std::span<const std::uint8_t> stream, std::size_t at) {
    return unsigned{stream[at]} << 8 | stream[at + 1];
}

// The 8 bytes from `at`, four symbols from a symbol's start, as one word (in the machine's
// order: the tests below look at each symbol's two bytes together, whichever way round).
inline std::uint64_t four_symbols(const std::uint8_t* at) {
    std::uint64_t word;
    std::memcpy(&word, at, 8);
    return word;
}
// Where one of the four symbols of `word` may be a control symbol, 0x0000 to 0x0011 (never
// missing one): one whose two bytes, read as a 16-bit number in the machine's order, are below
// 0x1200, which both 0x00NN and 0xNN00 are for NN up to 0x11. The high bit of each 16-bit v
// of `word` that may be one: where v & 0x7FFF is below 0x1200.
inline std::uint64_t control_symbol_lanes(std::uint64_t word) {
    constexpr std::uint64_t highs = 0x8000800080008000ull;
    constexpr std::uint64_t limit = 0x1200120012001200ull;
    // (v | 0x8000) - 0x1200 has its high bit where v & 0x7FFF >= 0x1200, for each 16-bit v,
    // with no borrow from one to the next.
    const std::uint64_t at_least = (word | highs) - limit;
    return ~(word | at_least) & highs;
}

// --- The jobs. ---

// trace.cpp: the warnings about identifiers and UTF-8 that the whole trace shows.
void add_trace_findings(const ScriptTrace& trace, Findings& findings);
// How the identifiers of `entries` are read (see IdentifierReading), and the first with a digit
// from A to F; none when no identifier is a number: hexadecimal digits, one of them at least a
// decimal one, so that a name such as [abc] is none.
struct IdentifierNumbers {
    std::optional<IdentifierReading> reading;
    std::string first_hexadecimal;
};
IdentifierNumbers identifier_numbers(const std::vector<EntryTrace>& entries);
// The number an identifier is in `reading`; none when it is not one.
std::optional<std::uint32_t> identifier_number(const std::string& identifier,
                                               IdentifierReading reading);

// hints.cpp: the likely cause of the parse error `code` in a file of `shape` (included or the
// main script), and its values (see Finding::cause_values).
Cause parse_error_cause(Code code, const FileShape& shape, bool included,
                        const std::optional<ScriptTrace::RunOn>& run_on, int entry_line,
                        std::array<int, 2>& values);

// limits.cpp: plans the file of `messages` as the coder would, past every limit, fills the
// report's figures and adds a finding for every limit broken; and, in one pass over the
// stream, where each message starts (`messages.starts`, as message_starts finds them) and the
// controls whose arguments run past their message.
void check_limits(const CheckInputs& inputs, const ScriptMessages& messages,
                  CheckReport& report, Findings& findings);
void find_messages_and_arguments(ScriptMessages& messages, Findings& findings);

// against.cpp: compares the script's messages with the original's (inputs.against), adding a
// finding for every difference; a finding of the original that cannot be read sets
// `report.unreadable`.
void compare_with_original(const CheckInputs& inputs, IncludeLoader& includes,
                           ScriptMessages& messages, CheckReport& report, Findings& findings);

}  // namespace vesk::check_parts
