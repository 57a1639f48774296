// vesk-decoder: decodes a message file of the game into a font and a text script.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli.hpp"
#include "support/files.hpp"
#include "support/platform.hpp"

int main(int argc, char** argv) {
    vesk::platform::ignore_file_size_signal();
    vesk::platform::set_binary_mode(stdout);
    vesk::FileOutput out(stdout);
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return vesk::run_decoder(arguments, out);
}
