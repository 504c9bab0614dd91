// The installer's own pictures, 16 x 16 pixels unless said otherwise.
#pragma once

#include "ui/picture_art.h"

namespace pictures {

extern const ui::PictureArt FolderTree;          // Browse
extern const ui::PictureArt FolderTreeDisabled;  // Browse, greyed
extern const ui::PictureArt Computer;            // Install
extern const ui::PictureArt OpenDoor;            // Exit
extern const ui::PictureArt CheckMark;           // OK
extern const ui::PictureArt CheckMarkDisabled;
extern const ui::PictureArt Cross;               // Cancel
extern const ui::PictureArt CrossDisabled;
extern const ui::PictureArt ProgramIcon;         // the window's icon, 32 x 32

}  // namespace pictures
