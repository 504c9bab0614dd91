// The setup description, Setup.inf: the values of its section Setup.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

struct TSetupDescription {
  std::string Name, Copyright, Dir;
  // The code page the archive's names are stored in, as written; empty when
  // the key is absent (the system's ANSI code page is taken then).
  std::string CodePage;
  // The program's registration, all optional: with an AppId, the install
  // enters the program in the system's list of installed programs with its
  // Publisher and Version, leaves an uninstaller, and makes a Start-menu
  // shortcut to Shortcut (a program path relative to the install
  // directory). Without one, the others are not used.
  std::string AppId, Publisher, Version, Shortcut;
  // "1": every file goes to its path below the archive's base directory,
  // recreated below the install directory; absent or "0": every file lands
  // directly in the install directory (the flat layout). As written.
  std::string Folders;
  // Who the install is for, as written: "user" (the user's own programs:
  // never elevated, registered for the user), "machine" (every user's:
  // elevated, registered for the machine), or empty (registered where the
  // token allows). Letter case does not count.
  std::string Scope;
  // "1": the window shows a progress bar and the file being written while
  // it installs; absent or "0": it shows nothing new. As written.
  std::string Progress;
};

// The keys of the section Setup, each with the value it fills, in the
// order they are read: Name before Copyright, whose default it is. The one
// list every reader and checker of Setup.inf goes by.
struct TDescriptionKey {
  const char* Name;
  std::string TSetupDescription::*Value;
};
inline constexpr TDescriptionKey kDescriptionKeys[] = {
    {"Name", &TSetupDescription::Name},           {"Copyright", &TSetupDescription::Copyright},
    {"Dir", &TSetupDescription::Dir},             {"CodePage", &TSetupDescription::CodePage},
    {"AppId", &TSetupDescription::AppId},         {"Publisher", &TSetupDescription::Publisher},
    {"Version", &TSetupDescription::Version},     {"Shortcut", &TSetupDescription::Shortcut},
    {"Folders", &TSetupDescription::Folders},     {"Scope", &TSetupDescription::Scope},
    {"Progress", &TSetupDescription::Progress},
};

// The value a key takes when Setup.inf does not give it: Name for
// Copyright, empty for every other key (Description holds the keys read
// before it).
std::string DefaultValue(const TSetupDescription& Description, const TDescriptionKey& Key);

// Who an install is for.
enum class TInstallScope {
  isByToken,  // no Scope: the machine when Setup runs elevated, else the user
  isUser,
  isMachine,
};

// Why Setup refuses the description's Scope (the text names the key and its
// value); empty when it is absent, "user" or "machine" in any letter case.
std::string ScopeFault(const TSetupDescription& Description);

// The description's Scope; isByToken when it is absent (or refused).
TInstallScope InstallScope(const TSetupDescription& Description);

// Why Setup refuses the description's Progress; empty when it is absent,
// "0" or "1".
std::string ProgressFault(const TSetupDescription& Description);

// Whether the window shows the install's progress (Progress=1).
bool ShowsProgress(const TSetupDescription& Description);

// Every reason Setup refuses the description's values, in the order Setup
// checks them (CodePage, Folders, Scope, Progress, the registration keys);
// empty when it takes them all.
std::vector<std::string> DescriptionFaults(const TSetupDescription& Description);

// Why Setup refuses the description's Folders (the text names the key and
// its value); empty when it is absent, "0" or "1".
std::string FoldersFault(const TSetupDescription& Description);

// Whether the install keeps the archive's folders (Folders=1).
bool KeepsFolders(const TSetupDescription& Description);

// Why AppId cannot name a program's entry (a clause, "it must be ..."):
// 1 to 64 letters, digits, ".", "-" and "_", not "." or "..". Empty when
// it can. Setup.inf's AppId and an uninstall record's program both obey it.
std::string AppIdFault(const std::string& AppId);

// Why Setup refuses the registration keys (the text names the key and its
// value); empty when there is no AppId, or all are good. AppId: 1 to 64
// letters, digits, ".", "-" and "_"; it needs a Name. Publisher, Version:
// no control characters. Shortcut: a path below the install directory
// (IsSafeRelativeName), not the uninstaller's.
std::string RegistrationFault(const TSetupDescription& Description);

// The file name of the Start-menu shortcut named after Name: Name with
// each character a file name cannot hold made "_", blanks and dots at its
// end dropped, then ".lnk".
std::string ShortcutFileName(const std::string& Name);


// Why Setup refuses the description's CodePage (the text names the key and
// its value); empty when it is absent or names one of the archive code
// pages (host::IsArchiveCodePage) as its plain decimal number.
std::string CodePageFault(const TSetupDescription& Description);

// The archive's code page: CodePage when it is given (and valid, see
// CodePageFault), else Default.
unsigned DescriptionCodePage(const TSetupDescription& Description, unsigned Default);


// One line of an initialisation-file text as the system's profile reader
// takes it. Line is without its LF (a CR before it does not count); blanks
// around it and around its parts do not count. A line "[name]" opens the
// section name, which runs to the line's last "]" (a line with "[" and no
// "]" opens none); any other line names the key before its first "=" and,
// with an "=", gives the value after it (quotation marks still on).
struct TProfileLine {
  bool Blank = false;
  std::optional<std::string> Section;
  std::string Key;
  std::optional<std::string> Value;
};
TProfileLine ReadProfileLine(std::string Line);

// How a Setup.inf file's bytes are written, told by their first bytes.
enum class TDescriptionEncoding {
  deLegacy,   // no byte-order mark: a code page (the system's ANSI one), or UTF-8 without a mark
  deUtf8,     // UTF-8 after its byte-order mark
  deUtf16LE,  // UTF-16 after its mark, little-endian (FF FE)
  deUtf16BE,  // UTF-16 after its mark, big-endian (FE FF)
};
TDescriptionEncoding DescriptionEncoding(const std::string& Bytes);

// A Setup.inf file's text as UTF-8 without its mark, for the three marked
// encodings; none for a legacy file (the caller decodes it in its code
// page) and for UTF-16 that is cut inside a unit or holds an unpaired
// surrogate, or UTF-8 that is not UTF-8.
std::optional<std::string> MarkedDescriptionText(const std::string& Bytes);

// Why a marked file's text is refused: "Setup.inf is marked as FORM text but
// is not FORM text", FORM naming the mark's form; empty when the text is
// what its mark says, or the file has no mark.
std::string MarkedTextFault(const std::string& Bytes);

// UTF-8 Text as a Setup.inf file's bytes in Encoding (one of the three
// marked ones), its mark first: what MarkedDescriptionText reads back as
// Text. A byte sequence in Text that is no UTF-8 becomes U+FFFD.
std::string MarkedDescriptionBytes(TDescriptionEncoding Encoding, const std::string& Text);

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
// defaults to empty, Copyright to Name, every other key to empty.
TSetupDescription ParseSetupDescription(const std::string& Text);
