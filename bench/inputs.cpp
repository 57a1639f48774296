#include "inputs.hpp"

#include <array>
#include <cmath>
#include <span>

#include "codec/codec.hpp"
#include "coding/coding.hpp"
#include "image/image.hpp"

namespace vesk::bench {

namespace {

// splitmix64: fixed output for a fixed seed on every platform, unlike the distributions of
// <random>.
struct Random {
    std::uint64_t state;

    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 to `count` - 1; the bias of the modulo is below 2^-50 for the counts used here.
    unsigned below(std::size_t count) { return static_cast<unsigned>(next() % count); }

    template <typename Items>
    void shuffle(Items& items) {
        for (std::size_t i = items.size(); i > 1; --i) std::swap(items[i - 1], items[below(i)]);
    }
};

// Ranks 0 to `Size` - 1 drawn with a Zipf-like weight 1 / (rank + offset)^exponent.
template <std::size_t Size>
struct RankDistribution {
    std::array<std::uint64_t, Size> cumulative{};  // scaled to 2^32

    RankDistribution(double exponent, double offset) {
        std::array<double, Size> weights{};
        double total = 0;
        for (std::size_t rank = 0; rank < Size; ++rank) {
            weights[rank] = 1.0 / std::pow(static_cast<double>(rank) + offset, exponent);
            total += weights[rank];
        }
        double sum = 0;
        for (std::size_t rank = 0; rank < Size; ++rank) {
            sum += weights[rank];
            cumulative[rank] = static_cast<std::uint64_t>(sum / total * 4294967296.0);
        }
        cumulative[Size - 1] = 1ull << 32;
    }
    unsigned draw(Random& random) const {
        const std::uint64_t point = random.next() >> 32;
        std::size_t low = 0;
        std::size_t high = Size - 1;
        while (low < high) {  // the first rank whose cumulative weight lies above `point`
            const std::size_t middle = (low + high) / 2;
            if (cumulative[middle] > point) {
                high = middle;
            } else {
                low = middle + 1;
            }
        }
        return static_cast<unsigned>(low);
    }
};

Bytes concat_streams(Bytes first, const Bytes& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

void append_symbol(Bytes& stream, unsigned symbol) {
    stream.push_back(static_cast<std::uint8_t>(symbol >> 8));
    stream.push_back(static_cast<std::uint8_t>(symbol));
}

// Symbols the coder gives a meaning to, apart from the terminator: they end a paragraph or
// take arguments. The worst case avoids them so that each message is one paragraph.
bool is_control_symbol(unsigned symbol) { return symbol <= 0x0011; }

constexpr unsigned worst_messages = 4096;            // 16 full pages
constexpr unsigned worst_message_symbols = 128;      // 4,096 x 128 x 2 bytes = 1 MiB
constexpr unsigned worst_units_per_message = 16;     // 65,535 covering units over 4,096

}  // namespace

Bytes worst_case_script() {
    Random random{input_seed};

    // The covering units. Every symbol from 0x0012 up holds its own byte pair; the terminator
    // holds (0x00, 0x00). The pairs (0x00, 0x01) to (0x00, 0x11) lie inside control symbols,
    // so they are made across a symbol boundary instead: 0x4100 followed by 0xNN41.
    std::vector<std::vector<unsigned>> units;
    units.reserve(65536);
    for (unsigned symbol = 0x0012; symbol <= 0xFFFF; ++symbol) units.push_back({symbol});
    for (unsigned high = 0x01; high <= 0x11; ++high) units.push_back({0x4100, high << 8 | 0x41});
    random.shuffle(units);

    // The rest is filler from an order-1 source: in each context the successors are ranked by
    // a random permutation and drawn with a Zipf-like weight, so every context has a skewed
    // tree of 256 leaves and the filler costs about 7 bits a byte.
    std::array<std::array<std::uint8_t, 256>, 256> ranked{};
    for (auto& order : ranked) {
        for (unsigned byte = 0; byte < 256; ++byte) order[byte] = static_cast<std::uint8_t>(byte);
        random.shuffle(order);
    }
    const RankDistribution<256> ranks(1.0, 4.0);
    std::uint8_t previous = 0;
    auto filler_symbol = [&] {
        const std::uint8_t high = ranked[previous][ranks.draw(random)];
        std::uint8_t low = 0;
        do {
            low = ranked[high][ranks.draw(random)];
        } while (is_control_symbol(unsigned{high} << 8 | low));
        previous = low;
        return unsigned{high} << 8 | low;
    };

    Bytes stream;
    stream.reserve(worst_messages * worst_message_symbols * 2);
    std::size_t next_unit = 0;
    for (unsigned message = 0; message < worst_messages; ++message) {
        const std::size_t first = next_unit;
        const std::size_t end = std::min(units.size(), first + worst_units_per_message);
        next_unit = end;
        std::size_t covering = 0;
        for (std::size_t unit = first; unit < end; ++unit) covering += units[unit].size();
        const std::size_t fillers = worst_message_symbols - 1 - covering;
        const std::size_t unit_count = end - first;
        for (std::size_t unit = first; unit < end; ++unit) {
            const std::size_t place = unit - first;
            const std::size_t run = fillers / unit_count + (place < fillers % unit_count ? 1 : 0);
            for (std::size_t i = 0; i < run; ++i) append_symbol(stream, filler_symbol());
            for (const unsigned symbol : units[unit]) append_symbol(stream, symbol);
            previous = static_cast<std::uint8_t>(units[unit].back());
        }
        append_symbol(stream, 0x0000);
        previous = 0;
    }
    return stream;
}

Bytes bench_font(std::size_t length) {
    Random random{input_seed ^ 0xF0F0};
    Bytes font(length);
    for (auto& byte : font) byte = static_cast<std::uint8_t>(random.next() >> 56);
    return font;
}

namespace {

// Words of a fantasy game's dialogue, most frequent first.
constexpr const char* words[] = {
    "the", "you", "to", "of", "and", "a", "is", "I", "we", "it", "in", "that", "my", "have",
    "this", "be", "not", "for", "will", "are", "your", "what", "with", "me", "do", "all",
    "can", "on", "our", "they", "must", "there", "was", "but", "he", "his", "king", "army",
    "so", "now", "here", "if", "at", "no", "know", "them", "us", "from", "go", "by", "an",
    "who", "Synbios", "as", "one", "out", "been", "let", "more", "Republic", "Empire",
    "their", "sword", "town", "right", "war", "come", "get", "just", "like", "would", "then",
    "about", "see", "should", "battle", "how", "fight", "up", "lord", "back", "sir", "why",
    "think", "time", "where", "never", "good", "people", "way", "Medion", "Dantares", "tell",
    "could", "only", "castle", "take", "power", "did", "these", "enemy", "over", "soldiers",
    "before", "still", "make", "friend", "ready", "father", "need", "find", "much", "gods",
    "bridge", "heard", "peace", "very", "beast", "yes", "want", "after", "world", "help",
    "magic", "great", "again", "once", "long", "north", "treaty", "little", "spirit",
    "master", "under", "through", "Grace", "shrine", "gold", "road", "forest", "village",
    "prince", "ship", "attack", "Aspia", "always", "light", "dark", "believe", "strong",
    "wait", "last", "nothing", "leave", "something", "stay", "hope", "trust", "everyone",
    "fire", "sea", "move", "quickly", "dragon", "secret", "truth", "fortress", "coward",
};
constexpr std::size_t word_count = sizeof(words) / sizeof(words[0]);

constexpr unsigned text_messages = 4096;

void append_text(std::vector<unsigned>& message, const char* text, bool capital) {
    for (const char* c = text; *c != '\0'; ++c) {
        unsigned symbol = static_cast<unsigned char>(*c);
        if (capital && c == text && symbol >= 'a' && symbol <= 'z') symbol -= 'a' - 'A';
        message.push_back(symbol);
    }
}

// One sentence of 3 to 14 words, capitalised and punctuated.
void append_sentence(std::vector<unsigned>& message, Random& random,
                     const RankDistribution<word_count>& ranks) {
    const unsigned length = 3 + random.below(12);
    for (unsigned word = 0; word < length; ++word) {
        if (word > 0) {
            message.push_back(random.below(9) == 0 ? ',' : ' ');
            if (message.back() == ',') message.push_back(' ');
        }
        append_text(message, words[ranks.draw(random)], word == 0);
    }
    static constexpr char endings[] = {'.', '.', '.', '.', '!', '?'};
    message.push_back(static_cast<unsigned>(endings[random.below(sizeof(endings))]));
}

// Messages of one to three short paragraphs, ended by the break 0x0001 between them; some
// begin with a speaker's name code (0x0008 and its argument).
std::vector<std::vector<unsigned>> text_message_sequence() {
    Random random{input_seed ^ 0x7E47};
    const RankDistribution<word_count> ranks(1.0, 2.0);
    std::vector<std::vector<unsigned>> messages(text_messages);
    for (auto& message : messages) {
        if (random.below(4) == 0) {
            message.push_back(0x0008);
            message.push_back(1 + random.below(12));
        }
        const unsigned paragraphs = 1 + random.below(3);
        for (unsigned paragraph = 0; paragraph < paragraphs; ++paragraph) {
            if (paragraph > 0) message.push_back(0x0001);
            append_sentence(message, random, ranks);
            if (random.below(2) == 0) {
                message.push_back(' ');
                append_sentence(message, random, ranks);
            }
        }
    }
    return messages;
}

// Messages of one short sentence of 3 to 10 words, most of them alone in their paragraph, some
// begun with a speaker's name code, as in the menus, the shops and the battle lines.
std::vector<std::vector<unsigned>> short_message_sequence(unsigned count) {
    Random random{input_seed ^ 0x5407};
    const RankDistribution<word_count> ranks(1.0, 2.0);
    std::vector<std::vector<unsigned>> messages(count);
    for (auto& message : messages) {
        if (random.below(6) == 0) {
            message.push_back(0x0008);
            message.push_back(1 + random.below(12));
        }
        const unsigned length = 3 + random.below(8);
        for (unsigned word = 0; word < length; ++word) {
            if (word > 0) message.push_back(' ');
            append_text(message, words[ranks.draw(random)], word == 0);
        }
        static constexpr char endings[] = {'.', '.', '!', '?'};
        message.push_back(static_cast<unsigned>(endings[random.below(sizeof(endings))]));
        if (random.below(8) == 0) {
            message.push_back(0x0001);
            append_text(message, words[ranks.draw(random)], true);
            message.push_back('!');
        }
    }
    return messages;
}

Bytes symbols_of(std::span<const std::vector<unsigned>> messages) {
    Bytes stream;
    for (const auto& message : messages) {
        for (const unsigned symbol : message) append_symbol(stream, symbol);
        append_symbol(stream, 0x0000);
    }
    return stream;
}

bool fits_every_edition(const Bytes& font, const Bytes& stream) {
    try {
        for (const TargetMode mode : {TargetMode::E, TargetMode::J, TargetMode::X}) {
            encode_file(mode, font, stream);
        }
    } catch (const Failure&) {
        return false;
    }
    return true;
}

std::string text_of(std::span<const std::vector<unsigned>> messages,
                    const char* comment = "English dialogue near the size limit") {
    std::string text = format_text("; Benchmark script: %s\r\n", comment);
    for (std::size_t number = 0; number < messages.size(); ++number) {
        text += format_text("[%03zX][", number);
        for (const unsigned symbol : messages[number]) {
            if (symbol == '{') {
                text += "{{";
            } else if (symbol >= 0x20 && symbol < 0x7F && symbol != ']') {
                text += static_cast<char>(symbol);
            } else {
                text += format_text("{%X}", symbol);
            }
        }
        text += "]\r\n";
    }
    return text;
}

}  // namespace

TextScript realistic_text_script(const Bytes& font) {
    const auto messages = text_message_sequence();
    const std::span<const std::vector<unsigned>> all(messages);
    std::size_t low = 1;  // fits
    std::size_t high = messages.size() + 1;  // does not fit
    if (fits_every_edition(font, symbols_of(all))) low = messages.size();
    while (high - low > 1) {
        const std::size_t middle = (low + high) / 2;
        if (fits_every_edition(font, symbols_of(all.first(middle)))) {
            low = middle;
        } else {
            high = middle;
        }
    }
    return {text_of(all.first(low)), symbols_of(all.first(low))};
}


namespace {

// A raw script of an empty message, then `messages` messages of `length` symbols (the
// terminator included) from an
// order-1 source over the bytes `first` to `first` + `alphabet` - 1, each context with its own
// ranking of the successors and the weight 1 / (rank + offset)^exponent.
Bytes order1_script(std::uint64_t seed, unsigned alphabet, unsigned first, unsigned messages,
                    unsigned length, double exponent, double offset) {
    Random random{seed};
    std::vector<std::vector<std::uint8_t>> ranked(256, std::vector<std::uint8_t>(alphabet));
    for (auto& order : ranked) {
        for (unsigned i = 0; i < alphabet; ++i) order[i] = static_cast<std::uint8_t>(first + i);
        random.shuffle(order);
    }
    const RankDistribution<256> ranks(exponent, offset);
    auto draw = [&](std::uint8_t context) {
        unsigned rank = 0;
        do {
            rank = ranks.draw(random);
        } while (rank >= alphabet);
        return ranked[context][rank];
    };
    Bytes stream;
    append_symbol(stream, 0x0000);  // an empty first message, so that the script reads as raw
    std::uint8_t previous = 0;
    for (unsigned message = 0; message < messages; ++message) {
        for (unsigned i = 0; i + 1 < length; ++i) {
            const std::uint8_t high = draw(previous);
            std::uint8_t low = 0;
            do {
                low = draw(high);
            } while (is_control_symbol(unsigned{high} << 8 | low));
            append_symbol(stream, unsigned{high} << 8 | low);
            previous = low;
        }
        append_symbol(stream, 0x0000);
        previous = 0;
    }
    return stream;
}

// Context 0x41 followed by the bytes 1 to `depth` with Fibonacci counts 1, 1, 2, 3, 5 ...:
// a tree as deep as it can be for its weight. Symbols 0xNN41, 100 to a message.
Bytes fibonacci_script(unsigned depth) {
    Random random{input_seed ^ 0xF1B};
    std::vector<unsigned> highs;
    std::uint32_t a = 1;
    std::uint32_t b = 1;
    for (unsigned high = 1; high <= depth; ++high) {
        highs.insert(highs.end(), a, high);
        const std::uint32_t next = a + b;
        a = b;
        b = next;
    }
    random.shuffle(highs);
    Bytes stream;
    for (std::size_t i = 0; i < highs.size(); ++i) {
        append_symbol(stream, highs[i] << 8 | 0x41);
        if (i % 99 == 98 || i + 1 == highs.size()) append_symbol(stream, 0x0000);
    }
    return stream;
}

// Messages of `length` symbols drawn from plain text (bytes and 16-bit symbols), every control
// symbol but the terminator, and now and then a terminator right after a control symbol that
// takes arguments, where it is one of them; a paragraph break comes once in `break_odds`
// symbols, so that paragraphs near 256 symbols hold control symbols and arguments too.
Bytes control_script(std::uint64_t seed, unsigned messages, unsigned length, unsigned break_odds) {
    Random random{input_seed ^ seed};
    Bytes stream;
    append_symbol(stream, 0x0000);  // an empty first message, so that the script reads as raw
    for (unsigned message = 0; message < messages; ++message) {
        for (unsigned i = 0; i + 1 < length; ++i) {
            const unsigned draw = random.below(100);
            unsigned symbol = 0;
            if (random.below(break_odds) == 0) {
                symbol = 1 + random.below(2);
            } else if (draw < 60) {
                symbol = 0x41 + random.below(8);
            } else if (draw < 75) {
                symbol = 0x4142 + random.below(4) * 0x101;
            } else if (draw < 99) {
                symbol = 3 + random.below(15);  // 0x0003 to 0x0011
            } else {
                symbol = 0x0E;
                append_symbol(stream, symbol);
                symbol = 0x0000;  // an argument, which ends the message all the same
            }
            append_symbol(stream, symbol);
        }
        append_symbol(stream, 0x0000);
    }
    return stream;
}

Bytes repeated(std::initializer_list<unsigned> symbols, std::size_t times) {
    Bytes stream;
    for (std::size_t i = 0; i < times; ++i) {
        for (const unsigned symbol : symbols) append_symbol(stream, symbol);
    }
    return stream;
}

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

}  // namespace

std::vector<NamedScript> comparison_scripts(const Bytes& font) {
    std::vector<NamedScript> scripts;
    auto add = [&](std::string name, Bytes bytes) {
        scripts.push_back({std::move(name), std::move(bytes)});
    };
    add("worst.raw", worst_case_script());
    add("alphabet8.raw", order1_script(1, 8, 0x61, 800, 60, 1.0, 1.0));
    add("alphabet40-skewed.raw", order1_script(2, 40, 0x30, 400, 80, 1.4, 1.0));
    add("alphabet40-equal.raw", order1_script(3, 40, 0x30, 250, 80, 0.0, 1.0));
    add("alphabet100.raw", order1_script(4, 100, 0x20, 200, 60, 1.0, 4.0));
    add("alphabet256-flat.raw", order1_script(5, 256, 0x00, 4095, 128, 0.3, 4.0));
    add("alphabet150.raw", order1_script(6, 150, 0x30, 80, 100, 1.0, 2.0));
    add("fibonacci22.raw", fibonacci_script(22));
    add("fibonacci25.raw", fibonacci_script(25));
    add("one-message.raw", repeated({0x0000}, 1));
    add("control-symbols.raw",
        repeated({0x0041, 0x0008, 0x0000, 0x0042, 0x000E, 0x0001, 0x0002, 0x0043, 0x0001,
                  0x0011, 0x0000, 0x0044, 0x0000},
                 300));
    add("full-pages.raw", repeated({0x1234, 0x0000}, 4096));
    add("controls-short.raw", control_script(1, 600, 40, 20));
    add("controls-paragraphs.raw", control_script(2, 200, 300, 250));
    add("controls-long-paragraphs.raw", control_script(3, 60, 600, 400));
    add("controls-pages.raw", control_script(4, 4200, 6, 3));
    add("controls-messages.raw", control_script(5, 300, 200, 40));
    // Paragraphs of exactly 256 symbols, controls and arguments among them, the last at the
    // limit a control symbol's argument.
    Bytes full = repeated({0x0000}, 1);
    for (unsigned paragraph = 0; paragraph < 40; ++paragraph) {
        for (unsigned i = 0; i < 251; ++i) append_symbol(full, i % 7 == 3 ? 0x0005 : 0x0041 + i % 5);
        for (const unsigned symbol : {0x0008u, 0x0001u, 0x0003u, 0x0009u, 0x0000u}) {
            append_symbol(full, symbol);  // the last an argument, which ends the message
        }
    }
    add("controls-full-paragraphs.raw", full);
    const char* const escapes[] = {"[0][{12345}]\r\n", "[0][{}]\r\n", "[0][{1G}]\r\n",
                                   "[0][{1", "[0][{{{1}{123", "[0][{FFFF}{10000}]\r\n",
                                   "[0][{41}{{{42}{{", "[0][{41}{4"};
    for (std::size_t i = 0; i < std::size(escapes); ++i) {
        add(format_text("escapes-%zu.txt", i + 1), bytes_of(escapes[i]));
    }
    add("controls.txt", bytes_of("[0][{1}{2}{{{3}{1}A{8}{1}{E}{1}{0}]\r\n[1][{8}{0}]\r\n[2][" +
                                 std::string(200, 'a') + "{1}{2}{8}{1}" +
                                 std::string(60, 'b') + "{2}]\r\n[3][{E}]\r\n[4][{1}{{"));
    add("too-many-pages.raw", repeated({0x1234, 0x0000}, 4097));
    add("long-paragraph.raw", concat_streams(repeated({0x0041}, 256), repeated({0x0001}, 1)));
    Bytes long_message = repeated({0x0000}, 1);
    for (unsigned paragraph = 0; paragraph < 6; ++paragraph) {
        const Bytes text = order1_script(7 + paragraph, 256, 0x00, 1, 100, 0.0, 1.0);
        long_message.insert(long_message.end(), text.begin() + 2, text.end() - 2);
        append_symbol(long_message, 0x0001);
    }
    append_symbol(long_message, 0x0000);
    add("long-message.raw", long_message);
    add("unterminated.raw", repeated({0x0041, 0x0000, 0x0042}, 3));
    Bytes odd = repeated({0x0041, 0x0000}, 3);
    odd.push_back(0x07);
    add("odd-length.raw", odd);
    const TextScript text = realistic_text_script(font);
    add("text.txt", bytes_of(text.text));
    add("text-short.txt", bytes_of(text.text.substr(0, text.text.find("\r\n[040]") + 2)));
    return scripts;
}

std::vector<NamedScript> table_inputs(const Bytes& font) {
    std::vector<NamedScript> files;
    auto add = [&](std::string name, const std::string& text) {
        files.push_back({std::move(name), bytes_of(text)});
    };
    const std::string deep = "0062=" + std::string(200000, 'a') + "b\n";
    add("letter.tbl", "0061=a\n");
    add("deep.tbl", "0061=a\n" + deep);
    add("letter-break.tbl", "0061=a\n0001=q]\n");
    add("deep-break.tbl", "0061=a\n0001=q]\n" + deep);
    for (const std::size_t letters : {20000, 40000, 80000}) {
        const std::string line(letters, 'a');
        add(format_text("letters-%zu.txt", letters), "[000][" + line + "]\r\n");
    }

    // As many messages of seven paragraphs of 255 a as the file holds.
    std::vector<unsigned> message;
    for (unsigned paragraph = 0; paragraph < 7; ++paragraph) {
        message.insert(message.end(), 255, 'a');
        message.push_back(0x0001);
    }
    std::vector<std::vector<unsigned>> messages;
    Bytes file;
    for (;;) {
        messages.push_back(message);
        try {
            file = encode_file(TargetMode::E, font, symbols_of(messages));
        } catch (const Failure&) {
            break;
        }
    }
    files.push_back({"letters.bin", file});

    add("escape.txt", "[000][{41}]\r\n");
    add("entry-8mib.tbl", "0041=" + std::string(std::size_t{8} << 20, 'x') + "\n");
    Random random{input_seed};
    static const char characters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string entries;
    for (unsigned entry = 0; entry < 1000000; ++entry) {
        entries += format_text("%04X=", entry & 0xFFFF);
        for (unsigned length = 5 + random.below(5); length-- > 0;) {
            entries += characters[random.below(sizeof characters - 1)];
        }
        entries += '\n';
    }
    add("entries-1m.tbl", entries);
    return files;
}

TextScript short_entries_script() {
    const auto messages = short_message_sequence(1500);
    return {text_of(messages, "short entries"), symbols_of(messages)};
}

std::vector<NamedScript> escape_scripts() {
    std::vector<NamedScript> files;
    auto add = [&](std::string name, const std::string& text) {
        files.push_back({std::move(name), bytes_of(text)});
    };
    // 1,000 paragraph breaks a message: 2 bits each, 250 code bytes.
    std::string line = "[i][";
    for (unsigned i = 0; i < 1000; ++i) line += "{1}";
    line += "]\r\n";
    std::string controls;
    while (controls.size() + line.size() <= max_script_length) controls += line;
    add("controls.txt", controls);

    // Messages of 255 symbols and the terminator, the most a paragraph holds; the symbols
    // 0x4142, 0x4344, 0x4546, 0x4748 over and over, whose bytes each have one successor but
    // at the end of a message.
    line = "[i][";
    for (unsigned i = 0; i < 255; ++i) {
        line += format_text("{%X}", 0x4142 + (i % 4) * 0x202);
    }
    line += "]\r\n";
    std::string cycles;
    while (cycles.size() + line.size() <= max_script_length) cycles += line;
    add("cycles.txt", cycles);
    std::string includes;
    for (unsigned i = 0; i < 16; ++i) includes += "#cycles.txt\r\n";
    while (includes.size() + line.size() <= max_script_length) includes += line;
    add("cycles-includes.txt", includes);
    return files;
}

}  // namespace vesk::bench
