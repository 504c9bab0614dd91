// setup.exe's command line and the free-space decision, as plain functions:
// which options a line sets, which it refuses and with what, and when an
// archive is refused for want of space, with what numbers.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "app/install/free_space.h"
#include "app/setup_options.h"

namespace {

using setup_app::Options;

// ------------------------------------------------------- the command line

struct ArgumentsCase {
  // Becomes the last part of the test's name through the generator lambda of the suite, so it has
  // to be unique among the rows and made of letters, digits and underscores; gtest refuses
  // anything else.
  const char* name;
  // gtest finds this by argument-dependent lookup when it prints the parameter; without it, a
  // failure would show the struct as raw bytes.
  friend void PrintTo(const ArgumentsCase& row, std::ostream* out) { *out << row.name; }
  // The whole line as the system hands it over, program name included.
  const char* command_line;
  // What has to be left once the name and the blanks after it are gone; this is the form
  // ParseOptions takes.
  const char* arguments;
};

class ArgumentsOfTest : public ::testing::TestWithParam<ArgumentsCase> {};

TEST_P(ArgumentsOfTest, DropsTheProgramName) {
  EXPECT_EQ(setup_app::ArgumentsOf(GetParam().command_line), GetParam().arguments);
}

// The end of the name depends on how it starts. A quoted name runs to its closing mark, so "C:\a
// b\setup.exe"/S leaves /S although no blank comes before it. An unquoted name runs to the first
// blank or tab. With the mark never closed, the name takes the whole line and no options are left.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArgumentsOfTest,
    ::testing::Values(ArgumentsCase{"BareName", "setup.exe /S /DIR=C:\\x", "/S /DIR=C:\\x"},
                      // A quoted name may hold blanks, and the options may follow without a blank.
                      ArgumentsCase{"QuotedNameWithBlanks", "\"C:\\My Setup\\setup.exe\"  /S", "/S"},
                      ArgumentsCase{"QuotedNameThenOption", "\"C:\\a b\\setup.exe\"/S", "/S"},
                      ArgumentsCase{"NoArguments", "setup.exe", ""},
                      ArgumentsCase{"OnlyBlanksAfter", "\"setup.exe\"   ", ""},
                      ArgumentsCase{"TabsSeparate", "setup.exe\t/S", "/S"},
                      ArgumentsCase{"UnclosedQuoteTakesAll", "\"setup.exe /S", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// One line and everything ParseOptions must report for it. The flags and values count on refused
// lines too, since a refusal does not wipe what was read.
struct ParseCase {
  const char* name;
  friend void PrintTo(const ParseCase& row, std::ostream* out) { *out << row.name; }
  std::string arguments;
  // These can be true together with an error: "/S /QUIET" is refused and still silent.
  bool silent, help;
  // None means not given, or given and refused: "/DIR=Tiny" leaves dir at none, and "/LOG=" leaves
  // log at none instead of an empty text.
  std::optional<std::string> dir, log;
  std::string error;  // empty: the line is good
};

// One fixture serves the three suites below, Good, Refused and Twice, so a new row anywhere passes
// through the same five checks.
class ParseOptionsTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseOptionsTest, ReadsTheLine) {
  const ParseCase& c = GetParam();
  Options got = setup_app::ParseOptions(c.arguments);
  // EXPECT and not ASSERT, so that one run shows every field in which a row differs.
  EXPECT_EQ(got.silent, c.silent);
  EXPECT_EQ(got.help, c.help);
  EXPECT_EQ(got.dir, c.dir);
  EXPECT_EQ(got.log, c.log);
  // The whole message is compared, so a change of wording in ParseOptions needs the same change in
  // the rows.
  EXPECT_EQ(got.error, c.error);
}

// The end shared by the refusals of a directory that is not a full path. The rows put the quoted
// directory and the option as typed before it, with that beginning made a std::string, because +
// cannot join two character arrays.
const char kRelative[] =
    " is not a full path: give a drive and a path (C:\\Program Files\\Name) or a network share "
    "(\\\\server\\share\\Name).";
// The end of the refusal for a path that is full but holds a wildcard, a colon after the drive's
// own, or a control character.
const char kBadCharacter[] = " holds a character that a path cannot hold.";
// Being of type nullopt_t, it fits an optional of any type: the texts in ParseCase as well as the
// byte count and the refusal in SpaceCase.
const std::nullopt_t none = std::nullopt;

// Lines that give no error. /D= is the greedy one: in "/S /D=C:\a /LOG=x" the rest of the line is
// the directory, its slash is turned like any other, and the result is "C:\a \LOG=x" with no log.
// So /D= has to come last on a line, while /DIR= ends at the first blank outside quotation marks.
INSTANTIATE_TEST_SUITE_P(
    Good, ParseOptionsTest,
    ::testing::Values(
        // Without options, the window as ever.
        ParseCase{"Empty", "", false, false, none, none, ""},
        ParseCase{"OnlyBlanks", " \t ", false, false, none, none, ""},
        ParseCase{"Silent", "/SILENT", true, false, none, none, ""},
        ParseCase{"SilentShortDashLowerCase", "-s", true, false, none, none, ""},
        ParseCase{"SilentMixedCase", "/SiLeNt", true, false, none, none, ""},
        ParseCase{"HelpQuestionMark", "/?", false, true, none, none, ""},
        ParseCase{"HelpWord", "-help", false, true, none, none, ""},
        ParseCase{"AllThree", "/S /DIR=C:\\x /LOG=C:\\x.log", true, false, "C:\\x", "C:\\x.log", ""},
        ParseCase{"AnyOrder", "/log=C:\\l.txt /dir=D:\\App -S", true, false, "D:\\App", "C:\\l.txt", ""},
        // Quotation marks keep blanks inside one argument, wherever they stand.
        ParseCase{"QuotedValue", "/S /DIR=\"C:\\Program Files\\Tiny Notes\" /LOG=C:\\l", true, false,
                  "C:\\Program Files\\Tiny Notes", "C:\\l", ""},
        ParseCase{"QuotedArgument", "\"/DIR=C:\\Program Files\\Tiny\" /S", true, false, "C:\\Program Files\\Tiny",
                  none, ""},
        ParseCase{"QuotedLog", "/LOG=\"C:\\My Logs\\setup.log\"", false, false, none, "C:\\My Logs\\setup.log", ""},
        // A closing backslash before a quotation mark is part of the path.
        ParseCase{"TrailingBackslashQuoted", "/DIR=\"C:\\Tiny\\\" /S", true, false, "C:\\Tiny\\", none, ""},
        // /D= takes the rest of the line, blanks and all, quotation marks dropped.
        ParseCase{"ShortDirTakesTheRest", "/S /D=C:\\Program Files\\Tiny Notes", true, false,
                  "C:\\Program Files\\Tiny Notes", none, ""},
        ParseCase{"ShortDirTakesWhatLooksLikeOptions", "/S /D=C:\\a /LOG=x", true, false, "C:\\a \\LOG=x", none, ""},
        ParseCase{"ShortDirQuoted", "/S /D=\"C:\\Program Files\\Tiny\"  ", true, false, "C:\\Program Files\\Tiny",
                  none, ""},
        ParseCase{"ShortDirWholeArgumentQuoted", "/S \"/D=C:\\a b\"", true, false, "C:\\a b", none, ""},
        ParseCase{"SlashesBecomeBackslashes", "/DIR=C:/Tiny/Notes", false, false, "C:\\Tiny\\Notes", none, ""},
        ParseCase{"NetworkShare", "/DIR=\\\\server\\share\\Tiny", false, false, "\\\\server\\share\\Tiny", none, ""},
        ParseCase{"DriveRoot", "/DIR=c:\\", false, false, "c:\\", none, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Only the first fault is reported, but reading goes on. In "/DIR C:\x" the blank ends the
// argument, so /DIR stands without a value and that is the message, not the stray C:\x after it.
// Messages repeat the option as typed (-dir stays -dir) and show a control character as <0x01>. In
// that row the literal is split after \x01, because the hex escape would otherwise take in the b.
INSTANTIATE_TEST_SUITE_P(
    Refused, ParseOptionsTest,
    ::testing::Values(
        ParseCase{"UnknownOption", "/S /QUIET", true, false, none, none, "Unknown option \"/QUIET\"."},
        // What comes after a fault is still read: silent stays silent, the log is found.
        ParseCase{"FaultFirstThenLog", "/X /S /LOG=C:\\l", true, false, none, "C:\\l", "Unknown option \"/X\"."},
        ParseCase{"FirstFaultWins", "/X /Y", false, false, none, none, "Unknown option \"/X\"."},
        ParseCase{"BareWord", "install", false, false, none, none,
                  "Unexpected argument \"install\": options begin with / or -."},
        ParseCase{"EmptyQuotes", "\"\"", false, false, none, none,
                  "Unexpected argument \"\": options begin with / or -."},
        ParseCase{"FlagWithValue", "/S=1", false, false, none, none, "The option /S takes no value."},
        ParseCase{"HelpWithValue", "/HELP=all", false, false, none, none, "The option /HELP takes no value."},
        ParseCase{"DirWithoutEquals", "/DIR C:\\x", false, false, none, none,
                  "The option /DIR needs a directory: /DIR=PATH."},
        ParseCase{"DirEmpty", "/S /DIR=", true, false, none, none, "The option /DIR needs a directory: /DIR=PATH."},
        ParseCase{"ShortDirEmpty", "/S /D=  ", true, false, none, none, "The option /D needs a directory: /D=PATH."},
        ParseCase{"DirRelative", "/DIR=Tiny", false, false, none, none,
                  std::string("The directory \"Tiny\" given with /DIR") + kRelative},
        ParseCase{"DirDriveRelative", "-dir=C:Tiny", false, false, none, none,
                  std::string("The directory \"C:Tiny\" given with -dir") + kRelative},
        ParseCase{"DirRootedWithoutDrive", "/DIR=\\Tiny", false, false, none, none,
                  std::string("The directory \"\\Tiny\" given with /DIR") + kRelative},
        ParseCase{"ShareWithoutShareName", "/DIR=\\\\server", false, false, none, none,
                  std::string("The directory \"\\\\server\" given with /DIR") + kRelative},
        ParseCase{"DirWildcard", "/DIR=C:\\T*", false, false, none, none,
                  std::string("The directory \"C:\\T*\" given with /DIR") + kBadCharacter},
        ParseCase{"DirStream", "/DIR=C:\\Tiny:stream", false, false, none, none,
                  std::string("The directory \"C:\\Tiny:stream\" given with /DIR") + kBadCharacter},
        ParseCase{"DirControlCharacter", "/DIR=C:\\a\x01" "b", false, false, none, none,
                  std::string("The directory \"C:\\a<0x01>b\" given with /DIR") + kBadCharacter},
        ParseCase{"DirTwice", "/DIR=C:\\a /D=C:\\b", false, false, "C:\\a", none,
                  "The directory is given more than once."},
        ParseCase{"LogEmpty", "/LOG=", false, false, none, none, "The option /LOG needs a file: /LOG=FILE."},
        ParseCase{"LogTwice", "/LOG=a /LOG=b", false, false, none, "a", "The option /LOG is given more than once."},
        ParseCase{"UnclosedQuote", "/S /DIR=\"C:\\a b", true, false, "C:\\a b", none,
                  "A quotation mark is not closed."}),
    [](const auto& info) { return std::string(info.param.name); });

// An option given twice is refused in any of its spellings, prefixes and
// letter cases; the first value stays.
INSTANTIATE_TEST_SUITE_P(
    Twice, ParseOptionsTest,
    ::testing::Values(
        ParseCase{"SilentSame", "/S /S", true, false, none, none, "The option /S is given more than once."},
        ParseCase{"SilentOtherCaseAndPrefix", "/s -S", true, false, none, none,
                  "The option -S is given more than once."},
        ParseCase{"SilentBothSpellings", "/S /SILENT", true, false, none, none,
                  "The option /SILENT is given more than once: /S and /SILENT are one option."},
        ParseCase{"SilentBothSpellingsApart", "-silent /DIR=C:\\a /s", true, false, "C:\\a", none,
                  "The option /s is given more than once: -silent and /s are one option."},
        ParseCase{"HelpSame", "/? -?", false, true, none, none, "The option -? is given more than once."},
        ParseCase{"HelpBothSpellings", "/help /?", false, true, none, none,
                  "The option /? is given more than once: /help and /? are one option."},
        ParseCase{"DirSame", "/DIR=C:\\a -dir=C:\\b", false, false, "C:\\a", none,
                  "The directory is given more than once."},
        ParseCase{"LogOtherCase", "/LOG=a -log=b", false, false, none, "a", "The option -log is given more than once."},
        // The first fault is reported, and the log of the second is still
        // taken, so that the silent run's refusal is logged.
        ParseCase{"LogEmptyThenGiven", "/S /LOG= /LOG=C:\\l", true, false, none, "C:\\l",
                  "The option /LOG needs a file: /LOG=FILE."}),
    [](const auto& info) { return std::string(info.param.name); });

// /UNINSTALL combines with /S and /LOG but not with a directory. A refused "/UNINSTALL=yes" does
// not select the uninstaller, while a repeated one leaves it selected, as the first use was good.
TEST(UninstallOptionTest, SelectsTheUninstallerAndTakesNoDirectory) {
  // A table of its own, since ParseCase has no field for uninstall.
  struct Case {
    const char* line;
    bool uninstall, silent;
    const char* error;
  } cases[] = {
      {"/UNINSTALL", true, false, ""},
      {"-uninstall /S /LOG=C:\\u.log", true, true, ""},
      {"/UNINSTALL=yes", false, false, "The option /UNINSTALL takes no value."},
      {"/UNINSTALL /uninstall", true, false, "The option /uninstall is given more than once."},
      {"/UNINSTALL /DIR=C:\\x", true, false, "The option /DIR has no meaning with /UNINSTALL."},
      {"/S", false, true, ""},
  };
  for (const Case& c : cases) {
    Options got = setup_app::ParseOptions(c.line);
    // The line is added to the message because the rows share one test and have no names to tell
    // them apart.
    EXPECT_EQ(got.uninstall, c.uninstall) << c.line;
    EXPECT_EQ(got.silent, c.silent) << c.line;
    EXPECT_EQ(got.error, c.error) << c.line;
  }
}

// ------------------------------------------------ variables in a directory

TEST(ExpandDirTest, FillsInVariablesAndRefusesWhatIsNotSetOrNotAFullPath) {
  // Stands in for the environment, so the results do not depend on the machine the test runs on.
  const auto lookup = [](const std::string& name) -> std::optional<std::string> {
    if (name == "LOCALAPPDATA") return "C:\\Users\\me\\AppData\\Local";
    if (name == "ProgramFiles(x86)") return "C:\\Program Files (x86)";
    // A drive alone is not a full path; it becomes one only with what follows, as in
    // %HOMEDRIVE%/Notes, which gives C:\Notes.
    if (name == "HOMEDRIVE") return "C:";
    // Set but empty, which has to be refused just like a variable that is not set; otherwise
    // %EMPTY%\Notes would shrink to \Notes.
    if (name == "EMPTY") return "";
    // Its value is found, yet the filled-in result, relative\Notes, is no full path: the check has
    // to look at the result and not at the text before it.
    if (name == "REL") return "relative";
    return std::nullopt;
  };
  struct Case {
    const char* text;
    const char* dir;    // empty when refused
    const char* fault;  // part of the refusal
  } const cases[] = {
      {"C:\\Apps\\Notes", "C:\\Apps\\Notes", ""},
      {"Notes", "Notes", ""},  // no variable: as it always was, relative too
      {"C:\\50% off", "C:\\50% off", ""},  // a lone % is a character
      {"%LOCALAPPDATA%\\Programs\\Notes", "C:\\Users\\me\\AppData\\Local\\Programs\\Notes", ""},
      {"%ProgramFiles(x86)%\\Notes", "C:\\Program Files (x86)\\Notes", ""},
      {"%HOMEDRIVE%/Notes", "C:\\Notes", ""},          // slashes count as backslashes
      {"%HOMEDRIVE%\\%%x", "C:\\%%x", ""},             // "%%" names nothing
      {"%NOSUCH%\\Notes", "", "names the variable %NOSUCH%, which is not set on this system"},
      {"%EMPTY%\\Notes", "", "names the variable %EMPTY%"},
      {"%REL%\\Notes", "", "is relative\\Notes here, which is not a full path"},
      {"Notes\\%HOMEDRIVE%", "", "not a full path"},
  };
  // Every refusal has to leave dir empty as well as name a fault, so a caller cannot go on with a
  // half-filled path.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The second argument says where the text came from; a refusal opens with it.
    const setup_app::ExpandedDir expanded = setup_app::ExpandDir(c.text, "Setup.inf's Dir", lookup);
    EXPECT_EQ(expanded.dir, c.dir);
    // Accepted rows need a branch of their own: searching for an empty text succeeds in any
    // string, so the check below would pass even with a fault reported.
    if (*c.fault == '\0') {
      EXPECT_EQ(expanded.fault, "");
    } else {
      // rfind with position 0 can match only at the start, so this tests the prefix: the source,
      // then the directory as written, with its variables not filled in.
      EXPECT_EQ(expanded.fault.rfind("Setup.inf's Dir " + std::string(c.text) + " ", 0), 0u) << expanded.fault;
      EXPECT_NE(expanded.fault.find(c.fault), std::string::npos) << expanded.fault;
    }
  }
  // /DIR= takes a variable; the full path is checked once it is filled in.
  EXPECT_EQ(setup_app::ParseOptions("/S /DIR=%LOCALAPPDATA%\\Notes").error, "");
  // The command line is stricter than ExpandDir: a relative directory without a variable passes
  // there, as the "Notes" row shows, but is refused here.
  EXPECT_NE(setup_app::ParseOptions("/S /DIR=Notes").error, "");
}

// Looks for fragments only, so the layout of the text may change freely, but the option spellings
// and the wording of exit codes 0 to 3 may not.
TEST(UsageTextTest, ListsEveryOptionAndExitCode) {
  std::string usage = setup_app::UsageText();
  for (const char* part : {"/SILENT", "/S", "/DIR=PATH", "/D=PATH", "/LOG=FILE", "/UNINSTALL", "/?", "/HELP", "0 installed",
                           "1 Setup did not start", "2 cancelled", "3 the install failed"})
    EXPECT_NE(usage.find(part), std::string::npos) << part;
}

// ------------------------------------------------------------- free space

constexpr std::uint64_t MB = 1048576;

// An install directory, the bytes wanted and the bytes free, with the refusal expected for them.
struct SpaceCase {
  const char* name;
  friend void PrintTo(const SpaceCase& row, std::ostream* out) { *out << row.name; }
  std::string target;
  // Signed, so that a negative total can be tested. The products of MB are unsigned, but braces
  // accept them here because they are constants that fit.
  std::int64_t needed;
  // None means the free space could not be told, and that never refuses; 0 means a full volume,
  // which refuses as soon as one byte is needed.
  std::optional<std::uint64_t> free;
  // None when the install may go ahead, otherwise the complete message.
  std::optional<std::string> refusal;
};

class SpaceRefusalTest : public ::testing::TestWithParam<SpaceCase> {};

// The decision is made in bytes; megabytes appear only in the message. 5 MB into 5 MB fits, and
// one byte more is refused as "needs 6 MB, and 5 MB are free".
TEST_P(SpaceRefusalTest, RefusesOnlyWhatDoesNotFit) {
  const SpaceCase& c = GetParam();
  EXPECT_EQ(setup_app::SpaceRefusal(c.target, c.needed, c.free), c.refusal);
}

// Puts the expected text together from plain numbers, without calling MegabytesUp or
// MegabytesDown, so a rounding mistake there cannot hide in the expectation.
std::string Refusal(const std::string& where, int needed_mb, int free_mb) {
  return "There is not enough free space on " + where + " to install this program: it needs " +
         std::to_string(needed_mb) + " MB, and " + std::to_string(free_mb) +
         " MB are free. Free some space, or install into another directory.";
}

// The message names the volume and not the directory: the drive with its letter as typed (d: stays
// d:), or the server and share of a network path. In LargeVolume, 0x7FFFFFFF bytes are one short
// of 2048 MB and round up to it, while 1 free byte rounds down to 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpaceRefusalTest,
    ::testing::Values(
        SpaceCase{"ExactlyFits", "C:\\Tiny", 5 * MB, 5 * MB, none},
        SpaceCase{"OneByteShort", "C:\\Tiny", 5 * MB + 1, 5 * MB, Refusal("drive C:", 6, 5)},
        // Needed rounds up and free rounds down: the numbers never look equal.
        SpaceCase{"WithinOneMegabyte", "d:\\x", 4 * MB + 900000, 4 * MB + 800000, Refusal("drive d:", 5, 4)},
        SpaceCase{"LessThanAMegabyte", "C:\\Tiny", 60000, 1000, Refusal("drive C:", 1, 0)},
        SpaceCase{"NetworkShare", "\\\\server\\share\\Tiny", 3 * MB, MB, Refusal("\\\\server\\share", 3, 1)},
        SpaceCase{"LargeVolume", "E:\\", 0x7FFFFFFF, 1, Refusal("drive E:", 2048, 0)},
        SpaceCase{"UnknownFreeSpace", "C:\\Tiny", 5 * MB, none, none},
        SpaceCase{"NothingToWrite", "C:\\Tiny", 0, 0, none},
        // A nonsensical header total claims nothing.
        SpaceCase{"NegativeTotal", "C:\\Tiny", -5, 0, none},
        SpaceCase{"HugeFreeSpace", "C:\\Tiny", 100, std::uint64_t{1} << 40, none}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MegabytesTest, RoundUpAndDown) {
  // Nothing stays nothing: dividing and then adding one would give 1 here, and 2 for the exact
  // megabyte below.
  EXPECT_EQ(setup_app::MegabytesUp(0), 0u);
  EXPECT_EQ(setup_app::MegabytesUp(1), 1u);
  EXPECT_EQ(setup_app::MegabytesUp(MB), 1u);
  EXPECT_EQ(setup_app::MegabytesUp(MB + 1), 2u);
  // One byte short of a megabyte counts as 0, so the message never promises more free space than
  // there is.
  EXPECT_EQ(setup_app::MegabytesDown(MB - 1), 0u);
  EXPECT_EQ(setup_app::MegabytesDown(2 * MB + MB / 2), 2u);
}

}  // namespace
