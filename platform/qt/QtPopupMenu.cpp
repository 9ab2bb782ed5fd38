/*
 * Mirrors a menu model in a QMenu. Collect flattens the visible items into a list, Build makes Qt
 * actions from that list, and Sync compares a fresh list with the last one to choose between
 * updating in place and rebuilding. A watcher component learns when the model is removed, after
 * which Sync and chosen items do nothing.
 */
#include "platform/qt/QtPopupMenu.h"

#include <QAction>

#include "platform/core/vcl/Component.h"
#include "platform/core/vcl/Menus.h"
#include "platform/core/winapi/System.h"

namespace platform::qt {

// Tells when the menu model goes away.
class QtMenuMirror::Watch : public TComponent {
 public:
  explicit Watch(TPopupMenu& m) : TComponent(nullptr), menu(&m) { FreeNotification(menu); }
  ~Watch() override {
    // Once the model is gone the pointer is null and there is no registration left to take back.
    if (menu) RemoveFreeNotification(menu);
  }
  TPopupMenu* menu;
  void Notification(TComponent* component, TOperation operation) override {
    if (operation == TOperation::opRemove && component == menu) menu = nullptr;
    TComponent::Notification(component, operation);
  }
};

QtMenuMirror::QtMenuMirror(TPopupMenu& model)
    : watch_(std::make_unique<Watch>(model)), qmenu_(std::make_unique<QMenu>()) {
  Build();
}

QtMenuMirror::~QtMenuMirror() {
  // The menu goes before the watcher, because its actions' handlers hold a plain pointer to the
  // watcher.
  qmenu_->close();
  qmenu_.reset();
  watch_.reset();
}

TPopupMenu* QtMenuMirror::Model() const {
  return watch_->menu;
}

// Writes the tree as a flat list in which a sub-menu's items sit between its own entry and an end
// entry. Item A followed by sub-menu B holding C gives four entries: A, B, C, end.
void QtMenuMirror::Collect(const TMenuItem& parent, std::vector<Shown>& out) {
  for (const TMenuItem* item : parent.Items()) {
    if (!item->Visible) continue;
    const bool sub = !item->IsLine() && !item->Items().empty();
    out.push_back({item->Command(), item->IsLine(), sub, false, item->Caption(), item->Enabled,
                   item->Checked()});
    if (sub) {
      Collect(*item, out);
      out.push_back({0, false, false, true, {}, false, false});
    }
  }
}

namespace {

void Apply(QAction& action, const std::string& caption, bool enabled, bool checked) {
  action.setText(QString::fromStdString(caption));
  action.setEnabled(enabled);
  // The mark comes from the model; choosing an item never sets it by itself.
  action.setCheckable(checked);
  action.setChecked(checked);
}

}  // namespace

void QtMenuMirror::Build() {
  qmenu_->clear();
  // clear() leaves the sub-menus made by addMenu as children of the menu, so without this they
  // would pile up with each rebuild.
  for (QMenu* sub : qmenu_->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) delete sub;
  shown_.clear();
  actions_.clear();
  if (!watch_->menu) return;
  Collect(watch_->menu->Items(), shown_);
  Watch* watch = watch_.get();
  // The sub-menus being filled, innermost last: a sub entry pushes one and its end entry pops it.
  std::vector<QMenu*> open{qmenu_.get()};
  for (const Shown& item : shown_) {
    QMenu& into = *open.back();
    if (item.end) {
      open.pop_back();
      // An empty place keeps the indexes of actions_ and shown_ equal.
      actions_.push_back(nullptr);
      continue;
    }
    if (item.line) {
      actions_.push_back(into.addSeparator());
      continue;
    }
    if (item.sub) {
      QMenu* sub = into.addMenu(QString::fromStdString(item.caption));
      sub->menuAction()->setEnabled(item.enabled);
      actions_.push_back(sub->menuAction());
      open.push_back(sub);
      continue;
    }
    QAction* action = into.addAction(QString());
    Apply(*action, item.caption, item.enabled, item.checked);
    // The command is kept rather than the item, and looked up when chosen: the item may have left
    // the model since the menu was built.
    const UINT command = item.command;
    QObject::connect(action, &QAction::triggered, action, [watch, command] {
      EnterCore([watch, command] {
        if (!watch->menu) return;
        if (const TMenuItem* chosen = watch->menu->Items().FindCommand(command)) {
          watch->menu->ItemChosen(*chosen);
        }
      });
    });
    actions_.push_back(action);
  }
}

void QtMenuMirror::Sync() {
  if (!watch_->menu) return;
  std::vector<Shown> now;
  Collect(watch_->menu->Items(), now);
  if (now == shown_) return;
  // Only the structure is compared here. A changed caption or mark is updated in place, while an
  // added, hidden or moved item leads to Build.
  bool sameItems = now.size() == shown_.size();
  for (std::size_t i = 0; sameItems && i < now.size(); ++i) {
    sameItems = now[i].command == shown_[i].command && now[i].line == shown_[i].line &&
                now[i].sub == shown_[i].sub && now[i].end == shown_[i].end;
  }
  if (!sameItems) {
    Build();
    return;
  }
  for (std::size_t i = 0; i < now.size(); ++i) {
    // End entries must be skipped, since their action is null.
    if (now[i] == shown_[i] || now[i].end || now[i].line) continue;
    if (now[i].sub) {
      actions_[i]->setText(QString::fromStdString(now[i].caption));
      actions_[i]->setEnabled(now[i].enabled);
    } else {
      Apply(*actions_[i], now[i].caption, now[i].enabled, now[i].checked);
    }
  }
  shown_ = std::move(now);
}

QtPopupMenu::QtPopupMenu() = default;

QtPopupMenu::~QtPopupMenu() = default;

void QtPopupMenu::Popup(TPopupMenu& menu, TPoint at) {
  // Destroying the old mirror closes its menu before the new one opens. The new mirror stays a
  // member because popup() returns while the menu is still open.
  mirror_.reset();
  mirror_ = std::make_unique<QtMenuMirror>(menu);
  mirror_->Menu().popup(QPoint(at.X, at.Y));
}

}  // namespace platform::qt
