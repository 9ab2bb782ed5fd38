#pragma once

#include <vector>

#include "platform/core/runtime/SystemTypes.h"

namespace platform {

class TForm;

// While it lives, every enabled form except `except` is disabled: a modal dialog waits. Hidden
// windows, the notification icon and the clipboard chain go on working. The application
// model's own: its modal forms, dialogs and error box.
class TaskWindowsDisabled {
 public:
  explicit TaskWindowsDisabled(const TForm* except = nullptr);
  ~TaskWindowsDisabled();
  TaskWindowsDisabled(const TaskWindowsDisabled&) = delete;
  TaskWindowsDisabled& operator=(const TaskWindowsDisabled&) = delete;

 private:
  std::vector<HWND> disabled_;  // by handle: a form may be gone when the dialog ends
};

}  // namespace platform
