// Reading UTF-8, one character at a time, as strictly as names are read:
// no overlong form, no surrogate, nothing above U+10FFFF.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace host {

struct Utf8Character {
  std::size_t length = 0;  // 1 to 4; 0 when the bytes at the place are no character
  char32_t code = 0;
};

// The character that starts at text[at] (at < text.size()): its length and
// code point, or length 0 for a byte that starts none (a continuation byte,
// a lead byte the bytes after it do not complete, a form the rules refuse).
Utf8Character NextUtf8(const std::string& text, std::size_t at);

// A control character: C0 (below U+0020), DEL or C1 (U+0080 to U+009F).
inline bool IsControl(char32_t code) { return code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F); }

// Whether the UTF-8 text holds a control character (IsControl), looked at
// byte by byte: a C0 byte or DEL anywhere, or a C1 control's two bytes
// (0xC2 and 0x80 to 0x9F), whatever else the text holds.
bool HoldsControl(const std::string& text);

// Where the first byte that starts no character lies (NextUtf8's rules);
// none when all of text is UTF-8.
std::optional<std::size_t> FirstNonUtf8(const std::string& text);

// Appends the code point c (at most U+10FFFF, no surrogate) as UTF-8.
void AppendUtf8(std::string& out, char32_t c);

// How many UTF-16 units the UTF-8 text takes (a character beyond U+FFFF
// two, a byte that starts no character one): its length as Windows counts.
std::size_t Utf16Length(const std::string& text);

}  // namespace host
