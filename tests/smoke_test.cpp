// Show that a one-message raw script is encoded for edition E with the layout of the format.
#include <gtest/gtest.h>

#include "test_support.hpp"

namespace vesk::testing {
namespace {

TEST(Smoke, OneMessageWithEmptyFontIsLaidOutForE) {
    ScratchDir dir;
    const auto font = dir.write("font.bin", Bytes{});
    const auto script = dir.write("script.raw", symbols({0x0000}));
    const RunResult run = run_coder_exe({font, script, dir / "out.bin", "e"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_bytes(dir / "out.bin").size(), 2120u);
}

}  // namespace
}  // namespace vesk::testing
