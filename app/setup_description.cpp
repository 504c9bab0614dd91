#include "app/setup_description.h"

#include <optional>

#include "archive/paths.h"

namespace {

constexpr std::size_t kMaxValue = 1023;

std::string Trimmed(const std::string& text) {
  const char* blanks = " \t";
  std::size_t first = text.find_first_not_of(blanks);
  // Text of blanks alone ends here, so the search from the end below is sure to find a character.
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string Unquoted(std::string value) {
  if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
    value = value.substr(1, value.size() - 2);
  return value.substr(0, kMaxValue);
}

// The value of Key in section Setup; none when it is absent.
std::optional<std::string> Find(const std::string& Text, const char* Key) {
  std::size_t at = Text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  bool in_setup = false;
  while (at < Text.size()) {
    std::size_t end = Text.find('\n', at);
    if (end == std::string::npos) end = Text.size();
    std::string line = Text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line = Trimmed(line);
    if (!line.empty() && line[0] == '[') {
      std::size_t close = line.find(']');
      in_setup = archive::SameNameIgnoringCase(Trimmed(line.substr(1, close == std::string::npos ? std::string::npos
                                                                                                  : close - 1)),
                                               "Setup");
      continue;
    }
    std::size_t equals = line.find('=');
    if (!in_setup || equals == std::string::npos) continue;
    if (archive::SameNameIgnoringCase(Trimmed(line.substr(0, equals)), Key))
      return Unquoted(Trimmed(line.substr(equals + 1)));
  }
  return std::nullopt;
}

}  // namespace

TSetupDescription ParseSetupDescription(const std::string& Text) {
  TSetupDescription description;
  description.Name = Find(Text, "Name").value_or(std::string());
  description.Copyright = Find(Text, "Copyright").value_or(description.Name);
  description.Dir = Find(Text, "Dir").value_or(std::string());
  return description;
}
