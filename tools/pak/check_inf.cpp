// pak check: a Setup.inf judged as setup.exe reads it beside its archive,
// and the reading and reporting that pak bundle shares with it.
#include <cstdio>

#include "app/install/setup_description.h"
#include "archive/paths.h"
#include "archive/reader.h"
#include "bundle/bundle.h"
#include "platform/error.h"
#include "tools/pak/archive_input.h"
#include "tools/pak/cli.h"

namespace pak {

namespace {

const char kHelp[] =
    "Usage: pak check [--inf-codepage N] [--codepage N] SETUP_INF [ARCHIVE]\n"
    "\n"
    "Checks a setup description as setup.exe reads it from beside itself, in\n"
    "a package of three files (setup.exe, Setup.inf and Setup.pak): its text,\n"
    "its [Setup] section with Name and Dir (a full path: C:\\... or\n"
    "\\\\server\\share\\...), that every key is one setup.exe knows, and every\n"
    "value setup.exe would refuse. With ARCHIVE (Setup.pak, or a bundle) also\n"
    "the archive against it: files that would land on one name in the install\n"
    "directory without Folders=1, the file list and base directory that\n"
    "Folders=1 needs, and a Shortcut= that names no file. Writes nothing.\n"
    "\n"
    "SETUP_INF is read as UTF-8 with or without a byte-order mark, or as\n"
    "UTF-16 after its mark; CR alone is no line end. UTF-8 without a mark that\n"
    "holds more than ASCII draws a warning: the system reads such a file in its\n"
    "ANSI code page there.\n"
    "\n"
    "Faults are printed as 'pak: ...', what setup.exe takes but is likely\n"
    "wrong as 'pak: warning: ...', both on standard error; then 'OK' when\n"
    "there is no fault.\n"
    "\n"
    "Options:\n"
    PAK_INF_CODEPAGE_HELP("  ", "                        ")
    "      --codepage N      the code page of the archive's names when\n"
    "                        SETUP_INF has no CodePage= (the system's ANSI\n"
    "                        code page where it installs; default: 1252)\n"
    "  -h, --help            show this help\n"
    "\n"
    "Exit status: 0 setup.exe takes it (warnings may be printed), 1 it is\n"
    "refused, 2 usage error.\n";

}  // namespace

InfText ReadInf(host::FileSystem& fs, const std::string& path, unsigned legacy_code_page) {
  // UTF-16 takes up to twice the bytes of the UTF-8 a bundle carries.
  const std::vector<unsigned char> bytes = ReadWhole(
      fs, path, static_cast<std::int64_t>(2 * bundle::kMaxDescription + 2), "a setup description");
  InfText inf = DecodeInf(std::string(bytes.begin(), bytes.end()), legacy_code_page);
  if (!inf.fault.empty()) throw host::Error(inf.fault);
  return inf;
}

// Takes the names from the caller, which has already scanned the archive, and reads just the file
// list itself. The names must have been decoded with the same code_page, or names and list entries
// beyond ASCII would not compare equal.
InfArchive ReadInfArchive(host::FileSystem& fs, const std::string& first_volume, const std::vector<std::string>& names,
                          unsigned code_page) {
  InfArchive archive;
  archive.names = names;
  archive.list = archive::ReadFileList(fs, first_volume, code_page);
  return archive;
}

// True means refusal, not success. Warnings alone give false, so Check still prints OK after them.
bool ReportVerdict(const InfVerdict& verdict) {
  for (const std::string& warning : verdict.warnings)
    std::fprintf(stderr, "pak: warning: %s\n", archive::Printable(warning).c_str());
  for (const std::string& fault : verdict.faults) std::fprintf(stderr, "pak: %s\n", archive::Printable(fault).c_str());
  return !verdict.faults.empty();
}

// The description is read before the archive because its CodePage= decides how the archive's names
// are decoded. A file that cannot be read or decoded ends the command with an exception, while
// broken rules are collected in the verdict and printed together.
int Check(int argc, char** argv) {
  Args args(argc, argv, 2);
  std::vector<std::string> operands;
  // 0 stands for no --inf-codepage given and goes to DecodeInf as it is. The 1252 is a fallback
  // for the archive's names, used when the description names no code page.
  unsigned inf_code_page = 0, code_page = 1252;
  while (!args.Done()) {
    if (args.Flag("help", 'h')) {
      std::fputs(kHelp, stdout);
      return kOk;
    } else if (args.Option("inf-codepage")) {
      inf_code_page = CodePageValue(args, "--inf-codepage");
    } else if (args.Option("codepage")) {
      code_page = CodePageValue(args);
    } else {
      // Must stay the last branch: Operand throws for any option the branches above did not take.
      operands.push_back(args.Operand());
    }
  }
  if (operands.empty()) throw UsageError("no setup description given (SETUP_INF)");
  if (operands.size() > 2) throw UsageError("check takes a setup description and at most one archive");

  std::unique_ptr<host::FileSystem> fs = host::MakeNativeFileSystem();
  const InfText inf = ReadInf(*fs, operands[0], inf_code_page);
  std::optional<InfArchive> names;
  if (operands.size() == 2) {
    // The archive's names as setup.exe decodes them: in Setup.inf's code
    // page, else in the system's.
    const unsigned names_code_page = DescriptionCodePage(ParseSetupDescription(inf.text), code_page);
    const std::string& path = operands[1];
    CheckRegularFile(*fs, path, "an archive");
    ArchiveInput input = OpenArchiveInput(path);
    archive::ScanOptions options;
    // Names are all that is needed here, so block contents are not inflated; pak test does that.
    options.inflate = false;
    options.code_page = names_code_page;
    std::vector<std::string> stored;
    // The loop's range refers to a member of the returned result, which keeps that whole temporary
    // alive until the loop ends. The file list's own entry is skipped because it is no installed
    // file; its contents come through ReadInfArchive.
    for (const archive::ScannedEntry& entry : archive::ScanArchive(*input.fs, path, options).entries)
      if (!entry.IsFileList()) stored.push_back(entry.name);
    names = ReadInfArchive(*input.fs, path, stored, names_code_page);
  }
  // A null pointer tells CheckInf that no archive was given, so the description is judged alone.
  InfVerdict verdict = CheckInf(inf.text, names ? &*names : nullptr);
  // This warning needs the whole InfText rather than just its text, so it is added separately, and
  // before ReportVerdict so that it is printed with the others.
  if (std::string warning = ProfileReaderWarning(inf); !warning.empty()) verdict.warnings.push_back(warning);
  if (ReportVerdict(verdict)) return kFailed;
  std::printf("%s: OK\n", operands[0].c_str());
  return kOk;
}

}  // namespace pak
