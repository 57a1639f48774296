#include "table/table.hpp"

#include <algorithm>
#include <map>

#include "support/assert.hpp"
#include "support/text.hpp"

namespace vesk {

template <typename Key>
typename TextTable::Trie<Key> TextTable::Trie<Key>::build(const std::vector<std::vector<Key>>& keys,
                                                          const std::vector<std::int32_t>& entries) {
    // Built with maps first, then laid out with every node's edges sorted in one run.
    struct Building {
        std::map<Key, std::uint32_t> children;
        std::int32_t entry = -1;
    };
    std::vector<Building> building(1);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        std::uint32_t node = 0;
        for (const Key key : keys[i]) {
            const auto [child, added] =
                building[node].children.try_emplace(key, static_cast<std::uint32_t>(building.size()));
            node = child->second;
            if (added) building.emplace_back();
        }
        if (building[node].entry < 0) building[node].entry = entries[i];
    }
    Trie trie;
    trie.nodes.resize(building.size());
    for (std::size_t node = 0; node < building.size(); ++node) {
        trie.nodes[node].first_edge = static_cast<std::uint32_t>(trie.edges.size());
        trie.nodes[node].edge_count = static_cast<std::uint32_t>(building[node].children.size());
        trie.nodes[node].entry = building[node].entry;
        for (const auto& [key, child] : building[node].children) trie.edges.push_back({key, child});
    }
    return trie;
}

template <typename Key>
std::pair<std::int32_t, std::size_t> TextTable::Trie<Key>::longest(std::span<const Key> input) const {
    std::pair<std::int32_t, std::size_t> best{-1, 0};
    const Node* node = &nodes[0];
    for (std::size_t at = 0;; ++at) {
        if (node->entry >= 0) best = {node->entry, at};
        if (at == input.size() || node->edge_count == 0) return best;
        const Edge* const first = edges.data() + node->first_edge;
        const Edge* const last = first + node->edge_count;
        const Edge* const edge = std::lower_bound(
            first, last, input[at], [](const Edge& e, Key key) { return e.key < key; });
        if (edge == last || edge->key != input[at]) return best;
        node = &nodes[edge->child];
    }
}

TextTable TextTable::parse(std::span<const std::uint8_t> bytes, const std::string& name) {
    TextTable table;
    std::size_t at = 0;
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) at = 3;
    std::vector<std::vector<std::uint8_t>> texts;
    std::vector<std::vector<std::uint16_t>> codes;
    std::vector<std::int32_t> indices;
    for (int line = 1; at < bytes.size(); ++line) {
        std::size_t end = at;
        while (end < bytes.size() && bytes[end] != '\n') ++end;
        std::size_t content_end = end;
        if (content_end > at && bytes[content_end - 1] == '\r') --content_end;
        const std::span<const std::uint8_t> content = bytes.subspan(at, content_end - at);
        at = end + 1;
        if (content.empty() || content[0] == '#') continue;

        auto refuse = [&](Code code, std::int64_t value = 0) {
            fail({.code = code, .file = name, .line = line, .numbers = {value}});
        };
        const auto equals = std::find(content.begin(), content.end(), '=');
        if (equals == content.end()) refuse(Code::table_no_equals);
        const std::span<const std::uint8_t> hex(content.begin(), equals);
        const std::span<const std::uint8_t> text(equals + 1, content.end());
        for (const std::uint8_t digit : hex) {
            if (hex_digit_value(digit) > 15) refuse(Code::table_bad_digit, digit);
        }
        if (hex.size() != 2 && (hex.empty() || hex.size() % 4 != 0)) {
            refuse(Code::table_digit_count, static_cast<std::int64_t>(hex.size()));
        }
        if (text.empty()) refuse(Code::table_no_text);
        if (std::find(text.begin(), text.end(), '{') != text.end()) refuse(Code::table_brace);
        if (std::find(text.begin(), text.end(), '\r') != text.end()) refuse(Code::table_cr);
        if (std::find(text.begin(), text.end(), 0) != text.end()) refuse(Code::table_zero);
        if (!is_utf8(text)) refuse(Code::table_not_utf8);

        std::vector<std::uint16_t> symbols;
        unsigned value = 0;
        for (std::size_t i = 0; i < hex.size(); ++i) {
            value = value << 4 | hex_digit_value(hex[i]);
            if (hex.size() == 2 ? i == 1 : i % 4 == 3) {
                symbols.push_back(static_cast<std::uint16_t>(value));
                value = 0;
            }
        }
        Entry entry;
        entry.symbols_at = static_cast<std::uint32_t>(table.symbols_.size());
        entry.symbol_count = static_cast<std::uint32_t>(symbols.size());
        entry.text.assign(text.begin(), text.end());
        table.symbols_.insert(table.symbols_.end(), symbols.begin(), symbols.end());
        indices.push_back(static_cast<std::int32_t>(table.entries_.size()));
        table.entries_.push_back(std::move(entry));
        table.longest_text_length_ = std::max(table.longest_text_length_, text.size());
        texts.emplace_back(text.begin(), text.end());
        codes.push_back(std::move(symbols));
    }
    if (table.entries_.empty()) fail({.code = Code::table_no_entries, .file = name});

    // A text reads as its first entry; only the entries that are their text's first are
    // written, so that what is written reads back the same.
    table.by_text_ = Trie<std::uint8_t>::build(texts, indices);
    std::vector<std::vector<std::uint16_t>> written_codes;
    std::vector<std::int32_t> written;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const auto [first, length] = table.by_text_.longest(texts[i]);
        VESK_ASSERT(first >= 0 && length == texts[i].size(), "every text is in the trie");
        const Entry& reads_as = table.entries_[static_cast<std::size_t>(first)];
        const auto reads_back = table.symbols_of(reads_as);
        if (!std::equal(reads_back.begin(), reads_back.end(), codes[i].begin(), codes[i].end())) {
            continue;
        }
        written_codes.push_back(codes[i]);
        written.push_back(indices[i]);
    }
    table.by_symbols_ = Trie<std::uint16_t>::build(written_codes, written);

    table.single_byte_.fill(-1);
    const Trie<std::uint8_t>& trie = table.by_text_;
    const auto& root = trie.nodes[0];
    for (std::uint32_t e = root.first_edge; e < root.first_edge + root.edge_count; ++e) {
        const auto& child = trie.nodes[trie.edges[e].child];
        if (child.edge_count != 0 || child.entry < 0) continue;
        const Entry& entry = table.entries_[static_cast<std::size_t>(child.entry)];
        if (entry.symbol_count == 1) table.single_byte_[trie.edges[e].key] = table.symbols_[entry.symbols_at];
    }
    return table;
}

TextTable::Match TextTable::longest_text(std::span<const std::uint8_t> text) const {
    const auto [entry, length] = by_text_.longest(text);
    if (entry < 0) return {};
    return {symbols_of(entries_[static_cast<std::size_t>(entry)]), length};
}

TextTable::Written TextTable::longest_codes(std::span<const std::uint16_t> symbols) const {
    const auto [entry, length] = by_symbols_.longest(symbols);
    if (entry < 0) return {};
    return {entries_[static_cast<std::size_t>(entry)].text, length};
}

}  // namespace vesk
