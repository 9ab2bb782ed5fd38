#pragma once

#include <memory>

#include "platform/core/winapi/System.h"
#include "platform/sim/SimBackend.h"

namespace platform::sim {

// Installs a fresh simulated system for the lifetime of the object (one per test).
class SimSystem {
 public:
  SimSystem() : backend_(new SimBackend()), system_(std::unique_ptr<Backend>(backend_)) {}
  SimBackend& sim() { return *backend_; }
  System& system() { return system_; }
  // Dispatches posted messages until none are left.
  void Pump() {
    for (int guard = 0; guard < 10000; ++guard) {
      bool any = false;
      system_.ProcessPostedIfAny(any);
      if (!any) return;
    }
  }

 private:
  SimBackend* backend_;  // owned by system_
  System system_;
};

}  // namespace platform::sim
