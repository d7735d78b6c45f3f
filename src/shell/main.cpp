/*
 * Hands the command line to run(), whose result becomes the exit code.
 */
#include "shell/run.hpp"

int main(int argc, char** argv) { return qt::shell::run(argc, argv); }
