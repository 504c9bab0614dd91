// How much of a progress bar is filled. Portable, so that the rounding is
// pinned natively; the bar control draws what it gives.
#pragma once

#include <cstdint>

namespace ui {

// The filled pixels of a bar whose inside is Width pixels wide, showing Done
// of Total (an archive's byte counts are 32 bits): rounded down, so that the
// bar is full only once everything is done; all of it when Total is 0 or
// Done has reached Total; none when Width is below 1.
int ProgressFill(int Width, std::uint32_t Done, std::uint32_t Total);

}  // namespace ui
