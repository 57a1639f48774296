// The reference for the coding model, written from the format's definition and nothing else:
// one scan over the parentless nodes in index order for every join, a pre-order walk for the
// packed tree, and each code read from its leaf up to the root. Slow and plain on purpose;
// the tool's builder must agree with it on every table.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "coding/coding.hpp"

namespace vesk::reference {

using Counts = std::array<std::uint32_t, 256>;

struct ReferenceNode {
    std::uint32_t weight = 0;
    int parent = -1;
    int left = -1;
    int right = -1;
    unsigned byte = 0;
};

struct ReferenceModel {
    std::vector<ReferenceNode> nodes;  // the leaves in byte order, then the joins in order
    Bytes packed_tree;                 // the shape bits, then the leaf bytes
    std::array<std::string, 256> codes;  // "0" for a left step, "1" for a right one; none for n = 1
};

// A code word as the path it stands for, the step out of the root first.
inline std::string code_text(const CodeWord& code) {
    std::string text;
    for (std::uint32_t bit = code.bit_count; bit > 0; --bit) {
        text.push_back(((code.bits >> (bit - 1)) & 1) != 0 ? '1' : '0');
    }
    return text;
}

inline void reference_walk(const std::vector<ReferenceNode>& nodes, int node,
                           std::vector<bool>& shape, Bytes& leaf_bytes) {
    const bool leaf = nodes[node].left == -1;
    shape.push_back(leaf);
    if (leaf) {
        leaf_bytes.push_back(static_cast<std::uint8_t>(nodes[node].byte));
        return;
    }
    reference_walk(nodes, nodes[node].left, shape, leaf_bytes);
    reference_walk(nodes, nodes[node].right, shape, leaf_bytes);
}

// REQUIRES: at least one count is not 0.
inline ReferenceModel reference_model(const Counts& counts) {
    ReferenceModel model;
    std::vector<ReferenceNode>& nodes = model.nodes;
    for (unsigned byte = 0; byte < 256; ++byte) {
        if (counts[byte] != 0) nodes.push_back({counts[byte], -1, -1, -1, byte});
    }
    const std::size_t leaves = nodes.size();
    while (nodes.size() < 2 * leaves - 1) {
        int a = -1;
        int b = -1;
        for (int x = 0; x < static_cast<int>(nodes.size()); ++x) {
            if (nodes[x].parent != -1) continue;
            if (a == -1 || nodes[x].weight < nodes[a].weight) {
                b = a;
                a = x;
            } else if (b == -1 || nodes[x].weight < nodes[b].weight) {
                b = x;
            }
        }
        const int joined = static_cast<int>(nodes.size());
        nodes.push_back({nodes[a].weight + nodes[b].weight, -1, a, b, 0});
        nodes[a].parent = joined;
        nodes[b].parent = joined;
    }

    std::vector<bool> shape;
    Bytes leaf_bytes;
    reference_walk(nodes, static_cast<int>(nodes.size()) - 1, shape, leaf_bytes);
    model.packed_tree.assign((shape.size() + 7) / 8, 0);
    for (std::size_t bit = 0; bit < shape.size(); ++bit) {
        if (shape[bit]) model.packed_tree[bit / 8] |= static_cast<std::uint8_t>(0x80 >> (bit % 8));
    }
    model.packed_tree.insert(model.packed_tree.end(), leaf_bytes.begin(), leaf_bytes.end());

    if (leaves < 2) return model;
    for (std::size_t leaf = 0; leaf < leaves; ++leaf) {
        std::string path;
        for (int node = static_cast<int>(leaf); nodes[node].parent != -1;
             node = nodes[node].parent) {
            path.insert(path.begin(), nodes[nodes[node].parent].right == node ? '1' : '0');
        }
        model.codes[nodes[leaf].byte] = path;
    }
    return model;
}

}  // namespace vesk::reference
