// libFuzzer target: arbitrary bytes read as a bundle's Setup.inf
// (app/install/setup_description.h). MarkedDescriptionText must give valid UTF-8
// that, written back in the file's encoding after its mark, is the file's
// bytes, and refuse only files that are no text in their encoding.
// ParseSetupDescription, of the bytes as they are and of that text, must
// give values without a line break and of at most 1023 characters that,
// written as a description of their own, read back the same; the fault
// functions must agree with what they promise to accept.
//
// Input: the file's bytes.
#include <cstdint>
#include <optional>
#include <string>

#include "app/install/setup_description.h"
#include "app/install/uninstall_record.h"
#include "archive/paths.h"
#include "fuzz/archive_scene.h"
#include "platform/codepage.h"
#include "platform/utf8.h"

namespace {

// Takes a zero length from NextUtf8 as the sign of a malformed sequence. That test also keeps the
// loop moving, since a zero step would leave it at the same place forever. Empty text passes.
bool IsUtf8(const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    const host::Utf8Character next = host::NextUtf8(text, at);
    if (next.length == 0) return false;
    at += next.length;
  }
  return true;
}

// Whether the units after the mark are UTF-16: whole units, every
// surrogate in a pair.
bool IsUtf16(const std::string& bytes, bool little) {
  if (bytes.size() % 2 != 0) return false;
  auto unit = [&](std::size_t at) {
    const auto a = static_cast<unsigned char>(bytes[at]), b = static_cast<unsigned char>(bytes[at + 1]);
    return little ? a | b << 8 : a << 8 | b;
  };
  // Starts behind the two-byte mark. The even size checked above lets unit() read the byte at + 1
  // without passing the end.
  for (std::size_t at = 2; at < bytes.size(); at += 2) {
    const int u = unit(at);
    // A valid pair is stepped over whole below, so a low surrogate met here has no high one before
    // it.
    if (u >= 0xDC00 && u <= 0xDFFF) return false;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (at + 2 >= bytes.size() || unit(at + 2) < 0xDC00 || unit(at + 2) > 0xDFFF) return false;
      at += 2;
    }
  }
  return true;
}

// Encodes the text again, mark first, to compare with the file. The text must be valid UTF-8: a
// malformed sequence of length 0 would keep the loop at one place. CheckMarkedText therefore tests
// IsUtf8 before it calls this.
std::string Utf16(const std::string& text, bool little) {
  std::string bytes = little ? "\xFF\xFE" : "\xFE\xFF";
  auto put = [&](unsigned unit) {
    const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    bytes += little ? low : high;
    bytes += little ? high : low;
  };
  for (std::size_t at = 0; at < text.size();) {
    const host::Utf8Character next = host::NextUtf8(text, at);
    at += next.length;
    if (next.code < 0x10000) {
      put(next.code);
    } else {
      // For U+1F600 the rest is 0xF600: its upper bits give 0xD800 + 0x3D = 0xD83D, its lower ten
      // 0xDC00 + 0x200 = 0xDE00.
      put(0xD800 + ((next.code - 0x10000) >> 10));
      put(0xDC00 + ((next.code - 0x10000) & 0x3FF));
    }
  }
  return bytes;
}

void CheckMarkedText(const std::string& bytes) {
  const TDescriptionEncoding encoding = DescriptionEncoding(bytes);
  const std::optional<std::string> text = MarkedDescriptionText(bytes);
  const bool little = encoding == TDescriptionEncoding::deUtf16LE;
  switch (encoding) {
    case TDescriptionEncoding::deLegacy:
      if (text) fuzz::Fail("a file without a mark read as marked text");
      return;
    case TDescriptionEncoding::deUtf8:
      // The check runs both ways: valid text must be given and malformed text refused. The UTF-8
      // mark is three bytes long, so the text starts at 3.
      if (text.has_value() != IsUtf8(bytes.substr(3))) fuzz::Fail("UTF-8 after its mark read wrongly");
      if (text && "\xEF\xBB\xBF" + *text != bytes) fuzz::Fail("UTF-8 text that is not the file's");
      return;
    case TDescriptionEncoding::deUtf16LE:
    case TDescriptionEncoding::deUtf16BE:
      // Passes the bytes with their mark, which IsUtf16 skips itself.
      if (text.has_value() != IsUtf16(bytes, little)) fuzz::Fail("UTF-16 after its mark read wrongly");
      if (text && !IsUtf8(*text)) fuzz::Fail("UTF-16 read as no UTF-8");
      if (text && Utf16(*text, little) != bytes) fuzz::Fail("UTF-16 read as another text");
      return;
  }
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so the two bytes C3 A9 count
// as one character.
std::size_t Characters(const std::string& value) {
  std::size_t characters = 0;
  for (char c : value)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
  return characters;
}

void CheckDescription(const TSetupDescription& d) {
  // Each value written back quoted, so that its blanks and quotation marks
  // stay as they are.
  std::string written = "[Setup]\n";
  for (const TDescriptionKey& key : kDescriptionKeys) {
    const std::string& value = d.*key.Value;
    // Must hold before the value goes into the written description, where a line break would end
    // its line early and spoil the comparison below.
    if (value.find('\n') != std::string::npos) fuzz::Fail(std::string(key.Name) + " holds a line break");
    if (Characters(value) > 1023) fuzz::Fail(std::string(key.Name) + " is longer than 1023 characters");
    written += std::string(key.Name) + "=\"" + value + "\"\n";
  }
  const TSetupDescription again = ParseSetupDescription(written);
  for (const TDescriptionKey& key : kDescriptionKeys)
    if (d.*key.Value != again.*key.Value)
      fuzz::Fail(std::string(key.Name) + " reads back as " + archive::Printable(again.*key.Value));

  // With 0 as the second argument, a result of 0 stands for no code page taken from the field, so
  // a field that is filled in and accepted must give another number.
  const unsigned code_page = DescriptionCodePage(d, 0);
  if (CodePageFault(d).empty() != (d.CodePage.empty() || code_page != 0))
    fuzz::Fail("CodePage=" + archive::Printable(d.CodePage) + " is refused or taken wrongly");
  // Comparing the digits also rejects other spellings of a number: "01252" taken as 1252 would be
  // a fault.
  if (code_page != 0 && (!host::IsArchiveCodePage(code_page) || std::to_string(code_page) != d.CodePage))
    fuzz::Fail("CodePage=" + archive::Printable(d.CodePage) + " taken as " + std::to_string(code_page));

  if (FoldersFault(d).empty() != (d.Folders.empty() || d.Folders == "0" || d.Folders == "1"))
    fuzz::Fail("Folders=" + archive::Printable(d.Folders) + " is refused or taken wrongly");
  if (KeepsFolders(d) != (d.Folders == "1")) fuzz::Fail("Folders=" + archive::Printable(d.Folders) + " keeps folders");

  // Tests one direction only: what RegistrationFault accepts must meet these rules, but a refusal
  // is not questioned.
  if (!d.AppId.empty() && RegistrationFault(d).empty()) {
    if (d.AppId.size() > 64 || d.AppId == "." || d.AppId == ".." ||
        d.AppId.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.-_") !=
            std::string::npos)
      fuzz::Fail("a bad AppId accepted: " + archive::Printable(d.AppId));
    if (d.Name.empty() || host::HoldsControl(d.Publisher) || host::HoldsControl(d.Version))
      fuzz::Fail("a registration without a name or with control characters accepted");
    if (!d.Shortcut.empty() &&
        (!archive::IsSafeRelativeName(d.Shortcut) || d.Shortcut.find('/') != std::string::npos ||
         archive::SameNameIgnoringCase(d.Shortcut, kUninstallerName) ||
         archive::SameNameIgnoringCase(d.Shortcut, kRecordName)))
      fuzz::Fail("a bad Shortcut accepted: " + archive::Printable(d.Shortcut));
  }

  // Runs for whatever Name was parsed, including an empty one. The size test comes first because
  // size() - 4 would wrap around on a shorter name, and it leaves the stem at least one byte for
  // back() below.
  const std::string shortcut = ShortcutFileName(d.Name);
  if (shortcut.size() <= 4 || shortcut.compare(shortcut.size() - 4, 4, ".lnk") != 0)
    fuzz::Fail("a shortcut file name without its stem or .lnk: " + archive::Printable(shortcut));
  const std::string stem = shortcut.substr(0, shortcut.size() - 4);
  for (char c : stem) {
    // As a signed char, a byte from 0x80 up would be negative and pass for a control character.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || std::string("\\/:*?\"<>|").find(c) != std::string::npos)
      fuzz::Fail("a shortcut file name that no file can have: " + archive::Printable(shortcut));
  }
  if (stem.back() == ' ' || stem.back() == '.') fuzz::Fail("a shortcut file name ends in a blank or a dot");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  CheckMarkedText(bytes);
  // Parses the raw bytes even when they carry a mark, so the parser also meets text in no valid
  // encoding.
  CheckDescription(ParseSetupDescription(bytes));
  if (const std::optional<std::string> text = MarkedDescriptionText(bytes)) CheckDescription(ParseSetupDescription(*text));
  return 0;
}
