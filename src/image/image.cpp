#include "image/image.hpp"

#include <cstring>

namespace vesk {

namespace {

// The file under construction: a zero-filled work area of the largest file and the largest
// fill (15 bytes), so that a fill after a region that passed its size test stays inside it,
// and the write position. (Every region is tested before it is copied, and a fill writes
// nothing, so no byte past the largest file is ever written.)
struct ImageBuilder {
    TargetMode mode;
    Bytes area = alloc_zeroed(max_image_length + 16);
    std::uint32_t at = header_size(mode);

    // Fails unless `length` more bytes from here stay within the largest file.
    void check_room(std::size_t length) const {
        if (at + length > max_image_length) fail("File is greater than 64KB\n");
    }
    void copy(const std::uint8_t* bytes, std::size_t length) {
        if (length > 0) std::memcpy(area.data() + at, bytes, length);
        at += static_cast<std::uint32_t>(length);
    }
    void fill_region() { at = region_fill_end(mode, at); }
    void fill_piece() { at = piece_fill_end(mode, at); }
    void put_pointer(std::uint32_t where, std::uint32_t offset) {
        put_image_pointer(area.data() + where, offset);
    }
};

// Copies the pages, recording where each one starts. The final byte of the last page is left
// out when it is 0: it is the length byte reserved after the last message.
void copy_pages(ImageBuilder& image, const CodedStream& coded, const PageStarts& pages,
                std::array<std::uint32_t, max_pages>& page_offsets) {
    for (unsigned page = 0; page < pages.page_count; ++page) {
        const bool last = page + 1 == pages.page_count;
        const std::size_t start = pages.starts[page];
        const std::size_t end = last ? coded.coded_size : pages.starts[page + 1];
        image.check_room(end - start);
        page_offsets[page] = image.at;
        image.copy(coded.bytes.data() + start, end - start);
        if (last && end > start && coded.bytes[end - 1] == 0) --image.at;
        image.fill_piece();
    }
    image.fill_region();
}

}  // namespace

std::optional<TargetMode> target_mode_for_switch(std::string_view word) {
    if (word.size() != 1) return std::nullopt;
    switch (word[0] & ~0x20) {
    case 'E': return target_e;
    case 'J': return target_j;
    case 'X': return target_x;
    default: return std::nullopt;
    }
}

std::span<const HeaderTarget> header_targets(TargetMode mode) {
    static constexpr HeaderTarget three[] = {HeaderTarget::font, HeaderTarget::context_table,
                                             HeaderTarget::page_table};
    static constexpr HeaderTarget four[] = {HeaderTarget::font, HeaderTarget::font_second,
                                            HeaderTarget::context_table, HeaderTarget::page_table};
    if (mode.header_entries == 4) return four;
    return three;
}

std::uint32_t region_fill_end(TargetMode mode, std::uint32_t offset) {
    if (mode.j_layout) return (offset + 3) & ~3u;
    const std::uint32_t h = header_size(mode);
    return h + ((offset - h + 15) & ~15u);
}

std::uint32_t piece_fill_end(TargetMode mode, std::uint32_t offset) {
    return mode.j_layout ? (offset + 3) & ~3u : offset;
}

void put_image_pointer(std::uint8_t* at, std::uint32_t offset) {
    const std::uint32_t pointer = offset + image_base;
    at[0] = static_cast<std::uint8_t>(pointer >> 24);
    at[1] = static_cast<std::uint8_t>(pointer >> 16);
    at[2] = static_cast<std::uint8_t>(pointer >> 8);
    at[3] = static_cast<std::uint8_t>(pointer);
}

std::uint32_t get_image_pointer(const std::uint8_t* at) {
    return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) |
           (std::uint32_t{at[2]} << 8) | std::uint32_t{at[3]};
}

Bytes lay_out_image(TargetMode mode, const Bytes& font, const ContextTable& table,
                    const CodedStream& coded, const PageStarts& pages) {
    ImageBuilder image{mode};
    const std::uint32_t font_offset = image.at;

    image.check_room(font.size());
    image.copy(font.data(), font.size());
    image.fill_region();

    // Tree area: leaf bytes first, then shape bytes, for each context in byte order.
    std::array<std::uint32_t, 256> leaf_offsets{};
    std::array<std::uint32_t, 256> shape_offsets{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        const ByteContext* context = table.slots[byte].get();
        if (context == nullptr) continue;
        const std::size_t shape_size = context->packed_size - context->distinct;
        image.check_room(context->packed_size);
        leaf_offsets[byte] = image.at;
        image.copy(context->packed_tree.data() + shape_size, context->distinct);
        image.fill_piece();
        shape_offsets[byte] = image.at;
        image.copy(context->packed_tree.data(), shape_size);
        image.fill_piece();
    }
    image.fill_region();

    std::array<std::uint32_t, max_pages> page_offsets{};
    if (pages_before_context_table(mode)) copy_pages(image, coded, pages, page_offsets);

    image.check_room(context_table_size);
    const std::uint32_t context_table_offset = image.at;
    for (unsigned byte = 0; byte < 256; ++byte) {
        if (!table.slots[byte]) continue;  // a missing context's entry stays all zero
        image.put_pointer(context_table_offset + 8 * byte, leaf_offsets[byte]);
        image.put_pointer(context_table_offset + 8 * byte + 4, shape_offsets[byte]);
    }
    image.at += context_table_size;

    if (!pages_before_context_table(mode)) copy_pages(image, coded, pages, page_offsets);

    image.check_room(4 * std::size_t{pages.page_count});
    const std::uint32_t page_table_offset = image.at;
    for (unsigned page = 0; page < pages.page_count; ++page) {
        image.put_pointer(page_table_offset + 4 * page, page_offsets[page]);
    }
    image.at += 4 * pages.page_count;

    std::uint32_t entry_at = 0;
    for (const HeaderTarget target : header_targets(mode)) {
        switch (target) {
        case HeaderTarget::font: image.put_pointer(entry_at, font_offset); break;
        case HeaderTarget::font_second:
            image.put_pointer(entry_at, font_offset + x_font_second_entry);
            break;
        case HeaderTarget::context_table: image.put_pointer(entry_at, context_table_offset); break;
        case HeaderTarget::page_table: image.put_pointer(entry_at, page_table_offset); break;
        }
        entry_at += header_entry_size;
    }

    image.area.resize(image.at);
    return std::move(image.area);
}

void write_image(std::string& path, Output& progress, TargetMode mode, const Bytes& font,
                 const ContextTable& table, const CodedStream& coded, const PageStarts& pages) {
    progress << "- saving '" << path << "'\n";
    const Bytes file = lay_out_image(mode, font, table, coded, pages);
    create_and_write(path, file.data(), file.size());
}

}  // namespace vesk
