// The message decoder: the inverse of `encode_messages` for one message.
#include "coding/coding.hpp"

namespace vesk {

namespace {

// In a context with one leaf a byte costs no bits, so a run of such contexts reads nothing.
// The run is decided by the previous byte and by whether the next byte is a high or a low
// byte: after 512 bytes without a bit one of those 512 states has come back, and the run goes
// round for ever.
constexpr unsigned max_bytes_without_bits = 512;

// Reads the code bits most significant bit first.
struct BitReader {
    std::span<const std::uint8_t> bytes;
    std::size_t next_bit = 0;

    bool exhausted() const { return next_bit == 8 * bytes.size(); }
    unsigned take() {
        const unsigned bit = (bytes[next_bit / 8] >> (7 - next_bit % 8)) & 1u;
        ++next_bit;
        return bit;
    }
};

}  // namespace

void decode_message(const ContextTable& table, std::span<const std::uint8_t> code_bytes,
                    unsigned page, unsigned index, Bytes& symbols) {
    BitReader reader{code_bytes};
    std::uint8_t previous = 0;  // every message starts in context 0
    unsigned bytes_without_bits = 0;

    auto decode_byte = [&]() -> std::uint8_t {
        const ByteContext* context = table.slots[previous].get();
        if (context == nullptr) {
            fail("Message 0x%X%02X codes a byte after 0x%02X, which has no context\n", page, index,
                 previous);
        }
        const std::vector<HuffNode>& nodes = context->nodes;
        std::size_t node = nodes.size() - 1;
        if (nodes[node].left == no_node) {
            if (++bytes_without_bits > max_bytes_without_bits) {
                fail("Message 0x%X%02X never ends\n", page, index);
            }
        } else {
            bytes_without_bits = 0;
            while (nodes[node].left != no_node) {
                if (reader.exhausted()) fail("Message 0x%X%02X runs out of bits\n", page, index);
                node = reader.take() != 0 ? nodes[node].right : nodes[node].left;
            }
        }
        previous = nodes[node].byte;
        return previous;
    };

    for (;;) {
        const std::uint8_t high = decode_byte();
        const std::uint8_t low = decode_byte();
        symbols.push_back(high);
        symbols.push_back(low);
        if (high == 0 && low == 0) break;
    }

    // What is left must be the 0 bits that fill up the last code byte.
    const bool whole_bytes_left = code_bytes.size() - (reader.next_bit + 7) / 8 > 0;
    bool fill_bits_set = false;
    while (!whole_bytes_left && !reader.exhausted())
        fill_bits_set |= reader.take() != 0;
    if (whole_bytes_left || fill_bits_set) {
        fail("Message 0x%X%02X has code bits after its end\n", page, index);
    }
}

}  // namespace vesk
