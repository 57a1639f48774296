// Each stage of a run on its own, on the worst-case raw script and on a realistic text script,
// and the decoder's two stages on the file of the text script. The coder's throughput figures
// count the bytes of the symbol stream, the decoder's the bytes of the file.
#include <benchmark/benchmark.h>

#include <span>

#include "codec/codec.hpp"
#include "coding/coding.hpp"
#include "image/image.hpp"
#include "inputs.hpp"
#include "script/script.hpp"

namespace vesk::bench {

namespace {

struct Input {
    Bytes font;
    Bytes stream;
};

const Input& worst_input() {
    static const Input input{bench_font(), worst_case_script()};
    return input;
}

const Input& text_input() {
    static const Input input = [] {
        Bytes font = bench_font();
        Bytes stream = realistic_text_script(font).symbols;
        return Input{std::move(font), std::move(stream)};
    }();
    return input;
}

const Input& input_for(const benchmark::State& state) {
    return state.range(0) == 0 ? worst_input() : text_input();
}

void finish(benchmark::State& state, const Input& input) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(input.stream.size()));
    state.SetLabel(state.range(0) == 0 ? "worst case" : "text");
}

void BM_Model(benchmark::State& state) {
    const Input& input = input_for(state);
    for (auto _ : state) {
        ContextTable table = build_context_table(input.stream);
        count_successors(table);
        benchmark::DoNotOptimize(table.slots[0]->distinct);
    }
    finish(state, input);
}

// The trees of every context, each built in one scratch and packed, and its codes.
void BM_Trees(benchmark::State& state) {
    const Input& input = input_for(state);
    ContextTable table = build_context_table(input.stream);
    count_successors(table);
    for (auto _ : state) {
        build_trees(table);
        benchmark::DoNotOptimize(table.slots[0]->packed_tree.data());
    }
    finish(state, input);
}

void BM_Encoder(benchmark::State& state) {
    const Input& input = input_for(state);
    const ContextTable table = build_model(input.stream);
    for (auto _ : state) {
        const CodedMessages messages = encode_messages(table, input.stream);
        benchmark::DoNotOptimize(messages.coded.bytes.data());
    }
    finish(state, input);
}

// The worst case is refused by the writer ("File is greater than 64KB"); its figure is the
// time to that verdict.
void BM_Layout(benchmark::State& state) {
    const Input& input = input_for(state);
    const ContextTable table = build_model(input.stream);
    const CodedMessages messages = encode_messages(table, input.stream);
    for (auto _ : state) {
        for (const TargetMode mode : {TargetMode::E, TargetMode::J, TargetMode::X}) {
            try {
                const Bytes image = lay_out_image(mode, input.font, table, messages.coded,
                                                  messages.pages.in_use());
                benchmark::DoNotOptimize(image.data());
            } catch (const Failure&) {
            }
        }
    }
    finish(state, input);
}

// All the coding stages of one run, from the stream to the laid-out file of edition E.
void BM_AllStages(benchmark::State& state) {
    const Input& input = input_for(state);
    for (auto _ : state) {
        try {
            const Bytes image = encode_file(TargetMode::E, input.font, input.stream);
            benchmark::DoNotOptimize(image.data());
        } catch (const Failure&) {
        }
    }
    finish(state, input);
}

// The decoder's stages, on the realistic text script's file of edition E (the worst case
// makes no file): reading the file back, and writing the text script of its symbols.
const Bytes& text_file() {
    static const Bytes file = encode_file(TargetMode::E, text_input().font, text_input().stream);
    return file;
}

void finish_decoding(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text_file().size()));
    state.SetLabel("text, bytes of the file");
}

void BM_ReadImage(benchmark::State& state) {
    for (auto _ : state) {
        const ImageContents contents = read_image(TargetMode::E, text_file());
        benchmark::DoNotOptimize(contents.symbols.data());
    }
    finish_decoding(state);
}

void BM_ScriptWriter(benchmark::State& state) {
    const SymbolStream symbols{read_image(TargetMode::E, text_file()).symbols};
    for (auto _ : state) {
        const Bytes script = write_text_script(symbols);
        benchmark::DoNotOptimize(script.data());
    }
    finish_decoding(state);
}

// Argument 0: the worst case; 1: the realistic text script.
BENCHMARK(BM_Model)->Arg(0)->Arg(1);
BENCHMARK(BM_Trees)->Arg(0)->Arg(1);
BENCHMARK(BM_Encoder)->Arg(0)->Arg(1);
BENCHMARK(BM_Layout)->Arg(0)->Arg(1);
BENCHMARK(BM_AllStages)->Arg(0)->Arg(1);
BENCHMARK(BM_ReadImage);
BENCHMARK(BM_ScriptWriter);

}  // namespace

}  // namespace vesk::bench

BENCHMARK_MAIN();
