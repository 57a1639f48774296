// The message file read back from the format alone, for the tests and the fuzz targets to hold
// the tool's decoder and encoder against: each tree rebuilt from its shape bits and leaf bytes,
// each byte of a message read a bit at a time down the tree of its context. Slow and plain on
// purpose.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "pointers.hpp"

namespace vesk::reference {

// One context's tree: node 0 is the root, and the others follow in pre-order. An internal node
// has both children, a leaf neither.
struct TreeNode {
    int left = -1;
    int right = -1;
    std::uint8_t byte = 0;  // leaves only
};
using Tree = std::vector<TreeNode>;

// The tree of a packed tree: `shape` holds its shape bits and `leaves` its leaf bytes, each
// from its first byte to wherever it may run. None when either runs past its end, or when the
// tree would have more than 256 leaves.
inline std::optional<Tree> read_tree(std::span<const std::uint8_t> shape,
                                     std::span<const std::uint8_t> leaves) {
    Tree nodes;
    std::vector<int> open;  // internal nodes still waiting for a right child
    std::size_t bit = 0;
    std::size_t leaf = 0;
    do {
        if (bit / 8 >= shape.size() || nodes.size() >= 511) return std::nullopt;
        const bool is_leaf = (shape[bit / 8] >> (7 - bit % 8)) & 1;
        ++bit;
        const int index = static_cast<int>(nodes.size());
        nodes.push_back({});
        if (index > 0) {
            // Pre-order: the new node is the left child of the node just made, if that one is
            // internal, or else the right child of the innermost node still open.
            TreeNode& last = nodes[index - 1];
            if (last.left == -1 && !open.empty() && open.back() == index - 1) {
                last.left = index;
            } else {
                nodes[open.back()].right = index;
                open.pop_back();
            }
        }
        if (is_leaf) {
            if (leaf >= leaves.size()) return std::nullopt;
            nodes[index].byte = leaves[leaf++];
        } else {
            open.push_back(index);
        }
    } while (!open.empty());
    return nodes;
}

// How the decoding of one message ended.
enum class MessageEnd {
    terminated,      // at the symbol 0x0000, with nothing but 0 fill bits after it
    out_of_bits,     // a code ran past the last code byte
    no_context,      // a byte follows one that has no context
    never_ends,      // more than 512 bytes in a row came without a bit
    bits_after_end,  // whole code bytes, or fill bits of 1, are left after the terminator
};

struct DecodedMessage {
    MessageEnd end = MessageEnd::terminated;
    // Every byte decoded, the terminator's too; with no_context, the last is the byte that has
    // no context (none at all when context 0 is missing).
    Bytes symbols;
    unsigned longest_code = 0;  // in bits
};

// Decodes the message of the code bytes `code` (those after its length byte). From context 0,
// each byte is found by a walk from the root of the tree of its context, `tree_of(byte)` (null
// when the byte has no context), a bit at a time from the most significant bit of the first
// code byte, 0 to the left and 1 to the right; a tree of one leaf gives its byte for no bits.
// Bytes pair into symbols, high byte first, until the symbol 0x0000. A run of bytes without
// bits is decided by the byte before and by whether a high or a low byte comes next: after 512
// of them in a row it has come round to a state it was in, and never ends.
template <typename TreeOf>
DecodedMessage decode_message(std::span<const std::uint8_t> code, TreeOf tree_of) {
    DecodedMessage decoded;
    const std::size_t total_bits = 8 * code.size();
    std::size_t bit = 0;
    std::uint8_t previous = 0;
    unsigned bytes_without_bits = 0;
    auto ended = [&](MessageEnd end) {
        decoded.end = end;
        return decoded;
    };
    for (;;) {
        const Tree* tree = tree_of(previous);
        if (tree == nullptr) return ended(MessageEnd::no_context);
        int node = 0;
        if ((*tree)[node].left == -1) {
            if (++bytes_without_bits > 512) return ended(MessageEnd::never_ends);
        } else {
            bytes_without_bits = 0;
            unsigned length = 0;
            while ((*tree)[node].left != -1) {
                if (bit == total_bits) return ended(MessageEnd::out_of_bits);
                const bool one = ((code[bit / 8] >> (7 - bit % 8)) & 1) != 0;
                ++bit;
                ++length;
                node = one ? (*tree)[node].right : (*tree)[node].left;
            }
            decoded.longest_code = std::max(decoded.longest_code, length);
        }
        previous = (*tree)[node].byte;
        decoded.symbols.push_back(previous);
        const Bytes& done = decoded.symbols;
        if (done.size() % 2 == 0 && done.end()[-2] == 0 && done.end()[-1] == 0) break;
    }
    bool code_bits_left = (bit + 7) / 8 < code.size();
    for (; bit < total_bits; ++bit) code_bits_left |= ((code[bit / 8] >> (7 - bit % 8)) & 1) != 0;
    return ended(code_bits_left ? MessageEnd::bits_after_end : MessageEnd::terminated);
}

// The symbol stream of the `message_count` messages of a message file with `header_entries`
// header entries, or none when the file does not hold together. The context table and the
// page table are found through the last two header entries; the page table ends the file;
// every page but the last holds 256 messages, each a length byte and that many code bytes.
inline std::optional<Bytes> decode_message_file(std::span<const std::uint8_t> file,
                                                unsigned header_entries,
                                                std::size_t message_count) {
    const auto context_table = pointer_offset(file, 12 * (header_entries - 2));
    const auto page_table = pointer_offset(file, 12 * (header_entries - 1));
    if (!context_table || !page_table || *page_table > file.size()) return std::nullopt;
    if ((file.size() - *page_table) % 4 != 0) return std::nullopt;
    const std::size_t page_count = (file.size() - *page_table) / 4;
    if (page_count != (message_count + 255) / 256) return std::nullopt;

    std::vector<std::optional<Tree>> trees(256);
    auto tree_of = [&](std::uint8_t context) -> const Tree* {
        if (!trees[context]) {
            const auto leaves = pointer_offset(file, *context_table + 8 * context);
            const auto shape = pointer_offset(file, *context_table + 8 * context + 4);
            if (!leaves || !shape || *leaves > file.size() || *shape > file.size()) {
                return nullptr;
            }
            trees[context] = read_tree(file.subspan(*shape), file.subspan(*leaves));
            if (!trees[context]) return nullptr;
        }
        return &*trees[context];
    };

    Bytes stream;
    for (std::size_t page = 0; page < page_count; ++page) {
        const auto start = pointer_offset(file, *page_table + 4 * page);
        if (!start) return std::nullopt;
        std::size_t at = *start;
        const std::size_t messages = std::min<std::size_t>(256, message_count - 256 * page);
        for (std::size_t message = 0; message < messages; ++message) {
            if (at >= file.size()) return std::nullopt;
            const std::size_t length = file[at++];
            if (length > file.size() - at) return std::nullopt;
            const DecodedMessage decoded = decode_message(file.subspan(at, length), tree_of);
            if (decoded.end != MessageEnd::terminated) return std::nullopt;
            stream.insert(stream.end(), decoded.symbols.begin(), decoded.symbols.end());
            at += length;
        }
    }
    return stream;
}

}  // namespace vesk::reference
