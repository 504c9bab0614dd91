#include "core/component.h"

namespace setup {

TComponent::~TComponent() {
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

void TComponent::SetDesigning(bool Value) {
  if (Value)
    FComponentState |= csDesigning;
  else
    FComponentState &= ~csDesigning;
  for (auto& owned : FComponents) owned->SetDesigning(Value);
}

}  // namespace setup
