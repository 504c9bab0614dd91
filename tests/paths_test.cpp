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

TEST(Paths, JoinsANameBelowADirectory) {
  EXPECT_EQ(archive::JoinPath("C:\\App", "bin\\x.exe"), "C:\\App\\bin\\x.exe");
  EXPECT_EQ(archive::JoinPath("C:\\", "x"), "C:\\x");
  EXPECT_EQ(archive::JoinPath("/tmp/", "x"), "/tmp/x");
  EXPECT_EQ(archive::JoinPath("", "x"), "x");
}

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
      {"caf\xc3\xa9.txt", true},  // UTF-8 text is fine
      {"\xe8\xa1\xa8\xe7\xa4\xba.txt", true},  // 表示: 932 would store 0x95 0x5C for 表
      {"COM\xc2\xb9", false},  // COM and a superscript one
      {"lpt\xc2\xb2.txt", false},
      {"COM\xc2\xbc", true},  // ¼ is no digit
      {"c1\xc2\x85name", false},  // NEXT LINE, a C1 control
      {"c1\xc2\x80name", false},  // the first C1 control
      {"c1\xc2\x9fname", false},  // and the last
      {"c1\xc2\xa0name", true},   // NO-BREAK SPACE, just after them
      {"us\x1f", false},           // the last C0 control
      {"COM0", false},              // reserved as well, though no port has the number
      {"lpt0.txt", false},
      {"COM\xc2\xb3", false},      // superscript three
      {"LPT\xc2\xb9.log", false},
  };
  for (const NameCase& c : cases)
    EXPECT_EQ(archive::IsSafeRelativeName(c.name), c.safe) << '"' << archive::Printable(c.name) << '"';
}

TEST(Paths, PrintableEscapesControlsAndBytesThatAreNoUtf8) {
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\App\\a.txt", "C:\\App\\a.txt"},
      {"\x1b[2Jgone", "<0x1B>[2Jgone"},
      {std::string("a\0b", 3), "a<0x00>b"},
      {"line\r\n", "line<0x0D><0x0A>"},
      {"\x7f", "<0x7F>"},
      {"C:\\\xe8\xa1\xa8\xe7\xa4\xba.txt", "C:\\\xe8\xa1\xa8\xe7\xa4\xba.txt"},  // 表示 stays whole
      {"\xce\xa9 \xf0\x9f\x98\x80", "\xce\xa9 \xf0\x9f\x98\x80"},
      {"\xc2\x85\xc2\x9f\xc2\xa0", "<U+0085><U+009F>\xc2\xa0"},  // C1 controls as characters
      {"\x95\x5c", "<0x95>\\"},                                 // 932 bytes, not decoded
      {"caf\xe9", "caf<0xE9>"},                                  // 1252 bytes
      {"\xe8\xa1", "<0xE8><0xA1>"},                              // a cut character
      {"\xc0\xaf\xed\xa0\x80", "<0xC0><0xAF><0xED><0xA0><0x80>"},  // overlong, surrogate
      {"\xf4\x90\x80\x80", "<0xF4><0x90><0x80><0x80>"},        // above U+10FFFF
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(archive::Printable(text), shown) << testing::PrintToString(text);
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
      {"C:\\caf\xc3\xa9", true},  // é in 1252
      {"C:\\\xce\xa9.txt", false},  // Ω: not in 1252
      {"C:\\caf\xe9", false},  // no UTF-8
      {"C:\\\xc2\x85", false},  // a C1 control
      {"C:\\" + std::string(255, 'a') + "\xc3\xa9", true},   // 259 bytes stored, 260 in UTF-8
      {"C:\\" + std::string(256, 'a') + "\xc3\xa9", false},  // 260 bytes stored
  };
  for (const NameCase& c : cases) {
    std::string problem = archive::StoredNameProblem(c.name);
    EXPECT_EQ(problem.empty(), c.safe) << '"' << c.name << "\": " << problem;
  }
}

}  // namespace
