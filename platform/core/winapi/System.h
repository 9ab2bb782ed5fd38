#pragma once

#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/core/Backend.h"
#include "platform/core/winapi/Messages.h"
#include "platform/core/winapi/Picture.h"
#include "platform/core/winapi/ShellApi.h"

namespace platform {

class TForm;

// The object above this layer that owns one of our windows (a form, the application) and
// decides what showing, raising and asking for its popup do.
class WindowOwner {
 public:
  virtual ~WindowOwner() = default;
  virtual void ShowOwnWindow(bool visible) = 0;
  virtual void BringOwnWindowToFront() = 0;
  // The window's most recent active popup: the window itself unless the owner has one.
  virtual HWND LastActivePopup(HWND window) { return window; }
};

// One of our own windows.
struct WindowInfo {
  TWndMethod method;      // receives every message
  std::string className;  // e.g. "TApplication", a form's class
  std::string text;       // the title
  bool topLevel = false;  // listed by EnumWindows
  TForm* form = nullptr;  // set for a form's window, for the layers above (never used here)
  WindowOwner* owner = nullptr;
};

// What the application model above this layer does when the loop takes the quit message and
// when an exception reaches Guarded.
class ApplicationHooks {
 public:
  virtual ~ApplicationHooks() = default;
  virtual void QuitMessageTaken() = 0;
  virtual void ShowException(const std::exception& error) = 0;
};

// Every call from a backend's event into the program goes through here: an exception that
// leaves `fn` is shown in the error box and never crosses the toolkit's or the system's
// dispatch. Does nothing once no system is installed (the program is past its end).
void EnterCore(const std::function<void()>& fn);

// The error box's text for an exception's message: a full stop is added when the last
// character sorts after ".".
std::string ErrorBoxText(const std::string& message);

// The state the operating system would keep for the process: windows, the message queue,
// the clipboard viewer chain, notification icons, icon handles, the last error and the
// per-unit state. Exactly one is installed at a time; tests make a fresh one per case.
class System {
 public:
  explicit System(std::unique_ptr<Backend> backend);
  ~System();
  System(const System&) = delete;
  System& operator=(const System&) = delete;

  static System& Current();
  static bool Installed();

  Backend& GetBackend() { return *backend_; }

  // Windows.
  HWND AddWindow(WindowInfo info);
  void RemoveWindow(HWND window);
  WindowInfo* FindWindow(HWND window);
  std::vector<HWND> OwnTopLevelWindows() const;

  // Posted messages and the loop.
  void Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  // Runs the message loop until done() holds; WM_QUIT marks the application terminated.
  void RunUntil(const std::function<bool()>& done);
  // Dispatches what is queued without waiting.
  void ProcessPosted();
  // As ProcessPosted; `any` tells whether something was dispatched.
  void ProcessPostedIfAny(bool& any);
  bool QuitTaken() const { return quitTaken_; }

  // Runs fn; an exception that leaves it is shown by the application (or, while there is
  // none, in a plain error box) and the program goes on.
  void Guarded(const std::function<void()>& fn);
  void ShowException(const std::exception& error);
  // The application object installs itself here while it lives.
  void SetApplication(ApplicationHooks* application) { application_ = application; }

  // Clipboard viewer chain: its head window.
  HWND& ClipboardViewer() { return clipboardViewer_; }

  // Notification icons the notification area knows, by window and id.
  std::map<std::pair<HWND, UINT>, NOTIFYICONDATAA>& NotifyIcons() { return notifyIcons_; }

  // Icon handles for pictures.
  HICON RegisterIcon(PictureRef picture);
  void ReleaseIcon(HICON icon);
  PictureRef IconPicture(HICON icon) const;

  DWORD& LastError() { return lastError_; }

  // State of a unit that lives as long as the process: one T per installed system.
  template <class T>
  T& Unit() {
    auto& slot = units_[std::type_index(typeid(T))];
    if (!slot) slot = std::shared_ptr<void>(new T(), [](void* p) { delete static_cast<T*>(p); });
    return *static_cast<T*>(slot.get());
  }
  // Program-end steps of units, run once by Finalize() in the order added.
  void AddFinalizer(std::function<void()> step) { finalizers_.push_back(std::move(step)); }
  void Finalize();

 private:
  struct Posted {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  };
  bool DispatchOnePosted();

  std::unique_ptr<Backend> backend_;
  std::map<HWND, WindowInfo> windows_;
  std::vector<HWND> windowOrder_;
  HWND nextWindow_;
  std::deque<Posted> posted_;
  bool quitTaken_ = false;
  ApplicationHooks* application_ = nullptr;
  HWND clipboardViewer_ = 0;
  std::map<std::pair<HWND, UINT>, NOTIFYICONDATAA> notifyIcons_;
  std::map<HICON, PictureRef> icons_;
  HICON nextIcon_ = 1;
  DWORD lastError_ = 0;
  // Hashed: with MinGW's run-time library the ordering of type_index mixes address and name
  // comparisons (unit types in unnamed namespaces against the others), which a sorted map
  // cannot rely on.
  std::unordered_map<std::type_index, std::shared_ptr<void>> units_;
  std::vector<std::function<void()>> finalizers_;
  System* previous_;
};

}  // namespace platform
