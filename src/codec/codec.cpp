#include "codec/codec.hpp"

#include "support/assert.hpp"

namespace vesk {

FilePlan plan_file(TargetMode mode, std::size_t font_size, std::span<const std::uint8_t> symbols,
                   PlanMode how, const std::function<void(EncodeStage)>& before_stage,
                   const UnreachedSymbols* unreached) {
    VESK_ASSERT(how == PlanMode::encode || unreached == nullptr,
                "a report lays out every message, so nothing may be cut off");
    if (symbols.empty()) fail(Code::empty_script);
    auto begin = [&](EncodeStage stage) {
        if (before_stage) before_stage(stage);
    };
    FilePlan plan;
    plan.model = build_model(symbols, unreached);
    begin(EncodeStage::coding);
    if (how == PlanMode::report) {
        // The sizes alone are counted, with no code bit; only a stream that ends in code bytes
        // of an unterminated message is coded, for its last byte, which the layout reads.
        const std::optional<CodedExtent> counted =
            count_messages(plan.model, symbols, plan.report);
        if (!counted) {
            plan.report = {};
            plan.messages = encode_messages(plan.model, symbols, &plan.report);
        }
        begin(EncodeStage::layout);
        plan.layout = counted ? plan_image(mode, font_size, plan.model, *counted,
                                           plan.report.page_starts)
                              : plan_image(mode, font_size, plan.model, plan.messages.coded,
                                           plan.report.page_starts);
        return plan;
    }
    if (image_floor(mode, font_size, plan.model) > max_image_length) {
        // The font and the trees alone do not fit: the messages are only held to their limits,
        // whose faults are reported before the file's size.
        check_message_limits(plan.model, symbols);
        begin(EncodeStage::layout);
        fail(Code::file_too_large);
    }
    plan.messages = encode_messages(plan.model, symbols);
    begin(EncodeStage::layout);
    plan.layout = plan_image(mode, font_size, plan.model, plan.messages.coded,
                             plan.messages.pages.in_use());
    if (plan.layout.size > max_image_length) fail(Code::file_too_large);
    return plan;
}

Bytes encode_file(TargetMode mode, std::span<const std::uint8_t> font,
                  std::span<const std::uint8_t> symbols,
                  const std::function<void(EncodeStage)>& before_stage,
                  const UnreachedSymbols* unreached) {
    const FilePlan plan =
        plan_file(mode, font.size(), symbols, PlanMode::encode, before_stage, unreached);
    return write_image(plan.layout, mode, font, plan.model, plan.messages.coded,
                       plan.messages.pages.in_use());
}

DecodedFile decode_file(TargetMode mode, std::span<const std::uint8_t> file,
                        const TextTable* table, std::string_view script_name) {
    ImageContents contents = read_image(mode, file);
    ScriptFiles script =
        write_script_files(SymbolStream{std::move(contents.symbols)}, table, script_name);
    return DecodedFile{std::move(contents.font), std::move(script.script),
                       std::move(script.parts)};
}

}  // namespace vesk
