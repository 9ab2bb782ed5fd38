#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/vcl/Object.h"

namespace platform {

class Reader;
class TComponent;

enum class TOperation { opInsert, opRemove };

// Destroys a component the way the platform does: the destruction step (BeforeDestruction,
// which fires destroy handlers and frees owned components while the whole object is still
// alive), then the C++ destructor.
struct ComponentDeleter {
  void operator()(TComponent* component) const;
};
template <class T>
using Owned = std::unique_ptr<T, ComponentDeleter>;

// The component tree: an owner destroys what it owns, in reverse order of creation, and
// components that asked for it are told when another one goes away.
class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* owner);
  ~TComponent() override;

  TComponent* Owner() const { return owner_; }
  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }

  // csDesigning: the component is being edited in a form designer; set on the component
  // and everything it owns.
  bool Designing() const { return designing_; }
  void SetDesigning(bool value);
  // Runs once the owner's whole stored description has been read.
  virtual void Loaded();
  // Told when a component this one refers to is inserted or removed.
  virtual void Notification(TComponent* component, TOperation operation);
  // Asks `component` to call this one's Notification(opRemove) when it is destroyed.
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);

  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* FindComponent(std::string_view name) const;

  // Takes ownership; the component's Owner() must be this.
  TComponent& InsertComponent(Owned<TComponent> component);
  // Destroys an owned component now; the remaining owned components are told.
  void DestroyComponent(TComponent* component);

 protected:
  // First step of destruction (ComponentDeleter's); overrides call the base last.
  virtual void BeforeDestruction();
  void DestroyComponents();
  // csLoading: its stored description is being read.
  bool Loading() const { return loading_; }

 private:
  // The description reader marks what it reads.
  friend class Reader;
  friend struct ComponentDeleter;
  void SetLoading(bool value) { loading_ = value; }

  TComponent* owner_;
  std::string name_;
  bool designing_ = false;
  bool loading_ = false;
  bool destroying_ = false;
  std::vector<Owned<TComponent>> components_;
  std::vector<TComponent*> freeNotifies_;
};

// Creates a component owned by `owner`: Make<TButton>(form).
template <class T, class... Args>
T& Make(TComponent& owner, Args&&... args) {
  Owned<T> created(new T(&owner, std::forward<Args>(args)...));
  T& ref = *created;
  owner.InsertComponent(Owned<TComponent>(created.release()));
  return ref;
}

// Creates a component without an owner; the caller owns it.
template <class T, class... Args>
Owned<T> MakeOwnerless(Args&&... args) {
  return Owned<T>(new T(nullptr, std::forward<Args>(args)...));
}

}  // namespace platform
