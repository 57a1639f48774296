/*
 * Parses a script with an observer attached, runs a series of checks over the symbol stream that
 * comes out, and gathers the results into one report sorted by stream offset. ScriptTrace records
 * files, entries and line marks during the parse; ScriptMessages joins the stream to that trace,
 * so that an offset can be turned back into a file, a line and a message index. The parse has to
 * succeed first: after a refusal, check_script reports what the trace found so far and the refusal
 * itself, and stops. Otherwise the checks push onto one shared list of PlacedFinding, and the
 * comparison with an original comes last. Offsets count bytes, two to a symbol, high byte first.
 */
#include "check/check.hpp"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>
#include <utility>

#include "coding/coding.hpp"
#include "support/assert.hpp"
#include "support/text.hpp"

namespace vesk {

namespace {

// The largest value of the type, so the sort in check_script puts it after any real offset. The
// value just below it is used there too, for the point where a parse stopped, which must come
// after the parse's own findings.
constexpr std::size_t no_place = static_cast<std::size_t>(-1);

// A finding and where it sorts: the offset in the symbol stream it is about, or no_place for
// one about a whole file, which comes after the others.
struct PlacedFinding {
    // A byte offset, not a symbol number: symbol n of the stream is at 2 * n.
    std::size_t symbol_at;
    Finding finding;
};

// --- What the parser meets. ---

// A place in the script files, from a point of the symbol stream on.
struct Mark {
    // The mark holds from this offset up to that of the next mark. Several marks may share an
    // offset, as when a line gives no symbols; place_at then takes the last of them.
    std::size_t symbol_at;
    unsigned file;
    int line;
};

// What is kept of each entry as the parse meets it. `file` is an index into ScriptTrace::files,
// and `symbols_begin` is the stream offset where the entry starts; message_keys looks for a
// message that begins at exactly that offset.
struct EntryTrace {
    unsigned file;
    int line;
    std::string identifier;
    std::size_t symbols_begin;
};

// The UTF-8 sequences of one line of message text.
struct Utf8Line {
    // The offset of the first such character on the line, which is where the finding goes; later
    // ones on the same line only add to `characters`.
    std::size_t symbol_at;
    unsigned file;
    int line;
    std::vector<std::string> characters;  // distinct, in order
};

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& parts) {
    // Reads parts[0] unasked, so the list must not be empty. The callers see to that:
    // unmapped_names_ holds at least one name by then, and swallowed_text is called only after
    // swallowed_any().
    std::string text = parts[0];
    for (std::size_t i = 1; i < parts.size(); ++i) {
        text += i + 1 == parts.size() ? " and " : ", ";
        text += parts[i];
    }
    return text;
}

// Whether `text` from `at` is the start of an entry: blanks, then "[", an identifier, "][".
bool looks_like_entry(std::span<const std::uint8_t> text, std::size_t at) {
    // Blanks are not skipped here: the caller must pass an offset already past them, as
    // text_line_end does.
    if (at >= text.size() || text[at] != '[') return false;
    // The first "]" decides: "[12][" is an entry, "[12] [" is not. A CR ends the search, so an
    // identifier cannot run over a line, and the bound on i + 1 keeps the look at the following
    // byte inside the text.
    for (std::size_t i = at + 1; i + 1 < text.size() && text[i] != '\r'; ++i) {
        if (text[i] == ']') return text[i + 1] == '[';
    }
    return false;
}

// Follows a text parse for the report: the files and the place of every entry and line of
// message text, and what the coder would take silently.
class ScriptTrace final : public ScriptObserver {
public:
    // The main file takes index 0 and is open from the start, so file() has something to return
    // before any include. check_script relies on that index to tell the main file from an included
    // one.
    explicit ScriptTrace(std::string main_file) {
        files.push_back(std::move(main_file));
        open_files_.push_back(0);
    }

    // Only ever added to, so that the indexes held by marks, entries and utf8_lines stay valid
    // after a file is left. A file entered twice is listed twice.
    std::vector<std::string> files;
    // The order matters: place_at does a binary search over these offsets.
    std::vector<Mark> marks;  // in stream order
    std::vector<EntryTrace> entries;
    std::vector<PlacedFinding> findings;
    std::vector<Utf8Line> utf8_lines;
    // The include line whose file is being read, until it has been: a failure then is one to
    // read that file.
    std::optional<std::pair<int, std::string>> pending_include;

    unsigned file() const { return open_files_.back(); }
    const std::string& file_name() const { return files[file()]; }

    // The entry being read and how its text has run on past a "]" and blanks, if it has.
    struct RunOn {
        // The line where the first "]" followed by blanks was seen. Later lines of the same entry
        // leave it alone and only raise the counts.
        int from_line;
        int to_line = 0;
        unsigned comments = 0;
        unsigned includes = 0;
        unsigned entries = 0;
        bool swallowed_any() const { return comments + includes + entries > 0; }
    };
    // Set by text_line_end and cleared when an entry starts or ends. If the parse fails in the
    // middle of an entry it is still set, and parse_hint uses it to explain an unexpected end of
    // file.
    std::optional<RunOn> run_on;
    int entry_line = 0;

    // Notes the include before its file is entered. Unless enter_file follows and clears the note,
    // check_script takes a failure to be one of reading that file and names this line, in the file
    // that holds the include.
    void include(int line, const std::string& name, std::size_t at) override {
        pending_include = {line, name};
        const auto blank = [](char c) { return c == ' ' || c == '\t'; };
        // (A zero byte ends a name, so that it may be empty.)
        if (!name.empty() && (blank(name.front()) || blank(name.back()))) {
            // One warning covers a name with blanks at both ends; it then says "starts".
            const char* where = blank(name.front()) ? "starts" : "ends";
            add(at, Severity::warning, "include-name-spaces", line,
                format_text("the include name '%s' %s with a space or tab, which is part of the "
                            "file's name",
                            name.c_str(), where),
                "write the name right after '#', with no blanks around it");
        }
    }
    // Once the file is entered, a failure is about its contents, so the pending include must be
    // dropped first. The new index goes on top of the stack, and from then on file() and
    // file_name() speak of this file.
    void enter_file(const std::string& name) override {
        pending_include.reset();
        files.push_back(name);
        open_files_.push_back(static_cast<unsigned>(files.size() - 1));
    }
    void leave_file() override { open_files_.pop_back(); }

    // Records the entry and a mark at the same offset, so that a finding at the entry's first
    // symbol is given the entry's own line. Any run-on of the entry before is forgotten.
    void entry(int line, std::span<const std::uint8_t> identifier, std::size_t at) override {
        entries.push_back({file(), line, std::string(identifier.begin(), identifier.end()), at});
        marks.push_back({at, file(), line});
        entry_line = line;
        run_on.reset();
    }

    // Whether the text ran on into something is known only here, but the finding is placed at the
    // entry's beginning and line. A "]" with blanks after it that took in nothing looking like a
    // comment, an include or an entry gives no warning.
    void entry_end(int line, std::size_t at) override {
        if (run_on && run_on->swallowed_any()) {
            add(entries.back().symbols_begin, Severity::warning, "run-on-entry", entry_line,
                format_text("the message text does not end at line %d, where a ']' is followed by "
                            "blanks, and runs on to line %d, taking in %s as its text",
                            run_on->from_line, line, swallowed_text(*run_on).c_str()),
                format_text("remove the spaces or tabs after the ']' at the end of line %d",
                            run_on->from_line));
        }
        run_on.reset();
        static_cast<void>(at);
    }

    // Called with `cr` as the index of the line's CR in `text`. The mark for the following line
    // comes before any return, because every line of message text needs one, whether or not it has
    // to do with a run-on.
    void text_line_end(std::span<const std::uint8_t> text, std::size_t cr, int line,
                       std::size_t at) override {
        marks.push_back({at, file(), line + 1});
        if (!run_on) {
            // Walks back over the blanks before the CR. In "text] " the end moves back by one and
            // a "]" stands before it, so a run-on starts; in "text]" nothing was skipped, and in
            // "text " no "]" is found, so both return.
            std::size_t end = cr;
            while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
            if (end == cr || end == 0 || text[end - 1] != ']') return;
            run_on = RunOn{line};
        }
        // What the next line would be, had the message ended.
        std::size_t next = cr + 2;
        while (next < text.size() && (text[next] == ' ' || text[next] == '\t')) ++next;
        // Nothing follows the line end, so there is no next line to judge.
        if (next >= text.size()) return;
        // A following line adds to at most one count. Ordinary text adds to none, but the run-on
        // stays open, and the lines after it are still looked at.
        if (text[next] == ';') ++run_on->comments;
        else if (text[next] == '#') ++run_on->includes;
        else if (looks_like_entry(text, next)) ++run_on->entries;
    }

    // Each plain byte becomes one symbol of two bytes, so byte i of the run is at `at + 2 * i`.
    // Zero bytes are reported one by one, ASCII is passed over, and so is a byte for which
    // utf8_length gives 0; the other sequences go to note_utf8 for a finding made after the parse.
    void plain_bytes(std::span<const std::uint8_t> bytes, int line, std::size_t at) override {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] == 0) {
                add_zero(at + 2 * i, line, "a 0x00 byte");
                continue;
            }
            if (bytes[i] < 0x80) continue;
            const std::size_t length = utf8_length(bytes.subspan(i));
            if (length == 0) continue;
            note_utf8(at + 2 * i, line, std::string(bytes.begin() + i, bytes.begin() + i + length));
            // Steps over the rest of the sequence, the loop's own ++i taking the last step: a
            // character of 3 bytes at i = 4 leaves i at 6, and the next round looks at byte 7.
            i += length - 1;
        }
    }

    // An escape of value 0 is the same symbol as a zero byte, and so ends the message in the same
    // way.
    void escape(unsigned value, int line, std::size_t at) override {
        if (value == 0) add_zero(at, line, "{0}");
    }

    // A character the table has no entry for: an error, one for each line, and the parse
    // goes on without it, so that every such character is found at once.
    bool unmapped(std::span<const std::uint8_t> character, int line, int column,
                  std::size_t at) override {
        const std::string text = character_name(character);
        // Only the latest finding is looked at. If it is a not-in-table one for the same line of
        // the same file, the character joins it; any other finding made in between starts a new
        // one.
        if (!findings.empty() && findings.back().finding.code == "not-in-table" &&
            findings.back().finding.line == line && findings.back().finding.file == file_name()) {
            std::vector<std::string>& names = unmapped_names_;
            if (std::find(names.begin(), names.end(), text) == names.end()) {
                // The message is built afresh from all the names, since its wording changes with
                // their number: "a is not in the table" becomes "a and b are not in the table". A
                // character met again on the line changes nothing.
                names.push_back(text);
                findings.back().finding.message = unmapped_message(names);
            }
            return true;
        }
        unmapped_names_ = {text};
        add(at, Severity::error, "not-in-table", line, unmapped_message(unmapped_names_),
            "add the character to the table, or write its symbol as an escape");
        // The column is that of the line's first unmapped character; those that join the finding
        // later leave it as it is.
        findings.back().finding.column = column;
        return true;
    }

    // Uses file_name() as it stands at the time of the call, so it must be called while the file
    // concerned is still open. The message index is left empty because the message starts are not
    // known until the parse is over; check_script fills it in.
    void add(std::size_t at, Severity severity, const char* code, int line, std::string message,
             std::string hint = {}) {
        findings.push_back(
            {at, Finding{severity, code, file_name(), line, std::move(message), {}, std::move(hint)}});
    }

private:
    std::vector<unsigned> open_files_;  // the file being read last
    // Must match the last not-in-table finding, whose message is rebuilt from it; it starts over
    // with each new one.
    std::vector<std::string> unmapped_names_;  // those of the last line's not-in-table finding

    static std::string unmapped_message(const std::vector<std::string>& names) {
        return listed(names) + (names.size() == 1 ? " is" : " are") + " not in the table";
    }

    // Counts of zero are left out: 2 entries and 1 comment give "2 entries and 1 comment". At
    // least one count must be above zero, or listed() would get an empty list.
    static std::string swallowed_text(const RunOn& run_on) {
        std::vector<std::string> parts;
        auto part = [&](unsigned count, const char* one, const char* many) {
            if (count > 0) parts.push_back(format_text("%u %s", count, count == 1 ? one : many));
        };
        part(run_on.entries, "entry", "entries");
        part(run_on.comments, "comment", "comments");
        part(run_on.includes, "include line", "include lines");
        return listed(parts);
    }

    void add_zero(std::size_t at, int line, const char* what) {
        add(at, Severity::warning, "zero-in-message", line,
            format_text("%s in the text ends the message there: the rest of the entry becomes a "
                        "message of its own, and every later message moves one place on",
                        what),
            "delete it, or write the break the game shows with {1} or {2}");
    }

    // Compares with the last line noted only, which is enough while the parser reports a line's
    // characters one after another.
    void note_utf8(std::size_t at, int line, std::string character) {
        if (utf8_lines.empty() || utf8_lines.back().file != file() ||
            utf8_lines.back().line != line) {
            utf8_lines.push_back({at, file(), line, {}});
        }
        auto& characters = utf8_lines.back().characters;
        if (std::find(characters.begin(), characters.end(), character) == characters.end()) {
            characters.push_back(std::move(character));
        }
    }
};

// --- The script's messages. ---

// Where each message begins in the stream: after every terminator but a final one.
std::vector<std::size_t> message_starts(std::span<const std::uint8_t> stream) {
    // The bytes 00 41 00 00 00 42 00 00 give the starts 0 and 4: the terminator at 2 has something
    // after it, the one at 6 has not. Two terminators in a row make an empty message, a tail
    // without a terminator counts as a message, and an empty stream has none. The result is in
    // rising order, which the binary searches over it need.
    std::vector<std::size_t> starts;
    if (stream.empty()) return starts;
    starts.push_back(0);
    for (std::size_t at = 0; at + 1 < stream.size(); at += 2) {
        if (stream[at] == 0 && stream[at + 1] == 0 && at + 2 < stream.size()) {
            starts.push_back(at + 2);
        }
    }
    return starts;
}

// The caller must make sure that at + 1 is inside the stream. The bytes 01 2A give 0x12A.
unsigned symbol_at(std::span<const std::uint8_t> stream, std::size_t at) {
    return unsigned{stream[at]} << 8 | stream[at + 1];
}

// A message's control symbols with their arguments, which a translation keeps: the paragraph
// breaks and the controls that take arguments.
using Controls = std::vector<unsigned>;

// `due` counts the arguments still to come, so that a symbol in an argument's place is kept as
// one, even if its value is that of a control. The terminator is tested first and ends the list
// even when arguments are due. Ordinary text is left out, which lets a translated message compare
// equal to its original.
Controls controls_of(std::span<const std::uint8_t> stream, std::size_t begin, std::size_t end) {
    Controls controls;
    unsigned due = 0;
    for (std::size_t at = begin; at + 1 < end; at += 2) {
        const unsigned symbol = symbol_at(stream, at);
        if (symbol == 0) break;
        if (due > 0) {
            --due;
            controls.push_back(symbol);
        } else if (symbol == 0x0001 || symbol == 0x0002 || argument_count(symbol) > 0) {
            due = argument_count(symbol);
            controls.push_back(symbol);
        }
    }
    return controls;
}

// The controls 1 and 2 give "{1}{2}", the form in which a script writes them.
std::string controls_text(const Controls& controls) {
    if (controls.empty()) return "none";
    std::string text;
    for (const unsigned symbol : controls) text += format_text("{%X}", symbol);
    return text;
}

// What the report needs to place the messages of one script.
struct ScriptMessages {
    Bytes stream;
    std::vector<std::size_t> starts;
    // Left empty until a comparison needs it; check_script fills it only then.
    std::vector<std::string> keys;  // one per message, "" where none (see message_keys)
    // Not owned: the trace has to outlive this object, and place_at reads its marks and files.
    const ScriptTrace* trace = nullptr;  // none for a raw script or a message file
    std::string file;                    // the main file's name

    // The end takes in the message's terminator, so loops over a message stop at symbol 0
    // themselves. The last message ends with the stream.
    std::size_t end_of(std::size_t message) const {
        return message + 1 < starts.size() ? starts[message + 1] : stream.size();
    }
    SourcePlace place_at(std::size_t at) const {
        if (trace == nullptr || trace->marks.empty()) return {file, 0};
        // Finds the first mark past the offset; the one before it covers the offset. With marks at
        // 0, 10, 10 and 24, offset 10 gets the second mark at 10. An offset before the first mark
        // gets the first. Without marks, the line is 0 and the main file is named.
        const auto after = std::upper_bound(
            trace->marks.begin(), trace->marks.end(), at,
            [](std::size_t offset, const Mark& mark) { return offset < mark.symbol_at; });
        const Mark& mark = after == trace->marks.begin() ? *after : after[-1];
        return {trace->files[mark.file], mark.line};
    }
    SourcePlace place_of(std::size_t message) const { return place_at(starts[message]); }
    unsigned message_at(std::size_t at) const {
        // With starts 0, 4 and 10, offset 5 lies in message 1: the first start past it is number
        // 2, less one. The result is 0 when there are no messages, so a caller must check for that
        // itself.
        const auto after = std::upper_bound(starts.begin(), starts.end(), at);
        return static_cast<unsigned>(after == starts.begin() ? 0 : after - starts.begin() - 1);
    }
};

// An identifier that is a number, as the decoder writes them ([000], [12A]): hexadecimal
// digits, one of them at least a decimal one, so that a name such as [abc] is none.
std::optional<std::uint32_t> identifier_number(const std::string& identifier) {
    // Eight hexadecimal digits are what 32 bits hold, so the shift below cannot lose any. Longer
    // identifiers are treated as names.
    if (identifier.empty() || identifier.size() > 8) return std::nullopt;
    std::uint32_t value = 0;
    bool decimal_digit = false;
    for (const char c : identifier) {
        const unsigned digit = hex_digit_value(static_cast<std::uint8_t>(c));
        if (digit > 15) return std::nullopt;
        decimal_digit |= c >= '0' && c <= '9';
        value = value << 4 | digit;
    }
    // Leading zeros do not count: [012] and [12] are both 0x12. A name made of the letters A to F
    // alone ends here.
    if (!decimal_digit) return std::nullopt;
    return value;
}

// The key that pairs a message with the original's: its entry's identifier, as a number when
// it is one, for the first message of each entry; "" for the others.
std::vector<std::string> message_keys(const ScriptMessages& messages) {
    // One key for each message from the start, so that a message's number can index the list even
    // where no entry gives it a key.
    std::vector<std::string> keys(messages.starts.size());
    if (messages.trace == nullptr) return keys;
    for (const EntryTrace& entry : messages.trace->entries) {
        const auto start = std::lower_bound(messages.starts.begin(), messages.starts.end(),
                                            entry.symbols_begin);
        // An entry gets a key only if a message begins exactly at its first symbol. An offset at
        // the end of the stream, or inside a message, belongs to none.
        if (start == messages.starts.end() || *start != entry.symbols_begin) continue;
        const auto number = identifier_number(entry.identifier);
        // The two prefixes keep numbers and names apart. [012] gives "#12", the same as the key
        // read_original makes for message 0x12 of a message file, while [abc] gives "=abc".
        keys[static_cast<std::size_t>(start - messages.starts.begin())] =
            number ? format_text("#%X", *number) : "=" + entry.identifier;
    }
    return keys;
}

// --- The checks. ---

void check_identifiers(const ScriptTrace& trace, std::vector<PlacedFinding>& findings) {
    // Compares each number with that of the entry just before it, not with a running count, so one
    // gap gives one warning: [003], [005], [006] is reported at [005] only.
    std::optional<std::uint32_t> previous;
    std::string previous_text;
    for (const EntryTrace& entry : trace.entries) {
        const auto number = identifier_number(entry.identifier);
        if (number && previous && *number != *previous + 1) {
            const std::string message =
                *number == *previous
                    ? format_text("the identifier [%s] comes twice in a row: an entry copied?",
                                  entry.identifier.c_str())
                    : format_text("the identifier [%s] follows [%s]: an entry missing, or out of "
                                  "place?",
                                  entry.identifier.c_str(), previous_text.c_str());
            findings.push_back({entry.symbols_begin,
                                Finding{Severity::warning, "identifier-sequence",
                                        trace.files[entry.file], entry.line, message, {},
                                        "messages are numbered by their place, not by the "
                                        "identifiers: keep every entry, in its order"}});
        }
        // A name clears the previous number, so the numbering may start anywhere after it: [001],
        // [abc], [005] gives no warning.
        previous = number;
        previous_text = entry.identifier;
    }
}

// Walks each message as controls_of does, remembering the last control that takes arguments. If
// arguments are still due when the message ends, it is that control that is cut short, so a
// message gives one finding at most.
void check_arguments(const ScriptMessages& messages, std::vector<PlacedFinding>& findings) {
    const std::span<const std::uint8_t> stream = messages.stream;
    for (std::size_t message = 0; message < messages.starts.size(); ++message) {
        const std::size_t end = messages.end_of(message);
        unsigned due = 0;
        std::size_t control_at = 0;
        for (std::size_t at = messages.starts[message]; at + 1 < end; at += 2) {
            const unsigned symbol = symbol_at(stream, at);
            if (symbol == 0) break;
            if (due > 0) {
                --due;
            } else if (argument_count(symbol) > 0) {
                due = argument_count(symbol);
                control_at = at;
            }
        }
        if (due == 0) continue;
        // The control is read again from the stream, and the place is looked up by its own offset,
        // so the line given is the control's and not the message's. A control that takes 2
        // arguments with one symbol left leaves `due` at 1, and the text says the message ends 1
        // symbol after it.
        const unsigned control = symbol_at(stream, control_at);
        const SourcePlace place = messages.place_at(control_at);
        const unsigned wanted = argument_count(control);
        findings.push_back(
            {control_at,
             Finding{Severity::warning, "arguments-past-end", place.file, place.line,
                     format_text("{%X} takes %u argument%s, but the message ends %u symbol%s "
                                 "after it: the coder takes the end of the message and what "
                                 "follows as %s",
                                 control, wanted, wanted == 1 ? "" : "s", wanted - due,
                                 wanted - due == 1 ? "" : "s", wanted == 1 ? "its argument"
                                                                           : "its arguments"),
                     static_cast<unsigned>(message),
                     "give the control symbol all its arguments inside its message"}});
    }
}

// Makes one warning for each line noted, with at most four characters spelled out and "..." for
// the rest.
void add_utf8_findings(const ScriptTrace& trace, std::vector<PlacedFinding>& findings) {
    for (const Utf8Line& line : trace.utf8_lines) {
        std::string list;
        for (std::size_t i = 0; i < line.characters.size() && i < 4; ++i) {
            const std::string& character = line.characters[i];
            std::string symbols;
            for (const char byte : character) {
                // The byte goes through uint8_t first because char may be signed, and 0xC3 would
                // then be widened to a negative number. The bytes C3 A9 give "{C3}{A9}".
                symbols += format_text("{%X}", static_cast<unsigned>(static_cast<std::uint8_t>(byte)));
            }
            list += (i == 0 ? "" : ", ") + format_text("'%s' gives %s", character.c_str(),
                                                       symbols.c_str());
        }
        if (line.characters.size() > 4) list += ", ...";
        findings.push_back(
            {line.symbol_at,
             Finding{Severity::warning, "utf8-bytes", trace.files[line.file], line.line,
                     "UTF-8 characters become one symbol for each of their bytes: " + list, {},
                     "write the game's symbol for each character as an escape, or encode with "
                     "a table file (--table)"}});
    }
}

// The code of a parser's or loader's diagnostic, by its text.
const char* refusal_code(const std::string& diagnostic) {
    // Each text is compared with the beginning of the diagnostic, whatever follows it, such as a
    // line number. The texts must keep to the wording of the diagnostics: one that matches none
    // gets the code "refused".
    static constexpr std::pair<const char*, const char*> codes[] = {
        {"Unexpected EOF found", "unexpected-eof"},
        {"Expected LF not found", "expected-lf"},
        {"Too many includes", "too-many-includes"},
        {"Bad file name", "bad-file-name"},
        {"Expected start line not found", "expected-start-line"},
        {"Expected ID not found or bad", "expected-id"},
        {"Bad hexadecimal code", "bad-hex"},
        {"Script file too big", "script-too-big"},
        {"You can't encode an empty file with this tool", "empty-script"},
    };
    for (const auto& [text, code] : codes) {
        if (diagnostic.rfind(text, 0) == 0) return code;
    }
    return "refused";
}

// The likely cause of a parse error in the file `text`, from what the file holds.
std::string parse_hint(const std::string& code, std::span<const std::uint8_t> text,
                       bool included, const ScriptTrace& trace) {
    // Counts the kinds of line end and the zero bytes, then goes through the causes in order; the
    // first that fits is returned, so their order decides between them. An empty hint means that
    // none fits.
    const bool byte_order_mark =
        text.size() >= 3 && text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF;
    std::size_t lf_alone = 0;
    std::size_t cr_lf = 0;
    std::size_t cr_alone = 0;
    std::size_t zeros = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) ++lf_alone;
        // Each CR is counted as one of two kinds, by the byte after it; a CR at the very end of
        // the file is one alone. The text "a\r\nb\n" has one CR LF and one LF alone.
        if (text[i] == '\r') ++(i + 1 < text.size() && text[i + 1] == '\n' ? cr_lf : cr_alone);
        if (text[i] == 0) ++zeros;
    }
    if (code == "expected-id" && byte_order_mark) {
        return "the file starts with a byte-order mark (EF BB BF): save it without one, as "
               "plain text or 'UTF-8 without BOM'";
    }
    if (code == "expected-id" && zeros > 0) {
        return included ? "the file holds 0x00 bytes, as a raw script does, but an included "
                          "file is always read as a text script"
                        : format_text("the file holds 0x00 bytes, as a raw script does, but its "
                                      "first byte 0x%02X is above 0x1F, so it is read as a text "
                                      "script",
                                      text.empty() ? 0u : unsigned{text[0]});
    }
    // Asked whatever the code, but only when the file has not a single CR LF; a file with mixed
    // line ends goes on to the causes below.
    if (lf_alone > 0 && cr_lf == 0) {
        return "the file's lines end in LF alone (Unix line ends): a script needs CR LF "
               "(Windows) line ends";
    }
    if (code == "expected-lf" && cr_alone > 0) {
        return "a CR is not followed by LF: the file has CR line ends (old Mac) or a stray CR; "
               "save it with CR LF line ends";
    }
    if (code == "unexpected-eof" && trace.run_on) {
        return format_text("the entry at line %d runs on from line %d, where a ']' is followed "
                           "by blanks, to the end of the file",
                           trace.entry_line, trace.run_on->from_line);
    }
    if (code == "unexpected-eof" && !text.empty() && text.back() != '\n') {
        return "the last line needs its CR LF line end too";
    }
    return {};
}

// --- Comparing with the original. ---

// The messages of the original: of a message file of the edition when it is one, otherwise of
// a script. The original's trace, if it is a text script, is kept in `trace`.
std::optional<ScriptMessages> read_original(const CheckInputs& inputs, IncludeLoader& includes,
                                            std::optional<ScriptTrace>& trace,
                                            std::string& problem) {
    // Tries the bytes as a message file first and as a script only if that is refused. Both
    // reasons are kept, so that when neither reading works `problem` can give the two of them;
    // `problem` is set only when nothing is returned.
    const Original& original = *inputs.against;
    ScriptMessages messages;
    messages.file = original.name;
    std::string as_file;
    if (original.bytes.size() <= max_image_length) {
        try {
            messages.stream = read_image(inputs.mode, original.bytes).symbols;
            messages.starts = message_starts(messages.stream);
            for (std::size_t i = 0; i < messages.starts.size(); ++i) {
                // In a message file the place is the identifier: message 18 gets "#12", which
                // pairs with an entry [012] of the edited script.
                messages.keys.push_back(format_text("#%X", static_cast<unsigned>(i)));
            }
            return messages;
        } catch (const Failure& failure) {
            as_file = failure.message();
        }
    } else {
        // Ends in a line feed like a Failure's message, because the last character is cut off
        // below in either case.
        as_file = "File is greater than 64KB\n";
    }
    try {
        trace.emplace(original.name);
        messages.stream =
            read_script(original.bytes, includes, {&*trace, inputs.table, original.name}).bytes;
        messages.starts = message_starts(messages.stream);
        // Points into the caller's `trace`, which is why that is a parameter and not a local: it
        // must live as long as the messages returned.
        messages.trace = &*trace;
        messages.keys = message_keys(messages);
        return messages;
    } catch (const Failure& failure) {
        as_file.pop_back();
        std::string as_script = failure.message();
        as_script.pop_back();
        problem = format_text("it is neither a message file of edition %c (%s) nor a script (%s)",
                              edition_letter(inputs.mode), as_file.c_str(), as_script.c_str());
        return std::nullopt;
    }
}

// Two half-open ranges of message numbers. One of them may be empty, for messages only added or
// only missing, but not both.
struct Gap {
    std::size_t original_begin, original_end;
    std::size_t edited_begin, edited_end;
};

// The stretches of messages that differ between the two lists, where `same` tells which
// messages match: around the longest common run of matching messages (a plain dynamic
// programme over what the common beginning and end leave; past a few million pairs, the
// middle is one stretch).
std::vector<Gap> differing_stretches(std::size_t original_count, std::size_t edited_count,
                                     const std::function<bool(std::size_t, std::size_t)>& same) {
    std::size_t head = 0;
    while (head < original_count && head < edited_count && same(head, head)) ++head;
    std::size_t tail = 0;
    // The common end may not reach back into the common beginning: with A A against A, the head
    // takes the one edited message and the tail stays 0, so no message is matched twice.
    while (tail < original_count - head && tail < edited_count - head &&
           same(original_count - 1 - tail, edited_count - 1 - tail)) {
        ++tail;
    }
    const std::size_t o_end = original_count - tail;
    const std::size_t e_end = edited_count - tail;
    const std::size_t rows = o_end - head;
    const std::size_t columns = e_end - head;
    std::vector<Gap> gaps;
    if (rows == 0 && columns == 0) return gaps;
    // With one side empty there is nothing to align. The limit on the pairs bounds the time and
    // the memory of the table, and also its values: the smaller side has then at most 2,000
    // messages, so a length fits in 16 bits.
    if (rows == 0 || columns == 0 || rows * columns > 4'000'000) {
        gaps.push_back({head, o_end, head, e_end});
        return gaps;
    }
    // lengths[i][j]: the longest common run of original[head + i..] and edited[head + j..].
    std::vector<std::uint16_t> lengths((rows + 1) * (columns + 1), 0);
    auto at = [&](std::size_t i, std::size_t j) -> std::uint16_t& {
        return lengths[i * (columns + 1) + j];
    };
    // Filled from the end, as each cell needs the one below, the one to the right and the one
    // diagonally after it. The extra row and column stay 0 and stand for an exhausted list.
    // Matches need not be next to each other, only in the same order.
    for (std::size_t i = rows; i-- > 0;) {
        for (std::size_t j = columns; j-- > 0;) {
            at(i, j) = same(head + i, head + j) ? static_cast<std::uint16_t>(at(i + 1, j + 1) + 1)
                                                : std::max(at(i + 1, j), at(i, j + 1));
        }
    }
    std::size_t i = 0;
    std::size_t j = 0;
    // The stretch being gathered, empty at first. It grows on either side until a match closes it,
    // and close() drops it if it is still empty.
    Gap open{head, head, head, head};
    auto close = [&] {
        if (open.original_begin != open.original_end || open.edited_begin != open.edited_end) {
            gaps.push_back(open);
        }
    };
    while (i < rows || j < columns) {
        // A match ends the stretch, and a new empty one begins just past it. Taking a match as
        // soon as it is met is in step with the table, whose cell there is one more than the
        // diagonal one.
        if (i < rows && j < columns && same(head + i, head + j)) {
            close();
            ++i;
            ++j;
            open = {head + i, head + i, head + j, head + j};
        } else if (j < columns && (i == rows || at(i, j + 1) >= at(i + 1, j))) {
            // Steps over the edited message when that keeps a common run at least as long; a tie
            // goes this way too. With A B C against A X C, only B and X are left in the middle,
            // and both end up in one stretch, from 1 to 2 on each side.
            open.edited_end = head + ++j;
        } else {
            open.original_end = head + ++i;
        }
    }
    close();
    return gaps;
}

// Aligns the two scripts and reports the stretches that differ. Both sides need their keys set
// beforehand, one for each message, since they are read by message number once identifiers are
// used. The control lists are worked out first because same() compares them many times over.
void compare_with_original(const ScriptMessages& edited, const ScriptMessages& original,
                           std::vector<PlacedFinding>& findings) {
    std::vector<Controls> edited_controls;
    for (std::size_t m = 0; m < edited.starts.size(); ++m) {
        edited_controls.push_back(controls_of(edited.stream, edited.starts[m], edited.end_of(m)));
    }
    std::vector<Controls> original_controls;
    for (std::size_t m = 0; m < original.starts.size(); ++m) {
        original_controls.push_back(
            controls_of(original.stream, original.starts[m], original.end_of(m)));
    }
    // Identifiers pair the messages when most of the script's are the original's.
    const std::set<std::string> original_keys(original.keys.begin(), original.keys.end());
    std::size_t keyed = 0;
    std::size_t found = 0;
    for (const std::string& key : edited.keys) {
        if (key.empty()) continue;
        ++keyed;
        found += original_keys.count(key);
    }
    // Half is enough: with 10 keyed messages, 5 found in the original pair by identifier, 4 do
    // not. Without a single key, as in a raw script, messages are paired by place.
    const bool by_identifier = keyed > 0 && 2 * found >= keyed;
    auto key = [&](const ScriptMessages& messages, std::size_t m) -> const std::string& {
        // Static, so that a reference to it can be returned. When messages are paired by place,
        // both sides get this same empty key, and same() comes down to the controls alone.
        static const std::string none;
        return by_identifier ? messages.keys[m] : none;
    };
    auto same = [&](std::size_t o, std::size_t e) {
        return key(original, o) == key(edited, e) && original_controls[o] == edited_controls[e];
    };

    // Remembered so that this function's findings can be taken back below without touching those
    // of the earlier checks.
    const std::size_t findings_before = findings.size();
    auto report = [&](std::size_t e_at, const char* code, std::optional<unsigned> message,
                      std::string text) {
        const SourcePlace place = e_at < edited.starts.size()
                                      ? edited.place_of(e_at)
                                      : SourcePlace{edited.file, 0};
        findings.push_back({e_at < edited.starts.size() ? edited.starts[e_at] : no_place,
                            Finding{Severity::warning, code, place.file, place.line,
                                    std::move(text), message, {}}});
    };
    for (const Gap& gap : differing_stretches(original.starts.size(), edited.starts.size(), same)) {
        // Within a stretch, the messages of one identifier, or failing identifiers the messages
        // in the same place, are one message whose control symbols changed.
        std::vector<bool> original_paired(gap.original_end - gap.original_begin, false);
        for (std::size_t e = gap.edited_begin; e < gap.edited_end; ++e) {
            std::optional<std::size_t> o;
            for (std::size_t candidate = gap.original_begin; candidate < gap.original_end;
                 ++candidate) {
                // An original message is paired once at most, so a repeated identifier goes to the
                // next original that bears it, or is reported as added.
                if (original_paired[candidate - gap.original_begin]) continue;
                // With identifiers, a message that has no key pairs with nothing. Without them,
                // the n-th message of the stretch on one side pairs with the n-th on the other.
                const bool pairs = by_identifier
                                       ? !edited.keys[e].empty() &&
                                             original.keys[candidate] == edited.keys[e]
                                       : candidate - gap.original_begin == e - gap.edited_begin;
                if (pairs) {
                    o = candidate;
                    break;
                }
            }
            const auto index = static_cast<unsigned>(e);
            if (!o) {
                report(e, "message-added", index,
                       format_text("message %s has no counterpart in the original: an entry "
                                   "added, or a message split in two by {0}",
                                   message_name(index).c_str()));
                continue;
            }
            original_paired[*o - gap.original_begin] = true;
            report(e, "controls-differ", index,
                   format_text("the control symbols of message %s are %s, those of message %s "
                               "of the original %s",
                               message_name(index).c_str(),
                               controls_text(edited_controls[e]).c_str(),
                               message_name(static_cast<unsigned>(*o)).c_str(),
                               controls_text(original_controls[*o]).c_str()));
        }
        for (std::size_t o = gap.original_begin; o < gap.original_end; ++o) {
            if (original_paired[o - gap.original_begin]) continue;
            // Placed at the message that follows the stretch in the edited script, which is where
            // the missing one would have stood or just after it.
            report(gap.edited_end, "message-missing", std::nullopt,
                   format_text("message %s of the original has no counterpart here: its entry "
                               "deleted, or merged into another",
                               message_name(static_cast<unsigned>(o)).c_str()));
        }
    }
    // Past a few differences in most messages, the original is not this script's: one
    // finding says so, rather than one for every message.
    const std::size_t differences = findings.size() - findings_before;
    // Both conditions must hold: 30 differences against 50 messages are replaced by one finding,
    // 30 against 100 are listed, and so are 20 or fewer however short the original.
    if (differences > 20 && 2 * differences > original.starts.size()) {
        findings.resize(findings_before);
        findings.push_back(
            {no_place,
             Finding{Severity::warning, "original-unrelated", edited.file, 0,
                     format_text("the script differs from %s in %s of its %s messages: is it "
                                 "the original of this script, and of this edition?",
                                 original.file.c_str(), with_commas(differences).c_str(),
                                 with_commas(original.starts.size()).c_str()),
                     {}, {}}});
    }
    // Reported on top of the others, even after they were replaced by the single finding above.
    if (edited.starts.size() != original.starts.size()) {
        findings.push_back(
            {no_place,
             Finding{Severity::warning, "message-count", edited.file, 0,
                     format_text("the script has %s messages, the original %s %s: every "
                                 "message after the first difference is in another place",
                                 with_commas(edited.starts.size()).c_str(),
                                 original.file.c_str(),
                                 with_commas(original.starts.size()).c_str()),
                     {}, {}}});
    }
}

// --- Coding. ---

void check_coding(const CheckInputs& inputs, const ScriptMessages& messages, CheckReport& report,
                  std::vector<PlacedFinding>& findings) {
    // Codes the script in three steps, each needing the one before: the model from the stream, the
    // coded messages from the model, the layout from both. The limits are tested one after another
    // without stopping, so a script that breaks several gets an error for each. The sizes in the
    // report are set even when a limit is broken.
    const std::span<const std::uint8_t> stream = messages.stream;
    const ContextTable model = build_model(stream);
    CodingReport coding;
    const CodedMessages coded = encode_messages(model, stream, &coding);
    const ImageLayout layout =
        plan_image(inputs.mode, inputs.font.size(), model, coded.coded, coding.page_starts);
    report.coded = true;
    report.bytes = layout.size;
    report.page_bytes = layout.page_lengths;
    report.messages = static_cast<unsigned>(messages.starts.size());

    auto add = [&](std::size_t at, const char* code, std::optional<unsigned> message,
                   std::string text) {
        const SourcePlace place = messages.place_at(at);
        findings.push_back({at, Finding{Severity::error, code, place.file, place.line,
                                        std::move(text), message, {}}});
    };
    for (const CodingReport::LongParagraph& paragraph : coding.long_paragraphs) {
        add(paragraph.symbol_at, "long-paragraph", paragraph.message,
            format_text("Message %s has a paragraph with %u symbols (at most %u)",
                        message_name(paragraph.message).c_str(), paragraph.symbols,
                        max_paragraph_symbols));
    }
    std::vector<MessageCost> costs;
    for (std::size_t m = 0; m < coding.message_bytes.size(); ++m) {
        const auto index = static_cast<unsigned>(m);
        const std::uint32_t bytes = coding.message_bytes[m];
        // Looks up each message's place by its number, so message_bytes may not have more elements
        // than there are message starts.
        costs.push_back({index, messages.place_of(m), bytes});
        if (bytes > max_code_bytes) {
            add(messages.starts[m], "long-message", index,
                format_text("Message %s has %u coded bytes (at most %u)",
                            message_name(index).c_str(), bytes, max_code_bytes));
        }
    }
    if (coding.page_starts.size() > max_pages) {
        // Messages count from 0, so this is the number of the first one past the full pages. It
        // exists whenever there are more than max_pages pages.
        const unsigned first_over = max_pages * messages_per_page;
        add(messages.starts[first_over], "too-many-messages", first_over,
            format_text("the script has %s messages, and a message file holds at most 4,096, "
                        "in %u pages of %u: this is the first that does not fit",
                        with_commas(messages.starts.size()).c_str(), max_pages,
                        messages_per_page));
    }
    if (coding.unterminated) {
        const auto last = static_cast<unsigned>(messages.starts.size() - 1);
        add(messages.starts[last], "unterminated", last,
            format_text("Message %s is not terminated: the script does not end with the "
                        "symbol 0x0000, or its length is odd",
                        message_name(last).c_str()));
    }
    if (inputs.font.size() > max_font_length) {
        findings.push_back({no_place, Finding{Severity::error, "font-too-big", inputs.font_name, 0,
                                              format_text("Font file too big: %s bytes, at most "
                                                          "65,536",
                                                          with_commas(inputs.font.size()).c_str()),
                                              {}, {}}});
    }
    if (layout.size > max_image_length) {
        findings.push_back(
            {no_place,
             Finding{Severity::error, "file-too-large", messages.file, 0,
                     format_text("the message file would be %s bytes, %s more than the 65,536 "
                                 "it may hold",
                                 with_commas(layout.size).c_str(),
                                 with_commas(layout.size - max_image_length).c_str()),
                     {}, "shorten the text, or use a smaller font"}});
    }

    // Asking for more than there are gives them all. Only the first `top` elements are put in
    // order before the rest is cut off; equal sizes go by message number, so that the same script
    // gives the same list each time.
    const std::size_t top = std::min<std::size_t>(inputs.top, costs.size());
    std::partial_sort(costs.begin(), costs.begin() + static_cast<std::ptrdiff_t>(top),
                      costs.end(), [](const MessageCost& a, const MessageCost& b) {
                          return a.bytes != b.bytes ? a.bytes > b.bytes : a.index < b.index;
                      });
    costs.resize(top);
    report.largest = std::move(costs);
}

// A main script whose first byte makes it raw, though it reads like a text script.
bool text_read_as_raw(const Bytes& script) {
    // Looks for "]" followed by CR LF, the end of a line that closes an entry. The three first
    // bytes tested are all below 0x20, so check_script has already taken such a script for a raw
    // one. A script under three bytes is never a match.
    if (script.empty()) return false;
    if (script[0] != '\r' && script[0] != '\n' && script[0] != '\t') return false;
    for (std::size_t i = 0; i + 2 < script.size(); ++i) {
        if (script[i] == ']' && script[i + 1] == '\r' && script[i + 2] == '\n') return true;
    }
    return false;
}

}  // namespace

bool CheckReport::has(Severity severity) const {
    return std::any_of(findings.begin(), findings.end(),
                       [&](const Finding& finding) { return finding.severity == severity; });
}

// Reads the script, then checks it, and leaves through finish() on every path, so that the
// findings are sorted and completed in one place. A refused script or an unreadable file becomes a
// finding and does not leave here as a Failure.
CheckReport check_script(const CheckInputs& inputs, IncludeLoader& includes) {
    CheckReport report;
    ScriptTrace trace(inputs.script_name);
    ScriptMessages messages;
    messages.file = inputs.script_name;
    const bool text = !inputs.script.empty() && inputs.script[0] > 0x1F;

    std::vector<PlacedFinding> findings;
    auto finish = [&] {
        // Stable, so that findings at one offset keep the order in which the checks made them.
        std::stable_sort(findings.begin(), findings.end(),
                         [](const PlacedFinding& a, const PlacedFinding& b) {
                             return a.symbol_at < b.symbol_at;
                         });
        for (PlacedFinding& placed : findings) {
            Finding& finding = placed.finding;
            if (finding.file.empty()) finding.file = inputs.script_name;
            // Left without a message: findings that have one already, those about a whole file,
            // all of them after a refused parse, since the starts are then empty, and those on an
            // include line, which is not part of a message.
            if (!finding.message_index && placed.symbol_at != no_place &&
                !messages.starts.empty() && finding.code != "include-name-spaces") {
                finding.message_index = messages.message_at(placed.symbol_at);
            }
            // Moves the findings out, so finish() has to be the last thing done and can run only
            // once.
            report.findings.push_back(std::move(finding));
        }
        return report;
    };

    try {
        messages.stream =
            read_script(inputs.script, includes,
                        {text ? &trace : nullptr, inputs.table, inputs.script_name,
                         max_stream_length})
                .bytes;
    } catch (const Failure& failure) {
        // What the trace found before the refusal is still reported, ahead of the refusal itself.
        findings = std::move(trace.findings);
        std::string diagnostic = failure.message();
        diagnostic.pop_back();  // the line feed
        // The parse stopped here: after every finding it made, before those of whole files.
        const std::size_t stop = no_place - 1;
        if (trace.pending_include) {
            report.unreadable = true;
            findings.push_back(
                {stop, Finding{Severity::error, "unreadable", trace.file_name(),
                               trace.pending_include->first,
                               format_text("the included file '%s' cannot be read: %s",
                                           trace.pending_include->second.c_str(),
                                           diagnostic.c_str()),
                               {}, {}}});
            return finish();
        }
        int line = 0;
        const std::size_t line_at = diagnostic.rfind(", line=");
        // Skips the 7 characters of ", line=" and reads the digits after them: ", line=12" gives
        // 12. The last such text in the diagnostic is used; without one the line stays 0.
        if (line_at != std::string::npos) line = std::atoi(diagnostic.c_str() + line_at + 7);
        const std::string code = refusal_code(diagnostic);
        std::string hint;
        if (text && code != "script-too-big") {
            const bool included = trace.file() != 0;
            if (included) {
                try {
                    // The included file is loaded again just to look for a cause. If that fails,
                    // the error is reported all the same, only without a hint.
                    hint = parse_hint(code, includes.load(trace.file_name()), true, trace);
                } catch (const Failure&) {
                }
            } else {
                hint = parse_hint(code, inputs.script, false, trace);
            }
        }
        findings.push_back(
            {stop, Finding{Severity::error, code, trace.file_name(), line, diagnostic, {}, hint}});
        return finish();
    }

    // Has to come before the checks below, which all find their messages and places through these
    // starts.
    messages.starts = message_starts(messages.stream);
    if (text) {
        messages.trace = &trace;
        // Takes over the findings of the parse; the entries, marks and UTF-8 lines stay in the
        // trace, where the next two checks and place_at read them.
        findings = std::move(trace.findings);
        check_identifiers(trace, findings);
        add_utf8_findings(trace, findings);
    } else if (text_read_as_raw(inputs.script)) {
        findings.push_back(
            {0, Finding{Severity::warning, "text-read-as-raw", inputs.script_name, 1,
                        format_text("the script starts with the byte 0x%02X, so it is read as a "
                                    "raw script of symbols, though it reads like a text script",
                                    unsigned{inputs.script[0]}),
                        {}, "start a text script with an entry, a comment or a space, not with "
                            "an empty line or a tab"}});
    }
    check_arguments(messages, findings);
    check_coding(inputs, messages, report, findings);

    if (inputs.against) {
        // Declared outside the try block and before `original`, whose messages point into it.
        std::optional<ScriptTrace> original_trace;
        std::string problem;
        try {
            const auto original = read_original(inputs, includes, original_trace, problem);
            if (original) {
                messages.keys = message_keys(messages);
                compare_with_original(messages, *original, findings);
            } else {
                report.unreadable = true;
                findings.push_back({no_place, Finding{Severity::error, "unreadable",
                                                      inputs.against->name, 0,
                                                      "cannot compare with it: " + problem, {},
                                                      {}}});
            }
        } catch (const Failure& failure) {
            report.unreadable = true;
            std::string diagnostic = failure.message();
            diagnostic.pop_back();
            findings.push_back({no_place, Finding{Severity::error, "unreadable",
                                                  inputs.against->name, 0, diagnostic, {}, {}}});
        }
    }
    return finish();
}

}  // namespace vesk
