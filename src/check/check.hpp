// What vesk-check reports on a script, worked out in memory: the size of the message file
// vesk-coder would write and of each of its parts, every limit the script breaks (where the
// coder stops at the first), every parse error of every file, what the coder would do
// silently, and how the script's messages differ from the original file's. Nothing here reads
// a file or prints.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image/image.hpp"
#include "script/script.hpp"
#include "support/diagnostic.hpp"
#include "support/support.hpp"

namespace vesk {

// The most the check reads of a font or an original: far past every limit of the format, which
// it reports rather than stops at. A script is held to the coder's limit, as the coder does.
inline constexpr std::uint64_t most_checked = std::uint64_t{256} << 20;

enum class Severity {
    error,    // vesk-coder would refuse the script
    warning,  // vesk-coder would take it, and very likely not as meant
};

// The likely cause of a parse error, where the file shows one. A finding of any other code has
// the hint of its code.
enum class Cause : std::uint8_t {
    none,
    byte_order_mark,   // the file starts with EF BB BF
    zeros_included,    // 0x00 bytes, in an included file (always read as text)
    zeros_main,        // 0x00 bytes, in a main script whose first byte made it text
    lf_line_ends,      // LF alone, and no CR LF
    lone_cr,           // a CR not followed by LF
    runs_on_to_end,    // an entry whose text ran on past a "]" and blanks to the end
    unclosed_to_end,   // an entry whose text has no closing "]" and ran on to the end
    no_last_line_end,  // the last line has no CR LF
};

// One thing to report: what it is and where, as data (its words: finding_message), how bad,
// and the message it is about.
struct Finding {
    Severity severity;
    Diagnostic diagnostic;
    std::optional<unsigned> message_index;  // counted from 0
    Cause cause = Cause::none;
    // zeros_main: the first byte; runs_on_to_end: the entry's line and the line it ran on
    // from; unclosed_to_end: the entry's line.
    std::array<int, 2> cause_values{};
};

// Where a message comes from: the file and line of its entry.
struct SourcePlace {
    std::string file;
    int line = 0;
};

struct MessageCost {
    unsigned index;  // counted from 0 over the whole script
    SourcePlace place;
    std::uint32_t bytes;  // its code bytes, the length byte not counted
};

// How a script's identifiers are read as numbers, to see a gap or a repeat and to pair the
// messages with the original's: in decimal when every identifier that is a number is decimal
// digits alone ([8], [9], [10]), otherwise in hexadecimal, as the decoder writes them ([009],
// [00A]).
enum class IdentifierReading { decimal, hexadecimal };

// What the original given to compare with was read as.
enum class OriginalKind : std::uint8_t { none, message_file, script };

struct CheckReport {
    // The script was read and coded, so that the figures below hold; false after a refusal
    // of the script itself (a parse error, an empty or too big file).
    bool coded = false;
    std::uint64_t bytes = 0;  // the file vesk-coder would write, past 65,536 bytes too
    unsigned messages = 0;
    std::vector<std::uint32_t> page_bytes;  // each page's bytes in the file, in order
    std::vector<MessageCost> largest;       // the costliest messages, the largest first
    std::vector<Finding> findings;          // in the order of the script, then the whole file's
    // A file could not be read (an included one): the report stops there.
    bool unreadable = false;
    // How the script's identifiers were read; none when no identifier is a number. For the
    // hexadecimal reading, the first identifier with a digit from A to F.
    std::optional<IdentifierReading> identifiers;
    std::string first_hexadecimal_identifier;
    // The original was read, as this, and compared with.
    OriginalKind original_read_as = OriginalKind::none;
    // How many findings the comparison with the original made, once it was compared with.
    std::optional<std::size_t> differences;

    bool has(Severity severity) const;
};

// The original to compare a script with: a message file of the same edition, or a script.
struct Original {
    std::string name;
    Bytes bytes;
};

class TextTable;

struct CheckInputs {
    TargetMode mode = TargetMode::E;
    const TextTable* table = nullptr;  // the texts of the script's messages, if any
    std::string table_name;
    std::string font_name;
    Bytes font;
    std::string script_name;
    Bytes script;
    std::optional<Original> against;
    unsigned top = 10;  // how many of the largest messages to list
};

// The most of the largest messages a report lists: every message a file can hold.
inline constexpr unsigned most_listed = max_pages * messages_per_page;

// Reads and codes the script as vesk-coder would, with its includes from `includes`, and
// reports on it. The file sizes are those vesk-coder writes, byte for byte, for every input it
// accepts. Every limit of the format is reported where it is broken, and the coding goes on
// past it; every parse error of every file is reported, the parse picking up again at the
// next line that can start an entry or an include. REQUIRES: `includes` throws `Failure` for
// a file it cannot read; the original, when it is a script, takes its includes from
// `includes` too.
CheckReport check_script(const CheckInputs& inputs, IncludeLoader& includes);

// A finding's words: its message, and its hint ("" for none), as the report gives them.
std::string finding_message(const Finding& finding);
std::string finding_hint(const Finding& finding);
// Its stable code ("long-paragraph"), as the report names it.
inline std::string_view finding_code(const Finding& finding) {
    return code_name(finding.diagnostic.code);
}

// The report as text: one line per finding in the form compilers use
// ("script.txt:12: error: ... [code]", and a "note:" line with the hint of the first finding
// of each code), then the space figures.
std::string text_report(const CheckReport& report, const CheckInputs& inputs);

// The report as one JSON document; its keys are listed in the vesk-check manual.
std::string json_report(const CheckReport& report, const CheckInputs& inputs);

}  // namespace vesk
