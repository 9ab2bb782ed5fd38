/*
 * Work for the core travels through Qt's loop as one custom event. Wake and Queue note what is
 * wanted, Post puts the event in Qt's queue unless one is already there, and Pass, called when the
 * dispatcher receives it, runs the queued entries and then the core's messages. Holds stop both
 * Post and Pass; the last one to go posts again if work is left.
 */
#include "platform/qt/QtEventPump.h"

#include <QCoreApplication>
#include <QEvent>
#include <utility>

#include "platform/core/winapi/System.h"

namespace platform::qt {

namespace {
const QEvent::Type kPassEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
}

class EventPump::Dispatcher : public QObject {
 public:
  explicit Dispatcher(EventPump& pump) : pump_(pump) {}
  bool event(QEvent* e) override {
    if (e->type() != kPassEvent) return QObject::event(e);
    pump_.Pass();
    return true;
  }

 private:
  EventPump& pump_;
};

EventPump::EventPump() : dispatcher_(std::make_unique<Dispatcher>(*this)) {}

EventPump::~EventPump() {
  QCoreApplication::removePostedEvents(dispatcher_.get());
}

void EventPump::Wait() {
  QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void EventPump::Wake() {
  messagesPending_ = true;
  Post();
}

void EventPump::Queue(std::function<void()> fn) {
  queued_.push_back(std::move(fn));
  Post();
}

void EventPump::Post() {
  // Three Queue calls before the loop gets control post one event, and its single pass runs all
  // three entries.
  if (posted_ || holds_ > 0) return;
  posted_ = true;
  QCoreApplication::postEvent(dispatcher_.get(), new QEvent(kPassEvent));
}

void EventPump::Pass() {
  // Cleared before anything runs, so that an entry that queues more can post the next event.
  posted_ = false;
  if (holds_ > 0) return;  // posted again when the last hold goes
  bool any = false;
  // Only what is there now; whatever the entries queue or post comes with the next pass.
  for (std::size_t n = queued_.size(); n > 0 && !queued_.empty() && holds_ == 0; --n) {
    // Taken off the queue before it runs: an entry may run a nested loop, whose pass works on the
    // same queue.
    std::function<void()> fn = std::move(queued_.front());
    queued_.pop_front();
    EnterCore(fn);
    any = true;
  }
  if (messagesPending_ && holds_ == 0) {
    // Cleared first, so that a Wake during the dispatch is kept for another pass.
    messagesPending_ = false;
    EnterCore([&any] { System::Current().ProcessPostedIfAny(any); });
  }
  if (any && afterPass_) afterPass_();
}

EventPump::Hold::Hold(EventPump& pump) : pump_(pump) {
  ++pump_.holds_;
}

EventPump::Hold::~Hold() {
  if (--pump_.holds_ == 0 && (pump_.messagesPending_ || !pump_.queued_.empty())) pump_.Post();
}

QueuedOnce::QueuedOnce(EventPump& pump, std::function<void()> fn)
    : pump_(pump), fn_(std::move(fn)) {}

void QueuedOnce::Request() {
  if (*queued_) return;
  *queued_ = true;
  // The weak flag expires with this object, so the entry touches `this` only while it exists. The
  // flag is reset before fn_ runs, so a request made inside fn_ queues another run.
  pump_.Queue([this, weak = std::weak_ptr<bool>(queued_)] {
    const std::shared_ptr<bool> queued = weak.lock();
    if (!queued) return;
    *queued = false;
    fn_();
  });
}

}  // namespace platform::qt
