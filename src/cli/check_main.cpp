// vesk-check: reports how much room a script leaves in its message file, every limit it
// breaks, and what the coder would do with it silently.
#include "cli/cli.hpp"

#ifdef _WIN32
// The wide arguments, so that every name can be typed, whatever the code page.
int wmain(int argc, wchar_t** argv) { return vesk::run_main(argc, argv, vesk::run_check); }
#else
int main(int argc, char** argv) { return vesk::run_main(argc, argv, vesk::run_check); }
#endif
