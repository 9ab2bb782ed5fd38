#include "platform/qt/QtModalStack.h"

#include <QDialog>
#include <QWindow>
#include <algorithm>

#include "platform/core/vcl/Application.h"
#include "platform/core/winapi/System.h"
#include "platform/qt/QtFormView.h"
#include "platform/qt/QtWindowHints.h"

namespace platform::qt {

namespace {

QWidget* MainFormWindow() {
  if (!System::Installed()) return nullptr;
  TApplication* app = InstalledApplication();
  TForm* main = app ? app->MainForm() : nullptr;
  auto* view = main ? dynamic_cast<QtFormView*>(main->View()) : nullptr;
  return view ? view->Window() : nullptr;
}

}  // namespace

QWidget* ModalStack::Opener() const {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (it->window && it->window->isVisible()) return it->window;
  }
  QWidget* main = MainFormWindow();
  return main && main->isVisible() ? main : nullptr;
}

void ModalStack::BelongTo(QWidget& window, QWidget* opener) {
  // X11 takes the link from the native window as it is mapped: both must exist by then.
  window.winId();
  QWindow* parent = nullptr;
  if (opener) {
    // windowHandle() is null until the native window has been made, which winId() forces.
    opener->winId();
    parent = opener->windowHandle();
  }
  window.windowHandle()->setTransientParent(parent);
}

void ModalStack::Push(QWidget& window) {
  Entry entry{&window, {}};
  for (const Entry& below : entries_) {
    // Dialogs already disabled are not recorded. With dialogs A, B and C pushed in turn, B
    // disables A and C disables B alone; popping C enables B and leaves A to B's Pop.
    if (qobject_cast<QDialog*>(below.window.data()) && below.window->isEnabled()) {
      below.window->setEnabled(false);
      entry.disabled.emplace_back(below.window);
    }
  }
  entries_.push_back(std::move(entry));
}

bool ModalStack::AnyWaiting() const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [](const Entry& e) { return e.window && e.window->isVisible(); });
}

void ModalStack::KeepAbove(QWidget& shown) {
  shown.winId();
  QWidget* newest = nullptr;
  for (const Entry& entry : entries_) {
    if (!entry.window || !entry.window->isVisible()) continue;
    QWindow* handle = entry.window->windowHandle();
    if (handle && !handle->transientParent()) {
      handle->setTransientParent(shown.windowHandle());
      TellTransientFor(*handle, *shown.windowHandle());
      // Some managers keep the layer a transient had when it came (xfwm4): above a window
      // that stays on top, it must stay on top as well. Told to the native window alone: the
      // widget's flags would make a new one.
      if (shown.windowFlags() & Qt::WindowStaysOnTopHint) {
        handle->setFlags(handle->flags() | Qt::WindowStaysOnTopHint);
      }
    }
    // A dialog minimised meanwhile (some managers offer that to every window) comes back.
    const Qt::WindowStates state = entry.window->windowState();
    if (state & Qt::WindowMinimized) {
      entry.window->setWindowState(state & ~Qt::WindowMinimized);
      entry.window->show();
    }
    entry.window->raise();
    newest = entry.window;
  }
  if (newest) newest->activateWindow();
}

void ModalStack::Pop(QWidget& window) {
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&window](const Entry& e) { return e.window == &window; });
  // QtFormView pops its window on destruction whether or not it was pushed, so an unknown window
  // is ignored.
  if (it == entries_.end()) return;
  for (const QPointer<QWidget>& w : it->disabled) {
    if (w) w->setEnabled(true);
  }
  entries_.erase(it);
  // Entries of windows that are gone take nothing with them.
  std::erase_if(entries_, [](const Entry& e) { return e.window.isNull(); });
}

}  // namespace platform::qt
