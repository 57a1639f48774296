// Each stage of a run on its own, on the worst-case raw script and on a realistic text script.
// The throughput figures count the bytes of the symbol stream.
#include <benchmark/benchmark.h>

#include <span>

#include "codec/codec.hpp"
#include "coding/coding.hpp"
#include "image/image.hpp"
#include "inputs.hpp"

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

// Argument 0: the worst case; 1: the realistic text script.
BENCHMARK(BM_Model)->Arg(0)->Arg(1);
BENCHMARK(BM_Trees)->Arg(0)->Arg(1);
BENCHMARK(BM_Encoder)->Arg(0)->Arg(1);
BENCHMARK(BM_Layout)->Arg(0)->Arg(1);
BENCHMARK(BM_AllStages)->Arg(0)->Arg(1);

}  // namespace

}  // namespace vesk::bench

BENCHMARK_MAIN();
