// The message file: its layout for each edition of the game, its pointers and its size limit.
//
// Every pointer in the file is an `ImagePointer`: 4 bytes, big-endian, holding the file offset
// of what it points to plus 0x00200000. The file is, in E and X:
//   header | font | fill | tree area | fill | context table | pages | fill | page table
// where every fill runs to a multiple of 16 bytes counted from the end of the header; in J:
//   header | font | fill | tree area | pages | context table | page table
// where the font, every tree piece and every page is followed by a fill to a multiple of 4.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "coding/coding.hpp"
#include "support/support.hpp"

namespace vesk {

enum class Edition { E, J, X };

struct TargetMode {
    Edition edition;
    unsigned header_entries;  // of 12 bytes each
    bool j_layout;            // pages before the context table, 4-byte fills
};

inline constexpr TargetMode target_e{Edition::E, 3, false};  // scenario 1, English
inline constexpr TargetMode target_j{Edition::J, 3, true};   // scenario 1, Japanese
inline constexpr TargetMode target_x{Edition::X, 4, false};  // scenarios 2-3, premium disk

// The mode a command-line switch names: one letter, e, j or x in either case.
std::optional<TargetMode> target_mode_for_switch(std::string_view word);

inline constexpr std::uint32_t image_base = 0x00200000;
inline constexpr std::size_t max_image_length = 0x10000;  // 65,536 bytes
inline constexpr std::uint32_t header_entry_size = 12;
inline constexpr std::uint32_t context_table_size = 256 * 8;
inline constexpr std::uint32_t x_font_second_entry = 0x16C0;  // 5,824 bytes into the font

// Stores the pointer of file offset `offset` at `at`.
void put_image_pointer(std::uint8_t* at, std::uint32_t offset);

// Lays out the message file. "File is greater than 64KB\n" when it would not fit.
// REQUIRES: `pages.page_count` is 1 to 16, and `table`, `coded` and `pages` come from one run.
Bytes lay_out_image(TargetMode mode, const Bytes& font, const ContextTable& table,
                    const CodedStream& coded, const PageStarts& pages);

// Prints "- saving '%s'", lays the file out and replaces the file at `path` by it, creating
// the directories of the path; every "\" of `path` becomes "/".
void write_image(std::string& path, std::ostream& progress, TargetMode mode, const Bytes& font,
                 const ContextTable& table, const CodedStream& coded, const PageStarts& pages);

}  // namespace vesk
