// How much of a progress bar a restore's byte counts fill.
#include <gtest/gtest.h>

#include <cstdint>

#include "ui/progress_model.h"

TEST(ProgressModel, FillIsRoundedDownAndFullOnlyWhenDone) {
  struct Case {
    int width;
    std::uint32_t done, total;
    int filled;
  } cases[] = {
      {279, 0, 1000, 0},
      {279, 1, 1000, 0},                    // a first block shows nothing yet
      {279, 500, 1000, 139},                // 139.5
      {279, 999, 1000, 278},                // one byte short is not full
      {279, 1000, 1000, 279},
      {279, 1200, 1000, 279},               // past the total: full, never wider
      {279, 0, 0, 279},                     // an archive of empty files counts as done
      {100, 0xFFFFFFFEu, 0xFFFFFFFFu, 99},  // 32-bit counts do not overflow
      {100, 0x80000000u, 0xFFFFFFFFu, 50},
      {0, 500, 1000, 0},
      {-5, 500, 1000, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ui::ProgressFill(c.width, c.done, c.total), c.filled)
        << c.width << " px, " << c.done << " of " << c.total;
}
