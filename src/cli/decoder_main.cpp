// vesk-decoder: decodes a message file of the game into a font and a text script.
#include "cli/cli.hpp"

int main(int argc, char** argv) { return vesk::run_main(argc, argv, vesk::run_decoder); }
