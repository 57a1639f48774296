// Small fixtures for the tests of the coding and layout stages: the model of a symbol stream,
// its coded messages, and the streams whose coding is worked out by hand in the tests.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "codec/codec.hpp"
#include "coding/coding.hpp"
#include "image/image.hpp"
#include "reference/pointers.hpp"
#include "test_support.hpp"

namespace vesk::testing {

// The context model of `stream`, built by the five stages in their order.
inline ContextTable model_of(const Bytes& stream) { return build_model(stream); }

// The model of one context whose successors have `counts`, built a step at a time, and the tree
// it was built from, which the model does not keep.
struct BuiltContext {
    ContextModel model;
    std::vector<HuffNode> nodes;
};

// REQUIRES: at least one count is not 0.
inline BuiltContext build_context(const std::array<std::uint32_t, 256>& counts) {
    BuiltContext built;
    ContextModel& context = built.model;
    context.counts = counts;
    for (const std::uint32_t count : counts) context.distinct += count != 0 ? 1 : 0;
    built.nodes.resize(2 * std::size_t{context.distinct} - 1);
    build_tree(context, built.nodes);
    pack_tree(context, built.nodes);
    build_code_row(context, built.nodes);
    return built;
}

// The model and the coded messages of one stream.
struct Encoded {
    ContextTable table;
    CodedStream coded;
    PageStarts pages;

    // The coded stream up to its coded size.
    Bytes coded_bytes() const {
        return Bytes(coded.bytes.begin(),
                     coded.bytes.begin() + static_cast<std::ptrdiff_t>(coded.coded_size));
    }
};

inline Encoded encode(const Bytes& stream) {
    ContextTable table = build_model(stream);
    CodedMessages messages = encode_messages(table, stream);
    return Encoded{std::move(table), std::move(messages.coded), messages.pages};
}

// The diagnostic `encode` gives for `stream`, or "" when it codes the stream.
inline std::string encode_failure(const Bytes& stream) {
    try {
        encode(stream);
    } catch (const Failure& failure) {
        return failure.message();
    }
    return {};
}

// The message file of `stream` with `font`, laid out for `mode`.
inline Bytes image_of(TargetMode mode, const Bytes& font, const Bytes& stream) {
    return encode_file(mode, font, stream);
}

// `count` copies of `symbol`.
inline std::vector<unsigned> repeat(unsigned symbol, std::size_t count) {
    return std::vector<unsigned>(count, symbol);
}

inline std::vector<unsigned> join(std::initializer_list<std::vector<unsigned>> parts) {
    std::vector<unsigned> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// `count` empty messages: the terminator alone, which codes to the length byte 0.
inline std::vector<unsigned> empty_messages(std::size_t count) { return repeat(0x0000, count); }

// The message 0x0102 0x0102 0x0001 0x0102 0x0000. In a stream of nothing but such messages
// each of the contexts 0x00, 0x01 and 0x02 has two successors, so every byte costs one bit,
// and every message codes to the same three bytes, the length byte 2 and the code bytes
// 0xDD 0x80 (worked out in the message encoder's tests).
inline const std::vector<unsigned> two_byte_message = {0x0102, 0x0102, 0x0001, 0x0102, 0x0000};

inline std::vector<unsigned> two_byte_messages(std::size_t count) {
    std::vector<unsigned> all;
    for (std::size_t i = 0; i < count; ++i) {
        all.insert(all.end(), two_byte_message.begin(), two_byte_message.end());
    }
    return all;
}

// Stores the 4 bytes of the pointer to `offset` into `file` at `at`.
inline void put_pointer(Bytes& file, std::size_t at, std::uint32_t offset) {
    const Bytes pointer = reference::pointer_bytes(offset);
    std::copy(pointer.begin(), pointer.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace vesk::testing
