// The web page's front end to the core, compiled to WebAssembly with it: what the tools'
// command lines do with files on disk (src/cli/), done with files the page has opened. The
// page hands over bytes and gets back bytes, the check's JSON report, or a refusal in the
// tools' own words; it holds no part of the format itself.
//
// One Workspace holds what the page has opened beside the script being edited: the font, the
// table, the original message file and the files the script may include. Each call of
// decode, check or encode then does what one run of vesk-decoder, vesk-check or vesk-coder
// does with those files.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "check/check.hpp"
#include "codec/codec.hpp"
#include "script/script.hpp"
#include "support/diagnostic.hpp"
#include "support/support.hpp"
#include "support/version.hpp"
#include "table/table.hpp"

namespace vesk {

namespace {

using emscripten::val;

Bytes bytes_of(const val& array) {
    return emscripten::convertJSArrayToNumberVector<std::uint8_t>(array);
}

// A copy of `bytes` as a Uint8Array of JavaScript's own memory.
val array_of(const Bytes& bytes) {
    return val(emscripten::typed_memory_view(bytes.size(), bytes.data())).call<val>("slice");
}

std::optional<TargetMode> edition_of(const std::string& letter) {
    return target_mode_for_switch(letter);
}

// The last component of an include name: "chapter1/harbour.txt" and "chapter1\harbour.txt"
// are looked up as "harbour.txt".
std::string last_component(const std::string& name) {
    const std::size_t folder = name.find_last_of("/\\");
    return folder == std::string::npos ? name : name.substr(folder + 1);
}

// The files that the page opened for the script to include, by the last component of their
// names. A name that none has, or that two have, cannot be read.
class PageIncludes final : public IncludeLoader {
public:
    std::map<std::string, std::vector<Bytes>> files;

    Bytes load(const std::string& name) override {
        const auto found = files.find(last_component(name));
        if (found == files.end()) {
            fail({.code = Code::file_open_error,
                  .file = name,
                  .numbers = {static_cast<std::int64_t>(OpenFailure::no_such_file)}});
        }
        if (found->second.size() != 1) {
            fail({.code = Code::file_open_error,
                  .file = name,
                  .numbers = {static_cast<std::int64_t>(OpenFailure::unknown)}});
        }
        return found->second.front();
    }
};

// The report of an input that cannot be read, as vesk-check gives it.
CheckReport unreadable_report(const std::string& file, Diagnostic refusal) {
    CheckReport report;
    report.unreadable = true;
    report.findings.push_back(
        {Severity::error, {.code = Code::unreadable, .file = file, .causes = {std::move(refusal)}}, {}});
    return report;
}

// A refusal for the page: the tool's own text without its line feed, and where it is.
val refusal_of(const Failure& failure) {
    val result = val::object();
    std::string text = failure.message();
    if (!text.empty() && text.back() == '\n') text.pop_back();
    result.set("error", text);
    result.set("code", std::string(code_name(failure.diagnostic().code)));
    result.set("file", failure.diagnostic().file);
    result.set("line", failure.diagnostic().line);
    return result;
}

val refusal_of(Diagnostic diagnostic) { return refusal_of(Failure(std::move(diagnostic))); }

}  // namespace

class Workspace {
public:
    // The font, as vesk-coder and vesk-check read it.
    void set_font(const std::string& name, const val& bytes) {
        font_name_ = name;
        font_ = bytes_of(bytes);
    }

    // The table, read and checked as the tools do: "" when it is taken, otherwise its
    // refusal, which every later decode, check and encode then reports as the tools would.
    std::string set_table(const std::string& name, const val& bytes) {
        table_name_ = name;
        table_.reset();
        table_refusal_.reset();
        const Bytes file = bytes_of(bytes);
        try {
            if (file.size() > max_table_length) {
                fail({.code = Code::table_too_big, .file = name,
                      .numbers = {static_cast<std::int64_t>(file.size())}});
            }
            table_ = TextTable::parse(file, name);
            return "";
        } catch (const Failure& failure) {
            table_refusal_ = failure.diagnostic();
            std::string text = failure.message();
            if (!text.empty() && text.back() == '\n') text.pop_back();
            return text;
        }
    }
    void clear_table() {
        table_name_.clear();
        table_.reset();
        table_refusal_.reset();
    }

    // The original message file that every check compares the script with (--against).
    void set_original(const std::string& name, const val& bytes) {
        original_ = Original{name, bytes_of(bytes)};
    }
    void clear_original() { original_.reset(); }

    // The files that scripts may include, by the last component of `name`.
    void clear_includes() { includes_.files.clear(); }
    void add_include(const std::string& name, const val& bytes) {
        includes_.files[last_component(name)].push_back(bytes_of(bytes));
    }

    // vesk-decoder: {font, script, parts} or {error, ...}, the script written with the table
    // when there is one. The message file's own name is `name`, the script's `script_name`.
    val decode(const std::string& edition, const std::string& name, const val& bytes,
               const std::string& script_name) {
        const std::optional<TargetMode> mode = edition_of(edition);
        if (!mode) return refusal_of(Diagnostic{.code = Code::unsupported_switch});
        if (table_refusal_) return refusal_of(*table_refusal_);
        try {
            const Bytes file = bytes_of(bytes);
            if (file.size() > max_image_length) {
                fail({.code = Code::message_file_too_big, .file = name,
                      .numbers = {static_cast<std::int64_t>(file.size())}});
            }
            const DecodedFile decoded =
                decode_file(*mode, file, table_ ? &*table_ : nullptr, script_name);
            val result = val::object();
            result.set("font", array_of(decoded.font));
            result.set("script", array_of(decoded.script));
            // The parts, named as the script's include lines name them.
            val parts = val::array();
            for (std::size_t i = 0; i < decoded.parts.size(); ++i) {
                val part = val::object();
                part.set("name", script_part_name(script_name, static_cast<int>(i + 1)));
                part.set("bytes", array_of(decoded.parts[i]));
                parts.call<void>("push", part);
            }
            result.set("parts", parts);
            return result;
        } catch (const Failure& failure) {
            return refusal_of(failure);
        }
    }

    // vesk-check, with --against the original when there is one: its JSON report.
    std::string check(const std::string& edition, const std::string& script_name,
                      const val& script) {
        CheckInputs inputs;
        inputs.mode = edition_of(edition).value_or(TargetMode::E);
        inputs.font_name = font_name_;
        inputs.script_name = script_name;
        const CheckReport report = check_inputs(inputs, bytes_of(script));
        return json_report(report, inputs);
    }

    // vesk-coder: {file} or {error, ...}, the coder's refusal.
    val encode(const std::string& edition, const std::string& script_name, const val& script) {
        const std::optional<TargetMode> mode = edition_of(edition);
        if (!mode) return refusal_of(Diagnostic{.code = Code::unsupported_switch});
        if (table_refusal_) return refusal_of(*table_refusal_);
        try {
            if (font_.size() > max_font_length) {
                fail({.code = Code::font_too_big, .file = font_name_,
                      .numbers = {static_cast<std::int64_t>(font_.size())}});
            }
            Bytes bytes = bytes_of(script);
            if (bytes.size() > max_script_length) {
                fail({.code = Code::script_too_big, .file = script_name});
            }
            const SymbolStream symbols = read_script(std::move(bytes),
                                                     {.includes = includes_,
                                                      .table = table_ ? &*table_ : nullptr,
                                                      .file_name = script_name});
            val result = val::object();
            result.set("file", array_of(encode_file(*mode, font_, symbols.bytes)));
            return result;
        } catch (const Failure& failure) {
            return refusal_of(failure);
        }
    }

private:
    // What vesk-check reports on its inputs, read in its order: the table, the font, the
    // script, the original; one that cannot be read ends the check.
    CheckReport check_inputs(CheckInputs& inputs, Bytes script) {
        CheckReport report;
        if (table_refusal_) {
            if (table_refusal_->code == Code::table_too_big) {
                return unreadable_report(table_name_, *table_refusal_);
            }
            // A table that vesk-coder would refuse is an error of the script's.
            report.findings.push_back({Severity::error, *table_refusal_, {}});
            return report;
        }
        if (table_) {
            inputs.table = &*table_;
            inputs.table_name = table_name_;
        }
        if (font_.size() > most_checked) {
            return unreadable_report(font_name_, {.code = Code::too_big_to_check, .file = font_name_});
        }
        inputs.font = font_;
        if (script.size() > max_script_length) {
            report.findings.push_back({Severity::error,
                                       {.code = Code::script_too_big, .file = inputs.script_name},
                                       {}});
            return report;
        }
        inputs.script = std::move(script);
        if (original_) {
            if (original_->bytes.size() > most_checked) {
                return unreadable_report(original_->name,
                                         {.code = Code::too_big_to_check, .file = original_->name});
            }
            inputs.against = *original_;
        }
        try {
            return check_script(inputs, includes_);
        } catch (const Failure& failure) {
            // Only a refused allocation gets here: the check reports every refusal it knows.
            return unreadable_report(inputs.script_name, failure.diagnostic());
        }
    }

    std::string font_name_ = "font.bin";
    Bytes font_;
    std::string table_name_;
    std::optional<TextTable> table_;
    std::optional<Diagnostic> table_refusal_;
    std::optional<Original> original_;
    PageIncludes includes_;
};

}  // namespace vesk

EMSCRIPTEN_BINDINGS(vesk) {
    emscripten::class_<vesk::Workspace>("Workspace")
        .constructor<>()
        .function("setFont", &vesk::Workspace::set_font)
        .function("setTable", &vesk::Workspace::set_table)
        .function("clearTable", &vesk::Workspace::clear_table)
        .function("setOriginal", &vesk::Workspace::set_original)
        .function("clearOriginal", &vesk::Workspace::clear_original)
        .function("clearIncludes", &vesk::Workspace::clear_includes)
        .function("addInclude", &vesk::Workspace::add_include)
        .function("decode", &vesk::Workspace::decode)
        .function("check", &vesk::Workspace::check)
        .function("encode", &vesk::Workspace::encode);
    // The most bytes of each kind of file that the tools read: the page reads no more of a
    // file than one byte past its limit, which is enough for the tools' refusal.
    emscripten::function("limits", emscripten::optional_override([] {
        emscripten::val limits = emscripten::val::object();
        limits.set("messageFile", static_cast<double>(vesk::max_image_length));
        limits.set("font", static_cast<double>(vesk::max_font_length));
        limits.set("script", static_cast<double>(vesk::max_script_length));
        limits.set("table", static_cast<double>(vesk::max_table_length));
        limits.set("checked", static_cast<double>(vesk::most_checked));
        return limits;
    }));
    emscripten::function("version", emscripten::optional_override([] {
        return std::string(vesk::version);
    }));
}
