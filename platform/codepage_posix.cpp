// glibc's iconv for platform/codepage_system.h.
#include <errno.h>
#include <iconv.h>

#include <string>

#include "platform/codepage_system.h"

namespace host::detail {

namespace {

// glibc's names: CP874 is IBM's Thai code page, not Windows'.
std::string GlibcName(unsigned code_page) {
  if (code_page == 874) return "WINDOWS-874";
  return "CP" + std::to_string(code_page);
}

class Converter {
 public:
  Converter(const std::string& to, const std::string& from) : FHandle(iconv_open(to.c_str(), from.c_str())) {}
  ~Converter() {
    if (Ok()) iconv_close(FHandle);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool Ok() const { return FHandle != reinterpret_cast<iconv_t>(-1); }

  // The whole input converted and the converter's state flushed; false on
  // any refusal, incomplete input included.
  bool Convert(const std::string& in, std::string& out) {
    out.clear();
    char* source = const_cast<char*>(in.data());
    std::size_t left = in.size();
    char buffer[256];
    while (left > 0) {
      char* target = buffer;
      std::size_t room = sizeof buffer;
      std::size_t done = iconv(FHandle, &source, &left, &target, &room);
      out.append(buffer, static_cast<std::size_t>(target - buffer));
      if (done == static_cast<std::size_t>(-1)) {
        if (errno == E2BIG) continue;
        return false;
      }
      // iconv counts irreversible conversions: substitutions, refused.
      if (done != 0) return false;
    }
    char* target = buffer;
    std::size_t room = sizeof buffer;
    if (iconv(FHandle, nullptr, nullptr, &target, &room) == static_cast<std::size_t>(-1)) return false;
    out.append(buffer, static_cast<std::size_t>(target - buffer));
    return true;
  }

 private:
  iconv_t FHandle;
};

}  // namespace

bool SystemDecode(unsigned code_page, const std::string& bytes, std::u32string& out) {
  Converter converter("UTF-32LE", GlibcName(code_page));
  std::string wide;
  if (!converter.Ok() || !converter.Convert(bytes, wide) || wide.size() % 4 != 0) return false;
  out.clear();
  for (std::size_t i = 0; i < wide.size(); i += 4) {
    auto byte = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(wide[i + k])); };
    out += byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
  }
  return true;
}

bool SystemEncode(unsigned code_page, char32_t code_point, std::string& out) {
  Converter converter(GlibcName(code_page), "UTF-32LE");
  std::string wide;
  for (int shift = 0; shift < 32; shift += 8) wide += static_cast<char>((code_point >> shift) & 0xFF);
  std::string bytes;
  if (!converter.Ok() || !converter.Convert(wide, bytes) || bytes.empty()) return false;
  out += bytes;
  return true;
}

}  // namespace host::detail
