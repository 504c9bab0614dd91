#include "ui/progress_model.h"

namespace ui {

int ProgressFill(int Width, std::uint32_t Done, std::uint32_t Total) {
  if (Width < 1) return 0;
  if (Total == 0 || Done >= Total) return Width;
  // Below 2^32 times below 2^31: the product fits in 64 bits.
  return static_cast<int>(static_cast<std::uint64_t>(Done) * static_cast<std::uint64_t>(Width) / Total);
}

}  // namespace ui
