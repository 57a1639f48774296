#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "cli/cli.hpp"
#include "codec/codec.hpp"
#include "support/files.hpp"
#include "table/table.hpp"

namespace vesk {

namespace {

constexpr char banner[] =
    "\n"
    "Vesk decoder for 'Shining Force 3' - Sega Saturn\n"
    VESK_AUTHORSHIP_LINE
    "\n";

constexpr char usage[] =
    "Usage: vesk-decoder [options] bin_name fnt_name txt_name switch\n"
    "\n"
    "- 'bin_name' ... encoded file to decode\n"
    "- 'fnt_name' ... font to create\n"
    "- 'txt_name' ... script to create (txt format)\n"
    "\n"
    VESK_SWITCH_USAGE
    "\n"
    "options:\n"
    "- '-f', '--force' ...... replace a font or script that already exists\n"
    "- '--table FILE' ....... write the script with the texts of a table file\n"
    "- '--help' ............. print this text\n"
    "- '--version' .......... print the version\n"
    "\n"
    "* use 'vesk-coder' to encode the font and script again\n";

// Reports, by name, the temporary files that interrupted runs left beside the outputs, and
// removes each one whose run has ended: a run of another decoder in the same folder may still
// be writing the others.
void clear_leftovers(std::span<const OutputTarget> outputs, Output& out) {
    for (const LeftoverFile& leftover : clear_leftover_files(outputs)) {
        switch (leftover.fate) {
        case LeftoverFile::Fate::removed:
            out << "- removed '" << leftover.path << "', left by an interrupted run\n";
            break;
        case LeftoverFile::Fate::kept:
            out << "- kept '" << leftover.path << "', left by process "
                << std::to_string(leftover.process) << ", which is still running\n";
            break;
        case LeftoverFile::Fate::not_removed:
            out << "- could not remove '" << leftover.path << "', left by an interrupted run\n";
            break;
        }
    }
}

// From loading the file at `bin_path` to writing the font and the script, with the texts of a
// table when there is one, and the parts of a script too long for one file. The outputs are
// found and checked before the file is decoded (the parts, once it is decoded), and written
// as one (OutputWriter): all of them are in place after a complete run, and all as they were
// after a failure.
void decode(TargetMode mode, const CommandLine& line, Output& out) {
    const std::string& bin_path = line.arguments[0];
    const std::string& fnt_path = line.arguments[1];
    const std::string& txt_path = line.arguments[2];
    const bool force = line.has("--force");
    std::optional<LoadedTable> table;
    if (line.has("--table")) table = load_table(line.value("--table"), out);
    out << "- loading '" << bin_path << "'\n";
    const InputFile file =
        read_input_file(bin_path, max_image_length, Code::message_file_too_big);
    const OutputTarget font = find_output(fnt_path);
    const OutputTarget script = find_output(txt_path);
    auto is_input = [&](const OutputTarget& output) {
        return output_is(output, file.identity) || (table && output_is(output, table->identity));
    };
    if (is_input(font) || is_input(script)) fail(Code::output_is_input);
    if (same_output(font, script)) fail(Code::font_and_script_same);
    // A script decoded earlier may hold weeks of translation: it is replaced on request only.
    if (!force && (font.kind == platform::PathKind::regular_file ||
                   script.kind == platform::PathKind::regular_file)) {
        fail(Code::file_exists);
    }
    clear_leftovers(std::array{font, script, find_output(script_part_name(txt_path, 1))}, out);

    out << "- decoding '" << bin_path << "'\n";
    const DecodedFile decoded = decode_file(mode, file.bytes, table ? &table->table : nullptr,
                                            output_path(txt_path));
    // Each part is checked as the script was, and against every output before it.
    std::vector<std::pair<OutputTarget, std::string>> outputs = {{font, fnt_path},
                                                                 {script, txt_path}};
    for (std::size_t i = 0; i < decoded.parts.size(); ++i) {
        std::string path = script_part_name(txt_path, static_cast<int>(i + 1));
        OutputTarget part = find_output(path);
        if (is_input(part)) fail(Code::output_is_input);
        for (const auto& [other, other_path] : outputs) {
            if (same_output(part, other)) {
                fail({.code = Code::part_same_file, .texts = {path, other_path}});
            }
        }
        if (!force && part.kind == platform::PathKind::regular_file) {
            fail(Code::file_exists);
        }
        outputs.emplace_back(std::move(part), std::move(path));
    }

    OutputWriter writer({.outputs = outputs.size(), .replace = force, .sync = true});
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        out << "- saving '" << outputs[i].second << "'\n";
        writer.write(outputs[i].first,
                     i == 0 ? decoded.font : i == 1 ? decoded.script : decoded.parts[i - 2]);
    }
    writer.commit();
}

}  // namespace

int run_decoder(std::span<const std::string> arguments, Output& out) {
    static constexpr OptionSpec options[] = {{"--force", "-f"},
                                             {"--table", "", OptionSpec::Takes::text}};
    static constexpr ToolSpec tool{"vesk-decoder", banner, usage, usage, options, 4,
                                   false,          1,      false};
    return run_tool(tool, arguments, out, [&](const CommandLine& line, TargetMode mode) {
        decode(mode, line, out);
        out << "\nDone\n";
        return 0;
    });
}

}  // namespace vesk
