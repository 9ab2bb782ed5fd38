#include "platform/qt/QtFormView.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMoveEvent>
#include <QPaintEvent>
#include <algorithm>
#include <vector>

#include "platform/core/vcl/Controls.h"
#include "platform/core/vcl/Forms.h"
#include "platform/core/winapi/System.h"
#include "platform/qt/QtEventPump.h"
#include "platform/qt/QtLook.h"
#include "platform/qt/QtModalStack.h"
#include "platform/qt/QtWindowHints.h"

namespace platform::qt {

class FormWindow : public QWidget {
 public:
  explicit FormWindow(QtFormView* view) : view_(view) {}
  void Detach() { view_ = nullptr; }

 protected:
  void closeEvent(QCloseEvent* e) override {
    // The model decides: the main form ends the program, a modal one ends its loop, any
    // other is hidden by the model itself.
    e->ignore();
    if (view_) view_->UserClose();
  }
  void moveEvent(QMoveEvent* e) override {
    QWidget::moveEvent(e);
    if (view_) view_->UserMoved();
  }
  void paintEvent(QPaintEvent* e) override {
    QWidget::paintEvent(e);
    if (view_) view_->Exposed();
  }

 private:
  QtFormView* view_;
};

namespace {

// A modal form is a dialog of the window that opened it; any other is a window of its own.
Qt::WindowFlags FlagsFor(const TForm& form) {
  Qt::WindowFlags flags = form.Modal() ? Qt::Dialog : Qt::Window;
  switch (form.BorderStyle) {
    case TBorderStyle::bsNone:
      flags |= Qt::FramelessWindowHint;
      break;
    case TBorderStyle::bsDialog:
    case TBorderStyle::bsToolWindow:
    case TBorderStyle::bsSizeToolWin:
      // A caption with a close box only.
      flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
               Qt::WindowCloseButtonHint;
      break;
    case TBorderStyle::bsSingle:
      flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
               Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
      break;
    case TBorderStyle::bsSizeable:
      break;
  }
  if (form.FormStyle == TFormStyle::fsStayOnTop) flags |= Qt::WindowStaysOnTopHint;
  return flags;
}

bool CloseBoxOnly(const TForm& form) {
  return form.BorderStyle == TBorderStyle::bsDialog ||
         form.BorderStyle == TBorderStyle::bsToolWindow;
}

bool FixedSize(const TForm& form) {
  return form.BorderStyle != TBorderStyle::bsSizeable &&
         form.BorderStyle != TBorderStyle::bsSizeToolWin;
}

}  // namespace

QtFormView::QtFormView(TForm& form, EventPump& pump, ModalStack& modals)
    : form_(form), pump_(pump), modals_(modals), window_(new FormWindow(this)) {
  window_->setAttribute(Qt::WA_DeleteOnClose, false);
  SyncForm();
  SyncControls();
}

QtFormView::~QtFormView() {
  *alive_ = false;
  window_->Detach();
  window_->hide();
  modals_.Pop(*window_);
  controls_.clear();
  // Inside one of the window's own handlers Qt still uses the widgets after we return.
  if (*handlerDepth_ > 0) {
    window_->deleteLater();
  } else {
    delete window_;
  }
}

QWidget* QtFormView::Window() const {
  return window_;
}

QWidget* QtFormView::ControlWidget(const TControl& control) const {
  auto it = controls_.find(&control);
  return it == controls_.end() ? nullptr : it->second->Widget();
}

void QtFormView::FromUser(const std::function<void()>& action) {
  std::shared_ptr<bool> alive = alive_;
  std::shared_ptr<int> depth = handlerDepth_;
  ++*depth;
  EnterCore(action);
  --*depth;
  if (!*alive) return;
  // The model may have refused or changed more than the widget knows: show it as it is.
  SyncForm();
  SyncControls();
}

void QtFormView::SetVisible(bool visible) {
  if (!visible) {
    window_->hide();
    if (waitingModally_) {
      waitingModally_ = false;
      modals_.Pop(*window_);
    }
    return;
  }
  SyncForm();
  SyncControls();
  // The dialog border has no minimise or maximise box, and window managers go by the window's
  // type. Qt sets the type on the native window only, which exists from here on; made after
  // the window's position was set, it keeps that position as the frame's.
  window_->winId();
  const bool dialogType = form_.BorderStyle == TBorderStyle::bsDialog;
  if (window_->testAttribute(Qt::WA_X11NetWmWindowTypeDialog) != dialogType) {
    window_->setAttribute(Qt::WA_X11NetWmWindowTypeDialog, dialogType);
  }
  if (form_.Modal() && !waitingModally_) {
    ModalStack::BelongTo(*window_, modals_.Opener());
    // Window-modal as well: window managers then keep the focus on it, and Qt blocks the
    // windows it belongs to, which the model has disabled anyway.
    window_->setWindowModality(Qt::WindowModal);
    waitingModally_ = true;
    modals_.Push(*window_);
  } else if (!form_.Modal()) {
    window_->setWindowModality(Qt::NonModal);
  }
  Restore();
  if (CloseBoxOnly(form_)) TellFixedFrame(*window_->windowHandle());
  if (!shownOnce_) {
    shownOnce_ = true;
    FocusFirst();
  }
}

void QtFormView::BringToFront() {
  Restore();
}

void QtFormView::Restore() {
  // A minimised window is mapped again (a hidden one would otherwise come back minimised);
  // window managers take that as the request to show it normally.
  const Qt::WindowStates state = window_->windowState();
  if (state & Qt::WindowMinimized) window_->setWindowState(state & ~Qt::WindowMinimized);
  window_->show();
  window_->raise();
  // A dialog that waits stays in front of the other windows and keeps the focus.
  if (!form_.Modal() && modals_.AnyWaiting()) {
    modals_.KeepAbove(*window_);
    return;
  }
  // Through the window manager's activation request once the window is mapped.
  if (!window_->isActiveWindow()) window_->activateWindow();
}

void QtFormView::SetEnabled(bool enabled) {
  window_->setEnabled(enabled);
}

void QtFormView::Changed(const TComponent& what) {
  if (&what == &form_) {
    SyncForm();
    // The form's font reaches the controls that use it.
    SyncControls();
    return;
  }
  auto* control = dynamic_cast<const TControl*>(&what);
  if (!control) return;
  auto it = controls_.find(control);
  if (it == controls_.end()) {
    SyncControls();
    return;
  }
  it->second->Sync();
  SyncTabOrder();
}

void QtFormView::SyncForm() {
  window_->setWindowTitle(QString::fromStdString(form_.Caption()));
  // Compared with what was asked for, not with what Qt made of it: a change of flags makes a
  // new native window.
  const Qt::WindowFlags flags = FlagsFor(form_);
  if (!appliedFlags_ || *appliedFlags_ != flags) {
    appliedFlags_ = flags;
    const bool wasVisible = window_->isVisible();
    window_->setWindowFlags(flags);
    if (wasVisible) window_->show();
  }
  window_->setFont(FontFromModel(form_.Font()));

  const QSize size(form_.ClientWidth(), form_.ClientHeight());
  if (size != appliedSize_) {
    appliedSize_ = size;
    if (FixedSize(form_)) {
      window_->setFixedSize(size);
    } else {
      window_->setMinimumSize(0, 0);
      window_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
      window_->resize(size);
    }
  }
  // The position is the frame's top-left; only a change of the model moves the window.
  const QPoint pos(form_.Left(), form_.Top());
  if (pos != appliedPos_) {
    appliedPos_ = pos;
    window_->move(pos);
  }
}

void QtFormView::SyncControls() {
  const std::vector<TControl*>& current = form_.Controls();
  // Controls that left the form lose their widgets; their objects may be gone, so they are
  // only compared, never used.
  for (auto it = controls_.begin(); it != controls_.end();) {
    if (std::find(current.begin(), current.end(), it->first) == current.end()) {
      it->second->Dispose(*handlerDepth_ > 0);
      it = controls_.erase(it);
    } else {
      ++it;
    }
  }
  std::shared_ptr<bool> alive = alive_;
  for (TControl* control : current) {
    auto it = controls_.find(control);
    if (it == controls_.end()) {
      auto view = MakeControlView(
          *control, window_,
          [this, alive](const TControl& target, const std::function<void()>& action) {
            // A widget left over from a control that is gone, or from a form that is gone, acts
            // on nothing.
            if (!*alive) return;
            const auto& now = form_.Controls();
            if (std::find(now.begin(), now.end(), &target) != now.end()) FromUser(action);
          });
      it = controls_.emplace(control, std::move(view)).first;
    }
    it->second->Sync();
  }
  SyncTabOrder();
}

void QtFormView::SyncTabOrder() {
  std::vector<std::pair<int, const ControlView*>> stops;
  for (TControl* control : form_.Controls()) {
    auto it = controls_.find(control);
    if (it == controls_.end()) continue;
    if (it->second->FocusWidget()->focusPolicy() == Qt::NoFocus) continue;
    if (control->TabOrder() >= 0) stops.emplace_back(control->TabOrder(), it->second.get());
  }
  std::stable_sort(stops.begin(), stops.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 1; i < stops.size(); ++i) {
    QWidget::setTabOrder(stops[i - 1].second->LastInChain(), stops[i].second->FirstInChain());
  }
}

void QtFormView::FocusFirst() {
  const TControl* best = nullptr;
  for (TControl* control : form_.Controls()) {
    auto it = controls_.find(control);
    if (it == controls_.end() || control->TabOrder() < 0) continue;
    if (!control->Enabled() || !control->Visible()) continue;
    if (it->second->FocusWidget()->focusPolicy() == Qt::NoFocus) continue;
    if (!best || control->TabOrder() < best->TabOrder()) best = control;
  }
  if (best) controls_.at(best)->FocusWidget()->setFocus(Qt::OtherFocusReason);
}

void QtFormView::UserClose() {
  FromUser([this] { form_.UserClose(); });
}

void QtFormView::UserMoved() {
  if (!window_->isVisible()) return;
  // Wayland places windows itself and tells no client where: the position the program keeps
  // (and stores) stays as it was.
  if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return;
  const QPoint pos = window_->pos();
  appliedPos_ = pos;
  std::shared_ptr<int> depth = handlerDepth_;
  ++*depth;
  EnterCore([this, pos] { form_.UserMoved(pos.x(), pos.y()); });
  --*depth;
}

void QtFormView::Exposed() {
  // Reported from the loop, never from inside Qt's painting.
  if (paintQueued_) return;
  paintQueued_ = true;
  std::shared_ptr<bool> alive = alive_;
  pump_.Queue([this, alive] {
    if (!*alive) return;
    paintQueued_ = false;
    form_.Painted();
  });
}

}  // namespace platform::qt
