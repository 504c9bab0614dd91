#include <gtest/gtest.h>
#include "archive/dos_time.h"
TEST(DosTime, Placeholder) { EXPECT_EQ(archive::kDosEpoch, 0x00210000); }
