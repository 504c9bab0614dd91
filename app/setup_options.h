// setup.exe's command line and exit codes, as plain functions of the text:
// portable, tested natively. The program gathers the text and acts on the
// result.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace setup_app {

// What setup.exe tells its caller, in the windowed and the silent mode.
enum ExitCode : int {
  kInstalled = 0,   // the archive was restored completely
  kNotStarted = 1,  // no Setup.inf, a bad command line, or only the options were asked for
  kCancelled = 2,   // cancelled at a disk request, a volume missing in silent mode, or Exit before any install
  kFailed = 3,      // the target could not be made, the archive is missing or unreadable, a restore error, no space
};

// What the command line asks for. An empty command line asks for nothing:
// the window, as without options.
struct Options {
  bool silent = false;             // /SILENT, /S
  bool help = false;               // /?, /HELP
  std::optional<std::string> dir;  // /DIR=PATH, /D=PATH: a full path, backslashes only
  std::optional<std::string> log;  // /LOG=FILE
  bool uninstall = false;           // /UNINSTALL: the uninstaller's mode
  // The first fault of the command line, a sentence for the user; empty
  // when there is none. The options before and after a fault are still
  // read, so that a bad line in silent mode stays silent and is logged.
  std::string error;
};

// The arguments of a whole command line (what GetCommandLineA gives): the
// text after the program's name, which may be quoted, blanks before the
// first argument dropped.
std::string ArgumentsOf(const std::string& command_line);

// Reads the arguments. Options begin with '/' or '-' and match in any
// letter case. Blanks separate them, except inside quotation marks, which
// are dropped ("/DIR=C:\My App" and /DIR="C:\My App" are the same). /D=
// takes the rest of the line as its path, blanks included and quotation
// marks dropped, so it comes last. A directory must be a full path: a drive
// (C:\...) or a network share (\\server\share...), or hold variables
// (HoldsVariable), which ExpandDir checks once they are filled in; slashes
// become backslashes. An option given twice, in the same or another of its
// spellings (/S and /SILENT, /DIR= and /D=, /? and /HELP), is a fault.
Options ParseOptions(const std::string& arguments);

// Whether path is a full path as setup.exe takes a directory: a drive
// ("C:\...") or a network share ("\\server\share..."), with a server and a
// share name; backslashes only.
bool IsFullPath(const std::string& path);

// Whether a directory text names a variable: "%NAME%", NAME one or more
// characters other than "%" and "=". A "%" that opens no such pair is a
// character of the path.
bool HoldsVariable(const std::string& Text);

// A directory text with its variables filled in (Windows' %NAME% form;
// names compare without regard to case, which is Lookup's to do), or why it
// cannot be used.
struct ExpandedDir {
  std::string dir;    // the directory; empty when fault is given
  std::string fault;  // names the variable that is not set, or the result that is not a full path
};

// Fills in every %NAME% of Text with what Lookup gives for NAME. A text
// without variables comes back as it is, checked for nothing (a Setup.inf
// Dir may be relative, as it always could). With variables, a name Lookup
// does not know is refused, and so is a result that is not a full path
// (IsFullPath; slashes count as backslashes). Source names where Text came
// from in the fault ("Setup.inf's Dir", "/DIR=").
ExpandedDir ExpandDir(const std::string& Text, const std::string& Source,
                      const std::function<std::optional<std::string>(const std::string&)>& Lookup);

// The list of options and exit codes that /? shows, lines separated by
// CR LF.
std::string UsageText();

}  // namespace setup_app
