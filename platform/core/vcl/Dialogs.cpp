/*
 * Runs the backend's modal save dialog while the task's enabled forms are disabled, then completes
 * and stores the confirmed name.
 */
#include "platform/core/vcl/Dialogs.h"

#include "platform/core/Backend.h"
#include "platform/core/runtime/StrUtils.h"
#include "platform/core/vcl/Forms.h"
#include "platform/core/vcl/TaskWindowsDisabled.h"
#include "platform/core/winapi/System.h"

namespace platform {

bool TSaveDialog::Execute() {
  SaveDialogRequest request{Title, InitialDir, FileName, DefaultExt, Filter, FilterIndex};
  std::optional<std::string> chosen;
  {
    const TaskWindowsDisabled others;
    chosen = System::Current().GetBackend().ExecuteSaveDialog(request);
  }
  if (!chosen || chosen->empty()) return false;
  std::string name = *chosen;
  std::string base = ExtractFileName(name);
  // Only the file name part is searched for a dot: with DefaultExt "txt", "report" becomes
  // "report.txt" while "report.v2" stays as it is.
  if (!DefaultExt.empty() && base.find('.') == std::string::npos) {
    name += DefaultExt.front() == '.' ? DefaultExt : "." + DefaultExt;
  }
  FileName = name;
  return true;
}

}  // namespace platform
