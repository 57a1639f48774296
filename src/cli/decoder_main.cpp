// vesk-decoder: decodes a message file of the game into a font and a text script.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli.hpp"
#include "support/files.hpp"
#include "support/platform.hpp"

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {  // every name can be typed, whatever the code page
#else
int main(int argc, char** argv) {
#endif
    vesk::platform::ignore_file_size_signal();
    vesk::platform::set_binary_mode(stdout);
    vesk::FileOutput out(stdout);
    const std::vector<std::string> arguments = vesk::platform::program_arguments(argc, argv);
    return vesk::run_decoder(arguments, out);
}
