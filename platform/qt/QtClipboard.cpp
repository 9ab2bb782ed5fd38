#include "platform/qt/QtClipboard.h"

#include <QMetaObject>
#include <chrono>
#include <cstdio>

#include "platform/core/Backend.h"
#include "platform/core/Exceptions.h"
#include "platform/linux/X11Clipboard.h"
#include "platform/qt/QtEventPump.h"

namespace platform::qt {

namespace {
// How long one request may wait for the owner; an owner that does not answer in time leaves
// the clipboard unreadable for that read.
constexpr std::chrono::milliseconds kOwnerTimeout{1000};
}  // namespace

QtClipboard::QtClipboard(EventPump& pump) : pump_(pump) {
  try {
    x11_ = std::make_unique<linuxos::X11Clipboard>();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quillnest: the clipboard cannot be watched: %s\n", error.what());
    return;
  }
  // Each change is its own notification, reported from the loop, never from inside the
  // connection's event handling.
  x11_->onChange = [this] { pump_.Queue([] { ClipboardChanged(); }); };
  notifier_ = std::make_unique<QSocketNotifier>(x11_->ConnectionFd(), QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                   [this] { ProcessEvents(); });
  // Changes that came in while the connection was opened.
  DrainLater();
}

QtClipboard::~QtClipboard() {
  notifier_.reset();
  x11_.reset();
}

void QtClipboard::ProcessEvents() {
  try {
    x11_->ProcessPendingEvents();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quillnest: clipboard events: %s\n", error.what());
  }
}

void QtClipboard::DrainLater() {
  // Reads take events off the connection; those they kept no longer make the fd readable.
  if (drainQueued_ || !x11_->HasPendingEvents()) return;
  drainQueued_ = true;
  QMetaObject::invokeMethod(
      notifier_.get(),
      [this] {
        drainQueued_ = false;
        ProcessEvents();
      },
      Qt::QueuedConnection);
}

ClipboardContents QtClipboard::Read() {
  if (!x11_) return ClipboardContents::NoText();
  ClipboardContents contents = x11_->Read(kOwnerTimeout);
  DrainLater();
  return contents;
}

bool QtClipboard::HasText() {
  if (!x11_) return false;
  const bool text = x11_->HasText(kOwnerTimeout);
  DrainLater();
  return text;
}

}  // namespace platform::qt
