#include "platform/win32/Win32PopupMenu.h"

#include <algorithm>
#include <vector>

#include "platform/core/vcl/Menus.h"
#include "platform/os/win32/Win32Text.h"

// The system's headers last: their macros would rename the program's own constants.
#include <windows.h>

namespace platform::win32 {

namespace {

HFONT SystemMenuFont(const wchar_t* face) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (!::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    return nullptr;
  }
  LOGFONTW logical = metrics.lfMenuFont;
  if (face) {
    std::fill(std::begin(logical.lfFaceName), std::end(logical.lfFaceName), L'\0');
    std::wstring(face).copy(logical.lfFaceName, LF_FACESIZE - 1);
    logical.lfCharSet = DEFAULT_CHARSET;
  }
  return ::CreateFontIndirectW(&logical);
}

// Every character of every caption has a glyph in the font.
bool HasGlyphs(HFONT font, const std::deque<std::wstring>& texts) {
  if (!font) return false;
  HDC screen = ::GetDC(nullptr);
  HGDIOBJ old = ::SelectObject(screen, font);
  bool all = true;
  for (const std::wstring& text : texts) {
    std::vector<WORD> glyphs(text.size());
    const ::DWORD got = ::GetGlyphIndicesW(screen, text.c_str(), static_cast<int>(text.size()),
                                           glyphs.data(), GGI_MARK_NONEXISTING_GLYPHS);
    if (got == GDI_ERROR || std::count(glyphs.begin(), glyphs.end(), WORD{0xFFFF}) > 0) {
      all = false;
    }
  }
  ::SelectObject(screen, old);
  ::ReleaseDC(nullptr, screen);
  return all;
}

void Captions(const TMenuItem& parent, std::deque<std::wstring>& out) {
  for (const TMenuItem* item : parent.Items()) {
    if (!item->Visible || item->IsLine()) continue;
    out.push_back(Widen(item->Caption()));
    Captions(*item, out);
  }
}

// The system's own spacing: the check column is as wide as a check mark, and a little more.
int MarkWidth() {
  return ::GetSystemMetrics(SM_CXMENUCHECK);
}

// A check mark of the system's size in the middle of `column`, in `colour`.
void DrawCheckMark(HDC dc, const RECT& column, COLORREF colour) {
  const int size = MarkWidth() * 3 / 4;
  const int x = (column.left + column.right) / 2, y = (column.top + column.bottom) / 2;
  const POINT mark[] = {
      {x - size / 2, y}, {x - size / 6, y + size / 3}, {x + size / 2, y - size / 3}};
  HPEN pen = ::CreatePen(PS_SOLID, std::max(1, size / 5), colour);
  HGDIOBJ old = ::SelectObject(dc, pen);
  ::Polyline(dc, mark, static_cast<int>(std::size(mark)));
  ::SelectObject(dc, old);
  ::DeleteObject(pen);
}

}  // namespace

Win32PopupMenu::Win32PopupMenu(const TMenuItem& items, const std::wstring& face) {
  std::deque<std::wstring> captions;
  Captions(items, captions);
  HFONT system = SystemMenuFont(nullptr);
  if (!HasGlyphs(system, captions) && !face.empty()) {
    HFONT own = SystemMenuFont(face.c_str());
    if (HasGlyphs(own, captions)) {
      font_ = own;
    } else if (own) {
      ::DeleteObject(own);
    }
  }
  if (system) ::DeleteObject(system);
  menu_ = ::CreatePopupMenu();
  Add(menu_, items);
}

Win32PopupMenu::~Win32PopupMenu() {
  ::DestroyMenu(static_cast<HMENU>(menu_));
  if (font_) ::DeleteObject(static_cast<HFONT>(font_));
}

void* Win32PopupMenu::Add(void* native, const TMenuItem& parent) {
  HMENU menu = static_cast<HMENU>(native);
  for (const TMenuItem* item : parent.Items()) {
    if (!item->Visible) continue;
    if (item->IsLine()) {
      ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    Item& shown = items_.emplace_back(Item{Widen(item->Caption()), !item->Items().empty()});
    const ::UINT state =
        (item->Enabled ? MF_ENABLED : MF_GRAYED) | (item->Checked() ? MF_CHECKED : MF_UNCHECKED);
    // An owner-drawn item's text is its item data: the item kept here.
    const ::UINT kind = font_ ? MF_OWNERDRAW : MF_STRING;
    const wchar_t* content =
        font_ ? reinterpret_cast<const wchar_t*>(&shown) : shown.caption.c_str();
    if (shown.submenu) {
      HMENU sub = ::CreatePopupMenu();
      Add(sub, *item);
      ::AppendMenuW(menu, MF_POPUP | kind | state, reinterpret_cast<::UINT_PTR>(sub), content);
      continue;
    }
    ::AppendMenuW(menu, kind | state, item->Command(), content);
  }
  return native;
}

bool Win32PopupMenu::Measure(void* measureItem) const {
  auto& measure = *static_cast<MEASUREITEMSTRUCT*>(measureItem);
  if (!font_ || measure.CtlType != ODT_MENU) return false;
  const auto* item = reinterpret_cast<const Item*>(measure.itemData);
  if (std::none_of(items_.begin(), items_.end(), [&](const Item& i) { return &i == item; })) {
    return false;
  }
  HDC screen = ::GetDC(nullptr);
  HGDIOBJ old = ::SelectObject(screen, font_);
  RECT text{};
  ::DrawTextW(screen, item->caption.c_str(), -1, &text, DT_SINGLELINE | DT_CALCRECT);
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(screen, &metrics);
  ::SelectObject(screen, old);
  ::ReleaseDC(nullptr, screen);
  // The check column before the text, the sub-menu's arrow after it.
  measure.itemWidth = static_cast<::UINT>(text.right + 2 * MarkWidth() + 8);
  measure.itemHeight =
      static_cast<::UINT>(std::max<int>(metrics.tmHeight + 4, ::GetSystemMetrics(SM_CYMENUCHECK)));
  return true;
}

bool Win32PopupMenu::Draw(const void* drawItem) const {
  const auto& draw = *static_cast<const DRAWITEMSTRUCT*>(drawItem);
  if (!font_ || draw.CtlType != ODT_MENU) return false;
  const auto* item = reinterpret_cast<const Item*>(draw.itemData);
  if (std::none_of(items_.begin(), items_.end(), [&](const Item& i) { return &i == item; })) {
    return false;
  }
  const bool selected = (draw.itemState & ODS_SELECTED) != 0;
  const bool grayed = (draw.itemState & (ODS_GRAYED | ODS_DISABLED)) != 0;
  HDC dc = draw.hDC;
  ::FillRect(dc, &draw.rcItem, ::GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_MENU));
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, ::GetSysColor(grayed     ? COLOR_GRAYTEXT
                                   : selected ? COLOR_HIGHLIGHTTEXT
                                              : COLOR_MENUTEXT));
  RECT column = draw.rcItem;
  column.right = column.left + MarkWidth() + 4;
  if (draw.itemState & ODS_CHECKED) DrawCheckMark(dc, column, ::GetTextColor(dc));
  RECT text = draw.rcItem;
  text.left = column.right;
  text.right -= MarkWidth();
  HGDIOBJ old = ::SelectObject(dc, font_);
  ::DrawTextW(dc, item->caption.c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
  ::SelectObject(dc, old);
  return true;
}

}  // namespace platform::win32
