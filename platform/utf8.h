// Reading UTF-8, one character at a time, as strictly as names are read:
// no overlong form, no surrogate, nothing above U+10FFFF.
#pragma once

#include <cstddef>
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

}  // namespace host
