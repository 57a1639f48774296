// vesk-coder: encodes a font and a script into a message file of the game.
#include "cli/cli.hpp"

#ifdef _WIN32
// The wide arguments, so that every name can be typed, whatever the code page.
int wmain(int argc, wchar_t** argv) { return vesk::run_main(argc, argv, vesk::run_coder); }
#else
int main(int argc, char** argv) { return vesk::run_main(argc, argv, vesk::run_coder); }
#endif
