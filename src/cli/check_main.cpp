// vesk-check: reports how much room a script leaves in its message file, every limit it
// breaks, and what the coder would do with it silently.
#include "cli/cli.hpp"

int main(int argc, char** argv) { return vesk::run_main(argc, argv, vesk::run_check); }
