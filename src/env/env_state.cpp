#include "env/env_state.h"

namespace env {
namespace {

// The one binding point of the layer: the owner's state while its binding lives.
EnvState* g_bound = nullptr;

}  // namespace

EnvStateBinding::EnvStateBinding(EnvState& state) : previous_(g_bound) { g_bound = &state; }

EnvStateBinding::~EnvStateBinding() { g_bound = previous_; }

EnvState* BoundEnvState() { return g_bound; }

}  // namespace env
