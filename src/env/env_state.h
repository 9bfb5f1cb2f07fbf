// What the env layer keeps for one run: the message table, the run state of user
// management and the shutdown's state. The run owns one (run::RunState); tests build
// their own.
//
// The message boxes, the sign-in's results and the fatal end are reached from every
// layer above and, through the archive layer's hooks, from below, in the middle of calls
// that carry no run object. So the env calls that use this state do not take it as an
// argument: they use the state bound by an EnvStateBinding, which the owner holds for
// as long as its run (or test) lasts. With no state bound they act on an empty one:
// no message table, nobody signed in, nothing kept.
#pragma once

#include "env/messages.h"
#include "env/shutdown.h"
#include "env/user_management.h"

namespace env {

struct EnvState {
  MessageTable messages;
  UserManagementRunState user_management;
  ShutdownState shutdown;
};

// Binds `state` as the env layer's state while the binding lives; the state bound before
// it (or none) comes back when it goes. `state` must outlive the binding.
class EnvStateBinding {
 public:
  explicit EnvStateBinding(EnvState& state);
  ~EnvStateBinding();
  EnvStateBinding(const EnvStateBinding&) = delete;
  EnvStateBinding& operator=(const EnvStateBinding&) = delete;

 private:
  EnvState* previous_;
};

// The bound state; nullptr when none is bound.
EnvState* BoundEnvState();

}  // namespace env
