#include "platform/qt/QtWaylandClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMetaObject>
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "platform/core/Backend.h"
#include "platform/qt/QtEventPump.h"
#include "platform/qt/QtX11Clipboard.h"
#include "platform/wayland/WaylandClipboard.h"

namespace platform::qt {

namespace {
// How long the owner may keep a read waiting between two pieces; an owner that sends nothing
// in time leaves the clipboard unreadable for that read.
constexpr std::chrono::milliseconds kOwnerTimeout{1000};

std::optional<ClipboardContents> OwnContents() {
  // Our own copies are answered only from the loop this read runs in: asking the compositor
  // would wait out the timeout.
  const QClipboard* clipboard = QGuiApplication::clipboard();
  return OwnClipboardContents(clipboard->ownsClipboard(), clipboard->mimeData());
}

}  // namespace

QtWaylandClipboard::QtWaylandClipboard(EventPump& pump) : pump_(pump) {
  try {
    wayland_ = std::make_unique<wayland::WaylandClipboard>();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quillnest: the clipboard cannot be watched: %s\n", error.what());
    return;
  }
  wayland_->onOwnerChange = [](std::uint64_t owner, std::uint32_t time) {
    if (owner == 0) {
      ClipboardEmptied(time);
    } else {
      ClipboardOwnerChanged(owner, time);
    }
  };
  wayland_->onChange = [this] { ReportLater(); };
  notifier_ = std::make_unique<QSocketNotifier>(wayland_->ConnectionFd(), QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                   [this] { ProcessEvents(); });
  DrainLater();
}

QtWaylandClipboard::~QtWaylandClipboard() {
  notifier_.reset();
  wayland_.reset();
}

void QtWaylandClipboard::ProcessEvents() {
  try {
    wayland_->ProcessPendingEvents();
  } catch (const std::exception& error) {
    // The compositor is gone or ended the watch: nothing more will come.
    std::fprintf(stderr, "quillnest: clipboard events: %s\n", error.what());
    notifier_->setEnabled(false);
  }
}

void QtWaylandClipboard::ReportLater() {
  // However many selections come before the report runs, they make one report.
  if (reportQueued_) return;
  reportQueued_ = true;
  pump_.Queue([this] {
    reportQueued_ = false;
    ClipboardChanged();
  });
}

void QtWaylandClipboard::DrainLater() {
  // Reads take events off the connection; those they kept no longer make the fd readable.
  if (drainQueued_ || !wayland_->HasPendingEvents()) return;
  drainQueued_ = true;
  QMetaObject::invokeMethod(
      notifier_.get(),
      [this] {
        drainQueued_ = false;
        ProcessEvents();
      },
      Qt::QueuedConnection);
}

ClipboardContents QtWaylandClipboard::Read() {
  if (!wayland_) return ClipboardContents::NoText();
  if (auto own = OwnContents()) return *own;
  ClipboardContents contents = wayland_->Read(kOwnerTimeout);
  DrainLater();
  return contents;
}

bool QtWaylandClipboard::HasText() {
  if (!wayland_) return false;
  if (auto own = OwnContents()) return own->HasText();
  const bool text = wayland_->HasText(kOwnerTimeout);
  DrainLater();
  return text;
}

}  // namespace platform::qt
