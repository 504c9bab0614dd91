/*
 * Destroys owned components and passes the design flag down the ownership tree; a component leaves
 * its owner's list before its destructor runs.
 */
#include "core/component.h"

namespace setup {

TComponent::~TComponent() {
  // Set first, so that owned components can see in their destructors, through Owner(), that the
  // owner is going.
  FComponentState |= csDestroying;
  DestroyComponents();
}

void TComponent::DestroyComponents() {
  // Last created first, each while the others still exist.
  while (!FComponents.empty()) {
    std::unique_ptr<TComponent> last = std::move(FComponents.back());
    FComponents.pop_back();
    last.reset();
  }
}

bool TComponent::DestroyComponent(TComponent* Component) {
  for (auto it = FComponents.begin(); it != FComponents.end(); ++it) {
    if (it->get() != Component) continue;
    std::unique_ptr<TComponent> owned = std::move(*it);
    FComponents.erase(it);
    owned.reset();
    return true;
  }
  return false;
}

void TComponent::SetDesigning(bool Value) {
  if (Value)
    FComponentState |= csDesigning;
  else
    FComponentState &= ~csDesigning;
  for (auto& owned : FComponents) owned->SetDesigning(Value);
}

}  // namespace setup
