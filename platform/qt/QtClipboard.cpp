#include "platform/qt/QtClipboard.h"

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

// While a read runs, the connection's events belong to it alone: the notifier is off, and
// reports wait until it is done.
class QtClipboard::Reading {
 public:
  explicit Reading(QtClipboard& clipboard) : clipboard_(clipboard) {
    clipboard_.reading_ = true;
    clipboard_.notifier_->setEnabled(false);
  }
  ~Reading() {
    clipboard_.reading_ = false;
    clipboard_.notifier_->setEnabled(true);
    // Events the read took off the connection no longer make the fd readable.
    clipboard_.DrainLater();
    if (clipboard_.reportAfterRead_) {
      clipboard_.reportAfterRead_ = false;
      clipboard_.ReportLater();
    }
  }
  Reading(const Reading&) = delete;
  Reading& operator=(const Reading&) = delete;

 private:
  QtClipboard& clipboard_;
};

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

QtClipboard::~QtClipboard() {
  if (waiting_) waiting_->quit();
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

void QtClipboard::ReportLater() {
  // However many changes come before the report runs, they make one report.
  if (reportQueued_) return;
  reportQueued_ = true;
  pump_.Queue([this] {
    reportQueued_ = false;
    Report();
  });
}

void QtClipboard::Report() {
  if (reading_) {
    reportAfterRead_ = true;
    return;
  }
  linux_services::ClipboardChanges& changes = x11_->Changes();
  switch (changes.Pending()) {
    case linux_services::ClipboardChanges::Next::Nothing:
      return;
    case linux_services::ClipboardChanges::Next::Compare: {
      bool kept = false;
      linux_services::X11Clipboard::Seen seen;
      {
        Reading reading(*this);
        kept = x11_->KeptByManager(seen, kOwnerTimeout);
      }
      // A change during the comparison was read in its place; whatever is latest now is
      // reported unless it is settled.
      if (kept || changes.Pending() == linux_services::ClipboardChanges::Next::Nothing) return;
      // The host's reads take what the comparison saw, while nothing has changed since.
      compared_ = std::move(seen);
      break;
    }
    case linux_services::ClipboardChanges::Next::Report:
      break;
  }
  changes.Reported();
  struct Forget {
    std::optional<linux_services::X11Clipboard::Seen>& compared;
    ~Forget() { compared.reset(); }
  } forget{compared_};
  ClipboardChanged();
}

std::optional<ClipboardContents> QtClipboard::Reused() {
  if (!compared_) return std::nullopt;
  std::optional<ClipboardContents> contents;
  {
    Reading reading(*this);
    contents = x11_->Reuse(*compared_);
  }
  if (!contents) compared_.reset();
  return contents;
}

bool QtClipboard::WaitReadable(int fd, std::chrono::milliseconds timeout) {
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

void QtClipboard::GiveUpReads() {
  givenUp_ = true;
  if (waiting_) waiting_->quit();
}

ClipboardContents QtClipboard::Read() {
  if (!x11_) return ClipboardContents::NoText();
  if (auto own = OwnContents()) return *own;
  if (reading_ || givenUp_) return ClipboardContents::Unreadable();
  if (auto reused = Reused()) return *reused;
  Reading reading(*this);
  return x11_->Read(kOwnerTimeout);
}

bool QtClipboard::HasText() {
  if (!x11_) return false;
  if (auto own = OwnContents()) return own->HasText();
  if (reading_ || givenUp_) return false;
  if (auto reused = Reused()) return reused->OffersText();
  Reading reading(*this);
  return x11_->HasText(kOwnerTimeout);
}

}  // namespace platform::qt
