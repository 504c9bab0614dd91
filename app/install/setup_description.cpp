/*
 * Turns the bytes of a Setup.inf into its values and judges them. MarkedDescriptionText first
 * makes UTF-8 of a file with a byte-order mark; ParseSetupDescription then looks each key up in
 * the text through Find and ReadProfileLine. Parsing refuses nothing: a bad value is kept, and the
 * Fault functions return the reason against it, or an empty string. InstallScope,
 * DescriptionCodePage and the yes-or-no readers take a bad value for an absent one, so the faults
 * have to be asked for first.
 */
#include "app/install/setup_description.h"

#include <optional>

#include "app/install/uninstall_record.h"
#include "archive/paths.h"
#include "platform/codepage.h"
#include "platform/concat.h"
#include "platform/utf8.h"

namespace {

constexpr std::size_t kMaxValue = 1023;

// Only blanks and tabs go. Once one other character is found, the search from the end finds one
// too, so the length cannot wrap.
std::string Trimmed(const std::string& text) {
  const char* blanks = " \t";
  std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The value comes in trimmed, so blanks inside the quotation marks survive: "' a '" without its
// outer marks gives " a ". A lone mark is shorter than a pair and stays.
std::string Unquoted(std::string value) {
  if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
    value = value.substr(1, value.size() - 2);
  // 1023 characters, as the system's reader keeps: a UTF-8 character is
  // never cut, its continuation bytes (10xxxxxx) go with it.
  std::size_t characters = 0, at = 0;
  // Stops at the first byte of character 1024, when 1023 are already counted; at is then the byte
  // length to keep. A shorter value runs to its end and is returned whole.
  for (; at < value.size(); ++at) {
    if ((static_cast<unsigned char>(value[at]) & 0xC0) == 0x80) continue;
    if (characters++ == kMaxValue) break;
  }
  return value.substr(0, at);
}

// The value of Key in section Setup; none when it is absent or has none.
// Only the first section named Setup counts, and in it the first line that
// names the key: a line without "=" names a key that has no value.
std::optional<std::string> Find(const std::string& Text, const char* Key) {
  // Left in place, the mark would stand before the "[" of a first line "[Setup]", and that section
  // would not be found.
  std::size_t at = Text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  bool in_setup = false;
  while (at < Text.size()) {
    std::size_t end = Text.find('\n', at);
    if (end == std::string::npos) end = Text.size();
    const TProfileLine line = ReadProfileLine(Text.substr(at, end - at));
    at = end + 1;
    if (line.Blank) continue;
    if (line.Section) {
      // Any section line after the first [Setup] ends the search, even a second [Setup].
      if (in_setup) return std::nullopt;
      in_setup = archive::SameNameIgnoringCase(*line.Section, "Setup");
      continue;
    }
    if (!in_setup || !archive::SameNameIgnoringCase(line.Key, Key)) continue;
    if (!line.Value) return std::nullopt;
    return Unquoted(*line.Value);
  }
  return std::nullopt;
}

}  // namespace

TProfileLine ReadProfileLine(std::string Line) {
  // The CR goes before the trimming, which does not count it as a blank and would leave the blanks
  // in front of it.
  if (!Line.empty() && Line.back() == '\r') Line.pop_back();
  Line = Trimmed(Line);
  TProfileLine read;
  read.Blank = Line.empty();
  if (read.Blank) return read;
  // A section's name runs to the line's last "]"; a line that opens a
  // bracket and never closes it is no section.
  std::size_t close = Line[0] == '[' ? Line.rfind(']') : std::string::npos;
  // Whatever follows the last "]" is dropped: "[Setup] x" opens Setup, and "[a]b]" opens "a]b".
  if (close != std::string::npos) {
    read.Section = Trimmed(Line.substr(1, close - 1));
    return read;
  }
  std::size_t equals = Line.find('=');
  // Without an "=" the whole line is the key. Only the first one splits: "a=b=c" gives the key a
  // and the value b=c.
  read.Key = Trimmed(Line.substr(0, equals));
  if (equals != std::string::npos) read.Value = Trimmed(Line.substr(equals + 1));
  return read;
}

TDescriptionEncoding DescriptionEncoding(const std::string& Bytes) {
  if (Bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return TDescriptionEncoding::deUtf8;
  if (Bytes.compare(0, 2, "\xFF\xFE") == 0) return TDescriptionEncoding::deUtf16LE;
  if (Bytes.compare(0, 2, "\xFE\xFF") == 0) return TDescriptionEncoding::deUtf16BE;
  return TDescriptionEncoding::deLegacy;
}

std::optional<std::string> MarkedDescriptionText(const std::string& Bytes) {
  const TDescriptionEncoding encoding = DescriptionEncoding(Bytes);
  if (encoding == TDescriptionEncoding::deLegacy) return std::nullopt;
  if (encoding == TDescriptionEncoding::deUtf8) {
    std::string text = Bytes.substr(3);
    if (host::FirstNonUtf8(text)) return std::nullopt;
    return text;
  }
  // The mark is two bytes itself, so an odd size means half a unit at the end; refusing it here
  // keeps unit() from reading past the last byte.
  if (Bytes.size() % 2 != 0) return std::nullopt;
  const bool little = encoding == TDescriptionEncoding::deUtf16LE;
  auto unit = [&](std::size_t at) -> char32_t {
    const auto first = static_cast<unsigned char>(Bytes[at]), second = static_cast<unsigned char>(Bytes[at + 1]);
    return little ? first | second << 8 : first << 8 | second;
  };
  std::string text;
  for (std::size_t at = 2; at < Bytes.size(); at += 2) {
    char32_t code = unit(at);
    if (code >= 0xDC00 && code <= 0xDFFF) return std::nullopt;
    if (code >= 0xD800 && code <= 0xDBFF) {
      if (at + 2 >= Bytes.size()) return std::nullopt;
      const char32_t low = unit(at + 2);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The low
      // half is then stepped over, or the next round would refuse it as unpaired.
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
      at += 2;
    }
    host::AppendUtf8(text, code);
  }
  return text;
}

std::string MarkedTextFault(const std::string& Bytes) {
  const TDescriptionEncoding encoding = DescriptionEncoding(Bytes);
  // The test is whether there is a text, not what it holds: a file of a mark alone has an empty
  // text and no fault.
  if (encoding == TDescriptionEncoding::deLegacy || MarkedDescriptionText(Bytes)) return std::string();
  const std::string form = encoding == TDescriptionEncoding::deUtf8      ? "UTF-8"
                           : encoding == TDescriptionEncoding::deUtf16LE ? "UTF-16 (little-endian)"
                                                                         : "UTF-16 (big-endian)";
  return host::Concat({"Setup.inf is marked as ", form, " text but is not ", form, " text"});
}

std::string MarkedDescriptionBytes(TDescriptionEncoding Encoding, const std::string& Text) {
  if (Encoding == TDescriptionEncoding::deUtf8) return "\xEF\xBB\xBF" + Text;
  const bool little = Encoding == TDescriptionEncoding::deUtf16LE;
  std::string bytes;
  auto unit = [&](char32_t value) {
    const char high = static_cast<char>(value >> 8 & 0xFF), low = static_cast<char>(value & 0xFF);
    bytes += little ? low : high;
    bytes += little ? high : low;
  };
  // Written through unit, the mark takes the byte order of the text: FF FE or FE FF.
  unit(0xFEFF);
  for (std::size_t at = 0; at < Text.size();) {
    const host::Utf8Character next = host::NextUtf8(Text, at);
    // A length of zero means that no character could be read at this byte; stepping one byte on
    // keeps the loop moving.
    const char32_t code = next.length != 0 ? next.code : 0xFFFD;
    at += next.length != 0 ? next.length : 1;
    if (code < 0x10000) {
      unit(code);
    } else {
      // The reverse of the joining above: 0x1F600 less 0x10000 is 0xF600, whose upper bits give
      // D83D and whose lower ten give DE00.
      unit(0xD800 + ((code - 0x10000) >> 10));
      unit(0xDC00 + ((code - 0x10000) & 0x3FF));
    }
  }
  return bytes;
}

std::string DefaultValue(const TSetupDescription& Description, const TDescriptionKey& Key) {
  return Key.Value == &TSetupDescription::Copyright ? Description.Name : std::string();
}

TSetupDescription ParseSetupDescription(const std::string& Text) {
  TSetupDescription description;
  for (const TDescriptionKey& key : kDescriptionKeys)
    description.*key.Value = Find(Text, key.Name).value_or(DefaultValue(description, key));
  return description;
}

namespace {

// The code page the value names, written as its plain decimal number (no
// sign, no leading zero); none for any other text or another number.
std::optional<unsigned> NamedCodePage(const std::string& Value) {
  // With at most five characters, all of them digits, stoul can neither throw nor overflow.
  // "01252" is refused for its zero.
  if (Value.empty() || Value.size() > 5 || Value[0] == '0' ||
      Value.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const auto code_page = static_cast<unsigned>(std::stoul(Value));
  if (!host::IsArchiveCodePage(code_page)) return std::nullopt;
  return code_page;
}

}  // namespace

std::string CodePageFault(const TSetupDescription& Description) {
  if (Description.CodePage.empty() || NamedCodePage(Description.CodePage)) return std::string();
  return host::Concat({"Setup.inf names an unknown code page: CodePage=", Description.CodePage, " (it must be one of ",
                       host::ArchiveCodePageList(), ")"});
}

unsigned DescriptionCodePage(const TSetupDescription& Description, unsigned Default) {
  return NamedCodePage(Description.CodePage).value_or(Default);
}

std::string AppIdFault(const std::string& AppId) {
  if (AppId.empty() || AppId.size() > 64 ||
      AppId.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.-_") != std::string::npos)
    return "it must be 1 to 64 letters, digits, \".\", \"-\" and \"_\"";
  // The list itself, or the key above it.
  if (AppId == "." || AppId == "..") return "it must name a program";
  return std::string();
}

// Returns the first fault it meets. Without an AppId the other keys are not looked at, so a bad
// Shortcut passes then.
std::string RegistrationFault(const TSetupDescription& Description) {
  const std::string& id = Description.AppId;
  if (id.empty()) return std::string();
  if (std::string fault = AppIdFault(id); !fault.empty())
    return host::Concat({"Setup.inf has a bad AppId: AppId=", archive::Printable(id), " (", fault, ")"});
  if (Description.Name.empty()) return "Setup.inf has an AppId but no Name: the list of programs needs a name";
  if (host::HoldsControl(Description.Publisher))
    return host::Concat({"Setup.inf has a bad Publisher: Publisher=", archive::Printable(Description.Publisher),
                         " (control characters)"});
  if (host::HoldsControl(Description.Version))
    return host::Concat(
        {"Setup.inf has a bad Version: Version=", archive::Printable(Description.Version), " (control characters)"});
  const std::string& shortcut = Description.Shortcut;
  if (!shortcut.empty()) {
    // A slash is refused by its own test: the path has to be written with backslashes.
    if (!archive::IsSafeRelativeName(shortcut) || shortcut.find('/') != std::string::npos)
      return host::Concat({"Setup.inf has a bad Shortcut: Shortcut=", archive::Printable(shortcut),
                           " (it must be a program's path below the install directory, such as bin\\notes.exe)"});
    // The uninstaller's files lie directly in the install directory, so the whole path is
    // compared: bin\Uninstall.exe is no clash.
    if (archive::SameNameIgnoringCase(shortcut, kUninstallerName) || archive::SameNameIgnoringCase(shortcut, kRecordName))
      return host::Concat({"Setup.inf has a bad Shortcut: Shortcut=", shortcut, " (that is the uninstaller's name)"});
  }
  return std::string();
}

std::string FoldersFault(const TSetupDescription& Description) {
  const std::string& value = Description.Folders;
  if (value.empty() || value == "0" || value == "1") return std::string();
  return host::Concat({"Setup.inf has a bad Folders: Folders=", archive::Printable(value),
                       " (it must be 1 to keep the archive's folders, or 0)"});
}

bool KeepsFolders(const TSetupDescription& Description) { return Description.Folders == "1"; }

std::string ScopeFault(const TSetupDescription& Description) {
  // isByToken stands for an absent Scope and for an unknown one, so the empty value has to be
  // sorted out first.
  if (Description.Scope.empty() || InstallScope(Description) != TInstallScope::isByToken) return std::string();
  return host::Concat({"Setup.inf has a bad Scope: Scope=", archive::Printable(Description.Scope),
                       " (it must be user, for the user's own programs, or machine, for every user's)"});
}

TInstallScope InstallScope(const TSetupDescription& Description) {
  // Letter case does not count.
  if (archive::SameNameIgnoringCase(Description.Scope, "user")) return TInstallScope::isUser;
  if (archive::SameNameIgnoringCase(Description.Scope, "machine")) return TInstallScope::isMachine;
  return TInstallScope::isByToken;
}

std::string ProgressFault(const TSetupDescription& Description) {
  const std::string& value = Description.Progress;
  if (value.empty() || value == "0" || value == "1") return std::string();
  return host::Concat({"Setup.inf has a bad Progress: Progress=", archive::Printable(value),
                       " (it must be 1 to show the install's progress, or 0)"});
}

bool ShowsProgress(const TSetupDescription& Description) { return Description.Progress == "1"; }

std::vector<std::string> DescriptionFaults(const TSetupDescription& Description) {
  std::vector<std::string> faults;
  // Each check gives at most one reason, so two bad registration keys show up one after the other.
  // The loop variable is a copy, since the list's elements are const and could not be moved from.
  for (std::string fault : {CodePageFault(Description), FoldersFault(Description), ScopeFault(Description),
                            ProgressFault(Description), RegistrationFault(Description)})
    if (!fault.empty()) faults.push_back(std::move(fault));
  return faults;
}

std::string ShortcutFileName(const std::string& Name) {
  std::string name;
  for (char c : Name) {
    auto u = static_cast<unsigned char>(c);
    // Works byte by byte; the bytes of a UTF-8 character beyond ASCII pass unchanged. "Notes:
    // 2.0." ends up as "Notes_ 2.0.lnk".
    name += (u < 0x20 || u == 0x7F || std::string("\\/:*?\"<>|").find(c) != std::string::npos) ? '_' : c;
  }
  while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
  // A name of blanks and dots alone would otherwise leave a bare ".lnk".
  if (name.empty()) name = "_";
  return name + ".lnk";
}
