/*
 * Handles a clipboard connection's events from Qt's loop and lets a read wait in a nested loop
 * without both taking the same events. While a Reading lives, the notifier is off and Process does
 * nothing; when it ends, events it left pending are queued for Process. The stopped and given-up
 * flags are one-way, so a lost connection or an ending program stays that way.
 */
#include "platform/qt/QtClipboardConnection.h"

#include <QClipboard>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMetaObject>
#include <QMimeData>
#include <QTimer>
#include <utility>

namespace platform::qt {

std::optional<ClipboardContents> OwnClipboardContents(bool owned, const QMimeData* data) {
  if (!owned) return std::nullopt;
  if (data == nullptr || !data->hasText()) return ClipboardContents::NoText();
  const QByteArray bytes = data->text().toUtf8();
  // Without a NUL indexOf gives -1 and all bytes are kept; for ab, NUL, cd it gives 2 and just ab
  // is kept.
  const qsizetype nul = bytes.indexOf('\0');
  return ClipboardContents::Text(
      std::string(bytes.constData(), static_cast<std::size_t>(nul < 0 ? bytes.size() : nul)));
}

std::optional<ClipboardContents> OwnContents() {
  const QClipboard* clipboard = QGuiApplication::clipboard();
  return OwnClipboardContents(clipboard->ownsClipboard(), clipboard->mimeData());
}

ClipboardConnection::ClipboardConnection(int fd, std::function<void()> process,
                                         std::function<bool()> hasPending)
    : process_(std::move(process)),
      hasPending_(std::move(hasPending)),
      notifier_(std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read)) {
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                   [this] { Process(); });
  // Changes that came in while the connection was opened.
  DrainLater();
}

ClipboardConnection::~ClipboardConnection() {
  if (waiting_) waiting_->quit();
}

void ClipboardConnection::StopWatching() {
  stopped_ = true;
  notifier_->setEnabled(false);
}

void ClipboardConnection::Process() {
  if (!reading_ && !stopped_) process_();
}

void ClipboardConnection::DrainLater() {
  // Events a read took off the connection no longer make the fd readable.
  if (drainQueued_ || stopped_ || !hasPending_()) return;
  drainQueued_ = true;
  // Queued, so process_ runs from the loop and not inside the read's caller. With the notifier as
  // context, a call still queued when it is destroyed is dropped, and the captured this is not
  // used.
  QMetaObject::invokeMethod(
      notifier_.get(),
      [this] {
        drainQueued_ = false;
        Process();
      },
      Qt::QueuedConnection);
}

ClipboardConnection::Reading::Reading(ClipboardConnection& connection) : connection_(connection) {
  connection_.reading_ = true;
  connection_.notifier_->setEnabled(false);
}

ClipboardConnection::Reading::~Reading() {
  connection_.reading_ = false;
  if (!connection_.stopped_) connection_.notifier_->setEnabled(true);
  connection_.DrainLater();
}

// True means just that the wait was not given up: a timeout gives true as well.
bool ClipboardConnection::WaitReadable(int fd, std::chrono::milliseconds timeout) {
  if (givenUp_) return false;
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

void ClipboardConnection::GiveUpReads() {
  givenUp_ = true;
  if (waiting_) waiting_->quit();
}

}  // namespace platform::qt
