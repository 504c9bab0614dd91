// Path rules of the archive side. Paths are in Windows form: backslashes,
// drive letters ("C:\dir\file").
#pragma once

#include <string>

namespace archive {

// The text after the last backslash or colon; the whole text without either.
std::string ExtractFileName(const std::string& path);

// The text up to and including the last backslash or colon, less that last
// character when it is a backslash that follows neither a colon nor another
// backslash: C:\x.dat gives C:\, C:\a\x.dat gives C:\a, a bare name "".
std::string ExtractFileDir(const std::string& path);

// Name below the directory Dir: Dir, a backslash unless Dir ends in a
// backslash or a slash, and Name; Name alone when Dir is empty.
std::string JoinPath(const std::string& Dir, const std::string& Name);

// Replaces the extension (the text from the last "." of the file name on)
// by ext, or appends ext when the file name has none. A slash counts as a
// separator too, since this is applied to paths users type.
std::string ChangeFileExt(const std::string& path, const std::string& ext);

// True when two names are the same but for the case of ASCII letters.
bool SameNameIgnoringCase(const std::string& a, const std::string& b);

// A path as Windows compares names, for keys and sets: ASCII letters in
// lower case, "/" as "\". Two paths name one file when their keys are equal.
std::string FoldedName(std::string path);

// True when the path begins with a drive prefix: an ASCII letter, a colon
// and a backslash ("C:\").
bool HasDrivePrefix(const std::string& path);

// True when a relative name stays below the directory it is placed in on
// every host: components separated by backslashes or slashes, none of them
// empty, "." or "..", holding a colon (drive or alternate stream) or a
// control character (below 0x20, 0x7F, or a C1 control in UTF-8: a zero
// byte would end the name the system sees), ending in a dot or a space (which Windows strips), or naming
// a device (CON, NUL, COM1, ..., also with a superscript digit, with or
// without an extension). Names are UTF-8; a trail byte that looks like a
// backslash cannot occur in it.
bool IsSafeRelativeName(const std::string& name);

// UTF-8 text as it may be shown on a terminal or in a message: control
// characters below 0x20 and 0x7F written as <0xNN>, the C1 controls U+0080
// to U+009F as <U+0080> to <U+009F>, and every byte that is not part of a
// valid UTF-8 character as <0xNN> (so that a stored name that did not
// decode shows its bytes). Other characters stay as they are.
std::string Printable(const std::string& text);

}  // namespace archive
