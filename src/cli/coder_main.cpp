// vesk-coder: encodes a font and a script into a message file of the game.
#include "cli/cli.hpp"

int main(int argc, char** argv) { return vesk::run_main(argc, argv, vesk::run_coder); }
