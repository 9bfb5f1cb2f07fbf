/*
 * Entry point: passes the arguments to tools::ToolMain and returns its status.
 */
#include "tool_main.h"

int main(int argc, char** argv) { return tools::ToolMain(argc, argv); }
