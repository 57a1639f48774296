// The message file: its layout for each edition of the game, its pointers and its size limit.
//
// Every pointer in the file is an `ImagePointer`: 4 bytes, big-endian, holding the file offset
// of what it points to plus 0x00200000. The file is, in E and X:
//   header | font | fill | tree area | fill | context table | pages | fill | page table
// where every fill runs to a multiple of 16 bytes counted from the end of the header; in J:
//   header | font | fill | tree area | pages | context table | page table
// where the font, every tree piece and every page is followed by a fill to a multiple of 4.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "coding/coding.hpp"
#include "support/support.hpp"

namespace vesk {

// The edition of the game a file is for, named by the command line's switch: scenario 1 in
// English (E) or Japanese (J), or scenarios 2-3 and the premium disk (X). It decides the
// number of header entries and the arrangement of the file.
enum class TargetMode : std::uint8_t { E, J, X };

// The mode a command-line switch names: one letter, e, j or x in either case.
std::optional<TargetMode> target_mode_for_switch(std::string_view word);

// 'E', 'J' or 'X'.
char edition_letter(TargetMode mode);

inline constexpr std::uint32_t image_base = 0x00200000;
inline constexpr std::size_t max_image_length = 0x10000;  // 65,536 bytes
inline constexpr std::uint32_t header_entry_size = 12;
inline constexpr std::uint32_t context_table_size = 256 * 8;
inline constexpr std::uint32_t x_font_second_entry = 0x16C0;  // 5,824 bytes into the font

// --- The layout, one description for the writer and the reader. ---

// 12-byte header entries: 3 in E and J, 4 in X.
inline constexpr unsigned header_entries(TargetMode mode) { return mode == TargetMode::X ? 4 : 3; }

inline constexpr std::uint32_t header_size(TargetMode mode) {
    return header_entries(mode) * header_entry_size;
}

// What each header entry points at, in entry order.
enum class HeaderTarget { font, font_second, context_table, page_table };
std::span<const HeaderTarget> header_targets(TargetMode mode);

// Where the zero fill after a region (the font, the tree area, the pages) that ends at
// `offset` ends: in E and X the next offset whose distance from the end of the header is a
// multiple of 16, in J the next multiple of 4. An offset already aligned stays.
std::uint32_t region_fill_end(TargetMode mode, std::uint32_t offset);

// Where the zero fill after one tree piece or one page that ends at `offset` ends: the next
// multiple of 4 in J; E and X have no such fill.
std::uint32_t piece_fill_end(TargetMode mode, std::uint32_t offset);

// J puts the pages before the context table, E and X after it.
inline constexpr bool pages_before_context_table(TargetMode mode) { return mode == TargetMode::J; }

// Stores the pointer of file offset `offset` at `at`.
void put_image_pointer(std::uint8_t* at, std::uint32_t offset);

// The raw 32-bit value of the pointer stored at `at`.
std::uint32_t get_image_pointer(const std::uint8_t* at);

// Where every region of a message file lies, worked out from the sizes of its parts alone.
struct ImageLayout {
    std::uint32_t font = 0;
    std::array<std::uint32_t, 256> leaves{};  // each context's leaf bytes, by context byte
    std::array<std::uint32_t, 256> shapes{};  // and its shape bits
    std::uint32_t context_table = 0;
    std::vector<std::uint32_t> page_offsets;
    // The bytes of each page in the file, from its first length byte to its last byte (the
    // last page without the reserved length byte it drops); the fills are not counted.
    std::vector<std::uint32_t> page_lengths;
    std::uint32_t page_table = 0;
    // The length of the file, which may lie past the 65,536 bytes a file can have: the layout
    // goes on past them as it would for a larger file.
    std::uint64_t size = 0;
};

// The layout of the file of `mode` with a font of `font_size` bytes, the trees of `table`, and
// the pages of `coded` that begin at `page_starts` (in the coded stream).
// REQUIRES: `page_starts` holds 1 or more ascending offsets below `coded.coded_size`.
ImageLayout plan_image(TargetMode mode, std::size_t font_size, const ContextTable& table,
                       const CodedStream& coded, std::span<const std::uint32_t> page_starts);

// The same from what the layout reads of a coded stream, its size and whether its last byte is
// 0, as count_messages gives them without the code bits.
// REQUIRES: `page_starts` holds 1 or more ascending offsets below `coded.coded_size`.
ImageLayout plan_image(TargetMode mode, std::size_t font_size, const ContextTable& table,
                       const CodedExtent& coded, std::span<const std::uint32_t> page_starts);

// The fewest bytes a file of `mode` with a font of `font_size` bytes and the trees of `table`
// can have, whatever its pages: its header, font, tree pieces and context table.
std::uint64_t image_floor(TargetMode mode, std::size_t font_size, const ContextTable& table);

// Writes the message file planned as `layout` (by plan_image, from the same parts).
// REQUIRES: `layout.size` is at most 65,536; 1 to 16 pages; `table` and `coded` come from one
// run.
Bytes write_image(const ImageLayout& layout, TargetMode mode, std::span<const std::uint8_t> font,
                  const ContextTable& table, const CodedStream& coded,
                  std::span<const std::uint32_t> page_starts);

// Plans and writes the message file; file_too_large when it would not fit.
// REQUIRES: as plan_image, with 1 to 16 pages; `table` and `coded` come from one run.
Bytes lay_out_image(TargetMode mode, std::span<const std::uint8_t> font, const ContextTable& table,
                    const CodedStream& coded, std::span<const std::uint32_t> page_starts);

// --- Reading a message file back. ---

// What a message file holds, read back: the font, the trees, and the symbols of every message
// in file order, each message closed by its terminator 0x0000.
struct ImageContents {
    Bytes font;  // from the end of the header up to the first tree piece, fill included
    TreeTable contexts;
    Bytes symbols;  // high byte first
    unsigned page_count = 0;
    unsigned message_count = 0;
};

// The most symbol bytes a file may decode to: far more than any script the encoder reads.
inline constexpr std::size_t max_decoded_length = 0x1000000;  // 16 MiB

// Reads and checks a message file of edition `mode`. The file stores no counts, so they are
// derived from the layout: the page table runs from its pointer to the end of the file; a
// tree's leaf count comes from walking its shape bits; every page but the last holds 256
// messages; the last page's messages run until only the zero fill before the next region is
// left (the encoder drops the 0 length byte reserved after the last message). Every pointer,
// length and tree is checked before it is followed; each fault fails with a diagnostic that
// names the header entry, the table entry, the tree's context or the message.
ImageContents read_image(TargetMode mode, std::span<const std::uint8_t> file);

}  // namespace vesk
