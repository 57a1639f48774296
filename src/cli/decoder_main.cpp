// vesk-decoder: decodes a message file of the game into a font and a text script.
#include "cli/cli.hpp"

#ifdef _WIN32
// The wide arguments, so that every name can be typed, whatever the code page.
int wmain(int argc, wchar_t** argv) { return vesk::run_main(argc, argv, vesk::run_decoder); }
#else
int main(int argc, char** argv) { return vesk::run_main(argc, argv, vesk::run_decoder); }
#endif
