#pragma once

#include "platform/core/vcl/Forms.h"

// Releases a dialog when the scope ends, on every way out, an error included.
class ScopedRelease {
 public:
  explicit ScopedRelease(platform::TForm& form) : form_(form) {}
  ~ScopedRelease() {
    try {
      form_.Release();
    } catch (...) {
      // Nothing sensible is left to do; the application frees the dialog at its end.
    }
  }
  ScopedRelease(const ScopedRelease&) = delete;
  ScopedRelease& operator=(const ScopedRelease&) = delete;

 private:
  platform::TForm& form_;
};
