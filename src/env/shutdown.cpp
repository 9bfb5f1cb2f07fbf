#include "env/shutdown.h"

#include "archive/record_files.h"
#include "archive/record_set_registry.h"
#include "env/env_state.h"
#include "env/user_management.h"

namespace env {

void PrepareFatalEnd() {
  EnvState* env = BoundEnvState();
  if (env == nullptr || !env->shutdown.before_end) return;
  std::function<void()> before_end;
  before_end.swap(env->shutdown.before_end);
  before_end();
}

void Shutdown() {
  PrepareFatalEnd();
  EnvState* env = BoundEnvState();
  ShutdownState* state = env == nullptr ? nullptr : &env->shutdown;
  if (state != nullptr) {
    if (state->running) return;
    state->running = true;
  }
  // Each step may raise messages of its own; a fatal one lands in the guard above.
  EndUserSession(false);
  archive::CloseRecordSets();
  archive::CloseAllFiles();
  (void)archive::ResetRecordManager();
  if (state != nullptr && state->window_closer) state->window_closer();
  throw FatalMessageEnd{};
}

}  // namespace env
