#include "platform/qt/QtPopupMenu.h"

#include <QAction>

#include "platform/core/vcl/Component.h"
#include "platform/core/vcl/Menus.h"
#include "platform/qt/QtEntry.h"

namespace platform::qt {

// Tells when the menu model goes away while its menu is open.
class QtPopupMenu::Watch : public TComponent {
 public:
  Watch() : TComponent(nullptr) {}
  ~Watch() override { Set(nullptr); }
  TPopupMenu* menu = nullptr;
  void Set(TPopupMenu* m) {
    if (menu) RemoveFreeNotification(menu);
    menu = m;
    if (menu) FreeNotification(menu);
  }
  void Notification(TComponent* component, TOperation operation) override {
    if (operation == TOperation::opRemove && component == menu) menu = nullptr;
    TComponent::Notification(component, operation);
  }
};

namespace {

QString Caption(const TMenuItem& item) {
  return QString::fromStdString(item.Caption());
}

void AddItems(QMenu& qmenu, const TMenuItem& parent, const std::function<void(UINT)>& chosen) {
  for (const TMenuItem* item : parent.Items()) {
    if (!item->Visible) continue;
    if (item->IsLine()) {
      qmenu.addSeparator();
      continue;
    }
    if (!item->Items().empty()) {
      QMenu* sub = qmenu.addMenu(Caption(*item));
      sub->menuAction()->setEnabled(item->Enabled);
      AddItems(*sub, *item, chosen);
      continue;
    }
    QAction* action = qmenu.addAction(Caption(*item));
    action->setEnabled(item->Enabled);
    // The mark comes from the model; choosing an item never sets it by itself.
    action->setCheckable(item->Checked());
    action->setChecked(item->Checked());
    const UINT command = item->Command();
    QObject::connect(action, &QAction::triggered, action, [chosen, command] { chosen(command); });
  }
}

}  // namespace

QtPopupMenu::QtPopupMenu() : watch_(std::make_unique<Watch>()) {}

QtPopupMenu::~QtPopupMenu() {
  if (qmenu_) qmenu_->close();
  qmenu_.reset();
  watch_.reset();
}

void QtPopupMenu::Popup(TPopupMenu& menu, TPoint at) {
  if (qmenu_) qmenu_->close();
  qmenu_ = std::make_unique<QMenu>();
  watch_->Set(&menu);
  Watch* watch = watch_.get();
  AddItems(*qmenu_, menu.Items(), [watch](UINT command) {
    EnterCore([watch, command] {
      if (!watch->menu) return;
      if (const TMenuItem* item = watch->menu->Items().FindCommand(command)) {
        watch->menu->ItemChosen(*item);
      }
    });
  });
  qmenu_->popup(QPoint(at.X, at.Y));
}

}  // namespace platform::qt
