#include "platform/qt/QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMetaObject>
#include <QMimeData>
#include <chrono>
#include <cstdio>

#include "platform/core/Backend.h"
#include "platform/core/runtime/Exceptions.h"
#include "platform/linux/X11Clipboard.h"
#include "platform/qt/QtEventPump.h"

namespace platform::qt {

namespace {
// How long one request may wait for the owner; an owner that does not answer in time leaves
// the clipboard unreadable for that read.
constexpr std::chrono::milliseconds kOwnerTimeout{1000};

std::optional<ClipboardContents> OwnContents() {
  const QClipboard* clipboard = QGuiApplication::clipboard();
  return OwnClipboardContents(clipboard->ownsClipboard(), clipboard->mimeData());
}

}  // namespace

std::optional<ClipboardContents> OwnClipboardContents(bool owned, const QMimeData* data) {
  if (!owned) return std::nullopt;
  if (data == nullptr || !data->hasText()) return ClipboardContents::NoText();
  const QByteArray bytes = data->text().toUtf8();
  const qsizetype nul = bytes.indexOf('\0');
  return ClipboardContents::Text(
      std::string(bytes.constData(), static_cast<std::size_t>(nul < 0 ? bytes.size() : nul)));
}

QtClipboard::QtClipboard(EventPump& pump) : pump_(pump) {
  try {
    x11_ = std::make_unique<linux_services::X11Clipboard>();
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
  if (auto own = OwnContents()) return *own;
  ClipboardContents contents = x11_->Read(kOwnerTimeout);
  DrainLater();
  return contents;
}

bool QtClipboard::HasText() {
  if (!x11_) return false;
  if (auto own = OwnContents()) return own->HasText();
  const bool text = x11_->HasText(kOwnerTimeout);
  DrainLater();
  return text;
}

}  // namespace platform::qt
