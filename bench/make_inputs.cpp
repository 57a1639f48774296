// Writes the benchmark inputs into a folder: font.bin, worst.raw (the worst-case raw script)
// and text.txt (the realistic text script). The same seed gives the same files every time.
#include <algorithm>
#include <cstdio>
#include <string>

#include "coding/coding.hpp"
#include "inputs.hpp"
#include "support/support.hpp"

namespace {

// The most code bytes any message of `stream` needs: the worst case must stay within 255.
unsigned largest_message(const vesk::bench::Bytes& stream) {
    vesk::ContextTable table;
    vesk::build_context_table(table, stream);
    vesk::count_successors(table, stream);
    vesk::build_trees(table);
    vesk::pack_trees(table);
    vesk::build_codes(table);
    vesk::CodedStream coded;
    vesk::PageStarts pages;
    vesk::encode_messages(coded, pages, table, stream);
    unsigned largest = 0;
    for (std::size_t at = 0; at + 1 < coded.coded_size; at += 1 + coded.bytes[at]) {
        largest = std::max<unsigned>(largest, coded.bytes[at]);
    }
    return largest;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("Usage: vesk-make-inputs folder\n", stderr);
        return 2;
    }
    try {
        const std::string folder = std::string(argv[1]) + "/";
        const vesk::bench::Bytes font = vesk::bench::bench_font();
        const vesk::bench::Bytes worst = vesk::bench::worst_case_script();
        const vesk::bench::TextScript text = vesk::bench::realistic_text_script(font);
        std::string path = folder + "font.bin";
        vesk::create_and_write(path, font.data(), font.size());
        path = folder + "worst.raw";
        vesk::create_and_write(path, worst.data(), worst.size());
        path = folder + "text.txt";
        vesk::create_and_write(path, reinterpret_cast<const std::uint8_t*>(text.text.data()),
                               text.text.size());
        std::printf("font.bin: %zu bytes\n", font.size());
        std::printf("worst.raw: %zu bytes, largest message %u code bytes\n", worst.size(),
                    largest_message(worst));
        std::printf("text.txt: %zu bytes, %zu symbols\n", text.text.size(),
                    text.symbols.size() / 2);
    } catch (const vesk::Failure& failure) {
        std::fputs(failure.what(), stderr);
        return 1;
    }
    return 0;
}
