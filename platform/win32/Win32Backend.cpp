#include "platform/win32/Win32Backend.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#include "platform/core/vcl/Application.h"
#include "platform/core/vcl/Component.h"
#include "platform/core/vcl/Menus.h"
#include "platform/core/winapi/System.h"
#include "platform/core/winapi/Windows.h"
#include "platform/os/win32/Win32Text.h"
#include "platform/win32/Win32FormView.h"
#include "platform/win32/Win32Pictures.h"
#include "platform/win32/Win32PopupMenu.h"

// The program's constants of the same names as the system's macros, taken before those exist.
namespace platform::win32::program {
constexpr platform::DWORD kIconAdd = platform::NIM_ADD;
constexpr platform::DWORD kIconModify = platform::NIM_MODIFY;
constexpr platform::UINT kIconMessageFlag = platform::NIF_MESSAGE;
constexpr platform::UINT kIconPictureFlag = platform::NIF_ICON;
constexpr platform::UINT kIconTipFlag = platform::NIF_TIP;
constexpr platform::UINT kTimerMessage = platform::WM_TIMER;
}  // namespace platform::win32::program

// The system's headers last: their macros would rename the program's own constants.
#include <windows.h>

#include <commdlg.h>
#include <objbase.h>
#include <shellapi.h>

namespace platform::win32 {

namespace {

constexpr const wchar_t* kHostClass = L"QuillnestHost";
constexpr const wchar_t* kApplicationClass = L"TApplication";
constexpr ::UINT kIconMessage = WM_APP + 1;
constexpr ::UINT kWakeMessage = WM_APP + 2;
// The host's own timer, apart from the ids handed out for the program's timers.
constexpr ::UINT_PTR kIconRetryTimer = ~::UINT_PTR{0};
// A notification area that starts afresh may announce itself before it takes icons: the icons
// it refuses are offered again this often, for this long.
constexpr ::UINT kIconRetryMilliseconds = 500;
constexpr ::DWORD kIconRetryFor = 60000;

::HWND Native(void* window) {
  return static_cast<::HWND>(window);
}

// The user data is null while CreateWindowExW is still running and again during the backend's
// destruction; messages arriving then get the default handling instead of reaching an unfinished
// object.
LRESULT CALLBACK HostProc(::HWND window, ::UINT message, ::WPARAM wParam, ::LPARAM lParam) {
  auto* backend = reinterpret_cast<Win32Backend*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (backend) return backend->HostMessage(message, wParam, lParam);
  return ::DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK ApplicationProc(::HWND window, ::UINT message, ::WPARAM wParam, ::LPARAM lParam) {
  std::intptr_t answer = 0;
  if (AnswerSessionEnd(message, wParam, answer)) return answer;
  // Someone closes the task-bar window: the program ends as when its main window is closed.
  if (message == WM_CLOSE) {
    EnterCore([] {
      if (TApplication* app = InstalledApplication()) app->Terminate();
    });
    // WM_CLOSE ends here because DefWindowProcW would destroy the window, leaving appWindow_ with
    // a dead handle while the program is still shutting down.
    return 0;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

// Under Wine, the X11 driver's clipboard manager window owns the clipboard for every X copy.
bool IsWineBridge(::HWND owner) {
  wchar_t className[32] = {};
  return owner != nullptr &&
         ::GetClassNameW(owner, className, static_cast<int>(std::size(className))) > 0 &&
         std::wstring_view(className) == L"__wine_clipboard_manager";
}

::UINT TaskbarCreatedMessage() {
  // The shell broadcasts this message when it creates the task bar anew. Its number is given out
  // at run time, so it is compared with an if rather than used as a case label.
  static const ::UINT message = ::RegisterWindowMessageW(L"TaskbarCreated");
  return message;
}

void RegisterClasses() {
  // Window classes belong to the process, not to a backend, so a second backend finds them already
  // registered.
  static bool done = false;
  if (done) return;
  done = true;
  WNDCLASSEXW host{};
  host.cbSize = sizeof host;
  host.lpfnWndProc = HostProc;
  host.hInstance = ::GetModuleHandleW(nullptr);
  host.lpszClassName = kHostClass;
  ::RegisterClassExW(&host);
  WNDCLASSEXW application = host;
  application.lpfnWndProc = ApplicationProc;
  // The task-bar button shows the executable's own picture (its resource 1).
  application.hIcon = ::LoadIconW(host.hInstance, MAKEINTRESOURCEW(1));
  application.lpszClassName = kApplicationClass;
  ::RegisterClassExW(&application);
}

// For "C:\Tools\app.v2.exe" the name after the last separator is "app.v2.exe", and cutting at the
// last dot gives "app.v2". Without a separator npos + 1 wraps to 0, and without a dot substr takes
// everything, so both cases keep the whole name.
std::wstring ExeTitle() {
  wchar_t path[MAX_PATH * 4] = {};
  ::GetModuleFileNameW(nullptr, path, static_cast<::DWORD>(std::size(path)));
  std::wstring name(path);
  name = name.substr(name.find_last_of(L"\\/") + 1);
  return name.substr(0, name.rfind(L'.'));
}

// "description|pattern|..." as the system's list of NUL-separated pairs, ending in two NULs.
std::wstring FilterList(const std::string& filter) {
  // "Text|*.txt" becomes Text, NUL, *.txt, NUL, NUL. The embedded NULs count in the wstring's
  // length, so it must be handed on as a pointer and not measured with a C string function.
  std::wstring list = Widen(filter);
  std::replace(list.begin(), list.end(), L'|', L'\0');
  list.push_back(L'\0');
  list.push_back(L'\0');
  return list;
}

bool IsEscapeKey(::UINT message, ::WPARAM key) {
  if (message == WM_KEYDOWN || message == WM_KEYUP) return key == VK_ESCAPE;
  return message == WM_CHAR && key == 0x1B;
}

// A result as long as the buffer means the path was cut, so only a shorter one is accepted;
// otherwise the buffer doubles (260, 520, 1040 and so on) and the call is repeated. Failure gives
// an empty string.
std::string ReadExecutablePath() {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, path.data(), static_cast<::DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) return Narrow(std::wstring_view(path.data(), length));
    path.resize(path.size() * 2);
  }
}

}  // namespace

// The icons as the notification area was last told of them, by native id.
class ShownIcons {
 public:
  // Each record gathers all that was successfully set for an icon, not just the last change, so it
  // can be added again from this alone. The icon handles in it are borrowed from iconHandles_.
  std::map<::UINT, NOTIFYICONDATAW> records;
};

// Tells when the menu model goes away while its menu is open.
class MenuWatch : public TComponent {
 public:
  MenuWatch() : TComponent(nullptr) {}
  ~MenuWatch() override { Set(nullptr); }
  TPopupMenu* menu = nullptr;
  // The old menu's registration is removed before the new one is made, so at most one menu is
  // watched. Passing null just stops watching.
  void Set(TPopupMenu* m) {
    if (menu) RemoveFreeNotification(menu);
    menu = m;
    if (menu) FreeNotification(menu);
  }
  void Notification(TComponent* component, TOperation operation) override {
    // After this a null menu tells PopupMenu that the model died while the native menu was open.
    if (operation == TOperation::opRemove && component == menu) menu = nullptr;
    TComponent::Notification(component, operation);
  }
};

// Returns true when the message was a session-end message and result holds the reply.
// WM_QUERYENDSESSION agrees without ending anything; WM_ENDSESSION with a nonzero wParam ends the
// program, and the call then does not return if a System is installed.
bool AnswerSessionEnd(unsigned message, std::uintptr_t wParam, std::intptr_t& result) {
  if (message == WM_QUERYENDSESSION) {
    result = TRUE;
    return true;
  }
  if (message != WM_ENDSESSION) return false;
  result = 0;
  if (!wParam || !System::Installed()) return true;  // the session goes on
  // The application ends first, while the System it runs on still exists; Finalize follows.
  EnterCore([] {
    if (TApplication* app = InstalledApplication()) app->EndNow();
  });
  System::Current().Finalize();
  // The frames beneath this handler refer to the forms just destroyed: they never resume.
  ::ExitProcess(0);
}

// A null queries argument is replaced by a plain SystemQueries, so queries_ is never null after
// construction.
Win32Backend::Win32Backend(std::unique_ptr<SystemQueries> queries)
    : queries_(queries ? std::move(queries) : std::make_unique<SystemQueries>()),
      executablePath_(ReadExecutablePath()),
      shownIcons_(std::make_unique<ShownIcons>()),
      menuWatch_(std::make_unique<MenuWatch>()) {
  RegisterClasses();
  // A plain hidden top-level window, not a message-only one: only those take part in the
  // clipboard viewer chain everywhere.
  ::HWND host = ::CreateWindowExW(0, kHostClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                  ::GetModuleHandleW(nullptr), nullptr);
  host_ = host;
  ::SetWindowLongPtrW(host, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  // Joining sends one WM_DRAWCLIPBOARD for the contents already there; the program's own
  // chain reports its joins itself, so that one is not passed in.
  joinSequence_ = ::GetClipboardSequenceNumber();
  // The user data is set before joining, so that the notice sent on joining reaches HostMessage
  // and is recognised by joinSequence_.
  nextViewer_ = ::SetClipboardViewer(host);
}

Win32Backend::~Win32Backend() {
  ::HWND host = Native(host_);
  ::ChangeClipboardChain(host, Native(nextViewer_));
  // Icons are removed while their window still exists, since the shell identifies them by window
  // and id, and before the handles they show are destroyed below.
  for (const auto& [key, id] : iconIds_) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = host;
    data.uID = id;
    ::Shell_NotifyIconW(NIM_DELETE, &data);
  }
  for (auto& [picture, icon] : iconHandles_) ::DestroyIcon(static_cast<::HICON>(icon));
  for (const auto& [id, target] : timers_) ::KillTimer(host, id);
  ::SetWindowLongPtrW(host, GWLP_USERDATA, 0);
  ::DestroyWindow(host);
  if (appWindow_) ::DestroyWindow(Native(appWindow_));
  menuWatch_.reset();
}

std::intptr_t Win32Backend::HostMessage(unsigned message, std::uintptr_t wParam,
                                        std::intptr_t lParam) {
  ::HWND host = Native(host_);
  std::intptr_t answer = 0;
  if (AnswerSessionEnd(message, wParam, answer)) return answer;
  if (message == TaskbarCreatedMessage()) {
    iconRetryUntil_ = ::GetTickCount() + kIconRetryFor;
    AddIconsAgain();
    return 0;
  }
  switch (message) {
    case WM_DRAWCLIPBOARD: {
      const ::DWORD sequence = ::GetClipboardSequenceNumber();
      const bool joinNotice = joinSequence_ != 0 && sequence == joinSequence_;
      joinSequence_ = 0;
      // A notice taken late, after the next change, finds the clipboard of that change; the
      // notice of that change then finds the same contents again: one change, told once.
      const bool toldAlready = sequence == toldSequence_;
      toldSequence_ = sequence;
      if (!joinNotice && !toldAlready) {
        // The change policy's raw event: the owner window (an owner that opened the clipboard
        // without one is told apart by the change's sequence number), at the system's tick.
        const ::HWND owner = ::GetClipboardOwner();
        const ClipboardOwner token =
            owner != nullptr ? static_cast<ClipboardOwner>(reinterpret_cast<std::uintptr_t>(owner))
                             : (ClipboardOwner{1} << 63) | sequence;
        const auto time = static_cast<ClipboardTime>(::GetTickCount());
        const ClipboardOwnerMark mark =
            IsWineBridge(owner) ? ClipboardOwnerMark::WineBridge : ClipboardOwnerMark::None;
        EnterCore([token, time, mark] {
          ClipboardOwnerChanged(token, time, mark);
          ClipboardChanged();
        });
      }
      if (nextViewer_) ::SendMessageW(Native(nextViewer_), message, wParam, lParam);
      return 0;
    }
    case WM_CHANGECBCHAIN:
      return AnswerChainChange(wParam, lParam);
    case WM_TIMER: {
      if (wParam == kIconRetryTimer) {
        AddIconsAgain();
        return 0;
      }
      auto it = timers_.find(wParam);
      if (it != timers_.end()) {
        const auto [window, id] = it->second;
        EnterCore([window, id] { PostMessageA(window, program::kTimerMessage, id, 0); });
      }
      return 0;
    }
    case kIconMessage: {
      for (const auto& [key, id] : iconIds_) {
        if (id != wParam) continue;
        const auto [window, programId] = key;
        const UINT mouse = static_cast<UINT>(lParam);
        EnterCore([window, programId, mouse] { NotifyIconMouse(window, programId, mouse); });
        break;
      }
      return 0;
    }
    case kWakeMessage:
      if (systemDialogs_ > 0) DeliverPostedInSystemDialog();
      return 0;
    case WM_MEASUREITEM:
      if (openMenu_ && openMenu_->Measure(reinterpret_cast<void*>(lParam))) return TRUE;
      return ::DefWindowProcW(host, message, wParam, lParam);
    case WM_DRAWITEM:
      if (openMenu_ && openMenu_->Draw(reinterpret_cast<const void*>(lParam))) return TRUE;
      return ::DefWindowProcW(host, message, wParam, lParam);
    default:
      return ::DefWindowProcW(host, message, wParam, lParam);
  }
}

namespace {

// Counts a dialog of the system's own for as long as it runs.
class SystemDialogScope {
 public:
  // A count rather than a flag, so that nested dialogs work; the destructor lowers it on every way
  // out, exceptions included.
  explicit SystemDialogScope(int& count) : count_(count) { ++count_; }
  ~SystemDialogScope() { --count_; }
  SystemDialogScope(const SystemDialogScope&) = delete;
  SystemDialogScope& operator=(const SystemDialogScope&) = delete;

 private:
  int& count_;
};

// The save dialog and the message box are dialogs of the system's class.
void CancelSystemDialogs() {
  ::EnumThreadWindows(
      ::GetCurrentThreadId(),
      [](::HWND window, ::LPARAM) -> ::BOOL {
        wchar_t className[16] = {};
        ::GetClassNameW(window, className, static_cast<int>(std::size(className)));
        // "#32770" is the class of the system's dialogs. A longer class name is cut to 15
        // characters and still cannot match.
        if (std::wstring_view(className) == L"#32770") {
          ::PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
        }
        return TRUE;
      },
      0);
}

// The application's task-bar button, shown for as long as a dialog of the system's own is open
// while no form is (a capture that asks for a name or fails with the main window hidden).
class ApplicationWindowShown {
 public:
  explicit ApplicationWindowShown(::HWND window)
      : window_(::IsWindowVisible(window) ? nullptr : window) {
    if (window_) ::ShowWindow(window_, SW_SHOWNOACTIVATE);
  }
  ~ApplicationWindowShown() {
    if (window_) ::ShowWindow(window_, SW_HIDE);
  }
  ApplicationWindowShown(const ApplicationWindowShown&) = delete;
  ApplicationWindowShown& operator=(const ApplicationWindowShown&) = delete;

 private:
  ::HWND window_;
};

}  // namespace

// A System that is no longer installed counts as ending, and it is checked first because
// System::Current() is used below.
bool Win32Backend::Ending() const {
  if (!System::Installed()) return true;
  const TApplication* app = InstalledApplication();
  return System::Current().QuitTaken() || (app && app->Terminated());
}

void Win32Backend::DeliverPostedInSystemDialog() {
  EnterCore([] { System::Current().ProcessPosted(); });
  // The posted work may itself have ended the program; without the cancel, the dialog's own loop
  // would keep it waiting for the user.
  if (Ending()) CancelSystemDialogs();
}

// With the chain host, B, C, the departure of B arrives as leaving = B and next = C, and
// nextViewer_ becomes C. Any other departure concerns a link further down.
std::intptr_t Win32Backend::AnswerChainChange(std::uintptr_t leaving, std::intptr_t next) {
  if (reinterpret_cast<::HWND>(leaving) == Native(nextViewer_)) {
    nextViewer_ = reinterpret_cast<void*>(next);
    return 0;
  }
  // Passed on down the chain; its answer is ours.
  if (!nextViewer_) return 0;
  return ::SendMessageW(Native(nextViewer_), WM_CHANGECBCHAIN, leaving, next);
}

void Win32Backend::WaitForEvents() {
  MSG msg;
  if (!::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
    ::MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      EnterCore([] {
        if (TApplication* app = InstalledApplication()) app->Terminate();
      });
      continue;
    }
    // Tab, the arrow keys and Enter move between a form's controls as in any dialog.
    ::HWND root = msg.hwnd ? ::GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    if (root && root != Native(host_) && Win32FormView::IsFormWindow(root)) {
      // Escape is the form's cancel key in every control: an editor would close the form.
      if (IsEscapeKey(msg.message, msg.wParam)) {
        if (msg.message == WM_KEYDOWN) ::SendMessageW(root, WM_COMMAND, IDCANCEL, 0);
        continue;
      }
      if (::IsDialogMessageW(root, &msg)) continue;
    }
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
}

void Win32Backend::Wake() {
  ::PostMessageW(Native(host_), kWakeMessage, 0, 0);
}

// Starting a pair that already runs reuses its native id, so SetTimer replaces the interval
// instead of adding a second timer. Intervals below USER_TIMER_MINIMUM are raised to it: 1 ms
// becomes 10 ms. Native id 0 means none found, so nextTimer_ must never hand out 0.
void Win32Backend::StartTimer(HWND window, UINT_PTR id, UINT milliseconds) {
  UINT_PTR native = 0;
  for (const auto& [nativeId, target] : timers_) {
    if (target == std::make_pair(window, id)) native = nativeId;
  }
  if (native == 0) {
    native = nextTimer_++;
    timers_[native] = {window, id};
  }
  ::SetTimer(Native(host_), native, std::max<UINT>(milliseconds, USER_TIMER_MINIMUM), nullptr);
}

// An unknown pair is ignored. The loop must stop after the erase, which invalidates the iterator.
void Win32Backend::StopTimer(HWND window, UINT_PTR id) {
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (it->second == std::make_pair(window, id)) {
      ::KillTimer(Native(host_), it->first);
      timers_.erase(it);
      return;
    }
  }
}

namespace {

// Password managers mark the copies no clipboard watcher should keep with these registered
// formats; such a copy reads as one without text, as a copy marked secret does on Linux.
bool CopyIsExcludedFromMonitoring() {
  // Registering a name yields the same id in every program of the session, so once per process is
  // enough. An id of 0 means the registration failed, and that format is not tested.
  static const ::UINT exclude =
      ::RegisterClipboardFormatW(L"ExcludeClipboardContentFromMonitorProcessing");
  static const ::UINT ignore = ::RegisterClipboardFormatW(L"Clipboard Viewer Ignore");
  return (exclude != 0 && ::IsClipboardFormatAvailable(exclude)) ||
         (ignore != 0 && ::IsClipboardFormatAvailable(ignore));
}

// The CF_TEXT bytes up to the first NUL, unchanged: in the system's ANSI code page, as every
// capture file written before holds them. The system makes them from a Unicode copy itself.
// A text past `maxBytes` is not copied.
ClipboardContents ReadAnsiText(std::size_t maxBytes) {
  ::HANDLE data = ::GetClipboardData(CF_TEXT);
  if (!data) return ClipboardContents::NoText();
  const auto* text = static_cast<const char*>(::GlobalLock(data));
  if (!text) return ClipboardContents::Unreadable();
  const std::size_t room = ::GlobalSize(data);
  const std::size_t length = static_cast<std::size_t>(std::find(text, text + room, '\0') - text);
  ClipboardContents result = length > maxBytes ? ClipboardContents::TooLarge(length)
                                               : ClipboardContents::Text(std::string(text, length));
  ::GlobalUnlock(data);
  return result;
}

}  // namespace

ClipboardContents Win32Backend::ReadClipboard() {
  // Another program may hold the clipboard for a moment.
  bool open = false;
  for (int attempt = 0; attempt < 10 && !open; ++attempt) {
    open = ::OpenClipboard(Native(host_)) != 0;
    if (!open) ::Sleep(20);
  }
  if (!open) return ClipboardContents::Unreadable();
  const ClipboardContents result =
      CopyIsExcludedFromMonitoring() ? ClipboardContents::NoText() : ReadAnsiText(maxTextBytes);
  ::CloseClipboard();
  return result;
}

bool Win32Backend::ClipboardHasText() {
  if (CopyIsExcludedFromMonitoring()) return false;
  // CF_UNICODETEXT counts as well, because the system converts it when ReadAnsiText asks for
  // CF_TEXT. Asking for formats does not need the clipboard opened.
  return ::IsClipboardFormatAvailable(CF_TEXT) || ::IsClipboardFormatAvailable(CF_UNICODETEXT);
}

std::unique_ptr<FormView> Win32Backend::CreateFormView(TForm& form) {
  return std::make_unique<Win32FormView>(form, ApplicationWindow());
}

void* Win32Backend::ApplicationWindow() {
  // Created on first use and then kept until the destructor; callers may therefore ask for it at
  // any time.
  if (!appWindow_) {
    const std::wstring title = ExeTitle();
    appWindow_ = ::CreateWindowExW(0, kApplicationClass, title.c_str(),
                                   WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0, 0, 0,
                                   nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
  }
  return appWindow_;
}

void* Win32Backend::MainWindow() {
  const TApplication* app = InstalledApplication();
  void* window = app && app->MainForm() ? Win32FormView::WindowOf(*app->MainForm()) : nullptr;
  return window ? window : ApplicationWindow();
}

void Win32Backend::SetApplicationWindowVisible(bool visible) {
  ::ShowWindow(Native(ApplicationWindow()), visible ? SW_SHOWNOACTIVATE : SW_HIDE);
}

void Win32Backend::ActivateForeignWindow(HWND window) {
  ::HWND native = reinterpret_cast<::HWND>(window);
  // SetForegroundWindow alone would leave a minimised window minimised.
  if (::IsIconic(native)) ::ShowWindow(native, SW_RESTORE);
  ::SetForegroundWindow(native);
}

std::vector<ForeignWindow> Win32Backend::ForeignWindows() {
  std::vector<ForeignWindow> result;
  ::EnumWindows(
      [](::HWND window, ::LPARAM param) -> ::BOOL {
        ::DWORD process = 0;
        ::GetWindowThreadProcessId(window, &process);
        // The program's own windows are left out. Class names and titles longer than the buffers,
        // 255 and 511 characters, arrive cut.
        if (process == ::GetCurrentProcessId()) return TRUE;
        wchar_t className[256] = {};
        wchar_t text[512] = {};
        ::GetClassNameW(window, className, static_cast<int>(std::size(className)));
        ::GetWindowTextW(window, text, static_cast<int>(std::size(text)));
        reinterpret_cast<std::vector<ForeignWindow>*>(param)->push_back(
            {reinterpret_cast<HWND>(window), Narrow(className), Narrow(text)});
        return TRUE;
      },
      reinterpret_cast<::LPARAM>(&result));
  return result;
}

void Win32Backend::ShowErrorBox(const std::string& title, const std::string& message) {
  // In front of the window whose action failed, with the focus.
  const SystemDialogScope scope(systemDialogs_);
  const ApplicationWindowShown button(Native(ApplicationWindow()));
  ::MessageBoxW(Native(Win32FormView::Opener(ApplicationWindow())), Widen(message).c_str(),
                Widen(title).c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

std::optional<std::string> Win32Backend::ExecuteSaveDialog(const SaveDialogRequest& request) {
  std::vector<wchar_t> file(32768, L'\0');
  const std::wstring start = Widen(request.fileName);
  std::copy_n(start.begin(), std::min(start.size(), file.size() - 1), file.begin());
  const std::wstring filter = FilterList(request.filter);
  const std::wstring title = Widen(request.title);
  const std::wstring dir = Widen(request.initialDir);
  std::string ext = request.defaultExt;
  if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
  const std::wstring defaultExt = Widen(ext);

  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = Native(Win32FormView::Opener(ApplicationWindow()));
  dialog.lpstrFilter = request.filter.empty() ? nullptr : filter.c_str();
  dialog.nFilterIndex = static_cast<::DWORD>(std::max(request.filterIndex, 0));
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<::DWORD>(file.size());
  dialog.lpstrInitialDir = dir.empty() ? nullptr : dir.c_str();
  dialog.lpstrTitle = title.empty() ? nullptr : title.c_str();
  dialog.lpstrDefExt = defaultExt.empty() ? nullptr : defaultExt.c_str();
  dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
  const SystemDialogScope scope(systemDialogs_);
  const ApplicationWindowShown button(Native(ApplicationWindow()));
  // A name confirmed after the end was chosen is not written to.
  if (!::GetSaveFileNameW(&dialog) || Ending()) return std::nullopt;
  return Narrow(file.data());
}

void Win32Backend::PopupMenu(TPopupMenu& menu, TPoint at) {
  // The windows' face, where the system's menu font cannot show the captions.
  const TApplication* app = InstalledApplication();
  const std::wstring face = app && app->MainForm() ? FaceFor(app->MainForm()->Font().Name) : L"";
  const Win32PopupMenu shown(menu.Items(), face);
  HMENU native = static_cast<HMENU>(shown.Handle());
  openMenu_ = &shown;
  menuWatch_->Set(&menu);
  // Without the foreground the menu would not close when the user clicks elsewhere.
  ::SetForegroundWindow(Native(host_));
  const ::UINT command =
      static_cast<::UINT>(::TrackPopupMenu(native, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY,
                                           at.X, at.Y, 0, Native(host_), nullptr));
  ::PostMessageW(Native(host_), kWakeMessage, 0, 0);
  openMenu_ = nullptr;
  TPopupMenu* still = menuWatch_->menu;
  menuWatch_->Set(nullptr);
  if (command == 0 || !still) return;
  if (const TMenuItem* item = still->Items().FindCommand(command)) still->ItemChosen(*item);
}

TPoint Win32Backend::CursorPos() {
  POINT point{};
  ::GetCursorPos(&point);
  return TPoint{point.x, point.y};
}

bool Win32Backend::KeyIsDown(int virtualKey) {
  // The high bit tells that the key is held, the low bit its toggle state: Caps Lock switched on
  // but released gives 0x0001 and so false.
  return (::GetKeyState(virtualKey) & 0x8000) != 0;
}

// Each picture is converted once and the handle reused. The cache owns the handles until the
// destructor, so callers must not destroy them.
void* Win32Backend::IconFor(const PictureRef& picture) {
  if (!picture) return nullptr;
  auto it = iconHandles_.find(picture.get());
  if (it == iconHandles_.end()) {
    it = iconHandles_.emplace(picture.get(), IconFromPicture(*picture)).first;
  }
  return it->second;
}

bool Win32Backend::NotifyIcon(DWORD action, const NOTIFYICONDATAA& record, PictureRef picture) {
  const std::pair<HWND, UINT> key{record.hWnd, record.uID};
  auto it = iconIds_.find(key);
  // An add needs a key not yet known, any other action a known one; otherwise it fails without
  // asking the shell.
  if (action == program::kIconAdd ? it != iconIds_.end() : it == iconIds_.end()) return false;
  const UINT id = it != iconIds_.end() ? it->second : nextIconId_;

  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = Native(host_);
  data.uID = id;
  if (record.uFlags & program::kIconMessageFlag) {
    data.uFlags |= NIF_MESSAGE;
    // The shell reports to the host with this message, not with the program's own; HostMessage
    // then passes the event on under the program's window and id.
    data.uCallbackMessage = kIconMessage;
  }
  if (record.uFlags & program::kIconPictureFlag) {
    data.uFlags |= NIF_ICON;
    data.hIcon = static_cast<::HICON>(IconFor(picture));
  }
  if (record.uFlags & program::kIconTipFlag) {
    data.uFlags |= NIF_TIP;
    const std::string tip(record.szTip, std::find(record.szTip, std::end(record.szTip), '\0'));
    // Cut to leave room for the terminating NUL, which the zeroed structure already supplies.
    const std::wstring wide = Widen(tip).substr(0, std::size(data.szTip) - 1);
    std::copy(wide.begin(), wide.end(), data.szTip);
  }
  const ::DWORD nativeAction = action == program::kIconAdd      ? NIM_ADD
                               : action == program::kIconModify ? NIM_MODIFY
                                                                : NIM_DELETE;
  // Nothing is recorded until the shell has accepted the change. A failed add thus uses up no id,
  // as nextIconId_ advances only below.
  if (!::Shell_NotifyIconW(nativeAction, &data)) return false;
  NOTIFYICONDATAW& shown = shownIcons_->records[id];
  if (action == program::kIconAdd) {
    iconIds_.emplace(key, nextIconId_++);
    shown = data;
  } else if (action == program::kIconModify) {
    // Only the flagged fields are merged. An icon added with picture and tip and then modified
    // with a new tip alone keeps its picture, and its flags still name both.
    if (data.uFlags & NIF_MESSAGE) shown.uCallbackMessage = data.uCallbackMessage;
    if (data.uFlags & NIF_ICON) shown.hIcon = data.hIcon;
    if (data.uFlags & NIF_TIP) std::copy(std::begin(data.szTip), std::end(data.szTip), shown.szTip);
    shown.uFlags |= data.uFlags;
  } else {
    iconIds_.erase(it);
    shownIcons_->records.erase(id);
  }
  return true;
}

void Win32Backend::AddIconsAgain() {
  bool refused = false;
  for (auto& [id, record] : shownIcons_->records) {
    if (::Shell_NotifyIconW(NIM_ADD, &record)) continue;
    // Shown still, or already added by an earlier offer: nothing is missing.
    if (::Shell_NotifyIconW(NIM_MODIFY, &record)) continue;
    refused = true;
  }
  ::HWND host = Native(host_);
  const auto left = static_cast<::LONG>(iconRetryUntil_ - ::GetTickCount());
  if (refused && left > 0) {
    ::SetTimer(host, kIconRetryTimer, kIconRetryMilliseconds, nullptr);
  } else {
    ::KillTimer(host, kIconRetryTimer);
  }
}

void Win32Backend::ShellOpen(const std::string& operation, const std::string& file,
                             const std::string& directory, int showCommand) {
  // Shell extensions the association may run expect COM on this thread.
  static const ::HRESULT com =
      ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  (void)com;
  // An empty operation is passed as null, which selects the file type's default verb, and an empty
  // directory as null, which means the current one.
  const std::wstring verb = Widen(operation), path = Widen(file), dir = Widen(directory);
  // Owned by the main window, as the program asks: the shell's own messages appear there.
  ::ShellExecuteW(Native(MainWindow()), verb.empty() ? nullptr : verb.c_str(), path.c_str(),
                  nullptr, dir.empty() ? nullptr : dir.c_str(), showCommand);
}

HANDLE Win32Backend::OpenNamedMutex(const std::string& name) {
  return reinterpret_cast<HANDLE>(::OpenMutexW(MUTEX_ALL_ACCESS, FALSE, Widen(name).c_str()));
}

HANDLE Win32Backend::CreateNamedMutex(const std::string& name, bool& alreadyExisted) {
  ::HANDLE mutex = ::CreateMutexW(nullptr, FALSE, Widen(name).c_str());
  // CreateMutexW returns a valid handle even when the mutex already existed; only the last error
  // tells the cases apart. A failed creation reports false along with a zero handle.
  alreadyExisted = mutex != nullptr && ::GetLastError() == ERROR_ALREADY_EXISTS;
  return reinterpret_cast<HANDLE>(mutex);
}

void Win32Backend::CloseNamedMutex(HANDLE mutex) {
  // Zero, the result of a failed open or create, is accepted and ignored.
  if (mutex != 0) ::CloseHandle(reinterpret_cast<::HANDLE>(mutex));
}

}  // namespace platform::win32
