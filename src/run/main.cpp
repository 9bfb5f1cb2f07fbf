#include "run/main.h"

#include <cstdio>

namespace run {

int Main(int, char**) {
  std::fprintf(stderr, "datmove: the start-up has not been built yet\n");
  return 1;
}

}  // namespace run
