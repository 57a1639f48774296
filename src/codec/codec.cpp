#include "codec/codec.hpp"

#include "coding/coding.hpp"
#include "script/script.hpp"

namespace vesk {

Bytes encode_file(TargetMode mode, std::span<const std::uint8_t> font,
                  std::span<const std::uint8_t> symbols,
                  const std::function<void(EncodeStage)>& before_stage) {
    if (symbols.empty()) fail("You can't encode an empty file with this tool\n");
    const ContextTable model = build_model(symbols);
    if (before_stage) before_stage(EncodeStage::coding);
    if (image_floor(mode, font.size(), model) > max_image_length) {
        // The font and the trees alone do not fit: the messages are only held to their limits,
        // whose faults are reported before the file's size.
        check_message_limits(model, symbols);
        if (before_stage) before_stage(EncodeStage::layout);
        fail("File is greater than 64KB\n");
    }
    const CodedMessages messages = encode_messages(model, symbols);
    if (before_stage) before_stage(EncodeStage::layout);
    return lay_out_image(mode, font, model, messages.coded, messages.pages.in_use());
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
