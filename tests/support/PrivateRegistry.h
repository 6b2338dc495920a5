#pragma once
// A registry of the test's own: the current-user and local-machine roots in fresh folders
// ($QELAT_REGISTRY_USER, $QELAT_REGISTRY_MACHINE) while it lives.
#include "support/ScratchFolder.h"

namespace testsupport {

class PrivateRegistry {
 private:
  ScratchFolder user_, machine_;
  ScopedEnv userEnv_{"QELAT_REGISTRY_USER", user_.path()};
  ScopedEnv machineEnv_{"QELAT_REGISTRY_MACHINE", machine_.path()};
};

}  // namespace testsupport
