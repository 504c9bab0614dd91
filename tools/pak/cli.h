// Small helpers shared by the pak commands.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/host_fs.h"
#include "tools/pak/inf_rules.h"

namespace pak {

// Exit statuses.
constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr int kBroken = 3;  // extract: the archive could not be read

// A mistake on the command line; the message says which.
class UsageError : public host::Error {
 public:
  using host::Error::Error;
};

// Walks the arguments of one command: options ("--name value",
// "--name=value", "-x value", "-xvalue") and operands, in any order; "--"
// ends the options. An option given a second time, in any of its
// spellings, is a UsageError naming it.
class Args {
 public:
  Args(int argc, char** argv, int first);
  bool Done() const { return FAt >= FArgs.size(); }
  // True when the next argument is this option; Value() then takes its value.
  bool Option(const char* long_name, char short_name = 0);
  bool Flag(const char* long_name, char short_name = 0);
  std::string Value();
  std::int64_t Number(std::int64_t lowest, std::int64_t highest);
  // The next argument when it is an operand; throws UsageError for an
  // unknown option.
  std::string Operand();

 private:
  std::vector<std::string> FArgs;
  std::set<std::string> FSeen;  // the long names of the options taken
  std::size_t FAt = 0;
  bool FOperandsOnly = false;
  std::string FCurrent, FInline;
  bool FHasInline = false;
};

std::string FormatStamp(std::int32_t stamp);

// The one archive operand of a command that takes nothing else but
// --codepage (into code_page); none when --help was asked for (the help has
// then been printed).
std::optional<std::string> OneArchive(int argc, char** argv, const char* command, const char* help,
                                      unsigned& code_page);

// The value of --codepage (or the code-page option named): one of the
// archive code pages, else UsageError naming them.
unsigned CodePageValue(Args& args, const char* option = "--codepage");

// The help text of --codepage, the same for every command: gap is the
// blanks between the option and its text, indent the blanks before the
// text's next line, so that it stands in the command's column.
#define PAK_CODEPAGE_HELP(gap, indent)                                          \
  "      --codepage N" gap "the code page of the stored names: 874, 932, 936,\n" \
  indent "949, 950 or 1250 to 1258 (default: 1252)\n"

int Create(int argc, char** argv);
int List(int argc, char** argv);
int Extract(int argc, char** argv);
int Test(int argc, char** argv);
int Bundle(int argc, char** argv);
int Check(int argc, char** argv);

// Throws naming path and what it was given as (a clause: "a setup
// description"), unless it is a regular file.
void CheckRegularFile(host::FileSystem& fs, const std::string& path, const char* what);

// The whole file at path, a regular file of at most limit bytes; throws
// naming path and what it was given as.
std::vector<unsigned char> ReadWhole(host::FileSystem& fs, const std::string& path, std::int64_t limit,
                                     const char* what);

// The help text of --inf-codepage, in the command's column (see
// PAK_CODEPAGE_HELP).
#define PAK_INF_CODEPAGE_HELP(gap, indent)                                        \
  "      --inf-codepage N" gap "the code page SETUP_INF is written in when it\n" \
  indent "is not UTF-8 and has no byte-order mark (one of\n"                      \
  indent "the code pages of --codepage); else it is refused\n"

// The setup description at path, decoded (DecodeInf) with legacy_code_page
// for a file without a byte-order mark that is no UTF-8; throws
// host::Error with the fault when it is no text setup.exe reads.
InfText ReadInf(host::FileSystem& fs, const std::string& path, unsigned legacy_code_page);

// The archive's stored names (from its scan) and its file list, read with
// code_page from its first volume.
InfArchive ReadInfArchive(host::FileSystem& fs, const std::string& first_volume, const std::vector<std::string>& names,
                          unsigned code_page);

// Prints the warnings ("pak: warning: ...") and then the faults ("pak:
// ...") to standard error, one a line; whether there were faults.
bool ReportVerdict(const InfVerdict& verdict);

// Setup.inf's text with the line CodePage=code_page first in its first
// [Setup] section, found as setup.exe finds it (ReadProfileLine), any other
// CodePage= line of that section dropped; with a [Setup] section added at the end when there is
// none. Lines keep their ends; new ones take the file's (CR LF by default).
// A file marked as UTF-8 or UTF-16 keeps its mark and form; one whose text
// is not what its mark says is refused (host::Error, MarkedTextFault).
std::string WithCodePage(const std::string& inf, unsigned code_page);

}  // namespace pak
