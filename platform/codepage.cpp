#include "platform/codepage.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/codepage_system.h"
#include "platform/utf8.h"

namespace host {

namespace {

bool IsSingleByte(unsigned code_page) { return code_page == 874 || (code_page >= 1250 && code_page <= 1258); }

// Characters refused whatever the system says, so that glibc and Windows
// agree: what one of them gives for bytes the code page leaves undefined,
// and what they map to different bytes.
bool RefusedByBoth(unsigned code_page, char32_t c) {
  // C1 controls: Windows gives them for 1252's 0x81, 0x8D, 0x8F, 0x90 and
  // 0x9D (and the other single-byte code pages' holes) and for 932's 0x80;
  // glibc refuses those bytes.
  if (c >= 0x80 && c <= 0x9F) return true;
  // The private use area: Windows gives it for 932's 0xA0 and 0xFD to 0xFF,
  // 936's 0xFF and the user-defined ranges of the double-byte code pages,
  // where glibc refuses some and maps others elsewhere.
  if (c >= 0xE000 && c <= 0xF8FF) return true;
  // 1255's 0xCA, HEBREW POINT HOLAM HASER FOR VAV: Windows decodes it,
  // glibc does not know the byte.
  if (code_page == 1255 && c == 0x05BA) return true;
  // 950's box-drawing characters with two byte pairs each: glibc writes
  // 0xA2A4 to 0xA2A7 and refuses 0xF9F9, 0xF9E9 to 0xF9EB; Windows writes
  // those and gives the characters for both.
  if (code_page == 950 && (c == 0x2550 || c == 0x255E || c == 0x2561 || c == 0x256A)) return true;
  return false;
}

// Strict UTF-8: no overlong form, no surrogate, nothing above U+10FFFF.
bool DecodeUtf8(const std::string& text, std::u32string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Character next = NextUtf8(text, i);
    if (next.length == 0) return false;
    out += next.code;
    i += next.length;
  }
  return true;
}


// One character's bytes, when it converts both ways exactly.
// A character is one byte in a single-byte code page and at most two in a
// double-byte one: glibc writes some precomposed characters of 1255 and 1258
// as a letter and a combining mark, which Windows refuses.
bool EncodeOne(unsigned code_page, char32_t c, std::string& out) {
  if (RefusedByBoth(code_page, c)) return false;
  std::string bytes;
  std::u32string back;
  if (!detail::SystemEncode(code_page, c, bytes) || bytes.size() > (IsSingleByte(code_page) ? 1u : 2u) ||
      !detail::SystemDecode(code_page, bytes, back) || back != std::u32string(1, c))
    return false;
  out += bytes;
  return true;
}

// A single-byte code page as tables, built once from the conversions above:
// the bytes that decode exactly (to one character that encodes back to that
// byte alone, by EncodeOne's rules) and the character each gives. Those
// characters are exactly the ones EncodeOne accepts, each with its byte, so
// a name of exact bytes decodes, and any text encodes, by the tables alone
// with the same result; a name with any other byte takes the general way.
struct SingleByteTable {
  std::array<bool, 256> exact{};
  std::array<char32_t, 256> decoded{};
  // The characters that encode, in ascending order, each with its byte.
  std::vector<std::pair<char32_t, char>> encoded;
};

bool EncodedBefore(const std::pair<char32_t, char>& entry, char32_t c) { return entry.first < c; }

std::unique_ptr<const SingleByteTable> BuildTable(unsigned code_page) {
  auto table = std::make_unique<SingleByteTable>();
  for (unsigned byte = 0; byte < 256; ++byte) {
    std::u32string one;
    std::string back;
    if (!detail::SystemDecode(code_page, std::string(1, static_cast<char>(byte)), one) || one.size() != 1 ||
        !EncodeOne(code_page, one[0], back) || back != std::string(1, static_cast<char>(byte)))
      continue;
    table->exact[byte] = true;
    table->decoded[byte] = one[0];
    const auto place = std::lower_bound(table->encoded.begin(), table->encoded.end(), one[0], EncodedBefore);
    if (place == table->encoded.end() || place->first != one[0])
      table->encoded.insert(place, {one[0], static_cast<char>(byte)});
  }
  return table;
}

// The table of a single-byte code page, built at its first use; it stays
// unchanged afterwards, so any thread may read it. A static of its own for
// each code page: its first use builds it, and a thread that comes meanwhile
// waits for it, as for any function's static. (Ten tables in place, each
// with its map's bucket pointing into itself, would put 13 KB of initialised
// data into every program; std::call_once would bring std::system_error.)
template <unsigned CodePage>
const SingleByteTable& TableOf() {
  static const std::unique_ptr<const SingleByteTable> table = BuildTable(CodePage);
  return *table;
}

const SingleByteTable& TableFor(unsigned code_page) {
  switch (code_page) {
    case 874: return TableOf<874>();
    case 1250: return TableOf<1250>();
    case 1251: return TableOf<1251>();
    case 1252: return TableOf<1252>();
    case 1253: return TableOf<1253>();
    case 1254: return TableOf<1254>();
    case 1255: return TableOf<1255>();
    case 1256: return TableOf<1256>();
    case 1257: return TableOf<1257>();
    default: return TableOf<1258>();
  }
}

}  // namespace

bool IsArchiveCodePage(unsigned code_page) {
  return IsSingleByte(code_page) || code_page == 932 || code_page == 936 || code_page == 949 || code_page == 950;
}

const char* ArchiveCodePageList() { return "874, 932, 936, 949, 950, 1250 to 1258"; }

std::optional<std::string> CodePageDecode(unsigned code_page, const std::string& bytes) {
  if (!IsArchiveCodePage(code_page)) return std::nullopt;
  std::u32string points;
  if (IsSingleByte(code_page)) {
    const SingleByteTable& table = TableFor(code_page);
    std::string text;
    bool exact = true;
    for (char byte : bytes) {
      const auto index = static_cast<unsigned char>(byte);
      if (!table.exact[index]) {
        exact = false;
        break;
      }
      AppendUtf8(text, table.decoded[index]);
    }
    if (exact) return text;
    for (char byte : bytes) {
      std::u32string one;
      if (!detail::SystemDecode(code_page, std::string(1, byte), one)) return std::nullopt;
      points += one;
    }
  } else if (!detail::SystemDecode(code_page, bytes, points)) {
    return std::nullopt;
  }
  // Every character must give back exactly the bytes it came from: no two
  // byte sequences decode to one name.
  std::string again;
  for (char32_t c : points)
    if (!EncodeOne(code_page, c, again)) return std::nullopt;
  if (again != bytes) return std::nullopt;
  std::string text;
  for (char32_t c : points) AppendUtf8(text, c);
  return text;
}

CodePageEncoding CodePageEncode(unsigned code_page, const std::string& text) {
  CodePageEncoding result;
  std::u32string points;
  if (!DecodeUtf8(text, points)) {
    result.invalid_utf8 = true;
    return result;
  }
  std::string bytes;
  if (IsSingleByte(code_page)) {
    const SingleByteTable& table = TableFor(code_page);
    for (char32_t c : points) {
      const auto found = std::lower_bound(table.encoded.begin(), table.encoded.end(), c, EncodedBefore);
      if (found == table.encoded.end() || found->first != c) {
        result.refused = c;
        return result;
      }
      bytes += found->second;
    }
    result.bytes = bytes;
    return result;
  }
  for (char32_t c : points) {
    if (!IsArchiveCodePage(code_page) || !EncodeOne(code_page, c, bytes)) {
      result.refused = c;
      return result;
    }
  }
  result.bytes = bytes;
  return result;
}

std::string CodePointName(char32_t code_point) {
  // At least four hexadecimal digits, as "U+%04X" gives them; put together
  // here since snprintf would bring the C library's whole formatted printing
  // into setup.exe.
  static const char hex[] = "0123456789ABCDEF";
  std::string digits;
  for (std::uint32_t value = code_point; value != 0 || digits.size() < 4; value >>= 4)
    digits.insert(digits.begin(), hex[value & 15]);
  return "U+" + digits;
}

}  // namespace host
