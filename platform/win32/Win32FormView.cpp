#include "platform/win32/Win32FormView.h"

#include <algorithm>
#include <climits>
#include <map>
#include <set>

#include "platform/core/vcl/Application.h"
#include "platform/core/vcl/Controls.h"
#include "platform/core/vcl/Forms.h"
#include "platform/core/vcl/StdCtrls.h"
#include "platform/core/winapi/System.h"
#include "platform/os/win32/Win32Text.h"
#include "platform/win32/Win32Backend.h"

// The system's headers last: their macros would rename the program's own constants.
#include <windows.h>

#include <richedit.h>

namespace platform::win32 {

namespace {

constexpr ::UINT kPaintedMessage = WM_APP + 10;
// The resolution the forms' positions, sizes and font heights are given at.
constexpr int kDesignDpi = 96;

// The screen's resolution, which the program declares itself aware of: the forms are laid out
// at it, as the system would otherwise stretch them blurred (or, where it does not, cut them).
int ScreenDpi() {
  HDC screen = ::GetDC(nullptr);
  const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
  ::ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : kDesignDpi;
}

void SetStyleBits(::HWND window, ::LONG_PTR bits, bool on) {
  const ::LONG_PTR style = ::GetWindowLongPtrW(window, GWL_STYLE);
  const ::LONG_PTR wanted = on ? (style | bits) : (style & ~bits);
  if (wanted != style) ::SetWindowLongPtrW(window, GWL_STYLE, wanted);
}

::HWND Native(void* window) {
  return static_cast<::HWND>(window);
}

// The handles of all living form windows. The constructor adds and the destructor removes, so a
// lookup tells a form's window from other windows on the desktop.
std::set<void*>& FormWindows() {
  static std::set<void*> windows;
  return windows;
}

// The same windows keyed by form, for WindowOf; it must be filled and emptied together with
// FormWindows.
std::map<const TForm*, void*>& WindowsByForm() {
  static std::map<const TForm*, void*> windows;
  return windows;
}

LRESULT CALLBACK FormProc(::HWND window, ::UINT message, ::WPARAM wParam, ::LPARAM lParam) {
  // The user data is null while CreateWindowExW is still running and again once the destructor has
  // cleared it; messages arriving then get the default handling.
  auto* view = reinterpret_cast<Win32FormView*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (view) return view->Message(message, wParam, lParam);
  return ::DefWindowProcW(window, message, wParam, lParam);
}

// Each form's window is of the form's own class ("TFmMein", "TFmKakunin", ...), as scripts
// that automate the program find it.
void RegisterFormClass(const std::wstring& name) {
  static std::set<std::wstring> registered;
  // A class name can be registered only once per process, so a second form of the same class stops
  // here.
  if (!registered.insert(name).second) return;
  WNDCLASSEXW form{};
  form.cbSize = sizeof form;
  form.lpfnWndProc = FormProc;
  form.hInstance = ::GetModuleHandleW(nullptr);
  form.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  // The executable's own picture (its resource 1), where it carries one.
  form.hIcon = ::LoadIconW(form.hInstance, MAKEINTRESOURCEW(1));
  // Win32 convention: a system colour used as a class brush is given as its index plus one.
  form.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  form.lpszClassName = name.c_str();
  ::RegisterClassExW(&form);
  // The rich edit the viewer uses.
  static const HMODULE richEdit = ::LoadLibraryW(L"Msftedit.dll");
  (void)richEdit;
}

// Turns a TColor into a COLORREF. With the top bit set the low byte is a system colour index:
// 0x8000000F gives index 15, the button face. Otherwise the low 24 bits already have COLORREF's
// order, red lowest, so 0x000000FF is pure red.
COLORREF ColorOf(TColor color) {
  const auto bits = static_cast<std::uint32_t>(color);
  if (bits & 0x80000000u) return ::GetSysColor(static_cast<int>(bits & 0xFF));
  return static_cast<COLORREF>(bits & 0x00FFFFFFu);
}

int CALLBACK FaceFound(const LOGFONTW*, const TEXTMETRICW*, ::DWORD, ::LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  // Zero ends the enumeration: one match is enough.
  return 0;
}

// Asks for the face in whatever character set it has. At most LF_FACESIZE - 1 characters are
// copied, so the zeroed structure keeps its terminator. An empty name matches the installed fonts
// in general and so counts as present.
bool FaceExists(const std::wstring& face) {
  LOGFONTW query{};
  query.lfCharSet = DEFAULT_CHARSET;
  face.copy(query.lfFaceName, LF_FACESIZE - 1);
  bool found = false;
  HDC screen = ::GetDC(nullptr);
  ::EnumFontFamiliesExW(screen, &query, FaceFound, reinterpret_cast<::LPARAM>(&found), 0);
  ::ReleaseDC(nullptr, screen);
  return found;
}

}  // namespace

// The stored face when the system has it, else the first Japanese user-interface face present.
std::wstring FaceFor(const std::string& name) {
  const std::wstring stored = Widen(name);
  if (FaceExists(stored)) return stored;
  for (const wchar_t* face : {L"MS UI Gothic", L"Meiryo UI", L"Yu Gothic UI", L"MS PGothic",
                              L"IPAPGothic", L"IPAGothic"}) {
    if (FaceExists(face)) return face;
  }
  // With none of the candidates installed, the stored name goes to the font mapper, which picks a
  // substitute.
  return stored;
}

namespace {

HFONT MakeFont(const TFont& font, int dpi) {
  LOGFONTW logical{};
  logical.lfHeight = ::MulDiv(font.Height, dpi, kDesignDpi);
  logical.lfWeight = font.Bold ? FW_BOLD : FW_NORMAL;
  logical.lfCharSet = static_cast<BYTE>(font.Charset);
  logical.lfQuality = DEFAULT_QUALITY;
  FaceFor(font.Name).copy(logical.lfFaceName, LF_FACESIZE - 1);
  return ::CreateFontIndirectW(&logical);
}

// Reads a rich edit's whole text as UTF-16 with CR LF line ends. The length query and the read
// must use the same line-end flag, or the buffer would not fit the text.
std::wstring WindowText(::HWND window) {
  GETTEXTLENGTHEX lengthQuery{GTL_USECRLF | GTL_NUMCHARS, 1200};
  const auto length =
      ::SendMessageW(window, EM_GETTEXTLENGTHEX, reinterpret_cast<::WPARAM>(&lengthQuery), 0);
  // One character more than the text, for the terminator the control writes: "a", a line break and
  // "b" count as 4 characters, so the buffer holds 5 and cb is 10 bytes. A negative answer, an
  // error, is treated as no text.
  std::wstring text(static_cast<std::size_t>(std::max<::LRESULT>(length, 0)) + 1, L'\0');
  GETTEXTEX query{};
  query.cb = static_cast<::DWORD>(text.size() * sizeof(wchar_t));
  query.flags = GT_USECRLF;
  query.codepage = 1200;  // UTF-16
  const auto got = ::SendMessageW(window, EM_GETTEXTEX, reinterpret_cast<::WPARAM>(&query),
                                  reinterpret_cast<::LPARAM>(text.data()));
  // The answer counts the characters copied without the terminator, so this trims the spare one.
  text.resize(static_cast<std::size_t>(std::max<::LRESULT>(got, 0)));
  return text;
}

::DWORD StyleFor(const TForm& form) {
  switch (form.BorderStyle) {
    case TBorderStyle::bsNone:
      return WS_POPUP;
    case TBorderStyle::bsDialog:
    case TBorderStyle::bsToolWindow:
      return WS_POPUP | WS_CAPTION | WS_SYSMENU;
    case TBorderStyle::bsSingle:
      return WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    case TBorderStyle::bsSizeToolWin:
    case TBorderStyle::bsSizeable:
      break;
  }
  // The sizeable styles get the full frame, with a sizing border and both the minimize and
  // maximize buttons.
  return WS_OVERLAPPEDWINDOW;
}

}  // namespace

Win32FormView::Win32FormView(TForm& form, void* applicationWindow)
    : form_(form), applicationWindow_(applicationWindow), dpi_(ScreenDpi()) {
  const std::wstring className = Widen(form.ClassName());
  RegisterFormClass(className);
  const ::DWORD exStyle = form.FormStyle == TFormStyle::fsStayOnTop ? WS_EX_TOPMOST : 0;
  ::HWND window = ::CreateWindowExW(exStyle | WS_EX_CONTROLPARENT, className.c_str(), L"",
                                    StyleFor(form), 0, 0, 0, 0, Native(applicationWindow), nullptr,
                                    ::GetModuleHandleW(nullptr), nullptr);
  window_ = window;
  FormWindows().insert(window_);
  WindowsByForm()[&form_] = window_;
  ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SyncForm();
  SyncControls();
}

// The order matters. Clearing the user data first sends the messages that DestroyWindow causes to
// the default procedure instead of a view being taken apart. Setting *alive_ to false tells a
// FromUser still on the stack that its view is gone.
Win32FormView::~Win32FormView() {
  *alive_ = false;
  ::HWND window = Native(window_);
  ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  FormWindows().erase(window_);
  WindowsByForm().erase(&form_);
  for (auto& [control, windows] : controls_) Destroy(windows);
  ::DestroyWindow(window);
  if (formFont_) ::DeleteObject(static_cast<::HFONT>(formFont_));
}

bool Win32FormView::IsFormWindow(void* window) {
  return FormWindows().count(window) != 0;
}

void* Win32FormView::WindowOf(const TForm& form) {
  auto it = WindowsByForm().find(&form);
  return it == WindowsByForm().end() ? nullptr : it->second;
}

void* Win32FormView::Opener(void* fallback) {
  ::HWND active = ::GetActiveWindow();
  if (active && IsFormWindow(active) && ::IsWindowVisible(active)) return active;
  // GetTopWindow and GW_HWNDNEXT walk the desktop's windows from front to back, so the first match
  // is the one nearest the user.
  for (::HWND window = ::GetTopWindow(nullptr); window; window = ::GetWindow(window, GW_HWNDNEXT)) {
    if (IsFormWindow(window) && ::IsWindowVisible(window)) return window;
  }
  return fallback;
}

// The child starts hidden and without size; SyncControl places and shows it. Ids count up from
// 1000 and are not reused within a form, even after a child is destroyed.
void* Win32FormView::MakeChild(const wchar_t* className, unsigned long style) {
  const auto id = static_cast<::UINT_PTR>(nextControlId_++);
  return ::CreateWindowExW(0, className, L"", WS_CHILD | style, 0, 0, 0, 0, Native(window_),
                           reinterpret_cast<::HMENU>(id), ::GetModuleHandleW(nullptr), nullptr);
}

void Win32FormView::FocusOnActivation() {
  ::HWND window = Native(window_);
  ::HWND focus = Native(focus_);
  // The remembered handle may be stale: its control may have been removed, hidden or disabled
  // since. Then the first tab stop takes the focus, and the form itself when there is none.
  if (!focus || !::IsWindow(focus) || !::IsChild(window, focus) || !::IsWindowVisible(focus) ||
      !::IsWindowEnabled(focus)) {
    focus = ::GetNextDlgTabItem(window, nullptr, FALSE);
  }
  ::SetFocus(focus ? focus : window);
}

// A dialog opened under the stay-on-top main window would be covered by it: every form but
// the main one belongs to the window that opened it, and stays on top when that one does.
void Win32FormView::BelongToOpener() {
  TApplication* app = InstalledApplication();
  // The main form keeps the application window as its owner.
  if (!app || app->MainForm() == &form_) return;
  ::HWND window = Native(window_);
  ::HWND opener = Native(Opener(applicationWindow_));
  // A window cannot own itself.
  if (opener == window) return;
  ::SetWindowLongPtrW(window, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(opener));
  // The new owner alone does not make this window topmost, so the opener's state is copied through
  // the insertion position.
  const bool onTop = (::GetWindowLongPtrW(opener, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
  // HWND_TOPMOST and HWND_TOP, spelled out: the macros name the program's own handle type here.
  ::HWND after = onTop ? reinterpret_cast<::HWND>(-1) : nullptr;
  ::SetWindowPos(window, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// Runs a user's action in the core and then shows what came of it. The action may destroy this
// view, for instance by closing its form, so a copy of the shared flag is held on the stack and
// checked before a member is touched. Callers must not rely on the view, or on iterators into
// controls_, afterwards.
void Win32FormView::FromUser(const std::function<void()>& action) {
  std::shared_ptr<bool> alive = alive_;
  EnterCore(action);
  if (!*alive) return;
  // The model may have refused or changed more than the window knows: show it as it is.
  SyncForm();
  SyncControls();
}

void Win32FormView::SetVisible(bool visible) {
  ::HWND window = Native(window_);
  if (!visible) {
    ::ShowWindow(window, SW_HIDE);
    return;
  }
  SyncForm();
  SyncControls();
  if (!::IsWindowVisible(window)) BelongToOpener();
  ::ShowWindow(window, SW_SHOW);
  BringToFront();
  // Shown while another program has the foreground, the window may be left inactive, and the
  // keys would reach none of its controls: the focus goes where the window keeps it (at first
  // its first tab stop), which activates it. Not while a modal form keeps it disabled.
  ::HWND focus = ::GetFocus();
  const bool focusInside = focus && (focus == window || ::IsChild(window, focus));
  if (!focusInside && ::IsWindowEnabled(window)) FocusOnActivation();
}

void Win32FormView::BringToFront() {
  ::SetForegroundWindow(Native(window_));
}

void Win32FormView::SetEnabled(bool enabled) {
  ::HWND window = Native(window_);
  ::EnableWindow(window, enabled);
  // Back from a modal form: the system gave the activation to no form (this one was disabled
  // when that one went), so the window it was opened from takes it back, with its focus.
  if (!enabled || !::IsWindowVisible(window)) return;
  ::HWND active = ::GetActiveWindow();
  if (!active || !IsFormWindow(active) || !::IsWindowVisible(active)) ::SetActiveWindow(window);
}

void Win32FormView::Changed(const TComponent& what) {
  if (&what == &form_) {
    SyncForm();
    SyncControls();
    return;
  }
  auto* control = dynamic_cast<const TControl*>(&what);
  if (!control) return;
  auto it = controls_.find(control);
  if (it == controls_.end()) {
    SyncControls();
  } else {
    SyncControl(const_cast<TControl&>(*control), it->second);
    SyncTabOrder();
  }
}

void Win32FormView::SyncForm() {
  ::HWND window = Native(window_);
  syncing_ = true;
  ::SetWindowTextW(window, Widen(form_.Caption()).c_str());
  if (formFont_) ::DeleteObject(static_cast<::HFONT>(formFont_));
  formFont_ = MakeFont(form_.Font(), dpi_);
  // The stored size is the client area's; the frame is the system's.
  RECT frame{0, 0, Scaled(form_.ClientWidth()), Scaled(form_.ClientHeight())};
  ::AdjustWindowRectEx(&frame, static_cast<::DWORD>(::GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                       static_cast<::DWORD>(::GetWindowLongPtrW(window, GWL_EXSTYLE)));
  ::SetWindowPos(window, nullptr, form_.Left(), form_.Top(), frame.right - frame.left,
                 frame.bottom - frame.top, SWP_NOZORDER | SWP_NOACTIVATE);
  syncing_ = false;
}

void Win32FormView::SyncControls() {
  const std::vector<TControl*>& current = form_.Controls();
  for (auto it = controls_.begin(); it != controls_.end();) {
    if (std::find(current.begin(), current.end(), it->first) == current.end()) {
      Destroy(it->second);
      it = controls_.erase(it);
    } else {
      ++it;
    }
  }
  for (TControl* control : current) SyncControl(*control, controls_[control]);
  SyncTabOrder();
}

// The system's dialog keys go by the children's stacking: Tab walks the tab stops from the top,
// the arrow keys walk a group (from one WS_GROUP window to the next). So the windows are
// stacked in the form's tab order, a radio group's buttons one group with one tab stop (the
// chosen button), and the controls without a tab stop last, each a group of its own.
void Win32FormView::SyncTabOrder() {
  std::vector<const TControl*> order;
  for (const TControl* control : form_.Controls()) {
    if (controls_.count(control) && controls_.at(control).main) order.push_back(control);
  }
  const auto key = [](const TControl* control) {
    return control->TabOrder() < 0 ? INT_MAX : control->TabOrder();
  };
  std::stable_sort(order.begin(), order.end(),
                   [&](const TControl* a, const TControl* b) { return key(a) < key(b); });
  std::vector<std::pair<::HWND, bool>> stack;  // window, starts a group
  std::vector<::HWND> untabbed;
  bool afterGroup = false;
  for (const TControl* control : order) {
    const ControlWindows& windows = controls_.at(control);
    if (!windows.items.empty()) {
      for (std::size_t i = 0; i < windows.items.size(); ++i) {
        stack.emplace_back(Native(windows.items[i]), i == 0);
      }
      // The frame beneath its buttons, a group of its own that no arrow key reaches.
      stack.emplace_back(Native(windows.main), true);
      afterGroup = true;
      continue;
    }
    if (control->TabOrder() < 0) {
      untabbed.push_back(Native(windows.main));
      continue;
    }
    stack.emplace_back(Native(windows.main), afterGroup);
    afterGroup = false;
  }
  for (::HWND window : untabbed) stack.emplace_back(window, true);
  ::HWND above = nullptr;  // HWND_TOP, whose macro names the program's own handle type here
  for (const auto& [window, startsGroup] : stack) {
    SetStyleBits(window, WS_GROUP, startsGroup);
    const ::HWND now =
        above ? ::GetWindow(above, GW_HWNDNEXT) : ::GetWindow(Native(window_), GW_CHILD);
    if (now != window) {
      ::SetWindowPos(window, above, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    above = window;
  }
}

// The font goes last, after the windows that draw with it. The entry is reset to empty, so that
// destroying it twice does nothing and a later sync would build it anew.
void Win32FormView::Destroy(ControlWindows& windows) {
  for (void* item : windows.items) ::DestroyWindow(Native(item));
  if (windows.main) ::DestroyWindow(Native(windows.main));
  if (windows.font) ::DeleteObject(static_cast<::HFONT>(windows.font));
  windows = {};
}

void Win32FormView::SyncControl(TControl& control, ControlWindows& windows) {
  ::HWND form = Native(window_);
  const bool shape = dynamic_cast<TShape*>(&control) != nullptr;
  if (shape) {
    // Drawn on the form itself.
    ::InvalidateRect(form, nullptr, TRUE);
    return;
  }
  if (!windows.main) {
    if (dynamic_cast<TCheckBox*>(&control)) {
      windows.main = MakeChild(L"BUTTON", BS_CHECKBOX | WS_TABSTOP);
    } else if (dynamic_cast<TButton*>(&control)) {
      // The system draws a push button's caption in its own colour only: one of another
      // colour ("プログラム終了" in red) is drawn here.
      const bool ownColour = control.Font().Color != TFont{}.Color;
      windows.main = MakeChild(L"BUTTON", (ownColour ? BS_OWNERDRAW : BS_PUSHBUTTON) | WS_TABSTOP);
    } else if (dynamic_cast<TRadioGroup*>(&control)) {
      // Clipped by its buttons above it, so that it never paints over them.
      windows.main = MakeChild(L"BUTTON", BS_GROUPBOX | WS_CLIPSIBLINGS);
    } else if (dynamic_cast<TRichEdit*>(&control)) {
      windows.main = MakeChild(MSFTEDIT_CLASS,
                               ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL | WS_TABSTOP | WS_BORDER);
      ::SendMessageW(Native(windows.main), EM_SETEVENTMASK, 0, ENM_CHANGE);
    } else {
      windows.main = MakeChild(L"STATIC", SS_LEFT);
    }
  }
  ::HWND main = Native(windows.main);
  if (windows.font) ::DeleteObject(static_cast<::HFONT>(windows.font));
  windows.font = MakeFont(control.Font(), dpi_);
  ::SendMessageW(main, WM_SETFONT, reinterpret_cast<::WPARAM>(windows.font), FALSE);
  ::SetWindowPos(main, nullptr, Scaled(control.Left()), Scaled(control.Top()),
                 Scaled(control.Width()), Scaled(control.Height()), SWP_NOZORDER | SWP_NOACTIVATE);
  ::EnableWindow(main, control.Enabled());

  if (auto* edit = dynamic_cast<TRichEdit*>(&control)) {
    // The viewer's text is clipboard text: bytes in the system's code page.
    const std::wstring text = WidenFromSystemCodePage(edit->Text());
    if (WindowText(main) != text) {
      syncing_ = true;
      ::SetWindowTextW(main, text.c_str());
      syncing_ = false;
    }
    ::SendMessageW(main, EM_SETREADONLY, edit->ReadOnly, 0);
  } else {
    ::SetWindowTextW(main, Widen(control.Caption()).c_str());
  }
  if (dynamic_cast<TLabel*>(&control)) FitLabel(main, windows.font);
  if (auto* box = dynamic_cast<TCheckBox*>(&control)) {
    ::SendMessageW(main, BM_SETCHECK, box->Checked() ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  if (auto* group = dynamic_cast<TRadioGroup*>(&control)) {
    if (windows.shownItems != group->Items()) {
      for (void* item : windows.items) ::DestroyWindow(Native(item));
      windows.items.clear();
      windows.shownItems = group->Items();
      for (const std::string& caption : windows.shownItems) {
        // Automatic: the arrow keys choose as they move, as in any radio group.
        ::HWND button = Native(MakeChild(L"BUTTON", BS_AUTORADIOBUTTON));
        ::SetWindowTextW(button, Widen(caption).c_str());
        windows.items.push_back(button);
      }
    }
    // The rows share the height below the caption evenly, in as many columns as stored.
    const int count = static_cast<int>(windows.items.size());
    const int columns = std::max(1, group->Columns);
    const int rows = std::max(1, (count + columns - 1) / columns);
    const int captionHeight = Scaled(16);
    const int rowHeight =
        std::max(1, (Scaled(control.Height()) - captionHeight - Scaled(4)) / rows);
    const int columnWidth = std::max(1, (Scaled(control.Width()) - Scaled(16)) / columns);
    const int chosen =
        group->ItemIndex() >= 0 && group->ItemIndex() < count ? group->ItemIndex() : 0;
    for (int i = 0; i < count; ++i) {
      ::HWND button = Native(windows.items[static_cast<std::size_t>(i)]);
      ::SendMessageW(button, WM_SETFONT, reinterpret_cast<::WPARAM>(windows.font), FALSE);
      ::SetWindowPos(button, nullptr, Scaled(control.Left() + 8) + (i / rows) * columnWidth,
                     Scaled(control.Top()) + captionHeight + (i % rows) * rowHeight, columnWidth,
                     rowHeight, SWP_NOZORDER | SWP_NOACTIVATE);
      ::SendMessageW(button, BM_SETCHECK, i == group->ItemIndex() ? BST_CHECKED : BST_UNCHECKED, 0);
      // Tab enters the group at its chosen button.
      SetStyleBits(button, WS_TABSTOP, i == chosen);
      ::EnableWindow(button, control.Enabled());
      ::ShowWindow(button, control.Visible() ? SW_SHOWNA : SW_HIDE);
    }
  }
  ::ShowWindow(main, control.Visible() ? SW_SHOWNA : SW_HIDE);
}

// A label grows to hold its caption, as labels size themselves to their text: a face the
// system has in place of the stored one may be wider.
void Win32FormView::FitLabel(void* label, void* font) {
  ::HWND window = Native(label);
  wchar_t caption[512] = {};
  ::GetWindowTextW(window, caption, static_cast<int>(std::size(caption)));
  HDC dc = ::GetDC(window);
  HGDIOBJ old = ::SelectObject(dc, font);
  RECT text{};
  ::DrawTextW(dc, caption, -1, &text, DT_SINGLELINE | DT_CALCRECT);
  ::SelectObject(dc, old);
  ::ReleaseDC(window, dc);
  RECT now{};
  ::GetClientRect(window, &now);
  if (text.right <= now.right && text.bottom <= now.bottom) return;
  ::SetWindowPos(window, nullptr, 0, 0, std::max(now.right, text.right),
                 std::max(now.bottom, text.bottom), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32FormView::Paint() {
  ::HWND window = Native(window_);
  PAINTSTRUCT paint{};
  HDC dc = ::BeginPaint(window, &paint);
  for (TControl* control : form_.Controls()) {
    auto* shape = dynamic_cast<TShape*>(control);
    if (!shape || !shape->Visible()) continue;
    HBRUSH brush = ::CreateSolidBrush(ColorOf(shape->BrushColor));
    HPEN pen = ::CreatePen(PS_SOLID, Scaled(shape->PenWidth), ColorOf(shape->PenColor));
    HGDIOBJ oldBrush = ::SelectObject(dc, brush);
    HGDIOBJ oldPen = ::SelectObject(dc, pen);
    const int l = Scaled(shape->Left()), t = Scaled(shape->Top());
    const int r = Scaled(shape->Left() + shape->Width()),
              b = Scaled(shape->Top() + shape->Height());
    switch (shape->Shape) {
      case TShapeType::stEllipse:
      case TShapeType::stCircle:
        ::Ellipse(dc, l, t, r, b);
        break;
      case TShapeType::stRoundRect:
      case TShapeType::stRoundSquare:
        ::RoundRect(dc, l, t, r, b, (r - l) / 4, (b - t) / 4);
        break;
      default:
        ::Rectangle(dc, l, t, r, b);
    }
    ::SelectObject(dc, oldBrush);
    ::SelectObject(dc, oldPen);
    ::DeleteObject(brush);
    ::DeleteObject(pen);
  }
  ::EndPaint(window, &paint);
  // Reported from the loop, never from inside painting.
  ::PostMessageW(window, kPaintedMessage, 0, 0);
}

// Draws a button created with BS_OWNERDRAW in the state the system asks for: pushed, disabled or
// focused. The device context is the system's, so the font selected here is taken out again at the
// end.
void Win32FormView::DrawButton(const void* drawItem) {
  const auto& item = *static_cast<const DRAWITEMSTRUCT*>(drawItem);
  const TControl* control = nullptr;
  for (const auto& [shown, windows] : controls_) {
    // The message names only the window, so the control is found by its handle; its font and
    // colour come from there.
    if (windows.main == item.hwndItem) control = shown;
  }
  if (!control) return;
  RECT frame = item.rcItem;
  const bool pushed = (item.itemState & ODS_SELECTED) != 0;
  ::DrawFrameControl(item.hDC, &frame, DFC_BUTTON, DFCS_BUTTONPUSH | (pushed ? DFCS_PUSHED : 0));
  wchar_t caption[256] = {};
  ::GetWindowTextW(item.hwndItem, caption, static_cast<int>(std::size(caption)));
  HGDIOBJ oldFont = ::SelectObject(item.hDC, controls_.at(control).font);
  ::SetBkMode(item.hDC, TRANSPARENT);
  ::SetTextColor(item.hDC, (item.itemState & ODS_DISABLED) ? ::GetSysColor(COLOR_GRAYTEXT)
                                                           : ColorOf(control->Font().Color));
  RECT text = frame;
  // The caption moves a pixel down and right with the pushed face, as on a system button.
  if (pushed) ::OffsetRect(&text, 1, 1);
  ::DrawTextW(item.hDC, caption, -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  ::SelectObject(item.hDC, oldFont);
  if (item.itemState & ODS_FOCUS) {
    ::InflateRect(&frame, -4, -4);
    ::DrawFocusRect(item.hDC, &frame);
  }
}

// Enter on a form without a default button: the system asks for IDOK; the focused push
// button is pressed, as the keyboard user expects.
void Win32FormView::PressFocusedButton() {
  ::HWND focus = ::GetFocus();
  if (!focus || !::IsChild(Native(window_), focus)) return;
  const auto type = ::GetWindowLongPtrW(focus, GWL_STYLE) & BS_TYPEMASK;
  wchar_t className[16] = {};
  ::GetClassNameW(focus, className, static_cast<int>(std::size(className)));
  // The type bits mean something only for the Button class, and BS_PUSHBUTTON is 0, so another
  // class's style could pass for it. The class must therefore be checked as well.
  if (_wcsicmp(className, L"Button") != 0) return;
  if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || type == BS_OWNERDRAW) {
    // Takes the same path as a mouse click, so both have the same effect.
    Command(focus, BN_CLICKED);
  }
}

// Escape presses the form's cancel button, and does nothing on a form without one.
void Win32FormView::PressCancelButton() {
  for (TControl* control : form_.Controls()) {
    auto* button = dynamic_cast<TButton*>(control);
    if (button && button->Cancel && button->Visible() && button->Enabled()) {
      FromUser([button] { button->UserClick(); });
      return;
    }
  }
}

// Finds the control to which a notifying child belongs, either as its main window or as one of a
// radio group's buttons, and passes the action on. Notifications from unknown children are
// ignored.
void Win32FormView::Command(void* child, unsigned code) {
  for (TControl* control : form_.Controls()) {
    auto it = controls_.find(control);
    if (it == controls_.end()) continue;
    ControlWindows& windows = it->second;
    if (windows.main == child) {
      if (auto* edit = dynamic_cast<TRichEdit*>(control)) {
        if (code == EN_CHANGE && !syncing_)
          edit->UserEdited(NarrowToSystemCodePage(WindowText(Native(child))));
        return;
      }
      if (code != BN_CLICKED) return;
      if (auto* box = dynamic_cast<TCheckBox*>(control)) {
        FromUser([box] { box->UserClick(); });
      } else if (auto* button = dynamic_cast<TButton*>(control)) {
        FromUser([button] { button->UserClick(); });
      }
      // Leaving at once is required: FromUser may have changed the list and the map being walked
      // here, or destroyed the view.
      return;
    }
    for (std::size_t i = 0; i < windows.items.size(); ++i) {
      if (windows.items[i] != child || code != BN_CLICKED) continue;
      // Only radio groups are given items, so the cast needs no check.
      auto* group = static_cast<TRadioGroup*>(control);
      const int index = static_cast<int>(i);
      FromUser([group, index] { group->UserClickItem(index); });
      return;
    }
  }
}

std::intptr_t Win32FormView::Message(unsigned message, std::uintptr_t wParam,
                                     std::intptr_t lParam) {
  ::HWND window = Native(window_);
  std::intptr_t answer = 0;
  if (AnswerSessionEnd(message, wParam, answer)) return answer;
  switch (message) {
    case WM_CLOSE:
      // The model decides: the main form ends the program, a modal one ends its loop.
      FromUser([this] { form_.UserClose(); });
      return 0;
    case WM_MOVE:
      if (!syncing_ && ::IsWindowVisible(window)) {
        RECT frame{};
        ::GetWindowRect(window, &frame);
        EnterCore([this, frame] { form_.UserMoved(frame.left, frame.top); });
      }
      return 0;
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (item->CtlType != ODT_BUTTON) return ::DefWindowProcW(window, message, wParam, lParam);
      DrawButton(item);
      return TRUE;
    }
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        ::HWND focus = ::GetFocus();
        if (focus && ::IsChild(window, focus)) focus_ = focus;
        return 0;
      }
      FocusOnActivation();
      return 0;
    case WM_PAINT:
      Paint();
      return 0;
    case kPaintedMessage:
      EnterCore([this] { form_.Painted(); });
      return 0;
    case WM_COMMAND:
      if (lParam != 0) {
        Command(reinterpret_cast<void*>(lParam), HIWORD(wParam));
      } else if (LOWORD(wParam) == IDOK) {
        PressFocusedButton();
      } else if (LOWORD(wParam) == IDCANCEL) {
        PressCancelButton();
      }
      return 0;
    default:
      return ::DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace platform::win32
