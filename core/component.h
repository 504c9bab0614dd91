// Ownership base shared by the archive component and the window layer.
//
// A component may have an owner. The owner holds every component created
// through Own<T>() and destroys them, last created first, when it is destroyed
// itself. A component without an owner lives wherever its creator puts it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace setup {

class TComponent {
 public:
  // Component state flags.
  enum : std::uint32_t { csLoading = 1u << 0, csDesigning = 1u << 1, csDestroying = 1u << 2 };

  // A component made by a designing owner is designing too.
  explicit TComponent(TComponent* AOwner)
      : FOwner(AOwner), FComponentState(AOwner != nullptr ? (AOwner->FComponentState & csDesigning) : 0) {}
  virtual ~TComponent();

  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  // Creates a component owned by this one; the reference stays valid until
  // this component is destroyed.
  template <class T, class... Args>
  T& Own(Args&&... args) {
    auto made = std::make_unique<T>(this, std::forward<Args>(args)...);
    T& result = *made;
    FComponents.push_back(std::move(made));
    return result;
  }

  // Destroys one owned component now; false when this does not own it.
  bool DestroyComponent(TComponent* Component);

  TComponent* Owner() const { return FOwner; }
  int ComponentCount() const { return static_cast<int>(FComponents.size()); }
  TComponent* Components(int Index) const { return FComponents.at(static_cast<size_t>(Index)).get(); }

  std::uint32_t ComponentState() const { return FComponentState; }
  bool IsDesigning() const { return (FComponentState & csDesigning) != 0; }
  bool IsLoading() const { return (FComponentState & csLoading) != 0; }
  // Design mode is a state flag only; tests set it to exercise design-time paths.
  void SetDesigning(bool Value);

  // Called once the owner has applied its stored settings.
  virtual void Loaded() { FComponentState &= ~csLoading; }

  std::string Name;

 protected:
  void SetState(std::uint32_t Flags) { FComponentState |= Flags; }
  void ClearState(std::uint32_t Flags) { FComponentState &= ~Flags; }
  // Destroys the owned components, last created first.
  void DestroyComponents();

 private:
  TComponent* FOwner;
  std::uint32_t FComponentState;
  std::vector<std::unique_ptr<TComponent>> FComponents;
};

}  // namespace setup
