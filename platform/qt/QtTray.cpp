#include "platform/qt/QtTray.h"

#include <QEventLoop>
#include <QTimer>
#include <cstring>

#include "platform/core/Backend.h"
#include "platform/qt/QtEntry.h"
#include "platform/qt/QtEventPump.h"
#include "platform/qt/QtPictures.h"

namespace platform::qt {

namespace {

QString Tip(const NOTIFYICONDATAA& record) {
  const std::size_t length = strnlen(record.szTip, sizeof record.szTip);
  return QString::fromUtf8(record.szTip, static_cast<qsizetype>(length));
}

constexpr int kHostRecheckMs = 200;

}  // namespace

std::pair<UINT, UINT> MouseMessagesFor(QSystemTrayIcon::ActivationReason reason) {
  switch (reason) {
    case QSystemTrayIcon::Trigger:
      return {WM_LBUTTONDOWN, WM_LBUTTONUP};
    // The second click of a double click: the first came as Trigger.
    case QSystemTrayIcon::DoubleClick:
      return {WM_LBUTTONDBLCLK, WM_LBUTTONUP};
    case QSystemTrayIcon::Context:
      return {WM_RBUTTONDOWN, WM_RBUTTONUP};
    case QSystemTrayIcon::MiddleClick:
      return {WM_MBUTTONDOWN, WM_MBUTTONUP};
    case QSystemTrayIcon::Unknown:
      break;
  }
  return {0, 0};
}

QtTray::QtTray(EventPump& pump, std::chrono::milliseconds hostWait)
    : pump_(pump), hostWait_(hostWait) {}

QtTray::~QtTray() = default;

QSystemTrayIcon* QtTray::Icon(HWND window, UINT id) const {
  auto it = icons_.find({window, id});
  return it == icons_.end() ? nullptr : it->second.get();
}

bool QtTray::WaitForHost() {
  if (QSystemTrayIcon::isSystemTrayAvailable()) return true;
  if (hostWait_.count() <= 0) return false;
  // A session's panel may come up after us: wait a bounded while. Meanwhile the program's
  // own messages wait, so nothing runs in the middle of the caller.
  EventPump::Hold hold(pump_);
  QEventLoop loop;
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
  QTimer recheck;
  QObject::connect(&recheck, &QTimer::timeout, &loop, [&loop] {
    if (QSystemTrayIcon::isSystemTrayAvailable()) loop.quit();
  });
  deadline.start(static_cast<int>(hostWait_.count()));
  recheck.start(kHostRecheckMs);
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  return QSystemTrayIcon::isSystemTrayAvailable();
}

bool QtTray::Notify(DWORD action, const NOTIFYICONDATAA& record, const PictureRef& picture) {
  const auto key = std::make_pair(record.hWnd, record.uID);
  auto it = icons_.find(key);
  switch (action) {
    case NIM_ADD: {
      if (it != icons_.end()) return false;
      if (!WaitForHost()) return false;
      auto icon = std::make_unique<QSystemTrayIcon>();
      if (record.uFlags & NIF_ICON) icon->setIcon(IconFromPicture(picture));
      if (record.uFlags & NIF_TIP) icon->setToolTip(Tip(record));
      const HWND window = record.hWnd;
      const UINT id = record.uID;
      QObject::connect(icon.get(), &QSystemTrayIcon::activated, icon.get(),
                       [window, id](QSystemTrayIcon::ActivationReason reason) {
                         const std::pair<UINT, UINT> messages = MouseMessagesFor(reason);
                         const UINT first = messages.first;
                         const UINT second = messages.second;
                         if (first == 0) return;
                         EnterCore([window, id, first, second] {
                           NotifyIconMouse(window, id, first);
                           NotifyIconMouse(window, id, second);
                         });
                       });
      icon->show();
      icons_.emplace(key, std::move(icon));
      return true;
    }
    case NIM_MODIFY:
      if (it == icons_.end()) return false;
      if (record.uFlags & NIF_ICON) it->second->setIcon(IconFromPicture(picture));
      if (record.uFlags & NIF_TIP) it->second->setToolTip(Tip(record));
      return true;
    case NIM_DELETE:
      if (it == icons_.end()) return false;
      it->second->hide();
      icons_.erase(it);
      return true;
    default:
      return false;
  }
}

}  // namespace platform::qt
