#pragma once

#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Backend.h"

namespace platform::qt {

// Qt's own modal dialogs. They are modal to no window of ours, so the tray icon and its menu
// stay live while one is open; the program's forms are left as they are.
class QtDialogs {
 public:
  void ShowErrorBox(const std::string& title, const std::string& message);
  std::optional<std::string> ExecuteSaveDialog(const SaveDialogRequest& request);
  // Closes every open dialog as cancelled (the program is ending).
  void RejectAll();
  bool AnyOpen() const;

 private:
  int Run(QDialog& dialog);
  std::vector<QPointer<QDialog>> open_;
};

// "description|pattern|..." as Qt name filters; a description that already ends with its
// pattern in brackets is taken as it is.
QStringList NameFilters(const std::string& filter);

}  // namespace platform::qt
