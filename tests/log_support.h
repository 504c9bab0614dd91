// Reading the install log of setup.exe in tests: its lines without their
// time stamps, and a comparison that allows the parts that vary.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace log_support {

// The lines of a log without their time stamps ("YYYY-MM-DD HH:MM:SS ").
inline std::vector<std::string> LogLines(const std::string& path) {
  std::vector<std::string> lines;
  std::string text = test_support::ReadFile(path);
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    bool stamped = line.size() >= 20 && line[4] == '-' && line[7] == '-' && line[10] == ' ' && line[13] == ':' &&
                   line[16] == ':' && line[19] == ' ';
    EXPECT_TRUE(stamped) << "no time stamp on \"" << line << "\"";
    lines.push_back(stamped ? line.substr(20) : line);
    at = end + 2;
  }
  return lines;
}

// Each expected line equals its log line, or, when it ends in "*", begins it.
inline void ExpectLines(const std::vector<std::string>& got, const std::vector<std::string>& expected) {
  bool same = got.size() == expected.size();
  for (std::size_t i = 0; same && i < got.size(); ++i) {
    const std::string& want = expected[i];
    same = !want.empty() && want.back() == '*' ? got[i].compare(0, want.size() - 1, want, 0, want.size() - 1) == 0
                                               : got[i] == want;
  }
  if (same) return;
  std::string shown;
  for (const std::string& line : got) shown += "\n  " + line;
  ADD_FAILURE() << "the log reads:" << shown;
}

}  // namespace log_support
