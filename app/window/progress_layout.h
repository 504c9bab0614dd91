// Where the setup window shows an install's progress (Progress=1): inside
// the "Setup informations:" group box, in the information text's place,
// one line naming the file being written and the bar below it. Pixels at
// 96 dots per inch, from the top-left corner of the group box.
#pragma once

struct TProgressPlace {
  int Left, Top, Width, Height;
};

// The information text starts where the file's line does, and is as wide.
constexpr TProgressPlace kProgressFilePlace{8, 16, 281, 13};
// 9 pixels below the file's line, 17 above the box's lower edge.
constexpr TProgressPlace kProgressBarPlace{8, 38, 281, 17};
