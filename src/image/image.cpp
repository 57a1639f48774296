/*
 * Turns a font, packed context trees and a coded message stream into one message file, in two
 * passes. The planning pass moves a running offset `at` through the regions in file order and
 * records each start in an `ImageLayout`; nothing is written yet. The writing pass allocates the
 * whole file as zeros and copies each part to its planned place, so pointers can be stored without
 * regard to order. Both passes must receive the same mode, table, stream and page starts, because
 * the writer takes offsets from the layout but most lengths from the parts.
 */
#include "image/image.hpp"

#include <algorithm>

#include "support/assert.hpp"

namespace vesk {

namespace {

// The offset where a region of `length` bytes that starts at `at` ends.
std::uint64_t past(std::uint64_t at, std::size_t length) { return at + length; }

// Sums are carried in 64 bits and narrowed only here, so a total too large for 32 bits trips the
// assertion instead of wrapping to a small offset.
std::uint32_t offset_of(std::uint64_t at) {
    VESK_ASSERT(at <= 0xFFFFFFFFu, "every part of a file comes from a stream of at most 34 MiB");
    return static_cast<std::uint32_t>(at);
}

// Lays the pages out from `at`, recording where each one starts and how long it is. The final
// byte of the last page is left out when it is 0: it is the length byte reserved after the
// last message. Returns where the fill after the pages ends.
std::uint64_t plan_pages(TargetMode mode, const CodedExtent& coded,
                         std::span<const std::uint32_t> page_starts, std::uint64_t at,
                         ImageLayout& layout) {
    for (std::size_t page = 0; page < page_starts.size(); ++page) {
        const bool last = page + 1 == page_starts.size();
        const std::size_t start = page_starts[page];
        std::size_t end = last ? coded.coded_size : page_starts[page + 1];
        VESK_ASSERT(start < end && end <= coded.coded_size, "every page holds a length byte");
        // With page starts 0 and 300, a coded size of 421 and a zero last byte, the lengths are
        // 300 and 120. A last page holding only that zero byte gets length 0 but still gets an
        // offset, and so a page table entry.
        if (last && coded.last_byte_zero) --end;
        layout.page_offsets.push_back(offset_of(at));
        layout.page_lengths.push_back(static_cast<std::uint32_t>(end - start));
        at = piece_fill_end(mode, offset_of(past(at, end - start)));
    }
    // Changes nothing in J, where each page was already filled to a multiple of 4; in E and X the
    // pages lie back to back and this is their only fill.
    return region_fill_end(mode, offset_of(at));
}

}  // namespace

std::optional<TargetMode> target_mode_for_switch(std::string_view word) {
    if (word.size() != 1) return std::nullopt;
    // Clearing bit 0x20 folds lower case onto upper: 'e' (0x65) becomes 'E' (0x45). The length
    // test above makes `word[0]` valid for an empty word too.
    switch (word[0] & ~0x20) {
    case 'E': return TargetMode::E;
    case 'J': return TargetMode::J;
    case 'X': return TargetMode::X;
    default: return std::nullopt;
    }
}

char edition_letter(TargetMode mode) {
    switch (mode) {
    case TargetMode::E: return 'E';
    case TargetMode::J: return 'J';
    case TargetMode::X: return 'X';
    }
    VESK_UNREACHABLE("a TargetMode is E, J or X");
}

std::span<const HeaderTarget> header_targets(TargetMode mode) {
    // Static storage keeps the returned span valid after the call.
    static constexpr HeaderTarget three[] = {HeaderTarget::font, HeaderTarget::context_table,
                                             HeaderTarget::page_table};
    static constexpr HeaderTarget four[] = {HeaderTarget::font, HeaderTarget::font_second,
                                            HeaderTarget::context_table, HeaderTarget::page_table};
    if (header_entries(mode) == 4) return four;
    return three;
}

std::uint32_t region_fill_end(TargetMode mode, std::uint32_t offset) {
    if (mode == TargetMode::J) return (offset + 3) & ~3u;
    const std::uint32_t h = header_size(mode);
    // The distance is counted from the header's end because E's header is 36 bytes, not a multiple
    // of 16. In E, offset 101 is 65 past the header, which rounds up to 80 and gives 116; offset
    // 100 is 64 past it and stays.
    return h + ((offset - h + 15) & ~15u);
}

std::uint32_t piece_fill_end(TargetMode mode, std::uint32_t offset) {
    return mode == TargetMode::J ? (offset + 3) & ~3u : offset;
}

// Offset 0x30 is stored as the bytes 00 20 00 30.
void put_image_pointer(std::uint8_t* at, std::uint32_t offset) {
    const std::uint32_t pointer = offset + image_base;
    at[0] = static_cast<std::uint8_t>(pointer >> 24);
    at[1] = static_cast<std::uint8_t>(pointer >> 16);
    at[2] = static_cast<std::uint8_t>(pointer >> 8);
    at[3] = static_cast<std::uint8_t>(pointer);
}

// The result still includes `image_base`; subtract it to get a file offset. Each byte is widened
// before its shift so that a high first byte cannot run into the sign bit of an int.
std::uint32_t get_image_pointer(const std::uint8_t* at) {
    return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) |
           (std::uint32_t{at[2]} << 8) | std::uint32_t{at[3]};
}

ImageLayout plan_image(TargetMode mode, std::size_t font_size, const ContextTable& table,
                       const CodedStream& coded, std::span<const std::uint32_t> page_starts) {
    VESK_ASSERT(coded.coded_size > 0 && coded.coded_size <= coded.bytes.size(),
                "the coded stream lies in its buffer");
    // The last byte is looked up by `coded_size`, not at the end of the buffer, which may be
    // longer. The assertion above rules out size 0, where the index would wrap.
    return plan_image(mode, font_size, table,
                      CodedExtent{coded.coded_size, coded.bytes[coded.coded_size - 1] == 0},
                      page_starts);
}

ImageLayout plan_image(TargetMode mode, std::size_t font_size, const ContextTable& table,
                       const CodedExtent& coded, std::span<const std::uint32_t> page_starts) {
    VESK_ASSERT(!page_starts.empty(), "a file has at least one page");
    ImageLayout layout;
    std::uint64_t at = header_size(mode);
    layout.font = offset_of(at);
    at = region_fill_end(mode, offset_of(past(at, font_size)));

    // Tree area: leaf bytes first, then shape bits, for each context in byte order.
    for (unsigned byte = 0; byte < 256; ++byte) {
        const ContextModel* context = table.slots[byte].get();
        // A missing context takes no space, and its two offsets stay 0.
        if (context == nullptr) continue;
        layout.leaves[byte] = offset_of(at);
        at = piece_fill_end(mode, offset_of(past(at, context->distinct)));
        layout.shapes[byte] = offset_of(at);
        // `packed_tree` holds the shape bytes followed by one byte per leaf, so what remains after
        // `distinct` is the shape. A tree of 3 leaves has 5 shape bits in 1 byte, 4 bytes in all.
        at = piece_fill_end(mode, offset_of(past(at, context->packed_tree.size() - context->distinct)));
    }
    at = region_fill_end(mode, offset_of(at));

    if (pages_before_context_table(mode)) at = plan_pages(mode, coded, page_starts, at, layout);
    layout.context_table = offset_of(at);
    // The table is 2,048 bytes, a multiple of 16, so whatever follows it keeps its alignment
    // without a fill.
    at += context_table_size;
    if (!pages_before_context_table(mode)) at = plan_pages(mode, coded, page_starts, at, layout);

    layout.page_table = offset_of(at);
    // No fill follows the page table: the reader takes it to run to the end of the file, so extra
    // bytes would count as entries. The size stays in 64 bits for the caller to compare with the
    // limit.
    layout.size = past(at, 4 * page_starts.size());
    return layout;
}

// Fills, pages and the page table are left out, so the result is a lower bound that needs no page
// starts.
std::uint64_t image_floor(TargetMode mode, std::size_t font_size, const ContextTable& table) {
    std::uint64_t size = header_size(mode) + std::uint64_t{font_size} + context_table_size;
    for (const auto& slot : table.slots) {
        if (slot) size += slot->packed_tree.size();
    }
    return size;
}

Bytes lay_out_image(TargetMode mode, std::span<const std::uint8_t> font, const ContextTable& table,
                    const CodedStream& coded, std::span<const std::uint32_t> page_starts) {
    const ImageLayout layout = plan_image(mode, font.size(), table, coded, page_starts);
    // Tested before writing because `write_image` only asserts the limit. A file of exactly 65,536
    // bytes passes.
    if (layout.size > max_image_length) fail(Code::file_too_large);
    return write_image(layout, mode, font, table, coded, page_starts);
}

Bytes write_image(const ImageLayout& layout, TargetMode mode, std::span<const std::uint8_t> font,
                  const ContextTable& table, const CodedStream& coded,
                  std::span<const std::uint32_t> page_starts) {
    VESK_ASSERT(page_starts.size() <= max_pages, "a file has at most 16 pages");
    VESK_ASSERT(layout.size <= max_image_length, "the file was held to its 64 KiB");
    // Every byte that carries no data (the fills, the entries of missing contexts, the last 8
    // bytes of each header entry) stays 0.
    Bytes file = alloc_zeroed(static_cast<std::size_t>(layout.size));
    auto copy = [&](std::uint32_t offset, const std::uint8_t* bytes, std::size_t length) {
        VESK_ASSERT(offset + length <= file.size(), "every region lies inside the file");
        std::copy_n(bytes, length, file.begin() + offset);
    };
    auto put_pointer = [&](std::uint32_t where, std::uint32_t offset) {
        VESK_ASSERT(where + 4 <= file.size() && offset < file.size(),
                    "every pointer lies in the file and points into it");
        put_image_pointer(file.data() + where, offset);
    };

    copy(layout.font, font.data(), font.size());
    for (unsigned byte = 0; byte < 256; ++byte) {
        const ContextModel* context = table.slots[byte].get();
        if (context == nullptr) continue;  // its context table entry stays all zero
        const std::size_t shape_size = context->packed_tree.size() - context->distinct;
        // The file order is the reverse of the packed order: leaves are taken from behind the
        // shape bytes and placed first.
        copy(layout.leaves[byte], context->packed_tree.data() + shape_size, context->distinct);
        copy(layout.shapes[byte], context->packed_tree.data(), shape_size);
        // An entry is 8 bytes, the leaf pointer then the shape pointer: context 0x41 has them at
        // 520 and 524 in the table.
        put_pointer(layout.context_table + 8 * byte, layout.leaves[byte]);
        put_pointer(layout.context_table + 8 * byte + 4, layout.shapes[byte]);
    }
    for (std::size_t page = 0; page < page_starts.size(); ++page) {
        // The length comes from the layout, not from the next page start, so a dropped final zero
        // is not copied.
        copy(layout.page_offsets[page], coded.bytes.data() + page_starts[page],
             layout.page_lengths[page]);
        put_pointer(layout.page_table + 4 * static_cast<std::uint32_t>(page),
                    layout.page_offsets[page]);
    }

    std::uint32_t entry_at = 0;
    for (const HeaderTarget target : header_targets(mode)) {
        switch (target) {
        case HeaderTarget::font: put_image_pointer(file.data() + entry_at, layout.font); break;
        case HeaderTarget::font_second:  // whatever the font's length, even past the file
            // Bypasses `put_pointer`, whose range assertion would fail with a short font. In X the
            // font starts at 48, so the stored value is 0x002016F0.
            put_image_pointer(file.data() + entry_at, layout.font + x_font_second_entry);
            break;
        case HeaderTarget::context_table: put_pointer(entry_at, layout.context_table); break;
        case HeaderTarget::page_table: put_pointer(entry_at, layout.page_table); break;
        }
        entry_at += header_entry_size;
    }
    return file;
}

}  // namespace vesk
