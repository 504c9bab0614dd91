// MultiByteToWideChar and WideCharToMultiByte for platform/codepage_system.h.
#include <windows.h>

#include <string>

#include "platform/codepage_system.h"

namespace host::detail {

bool SystemDecode(unsigned code_page, const std::string& bytes, std::u32string& out) {
  out.clear();
  // MultiByteToWideChar fails on a length of zero, so empty input is answered here, as a success
  // with out left empty.
  if (bytes.empty()) return true;
  // Without an output buffer the call only returns the number of UTF-16 units needed;
  // MB_ERR_INVALID_CHARS makes it fail on an invalid byte sequence instead of replacing or
  // dropping it.
  int size = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                                 nullptr, 0);
  if (size <= 0) return false;
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  if (MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), wide.data(),
                          size) != size)
    return false;
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t unit = static_cast<char16_t>(wide[i]);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < wide.size()) {
      char32_t low = static_cast<char16_t>(wide[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Units D83D DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600; the extra ++i then skips the
        // low half.
        out += 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        ++i;
        continue;
      }
    }
    out += unit;
  }
  return true;
}

bool SystemEncode(unsigned code_page, char32_t code_point, std::string& out) {
  std::wstring wide;
  if (code_point >= 0x10000) {
    wide += static_cast<wchar_t>(0xD800 + ((code_point - 0x10000) >> 10));
    wide += static_cast<wchar_t>(0xDC00 + ((code_point - 0x10000) & 0x3FF));
  } else {
    wide += static_cast<wchar_t>(code_point);
  }
  char bytes[8];
  BOOL used_default = FALSE;
  // A character the code page lacks still converts, to the default character, and only
  // used_default tells; WC_NO_BEST_FIT_CHARS sends look-alikes the same way.
  int size = WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), bytes,
                                 sizeof bytes, nullptr, &used_default);
  if (size <= 0 || used_default) return false;
  out.append(bytes, static_cast<std::size_t>(size));
  return true;
}

}  // namespace host::detail
