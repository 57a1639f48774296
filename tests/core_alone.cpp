// Show that the core needs nothing beyond the C++ standard library: this program is linked
// with every object of vesk_core and with no other library of the project, so that a call from
// anywhere in the core to the operating-system layer or the front ends fails the link. It runs
// the codec and the check once each way, in memory, and exits 0 when they agree.
#include <cstdio>
#include <string>

#include "check/check.hpp"
#include "codec/codec.hpp"
#include "script/script.hpp"
#include "table/table.hpp"

int main() {
    using namespace vesk;
    const std::string text = "[0][Hello{1}there]\r\n#part.txt\r\n";
    InMemoryIncludes includes;
    includes.files["part.txt"] = Bytes{'[', '1', ']', '[', '!', ']', '\r', '\n'};
    const Bytes script(text.begin(), text.end());
    const Bytes font{1, 2, 3};
    const Bytes file = encode_file(TargetMode::E, font, read_script(script, {includes}).bytes);
    const DecodedFile decoded = decode_file(TargetMode::E, file);
    const Bytes again = encode_file(TargetMode::E, decoded.font, read_script(decoded.script, {includes}).bytes);

    CheckInputs inputs;
    inputs.font_name = "font.bin";
    inputs.font = font;
    inputs.script_name = "script.txt";
    inputs.script = script;
    const CheckReport report = check_script(inputs, includes);
    const std::string table_text = "0041=A\n";
    const TextTable table = TextTable::parse(Bytes(table_text.begin(), table_text.end()), "t.tbl");

    if (again != file || !report.coded || report.bytes != file.size() || table.size() != 1) {
        std::puts("the core disagrees with itself");
        return 1;
    }
    return 0;
}
