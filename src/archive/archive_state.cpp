#include "archive/archive_state.h"

#include <cstdio>
#include <cstdlib>

namespace archive {
namespace {

// The one binding point of the layer: the owner's state while its binding lives.
ArchiveState* g_bound = nullptr;

}  // namespace

ArchiveStateBinding::ArchiveStateBinding(ArchiveState& state) : previous_(g_bound) { g_bound = &state; }

ArchiveStateBinding::~ArchiveStateBinding() { g_bound = previous_; }

ArchiveState& BoundArchiveState() {
  if (g_bound == nullptr) {
    std::fputs("datmove: the archive was used with no archive state bound\n", stderr);
    std::abort();
  }
  return *g_bound;
}

}  // namespace archive
