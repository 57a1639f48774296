// Writes the benchmark inputs into a folder: font.bin, worst.raw (the worst-case raw script),
// text.txt (the realistic text script), table.tbl (a table it reads the same with), short.txt
// (1,500 short entries), the scripts of escapes (see escape_scripts) and the files of the
// figures of tables (see table_inputs). With --compare, writes instead the scripts for
// comparing two builds (see comparison_scripts) and an empty font, empty.fnt. The same seed
// gives the same files every time.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "coding/coding.hpp"
#include "inputs.hpp"
#include "support/files.hpp"

namespace {

// The most code bytes any message of `stream` needs: the worst case must stay within 255.
unsigned largest_message(const vesk::bench::Bytes& stream) {
    const vesk::ContextTable table = vesk::build_model(stream);
    const vesk::CodedStream coded = vesk::encode_messages(table, stream).coded;
    unsigned largest = 0;
    for (std::size_t at = 0; at + 1 < coded.coded_size; at += 1 + coded.bytes[at]) {
        largest = std::max<unsigned>(largest, coded.bytes[at]);
    }
    return largest;
}

void write_file(const std::string& folder, const std::string& name,
                const vesk::bench::Bytes& bytes) {
    vesk::OutputWriter writer({.outputs = 1, .replace = true, .sync = false});
    writer.write(vesk::find_output(folder + name), bytes);
    writer.commit();
}

}  // namespace

int main(int argc, char** argv) {
    const bool compare = argc == 3 && std::strcmp(argv[1], "--compare") == 0;
    if (argc != 2 && !compare) {
        std::fputs("Usage: vesk-make-inputs [--compare] folder\n", stderr);
        return 2;
    }
    try {
        const std::string folder = std::string(argv[argc - 1]) + "/";
        const vesk::bench::Bytes font = vesk::bench::bench_font();
        write_file(folder, "font.bin", font);
        if (compare) {
            write_file(folder, "empty.fnt", {});
            for (const auto& script : vesk::bench::comparison_scripts(font)) {
                write_file(folder, script.name, script.bytes);
            }
            return 0;
        }
        const vesk::bench::Bytes worst = vesk::bench::worst_case_script();
        const vesk::bench::TextScript text = vesk::bench::realistic_text_script(font);
        write_file(folder, "worst.raw", worst);
        write_file(folder, "text.txt",
                   vesk::bench::Bytes(text.text.begin(), text.text.end()));
        // A table of the printable ASCII characters, with which text.txt reads the same.
        std::string table = "# printable ASCII but '{'\r\n";
        for (unsigned c = 0x20; c < 0x7F; ++c) {
            if (c != '{') table += vesk::format_text("%04X=%c\r\n", c, static_cast<char>(c));
        }
        write_file(folder, "table.tbl", vesk::bench::Bytes(table.begin(), table.end()));
        const vesk::bench::TextScript short_entries = vesk::bench::short_entries_script();
        write_file(folder, "short.txt",
                   vesk::bench::Bytes(short_entries.text.begin(), short_entries.text.end()));
        for (const auto& file : vesk::bench::escape_scripts()) {
            write_file(folder, file.name, file.bytes);
        }
        for (const auto& file : vesk::bench::table_inputs(font)) {
            write_file(folder, file.name, file.bytes);
        }
        std::printf("font.bin: %zu bytes\n", font.size());
        std::printf("worst.raw: %zu bytes, largest message %u code bytes\n", worst.size(),
                    largest_message(worst));
        std::printf("text.txt: %zu bytes, %zu symbols\n", text.text.size(),
                    text.symbols.size() / 2);
        std::printf("short.txt: %zu bytes, %zu symbols\n", short_entries.text.size(),
                    short_entries.symbols.size() / 2);
    } catch (const vesk::Failure& failure) {
        std::fputs(failure.what(), stderr);
        return 1;
    }
    return 0;
}
