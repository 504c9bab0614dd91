// Path rules: splitting Windows paths, volume names, and which names are
// safe to store and restore.
#include <gtest/gtest.h>

#include <string>

#include "archive/paths.h"
#include "archive/writer.h"

namespace {

struct SplitCase {
  std::string path, dir, name;
};

TEST(Paths, SplitsIntoDirectoryAndFileName) {
  const SplitCase cases[] = {
      {"C:\\x.dat", "C:\\", "x.dat"},
      {"C:\\a\\x.dat", "C:\\a", "x.dat"},
      {"C:\\a\\b\\x.dat", "C:\\a\\b", "x.dat"},
      {"x.dat", "", "x.dat"},
      {"C:x.dat", "C:", "x.dat"},
      {"C:\\a\\", "C:\\a", ""},
      {"\\\\server\\x.dat", "\\\\server", "x.dat"},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(archive::ExtractFileDir(c.path), c.dir);
    EXPECT_EQ(archive::ExtractFileName(c.path), c.name);
  }
}

struct ExtCase {
  std::string path, ext, expected;
};

TEST(Paths, ChangesTheExtensionOfTheFileNameOnly) {
  const ExtCase cases[] = {
      {"Setup.pak", ".002", "Setup.002"},
      {"Setup.002", ".003", "Setup.003"},
      {"Setup", ".002", "Setup.002"},
      {"Setup.tar.pak", ".002", "Setup.tar.002"},
      {"C:\\dir.v1\\Setup", ".002", "C:\\dir.v1\\Setup.002"},
      {"/tmp/dir.v1/Setup", ".002", "/tmp/dir.v1/Setup.002"},
      {"C:\\out\\Setup.pak", ".010", "C:\\out\\Setup.010"},
  };
  for (const ExtCase& c : cases) EXPECT_EQ(archive::ChangeFileExt(c.path, c.ext), c.expected) << c.path;
}

struct NameCase {
  std::string name;
  bool safe;
};

TEST(Paths, SafeRelativeNames) {
  const NameCase cases[] = {
      {"file.txt", true},
      {"dir\\sub\\file.txt", true},
      {"dir/sub/file.txt", true},
      {"a..b", true},
      {".hidden", true},
      {"COMx", true},
      {"COM10", true},
      {"CONSOLE.txt", true},
      {"x.con", true},
      {"", false},
      {".", false},
      {"..", false},
      {"...", false},
      {"dir\\..\\file", false},
      {"dir/../file", false},
      {"dir\\.\\file", false},
      {"dir\\\\file", false},
      {"\\file", false},
      {"dir\\", false},
      {"a:b", false},
      {"file.txt:stream", false},
      {"file.", false},
      {"file ", false},
      {"dir.\\file", false},
      {"CON", false},
      {"con.txt", false},
      {"CON .txt", false},
      {"dir\\nul", false},
      {"Aux.h", false},
      {"prn", false},
      {"COM1", false},
      {"lpt9.log", false},
      {"CONIN$", false},
      {"clock$", false},
      // A zero byte ends the name the system sees: "evil.txt" would be checked, "evil" opened.
      {std::string("evil\0.txt", 9), false},
      {"tab\tname", false},
      {"esc\x1b[2J", false},
      {"del\x7f", false},
      {"dir\x01\\file", false},
      {"caf\xe9.txt", true},  // ANSI text is fine
  };
  for (const NameCase& c : cases)
    EXPECT_EQ(archive::IsSafeRelativeName(c.name), c.safe) << '"' << archive::Printable(c.name) << '"';
}

TEST(Paths, PrintableEscapesControlBytes) {
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\App\\a.txt", "C:\\App\\a.txt"},
      {"\x1b[2Jgone", "<0x1B>[2Jgone"},
      {std::string("a\0b", 3), "a<0x00>b"},
      {"line\r\n", "line<0x0D><0x0A>"},
      {"\x7f\x9b\xa0\xe9", "<0x7F><0x9B>\xa0\xe9"},  // C1 controls too; ANSI letters stay
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(archive::Printable(text), shown);
}

TEST(Paths, StoredNameProblems) {
  const NameCase cases[] = {
      {"C:\\file.txt", true},
      {"C:\\Program Files\\App\\app.exe", true},
      {"z:\\a", true},
      {"C:\\" + std::string(256, 'a'), true},  // 259 characters
      {"C:\\" + std::string(257, 'a'), false},
      {"", false},
      {"C:", false},
      {"C:\\", false},
      {"C:file.txt", false},
      {"C:/dir/file.txt", false},
      {"1:\\file.txt", false},
      {"\\\\server\\share\\file.txt", false},
      {"dir\\file.txt", false},
      {"NEXT:DISK002", false},
      {"NEXT:DISK", false},
      {"FILE:LIST", false},
      {"C:\\dir\\..\\file.txt", false},
      {"C:\\dir\\\\file.txt", false},
      {"C:\\dir\\", false},
      {"C:\\file.txt:stream", false},
      {"C:\\file.", false},
      {"C:\\dir\\con", false},
      {"C:\\a<b", false},
      {"C:\\a>b", false},
      {"C:\\a\"b", false},
      {"C:\\a|b", false},
      {"C:\\a?b", false},
      {"C:\\a*b", false},
      {"C:\\a\tb", false},
      {"C:\\a\x7f", false},
      {"C:\\caf\xc3\xa9", false},
  };
  for (const NameCase& c : cases) {
    std::string problem = archive::StoredNameProblem(c.name);
    EXPECT_EQ(problem.empty(), c.safe) << '"' << c.name << "\": " << problem;
  }
}

}  // namespace
