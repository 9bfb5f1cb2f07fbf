#include "tool_main.h"

#include <cstdio>
#include <string>

namespace tools {

int ToolMain(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: datmove-tool <command> [options]\n");
    return 2;
  }
  std::fprintf(stderr, "datmove-tool: unknown command '%s'\n", argv[1]);
  return 2;
}

}  // namespace tools
