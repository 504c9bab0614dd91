// Setup.inf as pak checks it before setup.exe meets it: its bytes decoded
// to text, and the text with the archive's names judged by setup.exe's own
// reader (ParseSetupDescription) and rules (CodePageFault, FoldersFault,
// RegistrationFault, FolderBase). Pure: the callers read the files.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "archive/file_list.h"

namespace pak {

// How a Setup.inf file's bytes were written.
enum class InfEncoding {
  Utf8Marked,  // UTF-8 after its byte-order mark
  Utf8,        // UTF-8 without a mark (ASCII among it)
  Utf16LE,     // UTF-16 after its mark
  Utf16BE,
  CodePage,  // no mark and no UTF-8: the legacy code page given for it
};

struct InfText {
  std::string text;  // UTF-8 without a byte-order mark
  InfEncoding encoding = InfEncoding::Utf8;
  std::string fault;  // why the bytes are no text setup.exe reads alike; the rest is empty then
};

// Setup.inf's bytes as text. UTF-8 with or without its byte-order mark and
// UTF-16 (either order) after its mark are read as such; bytes without a
// mark that are no UTF-8 are read in legacy_code_page (one of the archive
// code pages), and refused when it is 0. Refused also: a zero byte or
// character (UTF-16 without its mark has them) and a CR that does not
// start a CR LF, which setup.exe's reader takes for no line end. A fault
// names the line, counting CR LF, LF and a lone CR each as one line end.
InfText DecodeInf(const std::string& bytes, unsigned legacy_code_page);

// What the system's profile reader, which reads Setup.inf beside setup.exe
// (no bundle), gets wrong with this text: UTF-8 without a byte-order mark
// holding more than ASCII is read in the system's ANSI code page there.
// Empty when nothing.
std::string ProfileReaderWarning(const InfText& inf);

// What pak knows of the archive the description goes with.
struct InfArchive {
  // Every stored file's name (UTF-8), the file list's entry left out.
  std::vector<std::string> names;
  // The archive's file list, when it has one.
  std::optional<archive::FileList> list;
};

struct InfVerdict {
  std::vector<std::string> faults;    // what setup.exe refuses or misreads: no setup from this
  std::vector<std::string> warnings;  // legal, but likely not what was meant
};

// Judges the description in Text (UTF-8, from DecodeInf) and, when Archive
// is given, the archive's names against it: the [Setup] section, Name,
// Dir as a full path (IsFullPath: a drive, "C:\...", or a share,
// "\\server\share\..."; backslashes only, since setup.exe makes the
// directory level by level at backslashes), every key being one of setup.exe's (with the nearest one
// suggested), the values setup.exe refuses, names that land on one file in
// the flat layout, the base that Folders=1 needs, and a Shortcut= that names
// no file. Every fault and warning is one sentence.
InfVerdict CheckInf(const std::string& Text, const InfArchive* Archive);

}  // namespace pak
