#pragma once

#include <functional>

namespace platform {

// Root of every class that can be an event's sender.
class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;
};

// An event handler taking only the sender. Empty means "not assigned": events fire only
// when a handler is assigned.
using TNotifyEvent = std::function<void(TObject* Sender)>;

}  // namespace platform
