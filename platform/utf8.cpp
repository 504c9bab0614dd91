/*
 * Decodes, checks, measures and writes UTF-8. NextUtf8 holds the decoding rules, and FirstNonUtf8
 * and Utf16Length walk a text by the length it returns. A length of 0 would leave such a walk
 * standing still, so the first stops there and the second steps one byte on.
 */
#include "platform/utf8.h"

namespace host {

Utf8Character NextUtf8(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {1, lead};
  std::size_t length;
  char32_t code;
  // 0xC0 and 0xC1 could start only overlong forms, and a lead above 0xF4 only codes beyond
  // U+10FFFF, so neither has a branch.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07u;
  } else {
    return {};
  }
  if (text.size() - at < length) return {};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0u) != 0x80u) return {};
    code = code << 6 | (byte(at + i) & 0x3Fu);
  }
  // Indexed by length: the least code that needs that many bytes. E0 80 80 decodes to 0, below
  // 0x800, and is refused as overlong; ED A0 80 gives 0xD800, a surrogate.
  const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
  return {length, code};
}

bool HoldsControl(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    // The mask 0xE0 lets through 0x80 to 0x9F, so C2 A0, the no-break space, is not a control.
    if (byte == 0xC2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80) return true;
  }
  return false;
}

std::size_t Utf16Length(const std::string& text) {
  std::size_t units = 0;
  for (std::size_t at = 0; at < text.size();) {
    Utf8Character next = NextUtf8(text, at);
    units += next.length != 0 && next.code > 0xFFFF ? 2 : 1;
    at += next.length != 0 ? next.length : 1;
  }
  return units;
}

// The lead byte takes the top bits and each later byte six more: U+20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::optional<std::size_t> FirstNonUtf8(const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Character next = NextUtf8(text, at);
    if (next.length == 0) return at;
    at += next.length;
  }
  return std::nullopt;
}

}  // namespace host
