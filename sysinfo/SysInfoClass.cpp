/*
 * Connects TSysInfo to stored form descriptions. The class entry holds a factory and, for the
 * published properties, small functions that convert a described value and call the matching
 * setter. An event needs one step more, because the description carries just the handler's name:
 * handlers are registered by form and name in a table, and reading OnMemoryRefresh looks the name
 * up under the root form. A handler must therefore be registered before its form's description is
 * read.
 */
#include "sysinfo/SysInfoClass.h"

#include <map>
#include <utility>

#include "platform/core/runtime/Exceptions.h"
#include "platform/core/vcl/Descriptions.h"
#include "platform/core/winapi/System.h"

using platform::PropValue;
using platform::Reader;

namespace {

// Memory-refresh handlers by form and name; a form's entries go when the form does.
class MemoryRefreshMethods : public platform::TComponent {
 public:
  explicit MemoryRefreshMethods(platform::TComponent* owner) : TComponent(owner) {}

  void Add(platform::TForm& form, std::string name, TMemoryRefreshEvent method) {
    // Registering the same name again for a form replaces the earlier handler.
    methods_[&form][std::move(name)] = std::move(method);
    // Asks the form to report its removal to this table. Without that, entries would stay under a
    // dead address, which a later form might be given again.
    form.FreeNotification(this);
  }
  // Searches without adding anything to the maps. The handler is returned as a copy, so it stays
  // usable after the form's entries are erased; an unknown form and an unknown name end in the
  // same exception.
  TMemoryRefreshEvent Find(platform::TForm& form, const std::string& name) const {
    auto byForm = methods_.find(&form);
    if (byForm != methods_.end()) {
      auto it = byForm->second.find(name);
      if (it != byForm->second.end()) return it->second;
    }
    throw platform::Exception("Method '" + name + "' not found");
  }
  void Notification(platform::TComponent* component, platform::TOperation operation) override {
    if (operation == platform::TOperation::opRemove) {
      // The pointer serves as a key and is not dereferenced. For a component without entries,
      // erase removes nothing.
      methods_.erase(component);
    }
    TComponent::Notification(component, operation);
  }

 private:
  // Keyed by TComponent and not TForm, because Notification receives a TComponent pointer to erase
  // by.
  std::map<platform::TComponent*, std::map<std::string, TMemoryRefreshEvent>> methods_;
};

// Ties the table to the current platform::System instead of a global variable. The table has no
// owning component, so this struct alone holds it.
struct MemoryRefreshUnit {
  platform::Owned<MemoryRefreshMethods> table = platform::MakeOwnerless<MemoryRefreshMethods>();
};

MemoryRefreshMethods& Methods() {
  return *platform::System::Current().Unit<MemoryRefreshUnit>().table;
}

// Compares the described identifier exactly, case included: "mkKB" is found, while "mkkb" ends in
// the exception.
template <class E>
E EnumByName(const PropValue& value, std::initializer_list<std::pair<const char*, E>> names) {
  const std::string& name = platform::AsIdent(value);
  for (const auto& [n, e] : names) {
    if (name == n) return e;
  }
  throw platform::Exception("Invalid property value");
}

// The quoted names are the spelling that stored descriptions use, so they must stay even if an
// enumerator is renamed.
TNtProductType NtProductTypeOf(const PropValue& v) {
  return EnumByName<TNtProductType>(
      v, {{"ntNone", ntNone}, {"ntWorkStation", ntWorkStation}, {"ntServer", ntServer}});
}

TMemoryStatusKind MemoryStatusKindOf(const PropValue& v) {
  return EnumByName<TMemoryStatusKind>(v, {{"mkB", mkB}, {"mkKB", mkKB}, {"mkMB", mkMB}});
}

using S = TSysInfo;

// Builds the entry for a text property. The setter pointer is captured by value, since the
// function runs after this call has returned.
platform::PropertyInfo Text(std::string name, void (S::*writer)(const std::string&)) {
  return platform::Prop<S>(std::move(name), [writer](S& s, const PropValue& v, Reader&) {
    (s.*writer)(platform::AsString(v));
  });
}

// The same for whole numbers, narrowed to 32 bits. The setters passed here drop the value, so a
// description with memory figures loads without changing them.
platform::PropertyInfo Figure(std::string name, void (S::*writer)(std::int32_t)) {
  return platform::Prop<S>(std::move(name), [writer](S& s, const PropValue& v, Reader&) {
    (s.*writer)(static_cast<std::int32_t>(platform::AsInt(v)));
  });
}

}  // namespace

// The handler goes into the table of the System that is current now, so the description must be
// read under the same one.
void RegisterMemoryRefreshMethod(platform::TForm& form, std::string name,
                                 TMemoryRefreshEvent method) {
  Methods().Add(form, std::move(name), std::move(method));
}

void RegisterSysInfoClass() {
  platform::RegisterClass(
      {"TSysInfo",
       [](platform::TComponent* owner) {
         return platform::Owned<platform::TComponent>(new TSysInfo(owner));
       },
       {
           platform::Prop<S>("Tag",
                             [](S& s, const PropValue& v, Reader&) {
                               s.SetTag(static_cast<int>(platform::AsInt(v)));
                             }),
           Text("Owner", &S::SetOwner),
           Text("ComputerName", &S::SetComputerName),
           Text("Organization", &S::SetOrganization),
           Text("ProductID", &S::SetProductID),
           Text("LogOnUserName", &S::SetLogOnUserName),
           Text("WindowsDir", &S::SetWindowsDir),
           Text("WindowsSystemDir", &S::SetWindowsSystemDir),
           Text("DeskTopDir", &S::SetDeskTopDir),
           Text("PersonalDir", &S::SetPersonalDir),
           Text("StartMenuDir", &S::SetStartMenuDir),
           Text("StartUpDir", &S::SetStartUpDir),
           platform::Prop<S>(
               "NtProductType",
               [](S& s, const PropValue& v, Reader&) { s.SetNtProductType(NtProductTypeOf(v)); }),
           platform::Prop<S>("MemoryAutoRefresh",
                             [](S& s, const PropValue& v, Reader&) {
                               s.SetMemoryAutoRefresh(platform::AsBool(v));
                             }),
           platform::Prop<S>("MemoryAutoRefreshInterval",
                             [](S& s, const PropValue& v, Reader&) {
                               // This may come before or after MemoryAutoRefresh. If the timer
                               // already runs with the constructor's 1000, the setter passes the
                               // new interval on to it.
                               s.SetMemoryAutoRefreshInterval(static_cast<int>(platform::AsInt(v)));
                             }),
           Text("PlatForm", &S::SetPlatForm),
           Text("BuildNo", &S::SetBuildNo),
           Text("Version", &S::SetVersion),
           Text("PlusVersion", &S::SetPlusVersion),
           Text("ProcessorType", &S::SetProcessorType),
           platform::Prop<S>("MemoryStatusKind",
                             [](S& s, const PropValue& v, Reader&) {
                               // A unit other than the current one queries the memory at once,
                               // while the description is still being read.
                               s.SetMemoryStatusKind(MemoryStatusKindOf(v));
                             }),
           Figure("MemoryLoad", &S::SetMemoryLoad),
           Figure("MemoryTotal", &S::SetMemoryTotal),
           Figure("MemoryFree", &S::SetMemoryFree),
           Figure("PageTotal", &S::SetPageTotal),
           Figure("PageFree", &S::SetPageFree),
           platform::Prop<S>("OnMemoryRefresh",
                             [](S& s, const PropValue& v, Reader& r) {
                               // The pointer is null when the value is of another kind, so a
                               // number given for the event is reported instead of being taken as
                               // a handler name.
                               const platform::Handler* handler =
                                   std::get_if<platform::Handler>(&v);
                               if (!handler) throw platform::Exception("Invalid property value");
                               // The search is limited to the root form, so two forms can use the
                               // same handler name for different functions.
                               s.SetOnMemoryRefresh(Methods().Find(r.Root(), handler->name));
                             }),
       }});
}
