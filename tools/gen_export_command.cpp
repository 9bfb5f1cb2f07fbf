#include <cstdio>

#include "commands.h"

namespace tools {

// Not built yet.
int GenExportCommand(const Args&) {
  std::fprintf(stderr, "datmove-tool: this command has not been built yet\n");
  return 1;
}

}  // namespace tools
