#include "tools/pak/inf_rules.h"

#include <algorithm>
#include <map>

#include "app/install/setup_description.h"
#include "app/setup_options.h"
#include "archive/paths.h"
#include "platform/codepage.h"
#include "platform/utf8.h"
#include "tools/pak/inputs.h"

namespace pak {

namespace {

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The edits that make a into b: characters inserted, removed, replaced, or
// two neighbours swapped, each counting one.
std::size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

// The key of setup.exe that Key names (in any letter case); none for another.
const char* KnownKey(const std::string& Key) {
  for (const TDescriptionKey& known : kDescriptionKeys)
    if (archive::SameNameIgnoringCase(Key, known.Name)) return known.Name;
  return nullptr;
}

// The key of setup.exe that an unknown Key most likely meant: one at most
// two edits away (and at most one for every two of Key's letters), or one
// that Key begins with or that begins with Key, three letters at least
// ("Directory" for Dir, "Ver" for Version). The fewest edits win.
const char* NearestKey(const std::string& Key) {
  const std::string key = Lower(Key);
  const char* nearest = nullptr;
  std::size_t fewest = 0;
  for (const TDescriptionKey& entry : kDescriptionKeys) {
    const char* known = entry.Name;
    const std::string other = Lower(known);
    const std::size_t edits = EditDistance(key, other);
    const std::size_t shorter = std::min(key.size(), other.size());
    const bool prefix = shorter >= 3 && key.compare(0, shorter, other, 0, shorter) == 0;
    if (!prefix && (edits > 2 || edits * 2 > key.size())) continue;
    if (!nearest || edits < fewest) {
      nearest = known;
      fewest = edits;
    }
  }
  return nearest;
}

// The line that the byte at lies on, from 1, counting CR LF, LF and a lone
// CR each as one line end, as an editor shows the lines.
std::size_t LineOf(const std::string& text, std::size_t at) {
  std::size_t line = 1;
  for (std::size_t i = 0; i < at && i < text.size(); ++i)
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) ++line;
  return line;
}

std::string OnLine(std::size_t line) { return "Setup.inf line " + std::to_string(line) + ": "; }

// The bytes decoded in code_page line by line: a trail byte of a
// double-byte code page is never LF, so no character spans a line end.
// Sets bad_line to the first line that is not text in it.
std::optional<std::string> DecodeLines(const std::string& bytes, unsigned code_page, std::size_t& bad_line) {
  std::string text;
  bad_line = 0;
  for (std::size_t at = 0, line = 1;; ++line) {
    std::size_t end = bytes.find('\n', at);
    std::optional<std::string> decoded = host::CodePageDecode(code_page, bytes.substr(at, end - at));
    if (!decoded) {
      bad_line = LineOf(bytes, at);
      return std::nullopt;
    }
    text += *decoded;
    if (end == std::string::npos) return text;
    text += '\n';
    at = end + 1;
  }
}

// Why Dir is no directory setup.exe takes: it must be a full path as a
// directory from its command line is (IsFullPath), and with backslashes
// alone, since setup.exe makes it level by level at backslashes and, unlike
// /DIR=, takes Setup.inf's Dir as it is written.
std::string DirFault(const std::string& Dir, std::vector<std::string>& Warnings) {
  if (setup_app::HoldsVariable(Dir)) {
    // Filled in on the user's machine: judged with values of the form every
    // Windows gives its own variables; another variable may not be set.
    static const std::pair<const char*, const char*> kKnown[] = {
        {"ProgramFiles", "C:\\Program Files"},
        {"ProgramFiles(x86)", "C:\\Program Files (x86)"},
        {"ProgramW6432", "C:\\Program Files"},
        {"CommonProgramFiles", "C:\\Program Files\\Common Files"},
        {"CommonProgramFiles(x86)", "C:\\Program Files (x86)\\Common Files"},
        {"CommonProgramW6432", "C:\\Program Files\\Common Files"},
        {"LOCALAPPDATA", "C:\\Users\\user\\AppData\\Local"},
        {"APPDATA", "C:\\Users\\user\\AppData\\Roaming"},
        {"USERPROFILE", "C:\\Users\\user"},
        {"ProgramData", "C:\\ProgramData"},
        {"ALLUSERSPROFILE", "C:\\ProgramData"},
        {"PUBLIC", "C:\\Users\\Public"},
        {"SystemDrive", "C:"},
        {"HOMEDRIVE", "C:"},
        {"SystemRoot", "C:\\Windows"},
        {"windir", "C:\\Windows"},
    };
    const auto lookup = [&Warnings, &Dir](const std::string& name) -> std::optional<std::string> {
      for (const auto& [known, value] : kKnown)
        if (archive::SameNameIgnoringCase(name, known)) return std::string(value);
      Warnings.push_back("Setup.inf's Dir=" + archive::Printable(Dir) + " names %" + archive::Printable(name) +
                         "%, which not every Windows sets: setup.exe refuses to install where it is not set");
      return std::string("C:\\Set");
    };
    const setup_app::ExpandedDir expanded = setup_app::ExpandDir(Dir, "Setup.inf's Dir", lookup);
    return expanded.fault;
  }
  const std::string shown = "Setup.inf's Dir is not a full path with backslashes: Dir=" + archive::Printable(Dir);
  if (Dir.find('/') != std::string::npos)
    return shown + " (write it with backslashes: setup.exe makes the directory level by level at them)";
  if (setup_app::IsFullPath(Dir)) return std::string();
  return shown + " (it must start with a drive, as C:\\Program Files\\..., or a share, as \\\\server\\share\\...)";
}

// "a", "a and b", "a, b and c".
std::string Listed(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += archive::Printable(names[i]);
  }
  return text;
}

}  // namespace

InfText DecodeInf(const std::string& bytes, unsigned legacy_code_page) {
  auto refused = [](std::string why) {
    InfText inf;
    inf.fault = std::move(why);
    return inf;
  };
  InfText inf;
  switch (DescriptionEncoding(bytes)) {
    case TDescriptionEncoding::deUtf8: {
      std::optional<std::string> text = MarkedDescriptionText(bytes);
      if (!text)
        return refused("Setup.inf line " +
                       std::to_string(LineOf(bytes, host::FirstNonUtf8(bytes.substr(3)).value_or(0) + 3)) +
                       " is not UTF-8, which the byte-order mark at its start promises");
      inf.text = *text;
      inf.encoding = InfEncoding::Utf8Marked;
      break;
    }
    case TDescriptionEncoding::deUtf16LE:
    case TDescriptionEncoding::deUtf16BE: {
      const bool little = DescriptionEncoding(bytes) == TDescriptionEncoding::deUtf16LE;
      std::optional<std::string> text = MarkedDescriptionText(bytes);
      if (!text)
        return refused(std::string("Setup.inf is not UTF-16") + (little ? " little-endian" : " big-endian") +
                       ", which the byte-order mark at its start promises: it ends inside a character or holds half "
                       "of a surrogate pair");
      inf.text = *text;
      inf.encoding = little ? InfEncoding::Utf16LE : InfEncoding::Utf16BE;
      break;
    }
    case TDescriptionEncoding::deLegacy: {
      if (bytes.find('\0') != std::string::npos)
        return refused(
            "Setup.inf holds zero bytes, as no text does (UTF-16 needs its byte-order mark, FF FE or FE FF)");
      const std::optional<std::size_t> bad = host::FirstNonUtf8(bytes);
      if (!bad) {
        inf.text = bytes;
        inf.encoding = InfEncoding::Utf8;
        break;
      }
      if (legacy_code_page == 0)
        return refused("Setup.inf line " + std::to_string(LineOf(bytes, *bad)) +
                       " is not UTF-8: save the file as UTF-8, or give the code page it is written in with "
                       "--inf-codepage N");
      std::size_t bad_line = 0;
      std::optional<std::string> text = DecodeLines(bytes, legacy_code_page, bad_line);
      if (!text)
        return refused("Setup.inf line " + std::to_string(bad_line) + " is not text in code page " +
                       std::to_string(legacy_code_page) + " (--inf-codepage)");
      inf.text = *text;
      inf.encoding = InfEncoding::CodePage;
      break;
    }
  }
  if (std::size_t zero = inf.text.find('\0'); zero != std::string::npos)
    return refused(OnLine(LineOf(inf.text, zero)) + "a zero character (U+0000), which is no text");
  for (std::size_t cr = inf.text.find('\r'); cr != std::string::npos; cr = inf.text.find('\r', cr + 1))
    if (cr + 1 == inf.text.size() || inf.text[cr + 1] != '\n')
      return refused(OnLine(LineOf(inf.text, cr)) +
                     "the line ends in a CR alone, which setup.exe does not take for a line end; save the file "
                     "with CR LF or LF line ends");
  return inf;
}

std::string ProfileReaderWarning(const InfText& inf) {
  if (inf.encoding != InfEncoding::Utf8) return std::string();
  const auto wide = std::find_if(inf.text.begin(), inf.text.end(), [](char c) { return (c & 0x80) != 0; });
  if (wide == inf.text.end()) return std::string();
  return OnLine(LineOf(inf.text, static_cast<std::size_t>(wide - inf.text.begin()))) +
         "more than ASCII in UTF-8 without a byte-order mark, which setup.exe beside Setup.pak reads in the "
         "system's ANSI code page; save it with a byte-order mark";
}

InfVerdict CheckInf(const std::string& Text, const InfArchive* Archive) {
  InfVerdict verdict;
  std::vector<std::string>& faults = verdict.faults;
  std::vector<std::string>& warnings = verdict.warnings;

  // The lines of the first [Setup] section, the one setup.exe reads.
  bool seen = false, inside = false;
  std::map<std::string, std::size_t> first_line;
  std::size_t number = 0;
  for (std::size_t at = 0; at < Text.size(); ++number) {
    std::size_t end = Text.find('\n', at);
    if (end == std::string::npos) end = Text.size();
    const TProfileLine line = ReadProfileLine(Text.substr(at, end - at));
    at = end + 1;
    if (line.Blank) continue;
    if (line.Section) {
      const bool setup = archive::SameNameIgnoringCase(*line.Section, "Setup");
      if (setup && seen)
        warnings.push_back(OnLine(number + 1) + "a second [Setup] section, which setup.exe does not read");
      inside = setup && !seen;
      seen = seen || setup;
      continue;
    }
    if (!inside || line.Key.compare(0, 1, ";") == 0) continue;
    const char* known = KnownKey(line.Key);
    if (!known) {
      const char* nearest = NearestKey(line.Key);
      faults.push_back(OnLine(number + 1) + archive::Printable(line.Key) + "= is not a key of [Setup]" +
                       (nearest ? std::string("; did you mean ") + nearest + "=?" : std::string()));
      continue;
    }
    auto [first, fresh] = first_line.emplace(known, number + 1);
    if (!fresh)
      warnings.push_back(OnLine(number + 1) + "a second " + known +
                         "= in [Setup]; setup.exe reads only the first, on line " + std::to_string(first->second));
    // Only the first line of a key counts: without "=" it leaves the key
    // without a value, whatever lines of that key follow.
    if (fresh && !line.Value)
      faults.push_back(OnLine(number + 1) + archive::Printable(line.Key) + " without \"=\", which gives " + known +
                       " no value");
  }
  if (!seen) {
    faults.push_back("Setup.inf has no [Setup] section");
    return verdict;
  }

  const TSetupDescription description = ParseSetupDescription(Text);
  if (description.Name.empty()) faults.push_back("Setup.inf gives no Name= in [Setup]: the program's name");
  if (description.Dir.empty())
    faults.push_back("Setup.inf gives no Dir= in [Setup]: the directory setup.exe proposes to install to");
  else if (std::string fault = DirFault(description.Dir, warnings); !fault.empty())
    faults.push_back(fault);
  const std::string registration = RegistrationFault(description);
  for (const std::string& fault : DescriptionFaults(description)) faults.push_back(fault);
  const bool shortcut = !description.Shortcut.empty();
  if (shortcut && description.AppId.empty())
    warnings.push_back("Setup.inf has Shortcut=" + archive::Printable(description.Shortcut) +
                       " but no AppId=, and setup.exe makes the shortcut only for an install with an AppId");
  if (!Archive) return verdict;

  // Where the archive's files land: their file names directly in the
  // install directory, or with Folders=1 their paths below the base.
  const bool folders = KeepsFolders(description);
  std::string base;
  bool layout = true;
  if (folders) {
    if (!Archive->list) {
      faults.push_back(
          "Setup.inf has Folders=1, but the archive has no file list (it was made with --no-file-list), and "
          "Folders=1 needs one");
      layout = false;
    } else {
      try {
        base = archive::FolderBase(*Archive->list);
      } catch (const archive::FolderBaseError& error) {
        faults.push_back(std::string("Setup.inf has Folders=1, but ") + error.what());
        layout = false;
      }
    }
  } else {
    for (const std::vector<std::string>& group : FlatNameGroups(Archive->names))
      faults.push_back("the archive's files " + Listed(group) + " land on one file, " +
                       archive::Printable(archive::ExtractFileName(group.front())) +
                       ", in the install directory, where setup.exe puts every file without Folders=1; add "
                       "Folders=1 to keep the folders");
  }
  if (shortcut && !description.AppId.empty() && registration.empty() && layout) {
    const bool found = std::any_of(Archive->names.begin(), Archive->names.end(), [&](const std::string& name) {
      const std::string lands =
          folders ? archive::BelowBase(name, base).value_or(std::string()) : archive::ExtractFileName(name);
      return archive::SameNameIgnoringCase(lands, description.Shortcut);
    });
    if (!found)
      warnings.push_back(
          "Setup.inf's Shortcut=" + archive::Printable(description.Shortcut) + " names no file of the archive, " +
          (folders ? "whose files go to their paths below " + archive::Printable(base)
                   : std::string("whose files all land directly in the install directory (no Folders=1)")));
  }
  return verdict;
}

}  // namespace pak
