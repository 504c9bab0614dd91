// The setup description, Setup.inf: the values of its section Setup.
#pragma once

#include <string>

struct TSetupDescription {
  std::string Name, Copyright, Dir;
};

// The description in the initialisation-file text Text (a bundle carries
// it as bytes), read as the system's profile reader reads a file: a line
// "[Setup]" opens the section (names in any letter case, blanks around them
// dropped; the name runs to the line's last "]", and a line without "]" opens
// none); only the first section of that name is read. Each line in it names
// a key, the first line of a name counting: "key=value" gives the value, a
// line without "=" a key without one, which counts as absent. The value
// loses its blanks at both ends and then one pair of enclosing single or
// double quotation marks; it is cut to 1023 characters. A UTF-8 byte-order
// mark at the start is passed over, and a line may end in CR LF or LF. Name
// defaults to empty, Copyright to Name, Dir to empty.
TSetupDescription ParseSetupDescription(const std::string& Text);
