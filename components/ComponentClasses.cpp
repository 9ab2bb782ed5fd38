/*
 * Connects the property names found in stored form descriptions with three component classes. Each
 * class is registered with a factory and a table of properties, whose lambdas convert a stored
 * value and apply it to the component being read. Values take effect as they are read, except menu
 * references, which wait until the whole form exists. Unknown pictures, menus and action names
 * raise an exception, so a faulty description does not load with a default in their place.
 */
#include "components/ComponentClasses.h"

#include <map>
#include <string>

#include "components/NkClipDetector.h"
#include "components/SysCtrls.h"
#include "platform/core/runtime/Exceptions.h"
#include "platform/core/vcl/Descriptions.h"
#include "platform/core/vcl/Menus.h"
#include "platform/core/winapi/Picture.h"

using namespace platform;

namespace {

// Gives every class a factory of the same signature; the template argument picks the class, and
// the owner goes to its constructor.
template <class T>
Owned<TComponent> Create(TComponent* owner) {
  return Owned<TComponent>(new T(owner));
}

// A menu named by the description; resolved once every component of the form exists.
template <void (TIconTray::*Setter)(TPopupMenu*)>
PropertyInfo MenuReference(std::string name) {
  // The setter is a template argument, so one function serves both mouse buttons' menus. The fixup
  // runs later: it holds its own copy of the menu's name but only a reference to the tray, which
  // must still exist by then.
  return Prop<TIconTray>(std::move(name), [](TIconTray& tray, const PropValue& v, Reader& r) {
    r.AddFixup([&tray, menuName = AsIdent(v)](Reader& reader) {
      // The cast also gives null for a component of another class, so a name that belongs to a
      // button, say, is refused like an unknown one.
      auto* menu = dynamic_cast<TPopupMenu*>(reader.Find(menuName));
      if (!menu) throw Exception("Invalid property value: " + menuName);
      (tray.*Setter)(menu);
    });
  });
}

// A handler is stored as a method name, so AsHandler needs the reader to resolve it, while AsBool
// gets by with the value alone.
void RegisterClipDetector() {
  using D = TNkClipDetector;
  RegisterClass({"TNkClipDetector",
                 Create<D>,
                 {
                     Prop<D>("IgnoreFirst", [](D& d, const PropValue& v,
                                               Reader&) { d.SetIgnoreFirst(AsBool(v)); }),
                     Prop<D>("OnClipChange", [](D& d, const PropValue& v,
                                                Reader& r) { d.SetOnClipChange(AsHandler(v, r)); }),
                 }});
}

// Hint, ShowHint and HideMainForm go through setters, whereas events are assigned straight to the
// component's members, as the shell need not hear of them.
void RegisterIconTray() {
  using I = TIconTray;
  RegisterClass(
      {"TIconTray",
       Create<I>,
       {
           // The stored image is read into the component's own icon, as any stored object
           // property is; it reaches the shell with Loaded.
           Prop<I>("Icon",
                   [](I& t, const PropValue& v, Reader&) {
                     // Looked up while the description is read, so the picture has to be
                     // registered by then. It is put into the icon directly because SetIcon would
                     // contact the shell at once.
                     PictureRef picture = FindPicture(AsIdent(v));
                     if (!picture) throw Exception("Picture " + AsIdent(v) + " not found");
                     t.Icon().SetPicture(std::move(picture));
                   }),
           Prop<I>("HideMainForm",
                   [](I& t, const PropValue& v, Reader&) { t.SetHideMainForm(AsBool(v)); }),
           Prop<I>("Hint", [](I& t, const PropValue& v, Reader&) { t.SetHint(AsString(v)); }),
           MenuReference<&I::SetRBtnPopupMenu>("RBtnPopupMenu"),
           MenuReference<&I::SetLBtnPopupMenu>("LBtnPopupMenu"),
           Prop<I>("ShowHint", [](I& t, const PropValue& v, Reader&) { t.SetShowHint(AsBool(v)); }),
           Prop<I>("OnClick",
                   [](I& t, const PropValue& v, Reader& r) { t.OnClick = AsHandler(v, r); }),
           Prop<I>("OnDblClick",
                   [](I& t, const PropValue& v, Reader& r) { t.OnDblClick = AsHandler(v, r); }),
           Prop<I>("OnMouseDown",
                   [](I& t, const PropValue& v, Reader& r) {
                     // Mouse events pass more than the sender, so the handler type is named here;
                     // plain AsHandler serves the events that pass the sender alone.
                     t.OnMouseDown = AsHandlerOf<TMouseEvent>(v, r);
                   }),
           Prop<I>("OnMouseMove",
                   [](I& t, const PropValue& v, Reader& r) {
                     t.OnMouseMove = AsHandlerOf<TMouseMoveEvent>(v, r);
                   }),
           Prop<I>("OnMouseUp", [](I& t, const PropValue& v,
                                   Reader& r) { t.OnMouseUp = AsHandlerOf<TMouseEvent>(v, r); }),
       }});
}

// The values are assigned directly to members, so the properties may come in any order.
void RegisterSingleInstance() {
  using S = TSingleInstance;
  RegisterClass({"TSingleInstance",
                 Create<S>,
                 {
                     Prop<S>("DupInstAction",
                             [](S& s, const PropValue& v, Reader&) {
                               // Built on first use and then shared. The lookup is exact, so case
                               // matters.
                               static const std::map<std::string, TDupInstAction> actions = {
                                   {"diActivateFirst", diActivateFirst},
                                   {"diException", diException},
                                   {"diTerminate", diTerminate}};
                               auto it = actions.find(AsIdent(v));
                               if (it == actions.end()) throw Exception("Invalid property value");
                               s.DupInstAction = it->second;
                             }),
                     Prop<S>("ErrorMessage", [](S& s, const PropValue& v,
                                                Reader&) { s.ErrorMessage = AsString(v); }),
                     Prop<S>("UniqueName",
                             [](S& s, const PropValue& v, Reader&) { s.UniqueName = AsString(v); }),
                     Prop<S>("OnDuplicate", [](S& s, const PropValue& v,
                                               Reader& r) { s.OnDuplicate = AsHandler(v, r); }),
                 }});
}

}  // namespace

// A further component class needs its own register function and a call here before a description
// can name it.
void RegisterComponentClasses() {
  RegisterClipDetector();
  RegisterIconTray();
  RegisterSingleInstance();
}
