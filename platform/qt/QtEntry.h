#pragma once

#include <functional>

namespace platform::qt {

// Every call from Qt into the program goes through here: an exception that leaves `fn` is
// shown in the error box and never crosses Qt's event loop. Does nothing once no system is
// installed (the program is past its end).
void EnterCore(const std::function<void()>& fn);

}  // namespace platform::qt
