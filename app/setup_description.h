// The setup description, Setup.inf: the values of its section Setup.
#pragma once

#include <string>

struct TSetupDescription {
  std::string Name, Copyright, Dir;
};

// The description in the initialisation-file text Text (a bundle carries
// it as bytes), read as the system's profile reader reads a file: a line
// "[Setup]" opens the section (names in any letter case, blanks around them
// dropped); each line "key=value" in it gives a key, the first of a name
// counting; the value loses its blanks at both ends and then one pair of
// enclosing single or double quotation marks; it is cut to 1023
// characters. Lines of another form are passed over, a UTF-8 byte-order
// mark at the start too, and a line may end in CR LF or LF. Name defaults to
// empty, Copyright to Name, Dir to empty.
TSetupDescription ParseSetupDescription(const std::string& Text);
