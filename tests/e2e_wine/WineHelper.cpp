// A small Windows program the Wine end-to-end tests run beside quillnest.exe to do what only a
// program inside Windows can: copy bytes as an ANSI program does, press a button with the
// system's button message, ask which window the user would see at a point, announce a new task
// bar (or one that starts slowly), hold a file as other Windows programs do. One command per run;
// exit code 0 on success, 1 when the check failed, 2 on bad arguments. Built with -municode: wide
// texts need no code page.
#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

std::vector<char> BytesFromHex(const wchar_t* hex) {
  std::vector<char> bytes;
  for (std::size_t i = 0; hex[i] && hex[i + 1]; i += 2) {
    const wchar_t pair[3] = {hex[i], hex[i + 1], L'\0'};
    bytes.push_back(static_cast<char>(std::wcstoul(pair, nullptr, 16)));
  }
  return bytes;
}

// A text argument, given as the hex of its UTF-8 bytes: Wine decodes the command line in the
// locale's character set, which need not hold the text.
std::wstring TextFromHex(const wchar_t* hex) {
  const std::vector<char> bytes = BytesFromHex(hex);
  if (bytes.empty()) return {};
  const int size = static_cast<int>(bytes.size());
  std::wstring text(static_cast<std::size_t>(size), L'\0');
  text.resize(static_cast<std::size_t>(
      ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), size, text.data(), size)));
  return text;
}

bool OpenClipboardPatiently() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (::OpenClipboard(nullptr)) return true;
    ::Sleep(50);
  }
  return false;
}

bool PutOnClipboard(UINT format, const void* data, std::size_t size) {
  HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, size);
  if (!memory) return false;
  std::memcpy(::GlobalLock(memory), data, size);
  ::GlobalUnlock(memory);
  if (::SetClipboardData(format, memory)) return true;
  ::GlobalFree(memory);
  return false;
}

// copy-ansi HEX [MARK...]: the bytes as CF_TEXT, as an ANSI program copies them; each MARK names
// a registered format put beside them (what password managers add).
int CopyAnsi(int argc, wchar_t** argv) {
  if (argc < 3) return kUsage;
  std::vector<char> bytes = BytesFromHex(argv[2]);
  bytes.push_back('\0');
  if (!OpenClipboardPatiently()) return kFailed;
  ::EmptyClipboard();
  bool ok = PutOnClipboard(CF_TEXT, bytes.data(), bytes.size());
  for (int i = 3; i < argc; ++i) {
    const DWORD zero = 0;
    ok = ok && PutOnClipboard(::RegisterClipboardFormatW(argv[i]), &zero, sizeof zero);
  }
  ::CloseClipboard();
  return ok ? 0 : kFailed;
}

// copy-many COUNT MILLISECONDS PREFIX [window]: copies "PREFIX-0" ... as CF_TEXT, sleeping
// between the copies without taking messages, as a program busy between copies does; the
// clipboard opened without a window, or with "window" by a window of its own.
int CopyMany(int argc, wchar_t** argv) {
  if (argc < 5) return kUsage;
  const int count = static_cast<int>(std::wcstol(argv[2], nullptr, 10));
  const DWORD pause = static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10));
  HWND owner = argc > 5 && std::wstring(argv[5]) == L"window"
                   ? ::CreateWindowExW(0, L"STATIC", L"qn copier", WS_POPUP, 0, 0, 0, 0, nullptr,
                                       nullptr, ::GetModuleHandleW(nullptr), nullptr)
                   : nullptr;
  for (int i = 0; i < count; ++i) {
    if (i > 0) ::Sleep(pause);
    char text[256];
    std::snprintf(text, sizeof text, "%ls-%d", argv[4], i);
    bool open = false;
    for (int attempt = 0; attempt < 100 && !open; ++attempt) {
      open = ::OpenClipboard(owner) != 0;
      if (!open) ::Sleep(10);
    }
    if (!open) return kFailed;
    ::EmptyClipboard();
    const bool ok = PutOnClipboard(CF_TEXT, text, std::strlen(text) + 1);
    ::CloseClipboard();
    if (!ok) return kFailed;
  }
  // Stays the owner a moment, as the program that copied goes on running.
  ::Sleep(pause);
  return 0;
}

HWND WaitForWindow(const wchar_t* className) {
  for (int attempt = 0; attempt < 300; ++attempt) {
    HWND window = ::FindWindowW(className, nullptr);
    if (window && ::IsWindowVisible(window)) return window;
    ::Sleep(100);
  }
  return nullptr;
}

struct ButtonSearch {
  const wchar_t* prefix;
  std::vector<HWND> found;
};

BOOL CALLBACK CollectButton(HWND child, LPARAM param) {
  auto* search = reinterpret_cast<ButtonSearch*>(param);
  wchar_t className[64] = {};
  wchar_t text[256] = {};
  ::GetClassNameW(child, className, 64);
  ::GetWindowTextW(child, text, 256);
  const bool button = _wcsicmp(className, L"Button") == 0 && ::IsWindowVisible(child);
  const std::size_t length = std::wcslen(search->prefix);
  if (button && std::wcsncmp(text, search->prefix, length) == 0) search->found.push_back(child);
  return TRUE;
}

std::vector<HWND> Buttons(HWND window, const wchar_t* prefix) {
  ButtonSearch search{prefix, {}};
  ::EnumChildWindows(window, CollectButton, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// click CLASS HEXTEXT: BM_CLICK to the button whose caption is or starts with the text in the
// first visible window of CLASS, as the keyboard and automation tools press it.
int Click(int argc, wchar_t** argv) {
  if (argc < 4) return kUsage;
  HWND window = WaitForWindow(argv[2]);
  if (!window) return kFailed;
  const std::wstring text = TextFromHex(argv[3]);
  std::vector<HWND> buttons = Buttons(window, text.c_str());
  // A caption that is all of one button's and the start of another's names the first.
  for (HWND button : buttons) {
    wchar_t caption[256] = {};
    ::GetWindowTextW(button, caption, 256);
    if (text == caption) buttons = {button};
  }
  if (buttons.size() != 1) {
    std::fwprintf(stderr, L"%zu buttons of that caption\n", buttons.size());
    return kFailed;
  }
  // Posted: a press that opens a modal dialog returns only when the dialog closes.
  return ::PostMessageW(buttons.front(), BM_CLICK, 0, 0) ? 0 : kFailed;
}

// centre CLASS HEXTEXT: the screen position of that button's centre, "x y", for a mouse click.
int Centre(int argc, wchar_t** argv) {
  if (argc < 4) return kUsage;
  HWND window = WaitForWindow(argv[2]);
  if (!window) return kFailed;
  const std::wstring text = TextFromHex(argv[3]);
  const std::vector<HWND> buttons = Buttons(window, text.c_str());
  if (buttons.empty()) return kFailed;
  RECT frame{};
  ::GetWindowRect(buttons.front(), &frame);
  std::printf("%ld %ld\n", (frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2);
  return 0;
}

// close CLASS: the close box of the first visible window of CLASS.
int Close(int argc, wchar_t** argv) {
  if (argc < 3) return kUsage;
  HWND window = WaitForWindow(argv[2]);
  if (!window) return kFailed;
  return ::PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0) ? 0 : kFailed;
}

// save-as HEXPATH: types the path into the open save dialog and confirms it.
int SaveAs(int argc, wchar_t** argv) {
  if (argc < 3) return kUsage;
  HWND dialog = WaitForWindow(L"#32770");
  if (!dialog) return kFailed;
  const std::wstring path = TextFromHex(argv[2]);
  HWND name = nullptr;
  for (int id : {1152, 1148}) {  // the name's edit box, or its combo box
    if (!name) name = ::GetDlgItem(dialog, id);
  }
  if (!name) return kFailed;
  ::SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
  return ::PostMessageW(dialog, WM_COMMAND, IDOK, 0) ? 0 : kFailed;
}

// edit-text CLASS: the text of the first edit control (the viewer's) of the first visible window
// of CLASS, as the hex of its UTF-8 bytes.
void PrintHex(const std::wstring& text) {
  const int size = static_cast<int>(text.size());
  std::string utf8(static_cast<std::size_t>(size) * 4, '\0');
  utf8.resize(static_cast<std::size_t>(
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, utf8.data(),
                            static_cast<int>(utf8.size()), nullptr, nullptr)));
  for (unsigned char c : utf8) std::printf("%02x", c);
}

// WM_GETTEXT itself: another process's window answers it, not its cached title.
std::wstring SentText(HWND window) {
  std::wstring text(4096, L'\0');
  text.resize(static_cast<std::size_t>(
      ::SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
  return text;
}

int EditText(int argc, wchar_t** argv) {
  if (argc < 3) return kUsage;
  HWND window = WaitForWindow(argv[2]);
  if (!window) return kFailed;
  HWND edit = ::FindWindowExW(window, nullptr, L"RICHEDIT50W", nullptr);
  if (!edit) return kFailed;
  PrintHex(SentText(edit));
  std::printf("\n");
  return 0;
}

// stacking CLASS: at the centre of each button of the first visible window of CLASS, the window
// the user sees is that button; and that window is in front.
int Stacking(int argc, wchar_t** argv) {
  if (argc < 3) return kUsage;
  HWND window = WaitForWindow(argv[2]);
  if (!window) return kFailed;
  int result = 0;
  for (int attempt = 0; attempt < 50; ++attempt) {
    result = 0;
    const std::vector<HWND> buttons = Buttons(window, L"");
    if (buttons.empty()) result = kFailed;
    for (HWND button : buttons) {
      RECT frame{};
      ::GetWindowRect(button, &frame);
      const POINT centre{(frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2};
      HWND seen = ::WindowFromPoint(centre);
      if (seen != button) {
        wchar_t text[256] = {}, seenClass[64] = {};
        ::GetWindowTextW(button, text, 256);
        ::GetClassNameW(::GetAncestor(seen, GA_ROOT), seenClass, 64);
        std::fwprintf(stderr, L"covered: %ls (by a window of %ls)\n", text, seenClass);
        result = kFailed;
      }
    }
    if (::GetForegroundWindow() != window) {
      std::fwprintf(stderr, L"not in front\n");
      result = kFailed;
    }
    if (result == 0) break;
    ::Sleep(100);
  }
  return result;
}

// taskbar-created: what a notification area that starts afresh broadcasts.
int TaskbarCreated() {
  const UINT message = ::RegisterWindowMessageW(L"TaskbarCreated");
  return ::SendNotifyMessageW(HWND_BROADCAST, message, 0, 0) ? 0 : kFailed;
}

// forget-icons CLASS: the notification area drops the icons of the window of CLASS, as one that
// starts afresh (Explorer restarted) no longer shows them.
int ForgetIcons(int argc, wchar_t** argv) {
  if (argc < 3) return kUsage;
  HWND window = ::FindWindowW(argv[2], nullptr);
  if (!window) return kFailed;
  bool any = false;
  for (UINT id = 1; id <= 8; ++id) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = id;
    any = ::Shell_NotifyIconW(NIM_DELETE, &data) || any;
  }
  return any ? 0 : kFailed;
}

int refusedIcons = 0;

LRESULT CALLBACK StartingTray(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_COPYDATA) return ::DefWindowProcW(window, message, wParam, lParam);
  ++refusedIcons;
  return FALSE;
}

// tray-starting CLASS MILLISECONDS: Explorer started again, as the window of CLASS sees it: the
// notification area no longer shows that window's icons and announces itself, but refuses
// icons for the time given (its tray window is found first and says no); then it takes them.
// Prints how many icons it refused.
int TrayStarting(int argc, wchar_t** argv) {
  if (argc < 4) return kUsage;
  if (ForgetIcons(argc, argv) != 0) return kFailed;
  WNDCLASSW tray{};
  tray.lpfnWndProc = StartingTray;
  tray.hInstance = ::GetModuleHandleW(nullptr);
  tray.lpszClassName = L"Shell_TrayWnd";
  ::RegisterClassW(&tray);
  HWND window = ::CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"Shell_TrayWnd", L"", WS_POPUP,
                                  0, 0, 0, 0, nullptr, nullptr, tray.hInstance, nullptr);
  if (!window || ::FindWindowW(L"Shell_TrayWnd", nullptr) != window) return kFailed;
  if (TaskbarCreated() != 0) return kFailed;
  const DWORD end = ::GetTickCount() + static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10));
  for (LONG left; (left = static_cast<LONG>(end - ::GetTickCount())) > 0;) {
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left), QS_ALLINPUT);
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
  }
  ::DestroyWindow(window);
  std::printf("%d\n", refusedIcons);
  return 0;
}

// hold PATH MILLISECONDS [writer]: opens the file as a scanner or an editor does (others may
// read and write, not delete or rename), or with "writer" as another instance of the program
// writes it (others may only read), says "held", and lets go after the time (0: never).
int Hold(int argc, wchar_t** argv) {
  if (argc < 4) return kUsage;
  const bool writer = argc > 4 && std::wstring(argv[4]) == L"writer";
  HANDLE file = ::CreateFileW(argv[2], writer ? GENERIC_WRITE : GENERIC_READ,
                              writer ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return kFailed;
  std::printf("held\n");
  std::fflush(stdout);
  const DWORD time = static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10));
  ::Sleep(time == 0 ? INFINITE : time);
  ::CloseHandle(file);
  return 0;
}

// box-text CLASS: the texts of the static controls of the first visible window of CLASS (a
// message box's message), each as the hex of its UTF-8 bytes on a line of its own.
int BoxText(int argc, wchar_t** argv) {
  if (argc < 3) return kUsage;
  HWND window = WaitForWindow(argv[2]);
  if (!window) return kFailed;
  for (HWND child = ::FindWindowExW(window, nullptr, L"Static", nullptr); child;
       child = ::FindWindowExW(window, child, L"Static", nullptr)) {
    PrintHex(SentText(child));
    std::printf("\n");
  }
  return 0;
}

// clipboard-owner: the window that owns the clipboard now, in hex (0: none).
int ClipboardOwner() {
  std::printf("%llx\n", static_cast<unsigned long long>(
                            reinterpret_cast<std::uintptr_t>(::GetClipboardOwner())));
  return 0;
}

// acp: the system's ANSI code page.
int Acp() {
  std::printf("%u\n", ::GetACP());
  return 0;
}

std::wstring Caption(HWND window) {
  wchar_t text[256] = {};
  ::GetWindowTextW(window, text, 256);
  return text;
}

// focus CLASS: the control with the keyboard focus in the first visible window of CLASS, as
// "HEXCAPTION CHECKED" (CHECKED: 1 for a checked button, else 0).
int Focus(int argc, wchar_t** argv) {
  if (argc < 3) return kUsage;
  HWND window = WaitForWindow(argv[2]);
  if (!window) return kFailed;
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!::GetGUIThreadInfo(::GetWindowThreadProcessId(window, nullptr), &info)) return kFailed;
  if (!info.hwndFocus || ::GetAncestor(info.hwndFocus, GA_ROOT) != window) {
    wchar_t active[64] = {};
    ::GetClassNameW(info.hwndActive, active, 64);
    wchar_t front[64] = {};
    ::GetClassNameW(::GetForegroundWindow(), front, 64);
    std::fwprintf(stderr, L"the focus is elsewhere; active: \"%ls\", in front: \"%ls\"%ls\n",
                  active, front, ::IsWindowEnabled(window) ? L"" : L"; the window is disabled");
    std::printf("none 0\n");
    return 0;
  }
  PrintHex(Caption(info.hwndFocus));
  const bool checked = ::SendMessageW(info.hwndFocus, BM_GETCHECK, 0, 0) == BST_CHECKED;
  std::printf(" %d\n", checked ? 1 : 0);
  return 0;
}

struct ProcessWindows {
  DWORD process;
  std::vector<HWND> found;
};

// task-buttons CLASS: how many windows of the process that has a window of CLASS the task bar
// shows a button for: visible top-level windows that are not tool windows, unowned or marked
// as application windows.
int TaskButtons(int argc, wchar_t** argv) {
  if (argc < 3) return kUsage;
  HWND any = ::FindWindowW(argv[2], nullptr);
  if (!any) return kFailed;
  ProcessWindows search{0, {}};
  ::GetWindowThreadProcessId(any, &search.process);
  ::EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<ProcessWindows*>(param);
        DWORD process = 0;
        ::GetWindowThreadProcessId(window, &process);
        const LONG_PTR ex = ::GetWindowLongPtrW(window, GWL_EXSTYLE);
        const bool button = ::IsWindowVisible(window) && !(ex & WS_EX_TOOLWINDOW) &&
                            (!::GetWindow(window, GW_OWNER) || (ex & WS_EX_APPWINDOW));
        if (process == s->process && button) s->found.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  std::printf("%zu\n", search.found.size());
  return 0;
}

int CALLBACK FaceFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

bool FaceExists(HDC dc, const wchar_t* face) {
  LOGFONTW query{};
  query.lfCharSet = DEFAULT_CHARSET;
  std::wcsncpy(query.lfFaceName, face, LF_FACESIZE - 1);
  bool found = false;
  ::EnumFontFamiliesExW(dc, &query, FaceFound, reinterpret_cast<LPARAM>(&found), 0);
  return found;
}

// The forms' font: 12 pixels at 96 pixels per inch, "ＭＳ Ｐゴシック" or, where the system lacks
// it, the Japanese face it has in its place. (Another process's font handle means nothing here.)
HFONT FormFont(HDC dc, int dpi) {
  const wchar_t* face = L"\xFF2D\xFF33 \xFF30\x30B4\x30B7\x30C3\x30AF";
  for (const wchar_t* other : {L"MS UI Gothic", L"Meiryo UI", L"Yu Gothic UI", L"MS PGothic",
                               L"IPAPGothic", L"IPAGothic"}) {
    if (FaceExists(dc, face)) break;
    face = other;
  }
  LOGFONTW logical{};
  logical.lfHeight = -::MulDiv(12, dpi, 96);
  logical.lfCharSet = DEFAULT_CHARSET;
  std::wcsncpy(logical.lfFaceName, face, LF_FACESIZE - 1);
  return ::CreateFontIndirectW(&logical);
}

// fit CLASS: every visible control of the first visible window of CLASS holds its caption (in
// the control's own font) and its check-box or radio glyph, and lies inside the client area.
// Prints the screen's resolution, then each control that cuts; fails when one does.
int Fit(int argc, wchar_t** argv) {
  if (argc < 3) return kUsage;
  HWND window = WaitForWindow(argv[2]);
  if (!window) return kFailed;
  HDC screen = ::GetDC(nullptr);
  const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
  HFONT font = FormFont(screen, dpi);
  HGDIOBJ oldFont = ::SelectObject(screen, font);
  std::printf("dpi %d\n", dpi);
  RECT client{};
  ::GetClientRect(window, &client);
  std::vector<HWND> children;
  ::EnumChildWindows(
      window,
      [](HWND child, LPARAM param) -> BOOL {
        if (::IsWindowVisible(child)) reinterpret_cast<std::vector<HWND>*>(param)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&children));
  int cut = 0;
  for (HWND child : children) {
    wchar_t className[64] = {};
    ::GetClassNameW(child, className, 64);
    std::wstring text = Caption(child);
    // An access key's mark is not drawn.
    text.erase(std::remove(text.begin(), text.end(), L'&'), text.end());
    RECT bounds{};
    ::GetClientRect(child, &bounds);
    RECT frame{};
    ::GetWindowRect(child, &frame);
    ::MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&frame), 2);
    const bool inside = frame.left >= 0 && frame.top >= 0 && frame.right <= client.right &&
                        frame.bottom <= client.bottom;
    SIZE extent{};
    ::GetTextExtentPoint32W(screen, text.c_str(), static_cast<int>(text.size()), &extent);
    int needX = extent.cx, needY = extent.cy;
    if (_wcsicmp(className, L"Button") == 0) {
      const LONG_PTR type = ::GetWindowLongPtrW(child, GWL_STYLE) & BS_TYPEMASK;
      const bool glyph = type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON ||
                         type == BS_AUTORADIOBUTTON;
      if (glyph) {
        // The glyph, the system's gap after it, the caption.
        const int box = ::GetSystemMetrics(SM_CXMENUCHECK);
        needX = box + extent.cx + 4 * dpi / 96;
        needY = std::max<int>(box, extent.cy);
      } else if (type == BS_GROUPBOX) {
        needX = extent.cx + 8 * dpi / 96;
      } else {
        needX = extent.cx + 4 * ::GetSystemMetrics(SM_CXEDGE);
        needY = extent.cy + 2 * ::GetSystemMetrics(SM_CYEDGE);
      }
    } else if (_wcsicmp(className, L"Static") != 0) {
      continue;  // an editor scrolls its text
    }
    if (!inside || bounds.right < needX || bounds.bottom < needY) {
      std::printf("cut ");
      PrintHex(text);
      std::printf(" need %dx%d has %ldx%ld%s\n", needX, needY, bounds.right, bounds.bottom,
                  inside ? "" : " outside the window");
      ++cut;
    }
  }
  ::SelectObject(screen, oldFont);
  ::DeleteObject(font);
  ::ReleaseDC(nullptr, screen);
  return cut == 0 ? 0 : kFailed;
}

// menu-font-lacks HEXTEXT: the system's menu font has no glyph for some character of the text.
int MenuFontLacks(int argc, wchar_t** argv) {
  if (argc < 3) return kUsage;
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (!::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    return kFailed;
  }
  const std::wstring text = TextFromHex(argv[2]);
  HFONT font = ::CreateFontIndirectW(&metrics.lfMenuFont);
  HDC screen = ::GetDC(nullptr);
  HGDIOBJ old = ::SelectObject(screen, font);
  std::vector<WORD> glyphs(text.size());
  ::GetGlyphIndicesW(screen, text.c_str(), static_cast<int>(text.size()), glyphs.data(),
                     GGI_MARK_NONEXISTING_GLYPHS);
  ::SelectObject(screen, old);
  ::ReleaseDC(nullptr, screen);
  ::DeleteObject(font);
  for (WORD glyph : glyphs) {
    if (glyph == 0xFFFF) return 0;
  }
  return kFailed;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return kUsage;
  const std::wstring command = argv[1];
  if (command == L"copy-ansi") return CopyAnsi(argc, argv);
  if (command == L"copy-many") return CopyMany(argc, argv);
  if (command == L"click") return Click(argc, argv);
  if (command == L"stacking") return Stacking(argc, argv);
  if (command == L"centre") return Centre(argc, argv);
  if (command == L"close") return Close(argc, argv);
  if (command == L"edit-text") return EditText(argc, argv);
  if (command == L"save-as") return SaveAs(argc, argv);
  if (command == L"taskbar-created") return TaskbarCreated();
  if (command == L"hold") return Hold(argc, argv);
  if (command == L"forget-icons") return ForgetIcons(argc, argv);
  if (command == L"tray-starting") return TrayStarting(argc, argv);
  if (command == L"box-text") return BoxText(argc, argv);
  if (command == L"acp") return Acp();
  if (command == L"clipboard-owner") return ClipboardOwner();
  if (command == L"focus") return Focus(argc, argv);
  if (command == L"task-buttons") return TaskButtons(argc, argv);
  if (command == L"fit") return Fit(argc, argv);
  if (command == L"menu-font-lacks") return MenuFontLacks(argc, argv);
  return kUsage;
}
