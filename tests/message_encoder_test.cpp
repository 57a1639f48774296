// Show that the message encoder frames every message by its length byte, packs the code bits
// most significant first, groups 256 messages to a page, and refuses a script that breaks the
// paragraph, message-size or page limits or leaves its last message open, naming the message.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "encoder_fixtures.hpp"
#include "reference/model.hpp"
#include "reference/random.hpp"

namespace vesk::testing {
namespace {

constexpr unsigned text = 0x0041;  // a symbol with no meaning to the coder

std::vector<unsigned> paragraph(std::size_t count) { return repeat(text, count); }

std::string paragraph_failure(const char* message, int count) {
    return format_text("Message %s has a paragraph with %d symbols\n", message, count);
}

// --- Coded bytes, worked out by hand. ---

struct CodingCase {
    const char* behaviour;
    std::vector<unsigned> script;
    Bytes coded;  // up to the coded size
};

const CodingCase coding_cases[] = {
    // Context 0 has the single successor 0x00: no bits at all.
    {"the terminator alone codes to the length byte 0", {0x0000}, {0x00, 0x00}},
    {"messages whose bytes all sit in single-successor contexts have no code bytes",
     {0x0000, 0x0000}, {0x00, 0x00, 0x00}},
    // Bytes 00 41 00 42 00 00. Context 0 is followed by 00 twice, 41 and 42 once: 00 = 0,
    // 41 = 10, 42 = 11; contexts 41 and 42 have the single successor 00. The bits
    // 0 10 11 0 are filled up to 0101 1000.
    {"a message's bits are packed first bit first and its last byte filled with 0 bits",
     {0x0041, 0x0042, 0x0000}, {0x01, 0x58, 0x00}},
    // Bytes 00 41 00 41 00 42 00 00. Context 0: 00 twice, 41 twice, 42 once, so 42 and 00
    // are joined first and 41 = 0, 42 = 10, 00 = 11. The bits 11 0 0 10 11 fill one byte.
    {"a message whose bits fill its last byte exactly gets no filling",
     {0x0041, 0x0041, 0x0042, 0x0000}, {0x01, 0xCB, 0x00}},
    // As above with one more 41: 41 = 0, 42 = 10, 00 = 11, and the bits 11 0 0 0 10 | 11
    // run into a second byte, the last code word across the boundary.
    {"a code word runs across a byte boundary",
     {0x0041, 0x0041, 0x0041, 0x0042, 0x0000}, {0x02, 0xC5, 0x80, 0x00}},
    // Bytes 00 41 00 42 00 00 00 00. Context 0: 00 three times, 41 and 42 once: 41 = 00,
    // 42 = 01, 00 = 1. First message 1 00 01 1 -> 1000 1100; the second starts in context 0
    // on a byte boundary: 1 1 -> 1100 0000.
    {"every message starts on a byte boundary in context 0",
     {0x0041, 0x0042, 0x0000, 0x0000}, {0x01, 0x8C, 0x01, 0xC0, 0x00}},
    // Bytes 01 02 01 02 00 01 01 02 00 00. Context 0: 01 twice, 00 once (00 = 0, 01 = 1);
    // context 01: 02 three times, 01 once (01 = 0, 02 = 1); context 02: 01 once, 00 twice
    // (01 = 0, 00 = 1). Bits 1 1 0 1 1 1 0 1 | 1 0.
    {"the fixture message codes to 0xDD 0x80", two_byte_message, {0x02, 0xDD, 0x80, 0x00}},
    {"repeated fixture messages code alike", two_byte_messages(3),
     {0x02, 0xDD, 0x80, 0x02, 0xDD, 0x80, 0x02, 0xDD, 0x80, 0x00}},
};

TEST(MessageEncoder, CodesMessagesToTheBytesWorkedOutByHand) {
    for (const CodingCase& c : coding_cases) {
        SCOPED_TRACE(c.behaviour);
        const Encoded run = encode(symbols(c.script));
        EXPECT_EQ(run.coded_bytes(), c.coded);
        EXPECT_EQ(run.pages.page_count, 1u);
        EXPECT_EQ(run.pages.starts[0], 0u);
    }
}

TEST(MessageEncoder, AnEmptyStreamHasNoPageAndOnlyTheReservedLengthByte) {
    const Encoded run = encode(Bytes{});
    EXPECT_EQ(run.pages.page_count, 0u);
    EXPECT_EQ(run.coded.coded_size, 1u);
}

// A model whose context 0 has the successors 0x00 to 0x0A with the weights 1, 1, 2, 4, ...,
// 512: each join takes the next leaf as its left child, so 0x0A = 0, 0x09 = 10, ... and the
// two lightest get the longest codes, 0x00 = 1111111110 and 0x01 = 1111111111. No other
// context exists.
ContextTable chain_model() {
    ContextTable table;
    auto zero = std::make_unique<ContextModel>();
    zero->counts[0x00] = 1;
    for (unsigned byte = 1; byte <= 0x0A; ++byte) zero->counts[byte] = 1u << (byte - 1);
    table.slots[0] = std::move(zero);
    count_successors(table);
    build_trees(table);
    return table;
}

std::string failure_with(const ContextTable& table, const Bytes& stream) {
    try {
        encode_messages(table, stream);
    } catch (const Failure& failure) {
        return failure.message();
    }
    return {};
}

TEST(MessageEncoder, CodeWordsLongerThanAByteArePackedAcrossBytes) {
    const ContextTable table = chain_model();
    // 1111111110 1111111110, filled up: 1111 1111 1011 1111 1110 0000.
    const CodedStream coded = encode_messages(table, symbols({0x0000})).coded;
    EXPECT_EQ(Bytes(coded.bytes.begin(), coded.bytes.begin() + coded.coded_size),
              (Bytes{0x03, 0xFF, 0xBF, 0xE0, 0x00}));
}

TEST(MessageEncoder, AByteTheModelCannotCodeIsAnImpossibleError) {
    const ContextTable table = chain_model();
    // 0x0B never follows 0x00 in the model; no context 0x01 exists for the byte after 0x01.
    EXPECT_EQ(failure_with(table, symbols({0x0B00, 0x0000})), "Impossible error\n");
    EXPECT_EQ(failure_with(table, symbols({0x0100, 0x0000})), "Impossible error\n");
    EXPECT_EQ(failure_with(table, symbols({0x0000, 0x0000})), "");
}

// The coded messages of `stream` by the format's definition, one bit at a time from the paths
// of the model's code words, 256 messages to a page. It checks no limit: the stream must keep
// them and end with 0x0000.
struct CodedByDefinition {
    Bytes coded;
    std::vector<std::uint32_t> page_starts;
};


CodedByDefinition coded_by_definition(const ContextTable& table, const Bytes& stream) {
    CodedByDefinition result;
    result.coded.push_back(0);
    std::size_t length_at = 0;
    std::string message_bits;
    std::size_t messages_done = 0;
    bool in_message = false;
    std::uint8_t previous = 0;
    for (std::size_t at = 0; at + 1 < stream.size(); at += 2) {
        if (!in_message && messages_done % 256 == 0) {
            result.page_starts.push_back(static_cast<std::uint32_t>(length_at));
        }
        in_message = true;
        for (const std::uint8_t byte : {stream[at], stream[at + 1]}) {
            const ContextModel& context = *table.slots[previous];
            if (context.distinct > 1) {
                message_bits += reference::code_text(code_word(context, byte));
            }
            previous = byte;
        }
        if (stream[at] != 0 || stream[at + 1] != 0) continue;
        message_bits.resize((message_bits.size() + 7) / 8 * 8, '0');
        for (std::size_t bit = 0; bit < message_bits.size(); bit += 8) {
            result.coded.push_back(static_cast<std::uint8_t>(
                std::stoul(message_bits.substr(bit, 8), nullptr, 2)));
        }
        result.coded[length_at] = static_cast<std::uint8_t>(message_bits.size() / 8);
        length_at = result.coded.size();
        result.coded.push_back(0);
        message_bits.clear();
        ++messages_done;
        in_message = false;
    }
    return result;
}

// 600 messages of up to 20 symbols, some of them the break 0x0001, the others with a high byte
// from 0x01 to `largest_byte` and a low byte from 0x00 to it: no symbol but 0x0001 and the
// terminators has a meaning to the coder.
Bytes random_messages(std::uint32_t seed, unsigned largest_byte) {
    reference::Random random(seed);
    std::vector<unsigned> script;
    for (unsigned message = 0; message < 600; ++message) {
        const unsigned length = reference::below(random, 21);
        for (unsigned symbol = 0; symbol < length; ++symbol) {
            if (reference::below(random, 8) == 0) {
                script.push_back(0x0001);
            } else {
                const unsigned high = 1 + reference::below(random, largest_byte);
                const unsigned low = reference::below(random, largest_byte + 1);
                script.push_back(high << 8 | low);
            }
        }
        script.push_back(0x0000);
    }
    return symbols(script);
}

// Messages of text: letters (symbols 0x0020 to 0x007F) from a skewed distribution, so that
// most cost a few bits (their high byte none at all) and the rarest well over a dozen.
Bytes random_text_messages(std::uint32_t seed) {
    reference::Random random(seed);
    // Letter k with the chance (3/4)^k / 4, the last one taking the rest.
    auto letter = [&]() {
        unsigned k = 0;
        while (k < 0x5F && reference::below(random, 4) != 0) ++k;
        return k;
    };
    std::vector<unsigned> script;
    for (unsigned message = 0; message < 400; ++message) {
        const unsigned length = reference::below(random, 200);
        for (unsigned symbol = 0; symbol < length; ++symbol) script.push_back(0x0020 + letter());
        script.push_back(0x0000);
    }
    return symbols(script);
}

// Contexts 0x00 to 0x1F, each followed by every byte 0x00 to 0x1F with the given weights.
ContextTable model_with_weights(std::uint32_t (*weight)(unsigned byte)) {
    ContextTable table;
    for (unsigned context = 0; context < 0x20; ++context) {
        auto slot = std::make_unique<ContextModel>();
        for (unsigned byte = 0; byte < 0x20; ++byte) slot->counts[byte] = weight(byte);
        table.slots[context] = std::move(slot);
    }
    count_successors(table);
    build_trees(table);
    return table;
}

TEST(MessageEncoder, CodesOfEveryLengthArePackedAsTheirBitsOneAfterAnother) {
    // The weights 1, 1, 2, 4, ..., 2^30 give codes of 1 to 31 bits; equal weights 5 bits.
    const ContextTable chain =
        model_with_weights([](unsigned byte) { return byte == 0 ? 1u : 1u << (byte - 1); });
    const ContextTable flat = model_with_weights([](unsigned) { return 1u; });
    ASSERT_EQ(code_word(*chain.slots[0], 0).bit_count, 31u);
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(seed);
        const Bytes narrow = random_messages(seed, 0x1F);
        const Bytes wide = random_messages(seed, 0xFF);
        const ContextTable own = model_of(wide);
        const Bytes text = random_text_messages(seed);
        const ContextTable own_text = model_of(text);
        const struct {
            const char* model;
            const ContextTable& table;
            const Bytes& stream;
        } cases[] = {{"codes of up to 31 bits", chain, narrow},
                     {"codes of 5 bits", flat, narrow},
                     {"the stream's own model", own, wide},
                     {"text: short codes and a few long ones", own_text, text}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.model);
            const auto [coded, pages] = encode_messages(c.table, c.stream);
            const CodedByDefinition expected = coded_by_definition(c.table, c.stream);
            ASSERT_EQ(coded.coded_size, expected.coded.size());
            EXPECT_TRUE(std::equal(expected.coded.begin(), expected.coded.end(),
                                   coded.bytes.begin()));
            ASSERT_EQ(pages.page_count, expected.page_starts.size());
            for (unsigned page = 0; page < pages.page_count; ++page) {
                EXPECT_EQ(pages.starts[page], expected.page_starts[page]) << page;
            }
        }
    }
}

// --- Pages. ---

TEST(MessageEncoder, TwoHundredFiftySixMessagesFillOnePage) {
    const Encoded run = encode(symbols(two_byte_messages(256)));
    EXPECT_EQ(run.pages.page_count, 1u);
    EXPECT_EQ(run.coded.coded_size, 256u * 3 + 1);
}

TEST(MessageEncoder, EveryTwoHundredFiftySeventhMessageStartsAPageAtItsLengthByte) {
    const Encoded run = encode(symbols(two_byte_messages(257)));
    ASSERT_EQ(run.pages.page_count, 2u);
    EXPECT_EQ(run.pages.starts[0], 0u);
    EXPECT_EQ(run.pages.starts[1], 768u);
    EXPECT_EQ(run.coded.coded_size, 257u * 3 + 1);
    const Bytes coded = run.coded_bytes();
    EXPECT_EQ(Bytes(coded.begin() + 768, coded.end()), (Bytes{0x02, 0xDD, 0x80, 0x00}));
}

TEST(MessageEncoder, FourThousandNinetySixMessagesFillAllSixteenPages) {
    const Encoded run = encode(symbols(two_byte_messages(4096)));
    ASSERT_EQ(run.pages.page_count, 16u);
    for (unsigned page = 0; page < 16; ++page) EXPECT_EQ(run.pages.starts[page], page * 768u);
    EXPECT_EQ(run.coded.coded_size, 4096u * 3 + 1);
}

TEST(MessageEncoder, OneSymbolPastSixteenPagesIsTooManyPages) {
    const std::vector<unsigned> cases[] = {
        join({empty_messages(4096), {0x0000}}),
        join({empty_messages(4096), {text, 0x0000}}),
        join({two_byte_messages(4096), {0x0102}}),
    };
    for (const auto& script : cases) {
        EXPECT_EQ(encode_failure(symbols(script)), "Too many pages\n");
    }
    // A lone byte past the last page is a page start too.
    Bytes odd = symbols(empty_messages(4096));
    odd.push_back(0x00);
    EXPECT_EQ(encode_failure(odd), "Too many pages\n");
}

// --- Paragraphs and arguments. ---

struct LimitCase {
    const char* behaviour;
    std::vector<unsigned> script;
    std::string failure;  // "" when the script is coded
};

// Symbols that take one argument.
const unsigned one_argument[] = {0x0008, 0x0009, 0x000A, 0x000B, 0x000C, 0x000F, 0x0011};

std::vector<LimitCase> paragraph_cases() {
    std::vector<LimitCase> cases = {
        {"255 symbols and the break 0x0001 make a full paragraph",
         join({paragraph(255), {0x0001, 0x0000}}), ""},
        {"256 symbols and the break 0x0001 fail at the break",
         join({paragraph(256), {0x0001, 0x0000}}), paragraph_failure("0x000", 257)},
        {"257 symbols fail at the 257th",
         join({paragraph(257), {0x0001, 0x0000}}), paragraph_failure("0x000", 257)},
        {"255 symbols and the terminator make a full paragraph",
         join({paragraph(255), {0x0000}}), ""},
        {"256 symbols and the terminator fail at the terminator",
         join({paragraph(256), {0x0000}}), paragraph_failure("0x000", 257)},
        {"0x0002 ends a paragraph",
         join({paragraph(255), {0x0002}, paragraph(255), {0x0000}}), ""},
        {"every break starts a new full paragraph",
         join({paragraph(255), {0x0001}, paragraph(255), {0x0002}, paragraph(255), {0x0000}}),
         ""},
        {"the terminator ends the paragraph of its message",
         join({paragraph(255), {0x0000}, paragraph(255), {0x0000}}), ""},
        {"the paragraph count does not stop at a symbol that only looks like a break",
         join({paragraph(250), {0x0003, 0x0010, 0x0100}, paragraph(3), {0x0000}}),
         paragraph_failure("0x000", 257)},
        {"the two arguments of 0x000E are counted but not classified",
         join({paragraph(250), {0x000E, 0x0001, 0x0002}, paragraph(3), {0x0000}}),
         paragraph_failure("0x000", 257)},
        {"the symbol after the two arguments of 0x000E is classified",
         join({paragraph(250), {0x000E, 0x0001, 0x0002, 0x0001}, paragraph(255), {0x0000}}), ""},
        {"an argument that is itself 0x000E takes no arguments of its own",
         join({paragraph(250), {0x0008, 0x000E, 0x0001}, paragraph(255), {0x0000}}), ""},
        // 0x0008 0x0000: two symbols counted, and the argument 0x0000 resets nothing.
        {"0x0000 as an argument ends the message and the count goes on in the next",
         join({{0x0008, 0x0000}, paragraph(254), {0x0000}}), paragraph_failure("0x001", 257)},
        {"after an argument 0x0000 the next message has room for 254 symbols and its end",
         join({{0x0008, 0x0000}, paragraph(253), {0x0000}}), ""},
        {"a break in the next message ends the carried paragraph",
         join({{0x0008, 0x0000}, paragraph(100), {0x0001}, paragraph(255), {0x0000}}), ""},
        // 0x000E 0x0000: one argument still due, so the next message's 0x0001 is not a break.
        {"an argument still due after the terminator is the next message's first symbol",
         join({{0x000E, 0x0000}, {0x0001}, paragraph(253), {0x0000}}),
         paragraph_failure("0x001", 257)},
        {"after that argument the next symbol is classified again",
         join({{0x000E, 0x0000}, {0x0001, 0x0001}, paragraph(255), {0x0000}}), ""},
        // Message 0x0FF ends with the argument 0x0000; message 0x100 starts page 1.
        {"a page start resets the carried paragraph count",
         join({empty_messages(255), {0x0008, 0x0000}, paragraph(255), {0x0000}}), ""},
        {"within a page the carried paragraph count names the later message",
         join({empty_messages(254), {0x0008, 0x0000}, paragraph(255), {0x0000}}),
         paragraph_failure("0x0FF", 257)},
        // If the argument due were carried into page 1, 0x000E would be taken as that
        // argument and the 0x0001 after it would end the paragraph.
        {"a page start resets the arguments still due",
         join({empty_messages(255), {0x000E, 0x0000}, {0x000E, 0x0001, 0x0002}, paragraph(253),
               {0x0000}}),
         paragraph_failure("0x100", 257)},
        {"within a page the argument still due is taken by the next message",
         join({empty_messages(254), {0x000E, 0x0000}, {0x000E, 0x0001, 0x0002}, paragraph(253),
               {0x0000}}),
         ""},
    };
    for (const unsigned symbol : one_argument) {
        cases.push_back({"a symbol of the 0x0008 group takes one argument, which is not a break",
                         join({paragraph(250), {symbol, 0x0001}, paragraph(4), {0x0000}}),
                         paragraph_failure("0x000", 257)});
        cases.push_back({"the symbol after the one argument is classified",
                         join({paragraph(250), {symbol, 0x0001, 0x0001}, paragraph(255), {0x0000}}),
                         ""});
    }
    return cases;
}

TEST(MessageEncoder, ParagraphLimitCountsEverySymbolUntilABreakOutsideArguments) {
    for (const LimitCase& c : paragraph_cases()) {
        SCOPED_TRACE(c.behaviour);
        EXPECT_EQ(encode_failure(symbols(c.script)), c.failure);
    }
}

// --- Coded bytes per message. ---

// A message of `count` symbols in the one-bit-per-byte family of the fixture message: groups
// of 0x0102 broken by 0x0001 well inside the paragraph limit, then the terminator. Every
// symbol costs two bits, so the message has ceil(count / 4) code bytes.
std::vector<unsigned> message_of_symbols(std::size_t count) {
    std::vector<unsigned> script;
    std::size_t in_paragraph = 0;
    while (script.size() + 1 < count) {
        if (in_paragraph == 200) {
            script.push_back(0x0001);
            in_paragraph = 0;
        } else {
            script.push_back(0x0102);
            ++in_paragraph;
        }
    }
    script.push_back(0x0000);
    return script;
}

TEST(MessageEncoder, MessageLimitIs255CodeBytesReportedWithTheExactCount) {
    const struct {
        const char* behaviour;
        std::size_t symbols;
        std::string failure;
    } cases[] = {
        {"1,017 symbols: 254 full bytes and 2 bits make 255", 1017, ""},
        {"1,020 symbols: exactly 255 full bytes", 1020, ""},
        {"1,021 symbols: 255 bytes and 2 bits are 256 bytes", 1021,
         "Message 0x000 has 256 coded bytes\n"},
        {"1,024 symbols: exactly 256 bytes", 1024, "Message 0x000 has 256 coded bytes\n"},
        {"1,025 symbols: 257 bytes", 1025, "Message 0x000 has 257 coded bytes\n"},
        {"4,000 symbols: 1,000 bytes", 4000, "Message 0x000 has 1000 coded bytes\n"},
        // More code bytes than sixteen full pages hold: the coded stream has to grow.
        {"5,000,000 symbols: 1,250,000 bytes", 5000000,
         "Message 0x000 has 1250000 coded bytes\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        const std::vector<unsigned> script = message_of_symbols(c.symbols);
        ASSERT_EQ(script.size(), c.symbols);
        EXPECT_EQ(encode_failure(symbols(script)), c.failure);
    }
}

TEST(MessageEncoder, AMessageOf255CodeBytesHasTheLengthByte255) {
    const Encoded run = encode(symbols(message_of_symbols(1020)));
    ASSERT_EQ(run.coded.coded_size, 257u);
    EXPECT_EQ(run.coded.bytes[0], 255);
    EXPECT_EQ(run.coded.bytes[256], 0);
}

TEST(MessageEncoder, TheMessageSizeDiagnosticNamesTheMessage) {
    // 298 empty messages come first, so the long one is the message at 0x2A of page 1.
    const std::vector<unsigned> script = join({empty_messages(298), message_of_symbols(1021)});
    EXPECT_EQ(encode_failure(symbols(script)), "Message 0x12A has 256 coded bytes\n");
}

// A file that cannot fit whatever its pages hold has its messages held to the limits without
// their bytes; the faults found must be those that coding them finds.
TEST(MessageEncoder, HoldingMessagesToTheLimitsWithoutTheirBytesFindsTheFaultsOfCoding) {
    const struct {
        const char* behaviour;
        std::vector<unsigned> script;
    } cases[] = {
        {"messages within every limit", two_byte_messages(300)},
        {"a message of 256 code bytes after others", join({empty_messages(298), message_of_symbols(1021)})},
        {"a message of a million code bytes", message_of_symbols(4000000)},
        {"a paragraph of 257 symbols", join({two_byte_messages(3), paragraph(256), {0x0000}})},
        {"4,097 messages", empty_messages(4097)},
        {"a last message without its terminator", join({two_byte_messages(2), {text}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        const Bytes stream = symbols(c.script);
        std::string held;
        try {
            check_message_limits(model_of(stream), stream);
        } catch (const Failure& failure) {
            held = failure.message();
        }
        EXPECT_EQ(held, encode_failure(stream));
    }
}

// Codes too long to go several to a flush (31 bits each: a symbol takes 62) are counted as
// they are coded. The bytes 0x00 and 0x01 cost 31 bits in every context.
TEST(MessageEncoder, HoldingMessagesOfLongCodesToTheLimitsFindsTheFaultsOfCoding) {
    const ContextTable chain =
        model_with_weights([](unsigned byte) { return byte == 0 ? 1u : 1u << (byte - 1); });
    ASSERT_EQ(code_word(*chain.slots[1], 1).bit_count, 31u);
    const struct {
        const char* behaviour;
        std::vector<unsigned> script;
        const char* failure;
    } cases[] = {
        {"31 symbols and the terminator: 248 bytes", join({repeat(0x0101, 31), {0x0000}}), ""},
        {"40 symbols and the terminator: 318 bytes", join({repeat(0x0101, 40), {0x0000}}),
         "Message 0x000 has 318 coded bytes\n"},
        {"a long message after short ones",
         join({empty_messages(3), repeat(0x0101, 40), {0x0000}}),
         "Message 0x003 has 318 coded bytes\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        const Bytes stream = symbols(c.script);
        std::string held;
        try {
            check_message_limits(chain, stream);
        } catch (const Failure& failure) {
            held = failure.message();
        }
        EXPECT_EQ(held, c.failure);
        EXPECT_EQ(failure_with(chain, stream), c.failure);
    }
}

// --- Message names. ---

TEST(MessageEncoder, DiagnosticsNameThePageInHexThenTheMessageInTwoHexDigits) {
    const struct {
        std::size_t messages_before;
        const char* name;
    } cases[] = {
        {0, "0x000"},   {5, "0x005"},    {0x0F, "0x00F"},  {0xFF, "0x0FF"},
        {0x100, "0x100"}, {0x12A, "0x12A"}, {0xF03, "0xF03"}, {0xFFF, "0xFFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<unsigned> script =
            join({empty_messages(c.messages_before), paragraph(256), {0x0000}});
        EXPECT_EQ(encode_failure(symbols(script)), paragraph_failure(c.name, 257));
    }
}

// --- Raw scripts that do not end with a whole terminator. ---

TEST(MessageEncoder, AnOpenLastMessageIsNotTerminated) {
    const struct {
        const char* behaviour;
        Bytes stream;
        std::string failure;
    } cases[] = {
        {"one symbol and no terminator", symbols({text}), "Message 0x000 is not terminated\n"},
        {"symbols after the last terminator", symbols({text, 0x0000, text}),
         "Message 0x001 is not terminated\n"},
        {"a lone byte", Bytes{0x00}, "Message 0x000 is not terminated\n"},
        {"a lone zero byte after a terminator", concat({message("A"), Bytes{0x00}}),
         "Message 0x001 is not terminated\n"},
        {"half a symbol after symbols", concat({symbols({text, text}), Bytes{0x00}}),
         "Message 0x000 is not terminated\n"},
        {"an open message that starts page 1", symbols(join({empty_messages(256), {text}})),
         "Message 0x100 is not terminated\n"},
        {"a lone byte that starts page 1", concat({symbols(empty_messages(256)), Bytes{0x41}}),
         "Message 0x100 is not terminated\n"},
        {"an open message at 0x12A", symbols(join({empty_messages(298), {0x4142}})),
         "Message 0x12A is not terminated\n"},
        {"an open last message of the last page", symbols(join({empty_messages(4095), {text}})),
         "Message 0xFFF is not terminated\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        EXPECT_EQ(encode_failure(c.stream), c.failure);
    }
}

TEST(MessageEncoder, ALimitIsCheckedBeforeTheOpenEndIsNoticed) {
    EXPECT_EQ(encode_failure(symbols(paragraph(300))), paragraph_failure("0x000", 257));
}

}  // namespace
}  // namespace vesk::testing
