/*
 * Builds a form's components from a description tree, using a registry that maps class names to a
 * factory and a list of properties. Reader::Read applies the form's own properties, creates the
 * children depth first, checks the form's fields, runs the fixups and finally calls Loaded, on the
 * form first. The conversion functions give a stored value as the type asked for and throw when it
 * holds another.
 */
#include "platform/core/vcl/Descriptions.h"

#include <map>

#include "platform/core/runtime/Exceptions.h"
#include "platform/core/vcl/Controls.h"
#include "platform/core/vcl/Forms.h"
#include "platform/core/vcl/Menus.h"
#include "platform/core/vcl/StandardClasses.h"

namespace platform {

namespace {
// Built on first use, so classes can be registered even during static initialization of other
// files.
std::map<std::string, ClassInfo>& Classes() {
  static std::map<std::string, ClassInfo> classes;
  return classes;
}

[[noreturn]] void InvalidValue() {
  throw Exception("Invalid property value");
}

const ClassInfo* FindClass(const std::string& name) {
  RegisterStandardClasses();
  auto it = Classes().find(name);
  return it == Classes().end() ? nullptr : &it->second;
}
}  // namespace

void RegisterClass(ClassInfo info) {
  std::string name = info.name;
  // Registering a name again replaces its earlier entry.
  Classes()[name] = std::move(info);
}

bool AsBool(const PropValue& value) {
  if (const bool* b = std::get_if<bool>(&value)) return *b;
  InvalidValue();
}

std::int64_t AsInt(const PropValue& value) {
  if (const std::int64_t* n = std::get_if<std::int64_t>(&value)) return *n;
  InvalidValue();
}

const std::string& AsString(const PropValue& value) {
  if (const std::string* s = std::get_if<std::string>(&value)) return *s;
  InvalidValue();
}

const std::vector<std::string>& AsStrings(const PropValue& value) {
  if (const auto* s = std::get_if<std::vector<std::string>>(&value)) return *s;
  InvalidValue();
}

const std::string& AsIdent(const PropValue& value) {
  if (const Ident* i = std::get_if<Ident>(&value)) return i->name;
  InvalidValue();
}

TNotifyEvent AsHandler(const PropValue& value, Reader& reader) {
  // The handler is looked up by name on the root form, whichever component has the event.
  if (const Handler* h = std::get_if<Handler>(&value)) return reader.Root().FindMethod(h->name);
  InvalidValue();
}

// Gives null when neither the form nor a component it owns has the name.
TComponent* Reader::Find(const std::string& name) {
  if (name == root_.Name()) return &root_;
  return root_.FindComponent(name);
}

void Reader::Read(const ComponentDesc& description) {
  const ClassInfo* formInfo = FindClass("TForm");
  root_.SetLoading(true);
  root_.SetName(description.name);
  ApplyProperties(root_, *formInfo, description);
  ReadChildren(root_, description);
  root_.CheckFieldsAssigned();
  // Fixups wait until the whole tree exists, so one can refer to a component that is described
  // later than its user.
  for (auto& fixup : fixups_) fixup(*this);
  fixups_.clear();
  root_.Loaded();
  for (TComponent* component : created_) component->Loaded();
}

void Reader::ReadChildren(TComponent& parent, const ComponentDesc& description) {
  for (const ComponentDesc& child : description.children) {
    const ClassInfo* info = FindClass(child.kind);
    if (!info) throw Exception("Class " + child.kind + " not found");
    // The form owns every component, however deep its description is nested; `parent` matters only
    // for placing menu items.
    TComponent& component = root_.InsertComponent(info->create(&root_));
    component.SetName(child.name);
    component.SetLoading(true);
    // The form's field is set before the properties are applied, so it already points to the
    // component while they are.
    root_.AssignField(child.name, component);
    created_.push_back(&component);
    if (auto* control = dynamic_cast<TControl*>(&component)) {
      // A control nested under another one is still placed directly on the form.
      control->SetParent(&root_);
    } else if (auto* item = dynamic_cast<TMenuItem*>(&component)) {
      if (auto* menu = dynamic_cast<TPopupMenu*>(&parent)) {
        menu->Items().Add(*item);
      } else if (auto* parentItem = dynamic_cast<TMenuItem*>(&parent)) {
        parentItem->Add(*item);
      }
    }
    ApplyProperties(component, *info, child);
    ReadChildren(component, child);
  }
}

void Reader::ApplyProperties(TComponent& component, const ClassInfo& info,
                             const ComponentDesc& description) {
  // All names are checked before the first value is applied, so an unknown one throws with none of
  // this component's properties set.
  for (const auto& [name, value] : description.properties) {
    bool declared = false;
    for (const PropertyInfo& p : info.properties) declared = declared || p.name == name;
    if (!declared) throw Exception("Property " + info.name + "." + name + " does not exist");
  }
  // The class's order decides, not the description's: if Width is declared before Caption, it is
  // applied first even when the description lists Caption first. A property listed twice is
  // applied twice, in listed order.
  for (const PropertyInfo& property : info.properties) {
    for (const auto& [name, value] : description.properties) {
      if (name == property.name) property.apply(component, value, *this);
    }
  }
}

}  // namespace platform
