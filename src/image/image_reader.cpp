// Reading a message file back: the inverse of `lay_out_image`, with every pointer, length and
// tree checked before it is followed.
#include <algorithm>

#include "image/image.hpp"

namespace vesk {

namespace {

// The file with the regions found so far. Offsets are file offsets, checked to lie inside it.
struct ImageReader {
    TargetMode mode;
    std::span<const std::uint8_t> file;
    std::uint32_t size = static_cast<std::uint32_t>(file.size());
    std::uint32_t header_end = header_size(mode);
    std::uint32_t context_table = 0;
    std::uint32_t page_table = 0;
    std::array<std::uint32_t, max_pages> page_starts{};
    unsigned page_count = 0;

    std::uint32_t pointer_at(std::uint32_t offset) const {
        return get_image_pointer(file.data() + offset);
    }
    // The offset of a pointer to a region of `length` bytes that lies after the header, or
    // a failure that names the region as `what`.
    std::uint32_t region_offset(const char* what, std::uint32_t pointer,
                                std::uint32_t length) const {
        if (pointer < image_base || std::uint64_t{pointer - image_base} + length > size) {
            fail({.code = Code::pointer_outside, .numbers = {pointer}, .texts = {what}});
        }
        const std::uint32_t offset = pointer - image_base;
        if (offset < header_end) fail({.code = Code::pointer_into_header, .numbers = {pointer}, .texts = {what}});
        if (region_fill_end(mode, offset) != offset) {
            fail({.code = Code::pointer_misaligned,
                  .numbers = {pointer, edition_letter(mode)},
                  .texts = {what}});
        }
        return offset;
    }
    bool zeros_between(std::uint32_t from, std::uint32_t to) const {
        return std::all_of(file.begin() + from, file.begin() + to,
                           [](std::uint8_t byte) { return byte == 0; });
    }
    // Where the pages lie: after the context table in E and X, before it in J.
    std::uint32_t pages_begin() const {
        return pages_before_context_table(mode) ? header_end : context_table + context_table_size;
    }
    std::uint32_t pages_end() const {
        return pages_before_context_table(mode) ? context_table : page_table;
    }
    // The tree area ends where the context table begins in E and X, where the pages begin in J.
    std::uint32_t tree_area_end() const {
        return pages_before_context_table(mode) ? page_starts[0] : context_table;
    }
};

void read_header(ImageReader& image) {
    if (image.size < image.header_end) fail(Code::file_too_short);
    std::uint32_t entry_at = 0;
    for (const HeaderTarget target : header_targets(image.mode)) {
        const std::uint32_t pointer = image.pointer_at(entry_at);
        switch (target) {
        case HeaderTarget::font:
            if (pointer != image_base + image.header_end) {
                fail({.code = Code::font_pointer_misplaced, .numbers = {pointer}});
            }
            break;
        case HeaderTarget::font_second:  // points into the font, whose bytes are opaque
            break;
        case HeaderTarget::context_table:
            image.context_table = image.region_offset("Context table", pointer, context_table_size);
            break;
        case HeaderTarget::page_table:
            image.page_table = image.region_offset("Page table", pointer, 4);
            break;
        }
        entry_at += header_entry_size;
    }
    if (image.page_table < image.context_table + context_table_size) {
        fail({.code = Code::page_table_too_early, .numbers = {image.page_table + image_base}});
    }
}

// The page table runs from its pointer to the end of the file.
void read_page_table(ImageReader& image) {
    const std::uint32_t table_length = image.size - image.page_table;
    if (table_length % 4 != 0 || table_length / 4 > max_pages) {
        fail({.code = Code::page_table_size, .numbers = {table_length}});
    }
    image.page_count = table_length / 4;
    const std::uint32_t begin = image.pages_begin();
    const std::uint32_t end = image.pages_end();
    for (unsigned page = 0; page < image.page_count; ++page) {
        const std::uint32_t pointer = image.pointer_at(image.page_table + 4 * page);
        const std::uint32_t offset = pointer - image_base;
        if (pointer < image_base || offset < begin || offset >= end) {
            fail({.code = Code::page_entry_outside, .numbers = {page, pointer}});
        }
        if (piece_fill_end(image.mode, offset) != offset) {
            fail({.code = Code::page_entry_misaligned,
                  .numbers = {page, pointer, edition_letter(image.mode)}});
        }
        if (page > 0 && offset <= image.page_starts[page - 1]) {
            fail({.code = Code::page_entry_order, .numbers = {page}});
        }
        image.page_starts[page] = offset;
    }
}

// Every context's two tree pieces, which must lie in the tree area. Returns where the first
// piece begins, which is where the font ends.
std::uint32_t read_context_table(const ImageReader& image, TreeTable& contexts) {
    const std::uint32_t area_end = image.tree_area_end();
    std::uint32_t first_piece = area_end;
    unsigned first_piece_context = 0;
    for (unsigned byte = 0; byte < 256; ++byte) {
        const std::uint32_t entry = image.context_table + 8 * byte;
        const std::uint32_t leaf_pointer = image.pointer_at(entry);
        const std::uint32_t shape_pointer = image.pointer_at(entry + 4);
        if (leaf_pointer == 0 && shape_pointer == 0) continue;  // no such context
        if (leaf_pointer == 0 || shape_pointer == 0) {
            fail({.code = Code::context_entry_half, .numbers = {byte}});
        }
        const std::uint32_t leaf = leaf_pointer - image_base;
        const std::uint32_t shape = shape_pointer - image_base;
        for (const std::uint32_t pointer : {leaf_pointer, shape_pointer}) {
            const std::uint32_t offset = pointer - image_base;
            if (pointer < image_base || offset < image.header_end || offset >= area_end) {
                fail({.code = Code::context_entry_outside, .numbers = {byte}});
            }
            if (piece_fill_end(image.mode, offset) != offset) {
                fail({.code = Code::context_entry_misaligned,
                      .numbers = {byte, edition_letter(image.mode)}});
            }
        }

        auto tree = std::make_unique<ContextTree>(
            unpack_tree(byte, image.file.subspan(shape, area_end - shape),
                        image.file.subspan(leaf, area_end - leaf)));
        if (piece_fill_end(image.mode, leaf + tree->leaf_count) != shape) {
            fail({.code = Code::tree_leaves_misplaced, .numbers = {byte, tree->leaf_count}});
        }
        contexts.slots[byte] = std::move(tree);
        if (leaf < first_piece) {
            first_piece = leaf;
            first_piece_context = byte;
        }
    }
    if (first_piece == area_end) fail(Code::context_table_empty);
    if (region_fill_end(image.mode, first_piece) != first_piece) {
        fail({.code = Code::context_entry_misaligned,
              .numbers = {first_piece_context, edition_letter(image.mode)}});
    }
    return first_piece;
}

// Decodes the messages of every page. A page but the last holds 256 messages and ends where
// the next begins (after a fill in J). The last page ends as soon as only the zero fill before
// the next region is left: a length byte of 0 belongs to an empty message, which the encoder
// only makes when every message is empty, and then the fill and further empty messages cannot
// be told apart, so the fewest messages are taken.
void read_pages(const ImageReader& image, ImageContents& contents) {
    const MessageDecoder decoder = make_message_decoder(contents.contexts);
    // Room for four times as many symbol bytes as the file has bytes, made at once so that the
    // block is not copied as it grows: a file of text decodes to about three times its size
    // (the realistic script of the benchmarks to 190 KB from 65 KB), and room that is not
    // used is never touched.
    reserve_block(contents.symbols, 4 * image.file.size());
    for (unsigned page = 0; page < image.page_count; ++page) {
        const bool last = page + 1 == image.page_count;
        const std::uint32_t end = last ? image.pages_end() : image.page_starts[page + 1];
        auto ends_here = [&](std::uint32_t at) {
            const std::uint32_t fill_end = piece_fill_end(image.mode, at);
            return (last ? region_fill_end(image.mode, fill_end) : fill_end) == end &&
                   image.zeros_between(at, end);
        };

        std::uint32_t at = image.page_starts[page];
        unsigned index = 0;
        for (; index < messages_per_page; ++index) {
            if (last && index > 0 && ends_here(at)) break;
            if (at == end) fail({.code = Code::page_ends_early, .numbers = {page, index}});
            const std::uint32_t code_length = image.file[at];
            if (end - at - 1 < code_length) {
                fail({.code = Code::message_past_page, .numbers = {message_index(page, index)}});
            }
            decode_message(decoder, image.file.subspan(at + 1, code_length), page, index,
                           contents.symbols);
            if (contents.symbols.size() > max_decoded_length) {
                fail({.code = Code::script_past_limit, .numbers = {message_index(page, index)}});
            }
            at += 1 + code_length;
        }
        if (!ends_here(at)) {
            if (last) fail({.code = Code::page_runs_on, .numbers = {page}});
            fail({.code = Code::page_gap, .numbers = {page}});
        }
        contents.message_count += index;
    }
}

}  // namespace

ImageContents read_image(TargetMode mode, std::span<const std::uint8_t> file) {
    // Checked first, so that every offset below fits 32 bits.
    if (file.size() > max_image_length) fail(Code::message_file_too_big);
    ImageReader image{mode, file};
    read_header(image);
    read_page_table(image);

    ImageContents contents;
    const std::uint32_t font_end = read_context_table(image, contents.contexts);
    contents.font.assign(file.begin() + image.header_end, file.begin() + font_end);
    read_pages(image, contents);
    contents.page_count = image.page_count;
    return contents;
}

}  // namespace vesk
