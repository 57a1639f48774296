// The front ends of the tools: their command lines, the files they read and write, and what
// they print. Each program's `main` only hands its arguments and standard output to one of
// the run_ functions here.
#pragma once

#include <functional>
#include <span>
#include <string>

#include "image/image.hpp"
#include "script/script.hpp"
#include "support/support.hpp"

namespace vesk {

// The frame both tools share: prints `banner`; fails with `usage` unless there are exactly 4
// arguments and with "Unsupported switch\n" unless the fourth names an edition; runs `stages`
// with that edition; prints the completion message. A failure anywhere prints its one
// diagnostic instead. Returns the exit status, 0 or 1.
int run_command(std::span<const std::string> arguments, Output& out, const char* banner,
                const char* usage, const std::function<void(TargetMode)>& stages);

// Included script files read from disk, their names taken from the current folder as written:
// prints "- including '%s'" for each before reading it.
class DiskIncludes final : public IncludeLoader {
public:
    explicit DiskIncludes(Output& progress) : progress_(progress) {}
    Bytes load(const std::string& name) override;

private:
    Output& progress_;
};

// The encoder: `arguments` are those after the program name. Everything, diagnostics
// included, is printed on `out`. Returns the exit status: 0 after a complete run, 1 after any
// failure.
int run_coder(std::span<const std::string> arguments, Output& out);

// The decoder, a message file back into a font and a text script, as run_coder.
int run_decoder(std::span<const std::string> arguments, Output& out);

}  // namespace vesk
