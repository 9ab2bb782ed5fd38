#pragma once

#include <QMenu>
#include <memory>

#include "platform/core/winapi/Messages.h"

namespace platform {
class TPopupMenu;
}

namespace platform::qt {

// The open popup menu, built afresh from the menu model at every popup.
class QtPopupMenu {
 public:
  QtPopupMenu();
  ~QtPopupMenu();

  void Popup(TPopupMenu& menu, TPoint at);
  // For tests: the menu last opened (null before the first popup).
  QMenu* Menu() const { return qmenu_.get(); }

 private:
  class Watch;
  std::unique_ptr<Watch> watch_;
  std::unique_ptr<QMenu> qmenu_;
};

}  // namespace platform::qt
