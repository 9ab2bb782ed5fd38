/*
 * Owns the windows, the queue of posted messages and the icon handles, and runs the loop that
 * drains the queue. Post adds a message and wakes the backend; RunUntil and ProcessPosted take
 * messages off one at a time and send them under Guarded, so a standard exception from a handler
 * is shown and the loop goes on. The quit message goes to the application hooks instead. The API
 * functions reach this state through Current(), so a System must be constructed first.
 */
#include "platform/core/winapi/System.h"

#include <cstdio>
#include <new>

#include "platform/core/runtime/Exceptions.h"
#include "platform/core/winapi/Windows.h"

namespace platform {

namespace {
System* current = nullptr;
// Our window handles carry a high tag so they never collide with other programs' windows.
constexpr HWND kOwnWindowBase = HWND{1} << 40;
}  // namespace

System::System(std::unique_ptr<Backend> backend)
    : backend_(std::move(backend)), nextWindow_(kOwnWindowBase), previous_(current) {
  current = this;
}

System::~System() {
  // Units go while this system is still current, so their destructors can call Current().
  units_.clear();
  current = previous_;
}

System& System::Current() {
  if (!current) throw Exception("no platform system is installed");
  return *current;
}

bool System::Installed() {
  return current != nullptr;
}

HWND System::AddWindow(WindowInfo info) {
  HWND window = ++nextWindow_;
  windows_.emplace(window, std::move(info));
  windowOrder_.push_back(window);
  return window;
}

void System::RemoveWindow(HWND window) {
  windows_.erase(window);
  std::erase(windowOrder_, window);
  std::erase_if(posted_, [window](const Posted& p) { return p.window == window; });
  if (clipboardViewer_ == window) clipboardViewer_ = 0;
}

WindowInfo* System::FindWindow(HWND window) {
  auto it = windows_.find(window);
  return it == windows_.end() ? nullptr : &it->second;
}

std::vector<HWND> System::OwnTopLevelWindows() const {
  std::vector<HWND> result;
  for (HWND w : windowOrder_) {
    if (windows_.at(w).topLevel) result.push_back(w);
  }
  return result;
}

void System::Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  posted_.push_back({window, message, wParam, lParam});
  backend_->Wake();
}

bool System::DispatchOnePosted() {
  if (posted_.empty()) return false;
  Posted p = posted_.front();
  // Taken off before dispatch: a handler may run a nested loop, which must not meet the same
  // message again.
  posted_.pop_front();
  if (p.message == WM_QUIT && p.window == 0) {
    quitTaken_ = true;
    if (application_) application_->QuitMessageTaken();
    return true;
  }
  Guarded([&] { SendMessageA(p.window, p.message, p.wParam, p.lParam); });
  return true;
}

void System::ProcessPosted() {
  // Only what is queued now: messages posted while dispatching wait for the next pass.
  for (std::size_t n = posted_.size(); n > 0 && DispatchOnePosted(); --n) {
  }
}

void System::ProcessPostedIfAny(bool& any) {
  any = !posted_.empty();
  ProcessPosted();
}

void System::RunUntil(const std::function<bool()>& done) {
  while (!done()) {
    // Waits only when the queue is empty; done() is asked again after each message or wait.
    if (!DispatchOnePosted()) Guarded([&] { backend_->WaitForEvents(); });
  }
}

void System::Guarded(const std::function<void()>& fn) {
  // The order matters: bad_alloc is a std::exception too, and the general handler would catch it
  // first. Anything not derived from the types caught here passes through to the caller.
  try {
    fn();
  } catch (const Exception& error) {
    ShowException(error);
  } catch (const std::bad_alloc&) {
    ShowException(EOutOfMemory());
  } catch (const std::exception& error) {
    ShowException(error);
  }
}

void System::ShowException(const std::exception& error) {
  if (application_) {
    application_->ShowException(error);
  } else {
    backend_->ShowErrorBox("", ErrorBoxText(error.what()));
  }
}

void EnterCore(const std::function<void()>& fn) {
  if (!System::Installed()) return;
  try {
    System::Current().Guarded(fn);
  } catch (const std::exception& error) {
    // Showing the error failed as well; there is nothing left to show it with.
    std::fprintf(stderr, "quillnest: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "quillnest: unknown error\n");
  }
}

std::string ErrorBoxText(const std::string& message) {
  // The byte is compared unsigned, so one above 0x7F counts as after '.'. "Failed" becomes
  // "Failed.", while "Done!" stays as it is, since '!' (0x21) sorts before '.' (0x2E).
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
  return message;
}

HICON System::RegisterIcon(PictureRef picture) {
  HICON icon = nextIcon_++;
  icons_.emplace(icon, std::move(picture));
  return icon;
}

void System::ReleaseIcon(HICON icon) {
  icons_.erase(icon);
}

PictureRef System::IconPicture(HICON icon) const {
  auto it = icons_.find(icon);
  return it == icons_.end() ? nullptr : it->second;
}

void System::Finalize() {
  // Moved out first, so a step that calls AddFinalizer does not change the list being walked, and
  // a second call does not repeat these steps.
  auto steps = std::move(finalizers_);
  finalizers_.clear();
  for (auto& step : steps) step();
}

}  // namespace platform
