#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/core/runtime/Exceptions.h"
#include "platform/core/vcl/Component.h"
#include "platform/core/vcl/Forms.h"

namespace platform {

class TForm;
class Reader;

// An identifier in a description: an enumeration member, a colour name, a component or a
// picture resource.
struct Ident {
  std::string name;
};
// A handler of the form class, bound by name.
struct Handler {
  std::string name;
};
using PropValue =
    std::variant<bool, std::int64_t, std::string, std::vector<std::string>, Ident, Handler>;

// A stored description: component kind, name, properties, owned children. Data, not code.
struct ComponentDesc {
  std::string kind;
  std::string name;
  std::vector<std::pair<std::string, PropValue>> properties;
  std::vector<ComponentDesc> children;
};

struct PropertyInfo {
  std::string name;
  std::function<void(TComponent&, const PropValue&, Reader&)> apply;
};

// A class that descriptions can name: how to create it and its published properties in
// declared order (a derived class lists its base's first).
struct ClassInfo {
  std::string name;
  std::function<Owned<TComponent>(TComponent* owner)> create;
  std::vector<PropertyInfo> properties;
};

void RegisterClass(ClassInfo info);

// Reads a description into a form: creates the components in description order (owned by
// the form), applies the stored properties in the order each class declares them, binds
// handlers by name, resolves component references, and then runs Loaded: the form first,
// then each component in creation order.
class Reader {
 public:
  explicit Reader(TForm& root) : root_(root) {}
  void Read(const ComponentDesc& description);

  TForm& Root() { return root_; }
  // Runs once every component exists (component references).
  void AddFixup(std::function<void(Reader&)> fixup) { fixups_.push_back(std::move(fixup)); }
  TComponent* Find(const std::string& name);

 private:
  void ReadChildren(TComponent& parent, const ComponentDesc& description);
  void ApplyProperties(TComponent& component, const ClassInfo& info,
                       const ComponentDesc& description);
  TForm& root_;
  std::vector<TComponent*> created_;
  std::vector<std::function<void(Reader&)>> fixups_;
};

// Helpers for property tables.
bool AsBool(const PropValue& value);
std::int64_t AsInt(const PropValue& value);
const std::string& AsString(const PropValue& value);
const std::vector<std::string>& AsStrings(const PropValue& value);
const std::string& AsIdent(const PropValue& value);
// The form's handler named by the value.
TNotifyEvent AsHandler(const PropValue& value, Reader& reader);
// The same for a handler of another kind (RegisterMethodOf).
template <class Event>
Event AsHandlerOf(const PropValue& value, Reader& reader) {
  const Handler* handler = std::get_if<Handler>(&value);
  if (!handler) throw Exception("Invalid property value");
  return reader.Root().FindMethodOf<Event>(handler->name);
}

template <class T>
PropertyInfo Prop(std::string name, std::function<void(T&, const PropValue&, Reader&)> apply) {
  return {std::move(name),
          [apply = std::move(apply)](TComponent& c, const PropValue& v, Reader& r) {
            apply(dynamic_cast<T&>(c), v, r);
          }};
}

}  // namespace platform
