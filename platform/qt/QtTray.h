#pragma once

#include <QSystemTrayIcon>
#include <chrono>
#include <map>
#include <memory>
#include <utility>

#include "platform/core/vcl/Picture.h"
#include "platform/core/winapi/ShellApi.h"

namespace platform::qt {

class EventPump;

// The notification area: one tray icon per (window, id) of the records the program added.
class QtTray {
 public:
  QtTray(EventPump& pump, std::chrono::milliseconds hostWait);
  ~QtTray();

  bool Notify(DWORD action, const NOTIFYICONDATAA& record, const PictureRef& picture);
  // For tests: the icon of an added record.
  QSystemTrayIcon* Icon(HWND window, UINT id) const;

 private:
  bool WaitForHost();

  EventPump& pump_;
  std::chrono::milliseconds hostWait_;
  std::map<std::pair<HWND, UINT>, std::unique_ptr<QSystemTrayIcon>> icons_;
};

// The mouse messages the notification area reports for a tray activation, in order.
std::pair<UINT, UINT> MouseMessagesFor(QSystemTrayIcon::ActivationReason reason);

}  // namespace platform::qt
