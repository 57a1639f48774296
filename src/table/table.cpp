#include "table/table.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "script/script.hpp"  // max_script_length
#include "support/assert.hpp"
#include "support/sse2.hpp"
#include "support/text.hpp"


namespace vesk {

namespace {

// What a byte of a table text shows: a fault, or that the text needs a look for UTF-8.
enum : std::uint8_t { brace = 1, carriage_return = 2, zero = 4, not_ascii = 8 };
constexpr std::array<std::uint8_t, 256> text_byte_marks = [] {
    std::array<std::uint8_t, 256> marks{};
    marks['{'] = brace;
    marks['\r'] = carriage_return;
    marks[0] = zero;
    for (unsigned byte = 0x80; byte < 256; ++byte) marks[byte] = not_ascii;
    return marks;
}();

// No script file is longer, so no text of the table that is can ever be matched.
constexpr std::size_t longest_matchable_text = max_script_length;

}  // namespace

std::uint32_t TextTable::RankedBits::rank(std::uint32_t at) const {
    const std::uint64_t below = words[at / 64] & ((std::uint64_t{1} << (at % 64)) - 1);
    return before[at / 64] + static_cast<std::uint32_t>(std::popcount(below));
}

namespace {

// The paired value of `key` in `pairs`, sorted by key, where it must be.
std::uint32_t paired(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs,
                     std::uint32_t key) {
    const auto found = std::lower_bound(pairs.begin(), pairs.end(),
                                        std::pair<std::uint32_t, std::uint32_t>(key, 0));
    VESK_ASSERT(found != pairs.end() && found->first == key, "a large value is kept");
    return found->second;
}

// Sorts `keys` by their packed first keys, a byte at a time from the top, in place; a small
// run, or one whose first keys are all equal, by `before` (which orders by the first keys
// first). The counting and moving are some passes over memory where a comparison sort would
// take twenty comparisons a key.
template <typename Sorted, typename Before>
void sort_keys(std::span<Sorted> keys, Before before, int byte = 3) {
    if (keys.size() <= 32 || byte < 0) {
        std::sort(keys.begin(), keys.end(), before);
        return;
    }
    auto bucket = [byte](const Sorted& key) {
        return static_cast<std::uint8_t>(key.next_keys >> (8 * byte));
    };
    std::array<std::size_t, 256> ends{};
    for (const auto& key : keys) ++ends[bucket(key)];
    std::array<std::size_t, 256> next{};
    for (std::size_t b = 0, at = 0; b < 256; ++b) {
        next[b] = at;
        at += ends[b];
        ends[b] = at;
    }
    // Each key put in its bucket in turn, the key it displaces carried on to its own.
    for (std::size_t b = 0; b < 256; ++b) {
        while (next[b] < ends[b]) {
            Sorted carried = keys[next[b]];
            for (std::uint8_t to = bucket(carried); to != b; to = bucket(carried)) {
                std::swap(carried, keys[next[to]++]);
            }
            keys[next[b]++] = carried;
        }
    }
    for (std::size_t b = 0, at = 0; b < 256; at = ends[b], ++b) {
        sort_keys(keys.subspan(at, ends[b] - at), before, byte - 1);
    }
}

}  // namespace

template <typename Key>
template <typename KeyOf, typename Equal>
TextTable::Trie<Key> TextTable::Trie<Key>::build(std::size_t count, KeyOf key_of, Equal equal,
                                                 std::vector<SortedKey>& sorted) {
    // The keys sorted by their reverses, equal keys in the order of their entries: the keys
    // through a node are then one run, those that end there first, and its children's runs
    // follow one another in the order of their keys. So the nodes are made a level at a time,
    // each level's in the order of their parents and keys, which is breadth-first order; after
    // each level, the keys that ended there leave the runs. Each key carries its next keys from
    // the end, packed, so that sorting and making the levels read the keys themselves, which
    // lie all over memory, once every `packed` levels.
    constexpr unsigned packed = 4 / sizeof(Key);
    constexpr unsigned key_bits = 8 * sizeof(Key);
    // In `length`, the mark of the first key of a node of the level.
    constexpr std::uint32_t begins_node = std::uint32_t{1} << 31;
    using Sorted = SortedKey;
    auto pack = [&](const Sorted& s, std::size_t depth) {
        const std::span<const Key> key = key_of(s.entry);
        std::uint32_t next_keys = 0;
        for (std::size_t i = depth; i < depth + packed; ++i) {
            next_keys <<= key_bits;
            if (i < key.size()) next_keys |= key[key.size() - 1 - i];
        }
        return next_keys;
    };
    sorted.clear();
    sorted.reserve(count);
    std::size_t most_nodes = 1;
    for (std::size_t entry = 0; entry < count; ++entry) {
        const auto length = static_cast<std::uint32_t>(key_of(entry).size());
        if (length == 0) continue;
        sorted.push_back({0, static_cast<std::uint32_t>(entry), length});
        sorted.back().next_keys = pack(sorted.back(), 0);
        most_nodes += length;
    }
    sort_keys(std::span(sorted), [&](const Sorted& a, const Sorted& b) {
        if (a.next_keys != b.next_keys) return a.next_keys < b.next_keys;
        if (a.length > packed || b.length > packed) {
            const std::span<const Key> x = key_of(a.entry);
            const std::span<const Key> y = key_of(b.entry);
            const auto [at_x, at_y] = std::mismatch(x.rbegin(), x.rend(), y.rbegin(), y.rend());
            if (at_x != x.rend() || at_y != y.rend()) {
                return at_x == x.rend() || (at_y != y.rend() && *at_x < *at_y);
            }
        } else if (a.length != b.length) {
            return a.length < b.length;  // the same up to the end of the shorter
        }
        return a.entry < b.entry;
    });

    Trie trie;
    trie.keys.reserve(most_nodes + block_room);
    trie.child_counts.reserve(most_nodes + block_room);
    trie.keys.push_back(Key{});
    trie.ends_key.push_back(false);
    if (!sorted.empty()) sorted[0].length |= begins_node;
    for (std::size_t depth = 0, alive = sorted.size(); alive > 0; ++depth) {
        Sorted* const keys_left = sorted.data();
        if (alive == 1 && depth > 0) {
            // One key left, past the root: the rest is its own nodes, one a level, each the
            // child of the one before, made at once.
            const Sorted last = keys_left[0];
            const std::span<const Key> key = key_of(last.entry);
            for (std::size_t at = depth; at <= key.size(); ++at) {
                const auto node = static_cast<std::uint32_t>(trie.child_counts.size());
                if (node % 16 == 0) trie.first_children.push_back(node + 1);
                if (at < key.size()) {
                    trie.keys.push_back(key[key.size() - 1 - at]);
                    trie.ends_key.push_back(at + 1 == key.size());
                }
                trie.child_counts.push_back(at < key.size() ? 1 : 0);
            }
            trie.values.push_back(last.entry);
            equal(last.entry, last.entry);
            break;
        }
        if (depth % packed == 0 && depth > 0) {
            for (std::size_t at = 0; at < alive; ++at) {
                keys_left[at].next_keys = pack(keys_left[at], depth);
            }
        }
        const unsigned shift = key_bits * (packed - 1 - depth % packed);
        auto key_at = [shift](const Sorted& s) { return static_cast<Key>(s.next_keys >> shift); };
        std::size_t kept = 0;
        for (std::size_t at = 0; at < alive;) {
            const auto node = static_cast<std::uint32_t>(trie.child_counts.size());
            const auto first_child = static_cast<std::uint32_t>(trie.keys.size());
            if (node % 16 == 0) trie.first_children.push_back(first_child);
            std::size_t run_end = at + 1;
            while (run_end < alive && (keys_left[run_end].length & begins_node) == 0) ++run_end;
            const std::uint32_t first = keys_left[at].entry;
            if ((keys_left[at].length & ~begins_node) == depth) {
                trie.values.push_back(first);
                for (; at < run_end && (keys_left[at].length & ~begins_node) == depth; ++at) {
                    equal(keys_left[at].entry, first);
                }
            }
            while (at < run_end) {
                const Key key = key_at(keys_left[at]);
                trie.keys.push_back(key);
                trie.ends_key.push_back((keys_left[at].length & ~begins_node) == depth + 1);
                std::uint32_t mark = begins_node;
                for (; at < run_end && key_at(keys_left[at]) == key; ++at, ++kept, mark = 0) {
                    keys_left[kept].next_keys = keys_left[at].next_keys;
                    keys_left[kept].entry = keys_left[at].entry;
                    keys_left[kept].length = (keys_left[at].length & ~begins_node) | mark;
                }
            }
            const auto children = static_cast<std::uint32_t>(trie.keys.size()) - first_child;
            trie.child_counts.push_back(
                static_cast<std::uint8_t>(std::min<std::uint32_t>(children, 255)));
            if (children >= 255) trie.many_children.emplace_back(node, children);
        }
        alive = kept;
    }
    VESK_ASSERT(trie.child_counts.size() == trie.keys.size(), "every node has its children");
    trie.child_counts.resize(trie.child_counts.size() + block_room);
    trie.keys.resize(trie.keys.size() + block_room);
    for (std::uint32_t c = 1; c <= trie.child_count(0); ++c) {
        if (trie.keys[c] < trie.root_children.size()) trie.root_children[trie.keys[c]] = c;
    }
    return trie;
}

template <typename Key>
void TextTable::Trie<Key>::link_nodes() {
    // Breadth-first, a node's link and those along it are known before the node's children:
    // the link of a child is where the parent's link goes with the child's key.
    const auto nodes = static_cast<std::uint32_t>(keys.size() - block_room);
    link.assign(nodes, 0);
    longest.assign(nodes, 0);
    std::uint32_t child = 1;
    std::uint32_t entry_nodes = 0;
    std::uint32_t depth = 0;  // of `node`
    std::uint32_t level_end = 1;
    for (std::uint32_t node = 0; node < nodes; ++node) {
        if (node == level_end) {
            ++depth;
            level_end = child;
        }
        for (const std::uint32_t end = child + child_count(node); child < end; ++child) {
            const std::uint32_t to = node == 0 ? 0 : step(link[node], keys[child]);
            link[child] = to;
            std::uint32_t length = longest_length(to);
            if (ends_key.has(child)) {
                ++entry_nodes;
                length = depth + 1;
            }
            longest[child] = static_cast<std::uint8_t>(std::min<std::uint32_t>(length, 255));
            if (length >= 255) long_lengths.emplace_back(child, length);
        }
    }
    VESK_ASSERT(entry_nodes == values.size(), "a value for every node that ends a key");
}

template <typename Key>
std::uint32_t TextTable::Trie<Key>::child_count(std::uint32_t node) const {
    return child_counts[node] < 255 ? child_counts[node] : paired(many_children, node);
}

template <typename Key>
std::uint32_t TextTable::Trie<Key>::first_child(std::uint32_t node) const {
    const std::uint32_t block = node & ~15u;
    std::uint32_t first = first_children[node / 16];
#ifdef VESK_SSE2
    // The counts of the nodes before this one in its block of 16, summed at once, unless one
    // of them is 255.
    const __m128i counts =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(child_counts.data() + block));
    const __m128i before = _mm_cmplt_epi8(
        _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
        _mm_set1_epi8(static_cast<char>(node - block)));
    const __m128i counted = _mm_and_si128(counts, before);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(counted, _mm_set1_epi8(-1))) == 0) {
        const __m128i sums = _mm_sad_epu8(counted, _mm_setzero_si128());
        return first + static_cast<std::uint32_t>(_mm_cvtsi128_si32(sums)) +
               static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
#endif
    for (std::uint32_t at = block; at < node; ++at) first += child_count(at);
    return first;
}

template <typename Key>
std::uint32_t TextTable::Trie<Key>::child(std::uint32_t node, Key key) const {
    if (node == 0 && key < root_children.size()) return root_children[key];
    if (child_counts[node] == 0) return 0;
    const std::uint32_t first_at = first_child(node);
    if (child_counts[node] == 1) return keys[first_at] == key ? first_at : 0;  // a long text's
    const Key* const first = keys.data() + first_at;
    const std::uint32_t count = child_count(node);
#ifdef VESK_SSE2
    if constexpr (sizeof(Key) == 1) {
        // Sixteen keys at a time.
        const __m128i wanted = _mm_set1_epi8(static_cast<char>(key));
        for (std::uint32_t at = 0; at < count; at += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + at));
            auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, wanted)));
            if (count - at < 16) found &= (1u << (count - at)) - 1;
            if (found != 0) {
                return static_cast<std::uint32_t>(first - keys.data()) + at +
                       static_cast<std::uint32_t>(std::countr_zero(found));
            }
        }
        return 0;
    }
#endif
    if (count <= 8) {
        for (std::uint32_t i = 0; i < count; ++i) {
            if (first[i] == key) return static_cast<std::uint32_t>(first + i - keys.data());
        }
        return 0;
    }
    const Key* const found = std::lower_bound(first, first + count, key);
    if (found == first + count || *found != key) return 0;
    return static_cast<std::uint32_t>(found - keys.data());
}

template <typename Key>
std::uint32_t TextTable::Trie<Key>::step(std::uint32_t node, Key key) const {
    for (;;) {
        const std::uint32_t next = child(node, key);
        if (next != 0 || node == 0) return next;
        node = link[node];
    }
}

template <typename Key>
std::uint32_t TextTable::Trie<Key>::longest_length(std::uint32_t node) const {
    return longest[node] < 255 ? longest[node] : paired(long_lengths, node);
}

template <typename Key>
void TextTable::Trie<Key>::longest_at_each(std::span<const Key> input,
                                           std::span<std::uint32_t> lengths) const {
    VESK_ASSERT(lengths.size() == input.size(), "a length for every key");
    std::uint32_t node = 0;
    for (std::size_t i = input.size(); i-- > 0;) {
        node = step(node, input[i]);
        lengths[i] = longest_length(node);
    }
}

template <typename Key>
std::uint32_t TextTable::Trie<Key>::parent(std::uint32_t node) const {
    // The block of 16 nodes whose children begin last at or before the node, then the node of
    // that block whose children hold it.
    const auto after = std::upper_bound(first_children.begin(), first_children.end(), node);
    VESK_ASSERT(node != 0 && after != first_children.begin(), "the root has no parent");
    const auto block = static_cast<std::uint32_t>(after - first_children.begin() - 1);
    std::uint32_t first = first_children[block];
    for (std::uint32_t parent = 16 * block;; ++parent) {
        first += child_count(parent);
        if (node < first) return parent;
    }
}

template <typename Key>
std::uint32_t TextTable::Trie<Key>::find(std::span<const Key> key) const {
    std::uint32_t node = 0;
    for (std::size_t i = key.size(); i-- > 0;) {
        node = child(node, key[i]);
        if (node == 0) return 0;
    }
    return node != 0 && ends_key.has(node) ? node : 0;
}

template <typename Key>
std::uint32_t TextTable::Trie<Key>::value(std::uint32_t node) const {
    VESK_ASSERT(node != 0 && ends_key.has(node), "a key ends at the node");
    return values[ends_key.rank(node)];
}

namespace {

// Refuses, at the line, hexadecimal digits `hex` with a digit that is none or a count that
// is neither 2 nor a multiple of 4.
void check_codes(std::span<const std::uint8_t> hex, const std::string& name, int line) {
    for (const std::uint8_t digit : hex) {
        if (hex_digit_value(digit) > 15) {
            fail({.code = Code::table_bad_digit, .file = name, .line = line, .numbers = {digit}});
        }
    }
    if (hex.size() != 2 && (hex.empty() || hex.size() % 4 != 0)) {
        fail({.code = Code::table_digit_count,
              .file = name,
              .line = line,
              .numbers = {static_cast<std::int64_t>(hex.size())}});
    }
}

}  // namespace

bool TextTable::breaks_line(std::uint16_t symbol) const {
    return std::binary_search(line_breaks_.begin(), line_breaks_.end(), symbol);
}

TextTable TextTable::parse(std::span<const std::uint8_t> bytes, const std::string& name) {
    TextTable table;
    std::size_t at = 0;
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) at = 3;
    // Where each entry's text is in the file, while the tries are made. Room for the most a
    // file can hold, of which only what is used takes memory.
    struct Text {
        std::uint32_t at;
        std::uint32_t length;  // 0 for a text that can never be matched
    };
    std::vector<Text> texts;
    texts.reserve(bytes.size() / 4 + 1);
    table.symbols_.reserve(bytes.size() / 4 + 1);
    table.symbols_at_.reserve(bytes.size() / 4 + 2);
    // The bytes that begin a text of one byte (its first entry) or a longer text.
    std::array<std::int32_t, 256> alone;
    alone.fill(-1);
    std::array<bool, 256> begins_longer{};
    for (int line = 1; at < bytes.size(); ++line) {
        const auto* const line_feed = static_cast<const std::uint8_t*>(
            std::memchr(bytes.data() + at, '\n', bytes.size() - at));
        const std::size_t end = line_feed == nullptr
                                    ? bytes.size()
                                    : static_cast<std::size_t>(line_feed - bytes.data());
        std::size_t content_end = end;
        if (content_end > at && bytes[content_end - 1] == '\r') --content_end;
        std::span<const std::uint8_t> content = bytes.subspan(at, content_end - at);
        at = end + 1;
        // A comment, or a bookmark of the scene's editors, "(8000h)Chapter 1": no entry.
        if (content.empty() || content[0] == '#' || content[0] == '(') continue;

        auto refuse = [&](Code code, std::int64_t value = 0) {
            fail({.code = code, .file = name, .line = line, .numbers = {value}});
        };
        if (content[0] == '!' || content[0] == '@') refuse(Code::table_switching, content[0]);
        auto equals = std::find(content.begin(), content.end(), '=');
        // The end token, "/0000" or "/0000=text", names the terminator, which a script writes
        // as "]" whatever its text; a line-break marker, "*XXXX" or "*XXXX=text", one symbol
        // after which the decoder ends a line. Their digits follow the sign.
        if (content[0] == '/' || content[0] == '*') {
            const std::span<const std::uint8_t> hex(content.begin() + 1, equals);
            check_codes(hex, name, line);
            if (hex.size() != 2 && hex.size() != 4) {
                fail({.code = content[0] == '/' ? Code::table_end_token : Code::table_marker_codes,
                      .file = name,
                      .line = line,
                      .texts = {std::string(hex.begin(), hex.end())}});
            }
            unsigned symbol = 0;
            for (const std::uint8_t digit : hex) symbol = symbol << 4 | hex_digit_value(digit);
            if (content[0] == '/') {
                if (symbol != 0x0000) {
                    fail({.code = Code::table_end_token,
                          .file = name,
                          .line = line,
                          .texts = {std::string(hex.begin(), hex.end())}});
                }
                continue;
            }
            table.line_breaks_.push_back(static_cast<std::uint16_t>(symbol));
            if (equals == content.end()) continue;
            // "*XXXX=text" is an entry besides, read as any other.
            content = content.subspan(1);
            equals = std::find(content.begin(), content.end(), '=');
        }
        if (equals == content.end()) refuse(Code::table_no_equals);
        const std::span<const std::uint8_t> hex(content.begin(), equals);
        const std::span<const std::uint8_t> text(equals + 1, content.end());
        check_codes(hex, name, line);
        if (text.empty()) refuse(Code::table_no_text);
        unsigned marks = 0;  // one look at each byte, what it shows then refused in order
        for (const std::uint8_t byte : text) marks |= text_byte_marks[byte];
        // Before the bytes that a table in another encoding may hold by chance ("{" is the
        // second byte of some Shift-JIS characters).
        if ((marks & not_ascii) != 0 && !is_utf8(text)) refuse(Code::table_not_utf8);
        if ((marks & brace) != 0) refuse(Code::table_brace);
        if ((marks & carriage_return) != 0) refuse(Code::table_cr);
        if ((marks & zero) != 0) refuse(Code::table_zero);
        // A text that ends in a space, unless it is spaces alone: very likely a slip.
        if (text.back() == ' ' &&
            std::find_if(text.begin(), text.end(), [](std::uint8_t b) { return b != ' '; }) !=
                text.end()) {
            table.spaced_texts_.push_back({std::string(text.begin(), text.end()), line});
        }

        const auto entry = static_cast<std::int32_t>(table.symbols_at_.size());
        table.symbols_at_.push_back(static_cast<std::uint32_t>(table.symbols_.size()));
        texts.push_back({static_cast<std::uint32_t>(text.data() - bytes.data()),
                         text.size() <= longest_matchable_text
                             ? static_cast<std::uint32_t>(text.size())
                             : 0});
        if (text.size() > 1) {
            begins_longer[text[0]] = true;
        } else if (alone[text[0]] < 0) {
            alone[text[0]] = entry;
        }
        unsigned value = 0;
        for (std::size_t i = 0; i < hex.size(); ++i) {
            value = value << 4 | hex_digit_value(hex[i]);
            if (hex.size() == 2 ? i == 1 : i % 4 == 3) {
                table.symbols_.push_back(static_cast<std::uint16_t>(value));
                value = 0;
            }
        }
    }
    std::sort(table.line_breaks_.begin(), table.line_breaks_.end());
    table.line_breaks_.erase(std::unique(table.line_breaks_.begin(), table.line_breaks_.end()),
                             table.line_breaks_.end());
    if (table.symbols_at_.empty()) fail({.code = Code::table_no_entries, .file = name});
    const std::size_t count = table.symbols_at_.size();
    table.symbols_at_.push_back(static_cast<std::uint32_t>(table.symbols_.size()));

    // A text reads as its first entry; only the entries whose symbols are those of their
    // text's first are written, so that what is written reads back the same. The codes' trie
    // is made before the links of the texts' trie, so that the memory each takes only while
    // it is made is not needed at once.
    std::vector<bool> written(count);
    std::vector<SortedKey> sorting;
    auto text_of_entry = [&](std::size_t entry) {
        return bytes.subspan(texts[entry].at, texts[entry].length);
    };
    table.by_text_ = Trie<std::uint8_t>::build(
        count, text_of_entry,
        [&](std::uint32_t entry, std::uint32_t first) {
            const auto reads_back = table.symbols_of(first);
            const auto symbols = table.symbols_of(entry);
            written[entry] = entry == first || std::equal(reads_back.begin(), reads_back.end(),
                                                          symbols.begin(), symbols.end());
        },
        sorting);
    table.by_symbols_ = Trie<std::uint16_t>::build(
        count,
        [&](std::size_t entry) {
            return written[entry] ? table.symbols_of(static_cast<std::uint32_t>(entry))
                                  : std::span<const std::uint16_t>();
        },
        [](std::uint32_t, std::uint32_t) {}, sorting);
    std::vector<SortedKey>().swap(sorting);
    // Each set of codes the table writes is written as the text of its entry.
    for (std::uint32_t& value : table.by_symbols_.values) {
        value = table.by_text_.find(text_of_entry(value));
    }
    std::vector<Text>().swap(texts);
    table.by_symbols_.link_nodes();
    table.by_text_.link_nodes();

    table.single_byte_.fill(-1);
    for (unsigned byte = 0; byte < 256; ++byte) {
        if (begins_longer[byte] || alone[byte] < 0) continue;
        const auto symbols = table.symbols_of(static_cast<std::uint32_t>(alone[byte]));
        if (symbols.size() == 1) table.single_byte_[byte] = symbols[0];
    }
    for (unsigned byte = 0, run_start = 0; byte < 256; ++byte) {
        if (table.single_byte_[byte] != static_cast<std::int32_t>(byte)) {
            run_start = byte + 1;
            continue;
        }
        const ByteRange& longest = table.self_symbol_bytes_;
        if (longest.first > longest.last || byte - run_start > longest.last - longest.first) {
            table.self_symbol_bytes_ = {run_start, byte};
        }
    }
    return table;
}

std::span<const std::uint16_t> TextTable::symbols_of(std::uint32_t entry) const {
    return std::span(symbols_).subspan(symbols_at_[entry],
                                       symbols_at_[entry + 1] - symbols_at_[entry]);
}

TextTable::Match TextTable::longest_text(std::span<const std::uint8_t> text) const {
    std::uint32_t node = 0;
    for (std::size_t i = text.size(); i-- > 0;) node = by_text_.step(node, text[i]);
    const std::uint32_t length = by_text_.longest_length(node);
    if (length == 0) return {};
    return {symbols_of_text(text.first(length)), length};
}

void TextTable::longest_texts(std::span<const std::uint8_t> text,
                              std::span<std::uint32_t> lengths) const {
    by_text_.longest_at_each(text, lengths);
}

std::span<const std::uint16_t> TextTable::symbols_of_text(
    std::span<const std::uint8_t> text) const {
    return symbols_of(by_text_.value(by_text_.find(text)));
}

void TextTable::longest_codes(std::span<const std::uint16_t> symbols,
                              std::span<std::uint32_t> counts) const {
    by_symbols_.longest_at_each(symbols, counts);
}

std::uint32_t TextTable::text_of_codes(std::span<const std::uint16_t> symbols) const {
    return by_symbols_.value(by_symbols_.find(symbols));
}

std::string TextTable::text_of(std::uint32_t text) const {
    // The node's string is the text read from its end: from the node up, it is read forwards.
    std::string spelt;
    for (std::uint32_t node = text; node != 0; node = by_text_.parent(node)) {
        spelt.push_back(static_cast<char>(by_text_.keys[node]));
    }
    return spelt;
}

std::uint32_t TextTable::read_back(std::uint32_t state, std::uint8_t byte) const {
    return by_text_.step(state, byte);
}

std::uint32_t TextTable::longest_read(std::uint32_t state) const {
    return by_text_.longest_length(state);
}

}  // namespace vesk
