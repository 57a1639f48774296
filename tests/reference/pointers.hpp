// The pointers of the message file, written and read from the format alone: an ImagePointer is
// 4 bytes, big-endian, holding the file offset of what it points to plus 0x00200000.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vesk::reference {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint32_t pointer_base = 0x00200000;

// The 4 bytes of the pointer to file offset `offset`.
inline Bytes pointer_bytes(std::uint32_t offset) {
    const std::uint32_t pointer = offset + pointer_base;
    return {static_cast<std::uint8_t>(pointer >> 24), static_cast<std::uint8_t>(pointer >> 16),
            static_cast<std::uint8_t>(pointer >> 8), static_cast<std::uint8_t>(pointer)};
}

// The file offset that the pointer at `at` points to; none when the file ends before the
// pointer does, or the pointer lies below 0x00200000.
inline std::optional<std::uint32_t> pointer_offset(std::span<const std::uint8_t> file,
                                                   std::size_t at) {
    if (at > file.size() || file.size() - at < 4) return std::nullopt;
    const std::uint32_t pointer = std::uint32_t{file[at]} << 24 |
                                  std::uint32_t{file[at + 1]} << 16 |
                                  std::uint32_t{file[at + 2]} << 8 | file[at + 3];
    if (pointer < pointer_base) return std::nullopt;
    return pointer - pointer_base;
}

}  // namespace vesk::reference
