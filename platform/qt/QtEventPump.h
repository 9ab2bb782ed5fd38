#pragma once

#include <QObject>
#include <deque>
#include <functional>
#include <memory>

namespace platform::qt {

// Joins the core's message queue to Qt's event loop. Posted core messages and queued entries
// are run from a Qt event of their own, so they are dispatched by whichever loop is running:
// ours (WaitForEvents) or one that Qt runs itself (a file dialog, a message box).
class EventPump {
 public:
  EventPump();
  ~EventPump();
  EventPump(const EventPump&) = delete;
  EventPump& operator=(const EventPump&) = delete;

  // Handles Qt's events, waiting until there is at least one.
  void Wait();
  // Core messages were posted: dispatch them from the loop.
  void Wake();
  // Runs fn from the loop, after what is queued already; guarded.
  void Queue(std::function<void()> fn);
  // Runs after each pass that dispatched something (e.g. to close dialogs once terminated).
  void SetAfterPass(std::function<void()> fn) { afterPass_ = std::move(fn); }

  // While one exists, core messages and queued entries wait; Qt's own events go on.
  class Hold {
   public:
    explicit Hold(EventPump& pump);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    EventPump& pump_;
  };

 private:
  class Dispatcher;
  void Post();
  void Pass();

  std::unique_ptr<Dispatcher> dispatcher_;
  std::deque<std::function<void()>> queued_;
  std::function<void()> afterPass_;
  bool posted_ = false;
  bool messagesPending_ = false;
  int holds_ = 0;
};

// One run of fn from the pump for however many requests come before it runs: a clipboard
// report for all the changes so far. A run still queued when this goes is dropped.
class QueuedOnce {
 public:
  QueuedOnce(EventPump& pump, std::function<void()> fn);
  QueuedOnce(const QueuedOnce&) = delete;
  QueuedOnce& operator=(const QueuedOnce&) = delete;

  void Request();

 private:
  EventPump& pump_;
  std::function<void()> fn_;
  // Whether a run is queued; the queued entry holds it weakly.
  std::shared_ptr<bool> queued_ = std::make_shared<bool>(false);
};

}  // namespace platform::qt
