// vesk-check: reports how much room a script leaves in its message file, every limit it
// breaks, and what the coder would do with it silently.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli.hpp"
#include "support/files.hpp"
#include "support/platform.hpp"

int main(int argc, char** argv) {
    vesk::platform::set_binary_mode(stdout);
    vesk::FileOutput out(stdout);
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return vesk::run_check(arguments, out);
}
