// glibc's iconv for platform/codepage_system.h.
#include <errno.h>
#include <iconv.h>

#include <map>
#include <memory>
#include <string>

#include "platform/codepage_system.h"
#include "platform/concat.h"

namespace host::detail {

namespace {

// glibc's names: CP874 is IBM's Thai code page, not Windows'.
std::string GlibcName(unsigned code_page) {
  if (code_page == 874) return "WINDOWS-874";
  return "CP" + host::Decimal(code_page);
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
  // any refusal, incomplete input included. Starts from the initial state
  // whatever an earlier call left behind: a refused conversion returns
  // without flushing, and glibc's composing converters (1255, 1258) hold
  // the last character back until they see what follows.
  bool Convert(const std::string& in, std::string& out) {
    iconv(FHandle, nullptr, nullptr, nullptr, nullptr);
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

enum class Direction { Decode, Encode };

// The converter for code_page in one direction, opened at its first use on
// this thread and kept until the thread ends: opening one costs more than
// the conversions a name needs, and names are converted a character at a
// time. Each thread has its own, since a converter holds state while it
// converts. A code page that glibc cannot open stays refused.
Converter& ConverterFor(unsigned code_page, Direction direction) {
  thread_local std::map<std::pair<unsigned, Direction>, std::unique_ptr<Converter>> converters;
  std::unique_ptr<Converter>& converter = converters[{code_page, direction}];
  if (!converter) {
    const std::string name = GlibcName(code_page);
    converter = direction == Direction::Decode ? std::make_unique<Converter>("UTF-32LE", name)
                                               : std::make_unique<Converter>(name, "UTF-32LE");
  }
  return *converter;
}

}  // namespace

bool SystemDecode(unsigned code_page, const std::string& bytes, std::u32string& out) {
  Converter& converter = ConverterFor(code_page, Direction::Decode);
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
  Converter& converter = ConverterFor(code_page, Direction::Encode);
  std::string wide;
  for (int shift = 0; shift < 32; shift += 8) wide += static_cast<char>((code_point >> shift) & 0xFF);
  std::string bytes;
  if (!converter.Ok() || !converter.Convert(wide, bytes) || bytes.empty()) return false;
  out += bytes;
  return true;
}

}  // namespace host::detail
