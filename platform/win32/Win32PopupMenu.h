#pragma once

#include <deque>
#include <string>

namespace platform {
class TMenuItem;
}

namespace platform::win32 {

// A popup menu of the system's, built from the items of a menu model (the visible ones; lines
// as separators). The system draws it in its menu font; where that font lacks a glyph of the
// captions (a Western system's shows Japanese as boxes), the program draws the items itself,
// in the menu font's size and the system's menu colours, with `face`, when that face has them.
// Native handles are kept as void* so that this header does not bring the system's headers.
class Win32PopupMenu {
 public:
  Win32PopupMenu(const TMenuItem& items, const std::wstring& face);
  ~Win32PopupMenu();
  Win32PopupMenu(const Win32PopupMenu&) = delete;
  Win32PopupMenu& operator=(const Win32PopupMenu&) = delete;

  void* Handle() const { return menu_; }
  // WM_MEASUREITEM and WM_DRAWITEM of the window that owns the open menu: true when the
  // message was about one of this menu's items, and is answered.
  bool Measure(void* measureItem) const;
  bool Draw(const void* drawItem) const;

 private:
  struct Item {
    std::wstring caption;
    bool submenu = false;
  };
  void* Add(void* native, const TMenuItem& parent);

  void* menu_ = nullptr;    // HMENU
  void* font_ = nullptr;    // HFONT, while the program draws the items
  std::deque<Item> items_;  // stable: each item's address is its item data
};

}  // namespace platform::win32
