/*
 * Implements a tree of owned components that can also hold links to each other, kept on both
 * sides. Destruction has two steps: BeforeDestruction cuts the links, notifies the linked
 * components and destroys the owned ones while the object is still whole, and then the C++
 * destructor runs. InsertComponent and DestroyComponent announce their change through
 * Notification, which passes it down the tree.
 */
#include "platform/core/vcl/Component.h"

#include <algorithm>

#include "platform/core/runtime/Exceptions.h"

namespace platform {

void ComponentDeleter::operator()(TComponent* component) const {
  if (!component) return;
  component->BeforeDestruction();
  delete component;
}

TComponent::TComponent(TComponent* owner) : owner_(owner) {
  // SetDesigning reaches only components already inserted, so a new one takes the flag from its
  // owner here.
  if (owner_ && owner_->Designing()) designing_ = true;
}

TComponent::~TComponent() {
  // Normally done by BeforeDestruction; also covers a component whose constructor failed
  // part-way in a derived class.
  if (!destroying_) TComponent::BeforeDestruction();
}

void TComponent::SetDesigning(bool value) {
  designing_ = value;
  for (auto& c : components_) c->SetDesigning(value);
}

void TComponent::Loaded() {
  loading_ = false;
}

void TComponent::Notification(TComponent* component, TOperation operation) {
  // The removed component may already be gone (DestroyComponent tells the others after the
  // fact); its own side of the link went with its BeforeDestruction.
  if (operation == TOperation::opRemove) std::erase(freeNotifies_, component);
  // The loop walks components_ itself, so a receiver must not insert or destroy components of this
  // owner.
  for (auto it = components_.rbegin(); it != components_.rend(); ++it) {
    (*it)->Notification(component, operation);
  }
}

// Either component's destruction notifies the other. The searches keep one entry per side, so
// asking twice does not notify twice.
void TComponent::FreeNotification(TComponent* component) {
  if (!component || component == this) return;
  if (std::find(freeNotifies_.begin(), freeNotifies_.end(), component) == freeNotifies_.end()) {
    freeNotifies_.push_back(component);
  }
  auto& theirs = component->freeNotifies_;
  if (std::find(theirs.begin(), theirs.end(), this) == theirs.end()) theirs.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  std::erase(freeNotifies_, component);
  if (component) std::erase(component->freeNotifies_, this);
}

TComponent* TComponent::FindComponent(std::string_view name) const {
  if (name.empty()) return nullptr;
  for (const auto& c : components_) {
    if (c->Name() == name) return c.get();
  }
  return nullptr;
}

TComponent& TComponent::InsertComponent(Owned<TComponent> component) {
  // A rejected component is destroyed along with the parameter when this throws.
  if (!component || component->owner_ != this) throw Exception("InsertComponent: wrong owner");
  TComponent& ref = *component;
  components_.push_back(std::move(component));
  Notification(&ref, TOperation::opInsert);
  return ref;
}

void TComponent::DestroyComponent(TComponent* component) {
  auto it = std::find_if(components_.begin(), components_.end(),
                         [&](const auto& c) { return c.get() == component; });
  if (it == components_.end()) return;
  // Taken off the list first, so that code run by its destruction no longer finds it here. After
  // the reset `component` is only a value to compare.
  Owned<TComponent> doomed = std::move(*it);
  components_.erase(it);
  doomed.reset();
  Notification(component, TOperation::opRemove);
}

void TComponent::BeforeDestruction() {
  if (destroying_) return;
  destroying_ = true;
  // Tell everyone who asked, and forget the links both ways.
  std::vector<TComponent*> subscribers;
  // The loops below walk this local copy, so a handler that calls RemoveFreeNotification does not
  // disturb them.
  subscribers.swap(freeNotifies_);
  for (TComponent* other : subscribers) std::erase(other->freeNotifies_, this);
  for (TComponent* other : subscribers) other->Notification(this, TOperation::opRemove);
  DestroyComponents();
}

void TComponent::DestroyComponents() {
  // The list is read afresh each round, so a component inserted by a destroy handler is destroyed
  // too.
  while (!components_.empty()) {
    Owned<TComponent> last = std::move(components_.back());
    components_.pop_back();
    last.reset();
  }
}

}  // namespace platform
