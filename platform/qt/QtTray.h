#pragma once

#include <QSystemTrayIcon>
#include <chrono>
#include <map>
#include <memory>
#include <utility>

#include "platform/core/winapi/Picture.h"
#include "platform/core/winapi/ShellApi.h"

class QTimer;

namespace platform {
class TPopupMenu;
}

namespace platform::qt {

// The notification area: one tray icon per (window, id) of the records the program added.
//
// An add made while no notification area runs is taken in and waits for one for a bounded
// while (the session's panel may come up after us); the icon appears as soon as one does.
// When none came in time the icon is forgotten and its window told (NIN_REFUSED).
class QtTray {
 public:
  // Kinds of notification area, as Qt will use them.
  enum class Host { none, embedding, statusNotifier };

  QtTray(std::chrono::milliseconds hostWait);
  ~QtTray();

  bool Notify(DWORD action, const NOTIFYICONDATAA& record, const PictureRef& picture);
  // The menu that a tray drawing menus itself shows for the icon (null: none).
  void SetMenu(HWND window, UINT id, TPopupMenu* menu);
  // Brings the offered menus up to date with their models.
  void Sync();

  // For tests: the icon of an added record, once a host shows it.
  QSystemTrayIcon* Icon(HWND window, UINT id) const;
  // The notification area that runs now; a StatusNotifier host wins, as in Qt.
  static Host CurrentHost();

 private:
  struct Entry;
  class Buttons;
  class FollowSlot;
  void Show(Entry& entry, Host host);
  void Recheck();
  void GiveUp(std::pair<HWND, UINT> key);
  bool ClaimEmbeddedWidget(Entry& entry);

  std::chrono::milliseconds hostWait_;
  std::map<std::pair<HWND, UINT>, std::unique_ptr<Entry>> icons_;
  std::unique_ptr<QTimer> recheck_;
};

// The mouse messages the notification area reports for a tray activation that Qt reports by
// itself (a StatusNotifier host's calls), in order.
std::pair<UINT, UINT> MouseMessagesFor(QSystemTrayIcon::ActivationReason reason);

}  // namespace platform::qt
