/*
 * Draws the installer's pictures as text, one character for a pixel and one string for a row, and
 * pairs each table with its size in a named constant. The tables sit in an unnamed namespace, so
 * other code reaches them through the constants at the end. Nothing here turns a letter into a
 * colour; the letters are plain data, and upper and lower case differ. A greyed picture is a
 * drawing of its own, not computed from the coloured one, so a change of shape has to be made by
 * hand in both.
 */
#include "app/window/pictures.h"

namespace pictures {

namespace {

// k black, w white, g grey, s silver, y yellow, o olive, b blue, n navy,
// c cyan, t teal, r red, m maroon, G green, L lime, d brown, . transparent.
const char* const kFolderTree[] = {
    "................",
    ".kkkk...........",
    "kyyyyk..........",
    "kyyyykkkkkk.....",
    "kyyyyyyyyyk.....",
    "kkkkkkkkkkk.....",
    "..k.............",
    "..k...kkkk......",
    "..k..kyyyyk.....",
    "..kkkkyyyykkkkk.",
    "..k..kyyyyyyyyk.",
    "..k..kkkkkkkkkk.",
    "..k.............",
    "..k...kkkk......",
    "..kkkkyyyykkkkk.",
    "......kkkkkkkkk.",
};

// Black becomes grey and yellow becomes silver, with white beside or below the lines for a sunken
// look: the tree's trunk, "..k." in the coloured drawing, is "..gw" here.
const char* const kFolderTreeDisabled[] = {
    "................",
    ".gggg...........",
    "gsssswg.........",
    "gssssggggggw....",
    "gssssssssssgw...",
    "ggggggggggggw...",
    ".wgwwwwwwwwww...",
    "..gw..gggg......",
    "..gw.gsssswg....",
    "..ggggssssggggg.",
    "..gw.gssssssssgw",
    "..gw.ggggggggggw",
    "..gw..wwwwwwwww.",
    "..gw..gggg......",
    "..ggggssssggggg.",
    "...wwwwggggggggg",
};

const char* const kComputer[] = {
    "................",
    "..kkkkkkkkkkkk..",
    "..kssssssssssk..",
    "..ksnnnnnnnnsk..",
    "..ksnbbbbbbnsk..",
    "..ksnbccbbbnsk..",
    "..ksnbbbbbbnsk..",
    "..ksnnnnnnnnsk..",
    "..kssssssssssk..",
    "..kkkkkkkkkkkk..",
    ".....kssssk.....",
    "..kkkkkkkkkkkk..",
    ".kwwwwwwwwwwwsk.",
    ".kssssssssLsssk.",
    ".kkkkkkkkkkkkkk.",
    "................",
};

// The doorway between the frame and the brown leaf is transparent, not white, so what lies behind
// the picture shows through it. The leaf reaches one row below the sill, which uses up the last of
// the 16 rows.
const char* const kOpenDoor[] = {
    "................",
    "...kkkkkkkkkk...",
    "...k.......dk...",
    "...k......ddk...",
    "...k.....dddk...",
    "...k....ddddk...",
    "...k...dddddk...",
    "...k...dddddk...",
    "...k...ddkddk...",
    "...k...dddddk...",
    "...k...dddddk...",
    "...k...dddddk...",
    "...k...ddddk....",
    "...k...dddk.....",
    ".kkkkkkddkkkkk..",
    ".......dk.......",
};

// Capital G is green; a small g in its place would give a grey pixel.
const char* const kCheckMark[] = {
    "................",
    "................",
    "................",
    "...........G....",
    "..........GG....",
    ".........GGG....",
    "..G.....GGG.....",
    "..GG...GGG......",
    "..GGG.GGG.......",
    "...GGGGG........",
    "....GGG.........",
    ".....G..........",
    "................",
    "................",
    "................",
    "................",
};

// Each g lies in the cell of a G in the coloured mark, and the white is added to the right, so the
// mark itself does not move: "..GGG.GGG" becomes "..gggwgggw".
const char* const kCheckMarkDisabled[] = {
    "................",
    "................",
    "................",
    "...........g....",
    "..........ggw...",
    ".........gggw...",
    "..g.....gggw....",
    "..gg...gggw.....",
    "..gggwgggw......",
    "...gggggw.......",
    "....gggw........",
    ".....gw.........",
    "................",
    "................",
    "................",
    "................",
};

const char* const kCross[] = {
    "................",
    "................",
    "...rr......rr...",
    "...rrr....rrr...",
    "....rrr..rrr....",
    ".....rrrrrr.....",
    "......rrrr......",
    "......rrrr......",
    ".....rrrrrr.....",
    "....rrr..rrr....",
    "...rrr....rrr...",
    "...rr......rr...",
    "................",
    "................",
    "................",
    "................",
};

// The white edge falls on the right of the strokes and reaches column 13, counted from 0, where
// the red cross ends at column 12. This drawing is therefore not a mirror image of itself, as the
// red one is.
const char* const kCrossDisabled[] = {
    "................",
    "................",
    "...gg......gg...",
    "...gggw...gggw..",
    "....gggwggggw...",
    ".....ggggggw....",
    "......ggggw.....",
    "......ggggw.....",
    ".....ggggggw....",
    "....gggwwgggw...",
    "...gggw...gggw..",
    "...ggw.....ggw..",
    "................",
    "................",
    "................",
    "................",
};

// The two transparent rows at the top and the two at the bottom count towards the 32, so an added
// detail has to replace empty rows, not lengthen the table.
const char* const kProgramIcon[] = {
    "................................",
    "................................",
    "......kkkkkkkkkkkkkkkkkkkk......",
    "......kssssssssssssssssssk......",
    "......ksnnnnnnnnnnnnnnnnsk......",
    "......ksnbbbbbbbbbbbbbbnsk......",
    "......ksnbbccbbbbbbbbbbnsk......",
    "......ksnbccbbbbbbbbbbbnsk......",
    "......ksnbbbbbbbbbbbbbbnsk......",
    "......ksnbbbbbbbbbbbbbbnsk......",
    "......ksnbbbbbbbbbbbbbbnsk......",
    "......ksnbbbbbbbbbbbbbbnsk......",
    "......ksnnnnnnnnnnnnnnnnsk......",
    "......kssssssssssssssssssk......",
    "......kkkkkkkkkkkkkkkkkkkk......",
    "............kssssssk............",
    "........kkkkkkkkkkkkkkkk........",
    "........kwwwwwwwwwwwwwsk........",
    "........kkkkkkkkkkkkkkkk........",
    "................................",
    ".............kkkkkk.............",
    "............kyyyyyyk............",
    "...........kyyyyyyyyk...........",
    "..........kkkkkkkkkkkk..........",
    "..........kyyyyyyyyyyk..........",
    "..........kyyyyGGyyyyk..........",
    "..........kyyyGGGGyyyk..........",
    "..........kyyyyGGyyyyk..........",
    "..........kyyyyyyyyyyk..........",
    "..........kkkkkkkkkkkk..........",
    "................................",
    "................................",
};

}  // namespace

// The header has to be included above: a const at namespace scope is local to its file unless an
// earlier declaration says extern, and without that the other files would not link. The sizes are
// written by hand and must agree with the table, here 16 strings of 16 characters. Tables and
// strings last as long as the program, so there is nothing to free.
const ui::PictureArt FolderTree{16, 16, kFolderTree};
const ui::PictureArt FolderTreeDisabled{16, 16, kFolderTreeDisabled};
const ui::PictureArt Computer{16, 16, kComputer};
const ui::PictureArt OpenDoor{16, 16, kOpenDoor};
const ui::PictureArt CheckMark{16, 16, kCheckMark};
const ui::PictureArt CheckMarkDisabled{16, 16, kCheckMarkDisabled};
const ui::PictureArt Cross{16, 16, kCross};
const ui::PictureArt CrossDisabled{16, 16, kCrossDisabled};
const ui::PictureArt ProgramIcon{32, 32, kProgramIcon};

}  // namespace pictures
