// The system's side of platform/codepage.h, one version per host: plain
// conversions of one code page, which codepage.cpp makes strict.
#pragma once

#include <string>

namespace host::detail {

// The system's decoding of bytes in code_page to code points; false when
// it refuses them (an undefined or incomplete byte sequence).
bool SystemDecode(unsigned code_page, const std::string& bytes, std::u32string& out);
// One code point in code_page, appended to out; false when the code page
// cannot hold it without substitution.
bool SystemEncode(unsigned code_page, char32_t code_point, std::string& out);

}  // namespace host::detail
