// What vesk-check reports on a script, worked out in memory: the size of the message file
// vesk-coder would write and of each of its parts, every limit the script breaks (where the
// coder stops at the first), what the coder would do silently, and how the script's messages
// differ from the original file's. Nothing here reads a file or prints.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/image.hpp"
#include "script/script.hpp"
#include "support/support.hpp"

namespace vesk {

enum class Severity {
    error,    // vesk-coder would refuse the script
    warning,  // vesk-coder would take it, and very likely not as meant
};

// One thing to report, at a place in a script file.
struct Finding {
    Severity severity;
    std::string code;     // a short stable name, such as "long-paragraph"
    std::string file;     // as the command line or the include line names it
    int line = 0;         // 0 when the finding is about a whole file, or a raw script
    std::string message;  // the text alone, without place and severity
    std::optional<unsigned> message_index;  // the message it is about, counted from 0
    std::string hint;                        // a likely cause and its remedy, or empty
    int column = 0;  // in characters from 1, where it is known; 0 otherwise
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

struct CheckReport {
    // The script was read and coded, so that the figures below hold; false after a refusal
    // of the script itself (a syntax error, an empty or too big file).
    bool coded = false;
    std::uint64_t bytes = 0;  // the file vesk-coder would write, past 65,536 bytes too
    unsigned messages = 0;
    std::vector<std::uint32_t> page_bytes;  // each page's bytes in the file, in order
    std::vector<MessageCost> largest;       // the costliest messages, the largest first
    std::vector<Finding> findings;          // in the order of the script, then the whole file's
    // A file could not be read (an included one): the report stops there.
    bool unreadable = false;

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
    std::string font_name;
    Bytes font;
    std::string script_name;
    Bytes script;
    std::optional<Original> against;
    unsigned top = 10;  // how many of the largest messages to list
};

// Reads and codes the script as vesk-coder would, with its includes from `includes`, and
// reports on it. The file sizes are those vesk-coder writes, byte for byte, for every input it
// accepts. Every limit of the format is reported where it is broken, and the coding goes on
// past it. REQUIRES: `includes` throws `Failure` for a file it cannot read; the original,
// when it is a script, takes its includes from `includes` too.
CheckReport check_script(const CheckInputs& inputs, IncludeLoader& includes);

// "0x12A": a message's page in hexadecimal, then its place in the page in two digits, as the
// coder's diagnostics name it.
std::string message_name(unsigned index);

// "57,736".
std::string with_commas(std::uint64_t value);

// The report as text: one line per finding in the form compilers use
// ("script.txt:12: error: ... [code]", and a "note:" line with the hint of the first finding
// of each code), then the space figures.
std::string text_report(const CheckReport& report, const CheckInputs& inputs);

// The report as one JSON document; its keys are listed in the vesk-check manual.
std::string json_report(const CheckReport& report, const CheckInputs& inputs);

}  // namespace vesk
