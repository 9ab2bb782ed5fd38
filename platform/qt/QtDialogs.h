#pragma once

#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Backend.h"

namespace platform::qt {

class ModalStack;

// Qt's own modal dialogs. Each is a dialog of the window that opened it and blocks only that
// window, so the tray icon and its menu stay live while one is open; the program's forms are
// disabled by the model.
class QtDialogs {
 public:
  explicit QtDialogs(ModalStack& modals) : modals_(modals) {}

  // `closedAtEnd`: the box goes when the program is told to end while it is open; a box shown
  // while the program winds down stays until it is answered.
  void ShowErrorBox(const std::string& title, const std::string& message, bool closedAtEnd = true);
  std::optional<std::string> ExecuteSaveDialog(const SaveDialogRequest& request);
  // Closes every open dialog that goes at the end, as cancelled (the program is ending).
  void RejectAll();

 private:
  struct Open {
    QPointer<QDialog> dialog;
    bool closedAtEnd;
  };
  int Run(QDialog& dialog, bool closedAtEnd = true);
  ModalStack& modals_;
  std::vector<Open> open_;
};

// "description|pattern|..." as Qt name filters; a description that already ends with its
// pattern in brackets is taken as it is.
QStringList NameFilters(const std::string& filter);

}  // namespace platform::qt
