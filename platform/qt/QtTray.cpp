#include "platform/qt/QtTray.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QMouseEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>
#include <QWidget>
#include <cstring>
#include <vector>

#include "platform/core/Backend.h"
#include "platform/core/vcl/Menus.h"
#include "platform/core/winapi/System.h"
#include "platform/linux/X11Windows.h"
#include "platform/qt/QtPictures.h"
#include "platform/qt/QtPopupMenu.h"

namespace platform::qt {

namespace {

QString Tip(const NOTIFYICONDATAA& record) {
  // The tip is a fixed array that may be filled to its end without a terminator, so the length is
  // bounded by its size.
  const std::size_t length = strnlen(record.szTip, sizeof record.szTip);
  return QString::fromUtf8(record.szTip, static_cast<qsizetype>(length));
}

constexpr int kHostRecheckMs = 200;
// The limit for one call. StatusNotifierHostRuns makes up to two, so one question can block for
// about 2000 ms.
constexpr int kBusCallMs = 1000;
// Qt's own widget for an embedded icon; the tray finds it among the top-level widgets.
constexpr char kEmbeddedIconClass[] = "QSystemTrayIconSys";

void Deliver(HWND window, UINT id, UINT message) {
  EnterCore([window, id, message] { NotifyIconMouse(window, id, message); });
}

// Bus calls made while the program waits for a host: each bounded, so that a bus that does
// not answer cannot hold the program.
QVariant BusCall(QDBusConnection& bus, const QString& service, const QString& path,
                 const QString& interface, const QString& method, const QVariantList& args) {
  QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
  call.setArguments(args);
  const QDBusMessage reply = bus.call(call, QDBus::Block, kBusCallMs);
  // An error, a timeout or an empty reply gives an invalid QVariant, which the callers read as
  // false.
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
  return reply.arguments().first();
}

// Asks who owns the watcher's name before calling it, since a call to a name without an owner can
// make the bus start a service.
bool StatusNotifierHostRuns() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
  if (!BusCall(bus, QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
               QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"), {watcher})
           .toBool()) {
    return false;
  }
  // Properties.Get wraps its result in a D-Bus variant, hence the extra unwrapping before
  // toBool().
  return BusCall(bus, watcher, QStringLiteral("/StatusNotifierWatcher"),
                 QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                 {watcher, QStringLiteral("IsStatusNotifierHostRegistered")})
      .value<QDBusVariant>()
      .variant()
      .toBool();
}

}  // namespace

// Mouse buttons over an embedded icon, reported when they happen: the down message on the
// press, the up message on the release. Qt reports the second press of a double click as a
// press and then a double click: that press is held back until it is known which it is.
class QtTray::Buttons : public QObject {
 public:
  Buttons(HWND window, UINT id) : window_(window), id_(id) {}

  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
        pendingDown_ = Message(static_cast<QMouseEvent*>(event)->button(), 0);
        // Sends the held press once control is back in the loop, unless a release or double click
        // has dealt with it first; the timer then finds 0 and sends nothing.
        if (pendingDown_ != 0) QTimer::singleShot(0, this, [this] { Flush(); });
        return true;
      case QEvent::MouseButtonDblClick:
        // Drops the second press, so that a left double click arrives as down, up, double click,
        // up, with no extra down.
        pendingDown_ = 0;
        Send(Message(static_cast<QMouseEvent*>(event)->button(), 2));
        return true;
      case QEvent::MouseButtonRelease:
        // The release may come before the timer fires; flushing first keeps the down message ahead
        // of the up message.
        Flush();
        Send(Message(static_cast<QMouseEvent*>(event)->button(), 1));
        return true;
      case QEvent::MouseMove:
        Send(WM_MOUSEMOVE);
        return true;
      case QEvent::ContextMenu:
        // Swallowed without a message: the right button is reported from its press and release.
        return true;
      default:
        return false;
    }
  }

 private:
  // kind: 0 down, 1 up, 2 double click.
  static UINT Message(Qt::MouseButton button, int kind) {
    // Relies on the Win32 numbering, where down, up and double click follow each other for each
    // button: WM_RBUTTONDOWN + 1 is WM_RBUTTONUP. Other buttons give 0, which Send drops.
    switch (button) {
      case Qt::LeftButton:
        return WM_LBUTTONDOWN + static_cast<UINT>(kind);
      case Qt::RightButton:
        return WM_RBUTTONDOWN + static_cast<UINT>(kind);
      case Qt::MiddleButton:
        return WM_MBUTTONDOWN + static_cast<UINT>(kind);
      default:
        return 0;
    }
  }
  void Flush() {
    const UINT down = pendingDown_;
    pendingDown_ = 0;
    Send(down);
  }
  void Send(UINT message) {
    if (message != 0) Deliver(window_, id_, message);
  }

  HWND window_;
  UINT id_;
  UINT pendingDown_ = 0;
};

// Qt asks an embedding tray for a 22 x 22 icon; a tray that gives more room one way (a
// taller panel) keeps the width asked for. The icon then asks for a square of the room given,
// so that its picture follows the tray's size (Qt paints the best size for its window).
class QtTray::FollowSlot : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Resize) return false;
    auto* widget = static_cast<QWidget*>(watched);
    const QSize given = static_cast<QResizeEvent*>(event)->size();
    const QSize asked = widget->minimumSize();
    int side = 0;
    if (given.width() == asked.width() && given.height() > asked.height()) side = given.height();
    if (given.height() == asked.height() && given.width() > asked.width()) side = given.width();
    if (side > 0) {
      widget->setMinimumSize(side, side);
      widget->resize(side, side);
    }
    return false;
  }
};

struct QtTray::Entry {
  HWND window = 0;
  UINT id = 0;
  QIcon picture;
  QString tip;
  std::unique_ptr<QtMenuMirror> menu;  // outlives the icon, which refers to it
  std::unique_ptr<QTimer> deadline;    // while waiting for a host
  std::unique_ptr<QSystemTrayIcon> icon;
  Host host = Host::none;
  std::unique_ptr<Buttons> buttons;
  std::unique_ptr<FollowSlot> followSlot;
  QPointer<QWidget> embedded;
};

// One activation stands for a whole click, so it yields two messages to be sent in this order. A
// first message of 0 means there is nothing to report.
std::pair<UINT, UINT> MouseMessagesFor(QSystemTrayIcon::ActivationReason reason) {
  switch (reason) {
    // A StatusNotifier host's Activate: what the tray's double click means. Such hosts call
    // it once per click and report no double click of their own.
    case QSystemTrayIcon::Trigger:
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

QtTray::QtTray(std::chrono::milliseconds hostWait)
    : hostWait_(hostWait), recheck_(std::make_unique<QTimer>()) {
  QObject::connect(recheck_.get(), &QTimer::timeout, recheck_.get(), [this] { Recheck(); });
}

QtTray::~QtTray() {
  recheck_.reset();
  icons_.clear();
}

QtTray::Host QtTray::CurrentHost() {
  // Asked before any icon exists: Qt settles on one kind of tray with its first icon.
  if (StatusNotifierHostRuns()) return Host::statusNotifier;
  // Null when Qt does not run on X11, so there only the bus answer counts.
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (x11 && linux_services::SystemTrayPresent(x11->display())) return Host::embedding;
  return Host::none;
}

// Null for an unknown icon and also for one still waiting for a host.
QSystemTrayIcon* QtTray::Icon(HWND window, UINT id) const {
  auto it = icons_.find({window, id});
  return it == icons_.end() ? nullptr : it->second->icon.get();
}

// Takes an entry from waiting to shown, either straight from Notify or later from Recheck. Ending
// the deadline first means GiveUp can no longer remove it.
void QtTray::Show(Entry& entry, Host host) {
  entry.deadline.reset();
  entry.host = host;
  entry.icon = std::make_unique<QSystemTrayIcon>();
  entry.icon->setIcon(entry.picture);
  entry.icon->setToolTip(entry.tip);
  const HWND window = entry.window;
  const UINT id = entry.id;
  // Embedded icons report their buttons through Buttons; what still comes this way is a
  // StatusNotifier host's calls.
  QObject::connect(entry.icon.get(), &QSystemTrayIcon::activated, entry.icon.get(),
                   [window, id](QSystemTrayIcon::ActivationReason reason) {
                     const auto [first, second] = MouseMessagesFor(reason);
                     if (first == 0) return;
                     Deliver(window, id, first);
                     Deliver(window, id, second);
                   });
  // Covers a menu that SetMenu stored while the entry was still waiting.
  if (host == Host::statusNotifier && entry.menu) entry.icon->setContextMenu(&entry.menu->Menu());
  entry.icon->show();
  // Qt's widget may not be there yet right after show(), so Recheck keeps looking for it.
  if (host == Host::embedding && !ClaimEmbeddedWidget(entry)) recheck_->start(kHostRecheckMs);
}

bool QtTray::ClaimEmbeddedWidget(Entry& entry) {
  if (entry.embedded) return true;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (std::strcmp(widget->metaObject()->className(), kEmbeddedIconClass) != 0) continue;
    bool taken = false;
    for (const auto& [key, other] : icons_) taken = taken || other->embedded == widget;
    if (taken) continue;
    entry.buttons = std::make_unique<Buttons>(entry.window, entry.id);
    widget->installEventFilter(entry.buttons.get());
    entry.followSlot = std::make_unique<FollowSlot>();
    widget->installEventFilter(entry.followSlot.get());
    widget->setMouseTracking(true);
    entry.embedded = widget;
    return true;
  }
  return false;
}

// Each tick shows waiting entries if a host has appeared and retries unclaimed widgets. The host
// is asked for at most once a tick, and only if some entry has no icon, because the question can
// block on the bus. The timer stops when nothing is left to wait for.
void QtTray::Recheck() {
  bool waiting = false;
  Host host = Host::none;
  bool asked = false;
  for (auto& [key, entry] : icons_) {
    if (!entry->icon) {
      if (!asked) {
        host = CurrentHost();
        asked = true;
      }
      if (host != Host::none) {
        Show(*entry, host);
      } else {
        waiting = true;
      }
    }
    if (entry->host == Host::embedding && !ClaimEmbeddedWidget(*entry)) waiting = true;
  }
  if (!waiting) recheck_->stop();
}

void QtTray::GiveUp(std::pair<HWND, UINT> key) {
  auto it = icons_.find(key);
  if (it == icons_.end() || it->second->icon) return;
  // Called from the deadline's own signal: the timer goes once that has returned.
  it->second->deadline.release()->deleteLater();
  // Removed before the core is told, so that an add made in answer finds the key free.
  icons_.erase(it);
  EnterCore([key] { NotifyIconRefused(key.first, key.second); });
}

// Returns false for a request that cannot be met: adding a key that exists, changing or deleting
// one that does not, or an unknown action.
bool QtTray::Notify(DWORD action, const NOTIFYICONDATAA& record, const PictureRef& picture) {
  const auto key = std::make_pair(record.hWnd, record.uID);
  auto it = icons_.find(key);
  switch (action) {
    case NIM_ADD: {
      if (it != icons_.end()) return false;
      const Host host = CurrentHost();
      // With no waiting time a missing host refuses the add at once. Otherwise the add reports
      // success early, and a refusal may follow through GiveUp. With a wait of 1000 ms, a host
      // that appears after 500 ms is found at the tick near 600 ms.
      if (host == Host::none && hostWait_.count() <= 0) return false;
      auto entry = std::make_unique<Entry>();
      entry->window = record.hWnd;
      entry->id = record.uID;
      if (record.uFlags & NIF_ICON) entry->picture = IconFromPicture(picture);
      if (record.uFlags & NIF_TIP) entry->tip = Tip(record);
      Entry& added = *icons_.emplace(key, std::move(entry)).first->second;
      if (host != Host::none) {
        Show(added, host);
      } else {
        added.deadline = std::make_unique<QTimer>();
        added.deadline->setSingleShot(true);
        QObject::connect(added.deadline.get(), &QTimer::timeout, added.deadline.get(),
                         [this, key] { GiveUp(key); });
        added.deadline->start(static_cast<int>(hostWait_.count()));
        recheck_->start(kHostRecheckMs);
      }
      return true;
    }
    case NIM_MODIFY: {
      if (it == icons_.end()) return false;
      Entry& entry = *it->second;
      // Stored even while waiting, so that Show uses the latest picture and tip. Fields whose flag
      // is not set keep their value.
      if (record.uFlags & NIF_ICON) entry.picture = IconFromPicture(picture);
      if (record.uFlags & NIF_TIP) entry.tip = Tip(record);
      if (entry.icon) {
        if (record.uFlags & NIF_ICON) entry.icon->setIcon(entry.picture);
        if (record.uFlags & NIF_TIP) entry.icon->setToolTip(entry.tip);
      }
      return true;
    }
    case NIM_DELETE:
      if (it == icons_.end()) return false;
      if (it->second->icon) it->second->icon->hide();
      // For a waiting entry this destroys the deadline as well, so no refusal follows the
      // deletion.
      icons_.erase(it);
      return true;
    default:
      return false;
  }
}

void QtTray::SetMenu(HWND window, UINT id, TPopupMenu* menu) {
  auto it = icons_.find({window, id});
  if (it == icons_.end()) return;
  Entry& entry = *it->second;
  // The same model keeps its mirror, so an open menu is not torn down; changes inside the model
  // are left to Sync.
  if (entry.menu && entry.menu->Model() == menu) return;
  // The icon must let go of the old menu before the mirror that owns it is destroyed.
  if (entry.icon && entry.host == Host::statusNotifier) entry.icon->setContextMenu(nullptr);
  entry.menu.reset();
  if (menu) entry.menu = std::make_unique<QtMenuMirror>(*menu);
  if (entry.icon && entry.host == Host::statusNotifier && entry.menu) {
    entry.icon->setContextMenu(&entry.menu->Menu());
  }
}

void QtTray::Sync() {
  for (auto& [key, entry] : icons_) {
    if (entry->menu) entry->menu->Sync();
  }
}

}  // namespace platform::qt
