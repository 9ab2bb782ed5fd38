#pragma once

namespace platform {

// System facts the system-information component asks for; each backend answers them.
class SystemQueries {
 public:
  virtual ~SystemQueries() = default;
};

}  // namespace platform
