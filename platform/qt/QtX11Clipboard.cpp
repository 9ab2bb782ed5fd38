#include "platform/qt/QtX11Clipboard.h"

#include <QClipboard>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMetaObject>
#include <QMimeData>
#include <QTimer>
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

// While a read runs, the connection's events belong to it alone: the notifier is off.
class QtX11Clipboard::Reading {
 public:
  explicit Reading(QtX11Clipboard& clipboard) : clipboard_(clipboard) {
    clipboard_.reading_ = true;
    clipboard_.notifier_->setEnabled(false);
  }
  ~Reading() {
    clipboard_.reading_ = false;
    clipboard_.notifier_->setEnabled(true);
    // Events the read took off the connection no longer make the fd readable.
    clipboard_.DrainLater();
  }
  Reading(const Reading&) = delete;
  Reading& operator=(const Reading&) = delete;

 private:
  QtX11Clipboard& clipboard_;
};

std::optional<ClipboardContents> OwnClipboardContents(bool owned, const QMimeData* data) {
  if (!owned) return std::nullopt;
  if (data == nullptr || !data->hasText()) return ClipboardContents::NoText();
  const QByteArray bytes = data->text().toUtf8();
  const qsizetype nul = bytes.indexOf('\0');
  return ClipboardContents::Text(
      std::string(bytes.constData(), static_cast<std::size_t>(nul < 0 ? bytes.size() : nul)));
}

QtX11Clipboard::QtX11Clipboard(EventPump& pump) : pump_(pump) {
  try {
    x11_ = std::make_unique<linux_services::X11Clipboard>();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quillnest: the clipboard cannot be watched: %s\n", error.what());
    return;
  }
  x11_->onOwnerChange = [](unsigned long owner, unsigned long serverTime) {
    const auto time = static_cast<ClipboardTime>(serverTime);
    if (owner == 0) {
      ClipboardEmptied(time);
    } else {
      ClipboardOwnerChanged(owner, time);
    }
  };
  x11_->onChange = [this] { ReportLater(); };
  x11_->waitReadable = [this](int fd, std::chrono::milliseconds timeout) {
    return WaitReadable(fd, timeout);
  };
  notifier_ = std::make_unique<QSocketNotifier>(x11_->ConnectionFd(), QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                   [this] { ProcessEvents(); });
  // Changes that came in while the connection was opened.
  DrainLater();
}

QtX11Clipboard::~QtX11Clipboard() {
  if (waiting_) waiting_->quit();
  notifier_.reset();
  x11_.reset();
}

void QtX11Clipboard::ProcessEvents() {
  try {
    x11_->ProcessPendingEvents();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quillnest: clipboard events: %s\n", error.what());
  }
}

void QtX11Clipboard::DrainLater() {
  if (drainQueued_ || !x11_->HasPendingEvents()) return;
  drainQueued_ = true;
  QMetaObject::invokeMethod(
      notifier_.get(),
      [this] {
        drainQueued_ = false;
        if (!reading_) ProcessEvents();
      },
      Qt::QueuedConnection);
}

void QtX11Clipboard::ReportLater() {
  // However many changes come before the report runs, they make one report.
  if (reportQueued_) return;
  reportQueued_ = true;
  pump_.Queue([this] {
    reportQueued_ = false;
    ClipboardChanged();
  });
}

bool QtX11Clipboard::WaitReadable(int fd, std::chrono::milliseconds timeout) {
  if (givenUp_) return false;
  // Our own events go on meanwhile: the tray, the windows, signals, timers.
  QEventLoop loop;
  QSocketNotifier readable(fd, QSocketNotifier::Read);
  QObject::connect(&readable, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
  timer.start(timeout);
  QEventLoop* outer = std::exchange(waiting_, &loop);
  loop.exec();
  waiting_ = outer;
  return !givenUp_;
}

void QtX11Clipboard::GiveUpReads() {
  givenUp_ = true;
  if (waiting_) waiting_->quit();
}

ClipboardContents QtX11Clipboard::Read() {
  if (!x11_) return ClipboardContents::NoText();
  if (auto own = OwnContents()) return *own;
  if (reading_ || givenUp_) return ClipboardContents::Unreadable();
  Reading reading(*this);
  return x11_->Read(kOwnerTimeout);
}

bool QtX11Clipboard::HasText() {
  if (!x11_) return false;
  if (auto own = OwnContents()) return own->HasText();
  if (reading_ || givenUp_) return false;
  Reading reading(*this);
  return x11_->HasText(kOwnerTimeout);
}

}  // namespace platform::qt
