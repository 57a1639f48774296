// Prints everything the coding stages make from a script, for comparing two builds of the
// library: every context's counts, packed tree and code words, then the coded stream and the
// page starts, or the diagnostic that stopped them.
//
//   vesk-dump-coding font script > dump.txt
#include <cstdio>
#include <string>

#include "cli/cli.hpp"
#include "coding/coding.hpp"
#include "script/script.hpp"
#include "support/files.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("Usage: vesk-dump-coding font script\n", stderr);
        return 2;
    }
    try {
        vesk::read_whole_file(argv[1], vesk::max_font_length, vesk::Code::font_too_big);
        vesk::StringOutput progress;
        vesk::DiskIncludes includes(progress);
        const vesk::SymbolStream symbols = vesk::read_script(
            vesk::read_whole_file(argv[2], vesk::max_script_length, vesk::Code::script_too_big),
            {includes});
        const std::span<const std::uint8_t> stream = symbols.bytes;
        const vesk::ContextTable table = vesk::build_model(stream);
        for (unsigned byte = 0; byte < 256; ++byte) {
            const vesk::ContextModel* context = table.slots[byte].get();
            if (context == nullptr) continue;
            std::printf("context %02X distinct %u packed", byte, context->distinct);
            for (const std::uint8_t b : context->packed_tree) std::printf(" %02X", b);
            std::printf("\n counts");
            for (const std::uint32_t count : context->counts) std::printf(" %u", count);
            std::printf("\n codes");
            for (unsigned b = 0; b < 256; ++b) {  // a single successor has no code words
                const vesk::CodeWord code = vesk::code_word(*context, b);
                std::printf(" %u:%llX", code.bit_count,
                            static_cast<unsigned long long>(code.bits));
            }
            std::printf("\n");
        }
        const auto [coded, pages] = vesk::encode_messages(table, stream);
        std::printf("coded size %zu pages %u:", coded.coded_size, pages.page_count);
        for (unsigned page = 0; page < pages.page_count; ++page) {
            std::printf(" %u", pages.starts[page]);
        }
        for (std::size_t at = 0; at < coded.coded_size; ++at) {
            std::printf("%s%02X", at % 32 == 0 ? "\n" : " ", coded.bytes[at]);
        }
        std::printf("\n");
    } catch (const vesk::Failure& failure) {
        std::printf("failure: %s", failure.what());
    }
    return 0;
}
