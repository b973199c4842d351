/*
 * Hands the command line to RunKorvela and exits with its result.
 */
#include "shell/startup.h"

int main(int argc, char** argv) { return korvela::RunKorvela(argc, argv); }
