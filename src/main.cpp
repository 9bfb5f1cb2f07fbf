/*
 * Program entry point: hands the arguments to run::Main and returns its exit code.
 */
#include "run/main.h"

int main(int argc, char** argv) { return run::Main(argc, argv); }
