#pragma once

#include <QPointer>
#include <QWidget>
#include <vector>

namespace platform::qt {

// The program's own modal windows that wait now, newest last: forms shown modally and Qt's
// dialogs. A dialog belongs to the window that opened it (its transient parent), so that every
// window manager stacks it above that window, a stay-on-top one included, and focuses it.
class ModalStack {
 public:
  // The window that opens a dialog now: the newest waiting modal window that is visible, else
  // the main form's window when it is visible; null when there is none.
  QWidget* Opener() const;
  // Makes `window` a dialog of `opener` (none: of the whole program) before it is shown.
  static void BelongTo(QWidget& window, QWidget* opener);

  // `window` waits modally from now on. Qt's own dialogs below it take no input until it
  // goes (the forms are disabled by the model).
  void Push(QWidget& window);
  void Pop(QWidget& window);

  bool AnyWaiting() const;
  // `shown` (a window that is not modal) came up while modal windows wait: those that belong
  // to no window now belong to it, so that the window manager keeps them above it, and they
  // are raised, the newest last and focused.
  void KeepAbove(QWidget& shown);

 private:
  struct Entry {
    QPointer<QWidget> window;
    std::vector<QPointer<QWidget>> disabled;
  };
  std::vector<Entry> entries_;
};

}  // namespace platform::qt
