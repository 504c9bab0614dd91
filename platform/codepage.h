// Archive names: text in a Windows ANSI code page as stored, UTF-8 inside
// the program. The conversions here are the only place that knows the code
// page; they never substitute a character (no best fit, no default
// character): a name converts exactly, both ways, or not at all.
//
// The system converts (glibc's iconv on POSIX, MultiByteToWideChar and
// WideCharToMultiByte on Windows); on top of it the same rules on every
// host, so that both accept exactly the same names and bytes:
// - single-byte code pages convert byte by byte, character by character, so
//   that glibc's composing converters (1255, 1258) compose nothing;
// - every character must convert back to exactly its bytes, and its bytes
//   back to exactly that character (a round trip both ways);
// - characters that one of the systems gives for bytes the code page does
//   not define (C1 controls U+0080 to U+009F for 1252's holes, the private
//   use area U+E000 to U+F8FF for vendor and user-defined bytes) are
//   refused, and so is the short list in RefusedByBoth (codepage.cpp).
#pragma once

#include <optional>
#include <string>

namespace host {

// The code pages an archive's names may be in: 874, 932, 936, 949, 950 and
// 1250 to 1258.
bool IsArchiveCodePage(unsigned code_page);
// "874, 932, 936, 949, 950, 1250 to 1258", for messages.
const char* ArchiveCodePageList();

// The bytes in code page code_page as UTF-8; none when code_page is no
// archive code page or a byte sequence is not defined by it (a lead byte
// without its trail byte, a byte the code page leaves undefined).
std::optional<std::string> CodePageDecode(unsigned code_page, const std::string& bytes);

struct CodePageEncoding {
  std::optional<std::string> bytes;  // the text in the code page, when it converts
  bool invalid_utf8 = false;         // the text is no UTF-8
  char32_t refused = 0;              // else the first character the code page cannot hold
};
// UTF-8 text in code page code_page, exactly: no character is replaced.
CodePageEncoding CodePageEncode(unsigned code_page, const std::string& text);

// "U+03A9": a code point as messages name it.
std::string CodePointName(char32_t code_point);

}  // namespace host
