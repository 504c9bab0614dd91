/*
 * Converts text with UTF-16 as the middle form: a code page and UTF-8 are never converted
 * directly, but by one call of ToWide and one of FromWide. Both helpers call the system twice,
 * first for the size and then for the text.
 */
#include "platform/wide_text.h"

#include <windows.h>

namespace host {

namespace {

std::wstring ToWide(unsigned code_page, const std::string& text) {
  // The system call treats a length of 0 as an error, so empty text is answered here.
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  // With an explicit length no terminating zero is counted; a failed call returns 0, which yields
  // an empty string.
  int n = MultiByteToWideChar(code_page, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  if (n > 0) MultiByteToWideChar(code_page, 0, text.data(), size, &wide[0], n);
  return wide;
}

std::string FromWide(unsigned code_page, const std::wstring& text) {
  if (text.empty()) return std::string();
  const int size = static_cast<int>(text.size());
  int n = WideCharToMultiByte(code_page, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(n), '\0');
  if (n > 0) WideCharToMultiByte(code_page, 0, text.data(), size, &narrow[0], n, nullptr, nullptr);
  return narrow;
}

}  // namespace

std::wstring Utf8ToWide(const std::string& text) { return ToWide(CP_UTF8, text); }
std::string WideToUtf8(const std::wstring& text) { return FromWide(CP_UTF8, text); }
std::string CodePageToUtf8(unsigned code_page, const std::string& text) {
  return WideToUtf8(ToWide(code_page, text));
}
std::string Utf8ToCodePage(unsigned code_page, const std::string& text) {
  return FromWide(code_page, Utf8ToWide(text));
}

}  // namespace host
