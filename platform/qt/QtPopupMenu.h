#pragma once

#include <QMenu>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/winapi/Messages.h"

namespace platform {
class TMenuItem;
class TPopupMenu;
}  // namespace platform

namespace platform::qt {

// A QMenu that mirrors a menu model: its items, marks and states as the model has them, and a
// chosen item reported to the model from the core's loop. Forgets the model when it goes away.
class QtMenuMirror {
 public:
  explicit QtMenuMirror(TPopupMenu& model);
  ~QtMenuMirror();
  QtMenuMirror(const QtMenuMirror&) = delete;
  QtMenuMirror& operator=(const QtMenuMirror&) = delete;

  QMenu& Menu() { return *qmenu_; }
  // The model, or null once it is gone.
  TPopupMenu* Model() const;
  // Brings the menu up to date with the model: states in place when the items are the same,
  // else built anew. Nothing once the model is gone.
  void Sync();

 private:
  class Watch;
  // One visible item in menu order, as last mirrored.
  struct Shown {
    UINT command = 0;
    bool line = false;
    bool sub = false;
    bool end = false;  // closes the sub-menu last opened
    std::string caption;
    bool enabled = true;
    bool checked = false;
    friend bool operator==(const Shown&, const Shown&) = default;
  };
  static void Collect(const TMenuItem& parent, std::vector<Shown>& out);
  void Build();

  std::unique_ptr<Watch> watch_;
  std::unique_ptr<QMenu> qmenu_;
  std::vector<Shown> shown_;
  std::vector<QAction*> actions_;  // parallel to shown_
};

// The open popup menu, built afresh from the menu model at every popup.
class QtPopupMenu {
 public:
  QtPopupMenu();
  ~QtPopupMenu();

  void Popup(TPopupMenu& menu, TPoint at);
  // For tests: the menu last opened (null before the first popup).
  QMenu* Menu() const { return mirror_ ? &mirror_->Menu() : nullptr; }

 private:
  std::unique_ptr<QtMenuMirror> mirror_;
};

}  // namespace platform::qt
