#include <cstdio>
#include <vector>

#include "app/install/setup_description.h"
#include "archive/paths.h"
#include "archive/reader.h"
#include "archive/writer.h"
#include "bundle/bundle.h"
#include "bundle/execution_level.h"
#include "platform/error.h"
#include "tools/pak/cli.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/wide_text.h"
#else
#include <unistd.h>
#endif

namespace pak {

namespace {

const char kHelp[] =
    "Usage: pak bundle -o OUT.exe --inf SETUP_INF [--stub SETUP_EXE] ARCHIVE\n"
    "\n"
    "Writes one file that installs by itself: the setup program, then SETUP_INF\n"
    "as UTF-8 with a byte-order mark and the bytes of ARCHIVE (one volume) as\n"
    "they are, then a trailer with their SHA-256. Run, it installs from what it\n"
    "carries and reads nothing beside it; a damaged or incomplete copy installs\n"
    "nothing. Sign it afterwards (osslsigncode sign): the signature covers all\n"
    "of it. The same inputs give the same bytes.\n"
    "\n"
    "SETUP_INF and the archive are checked first, as 'pak check' checks them,\n"
    "and a fault refuses the bundle: SETUP_INF must be text setup.exe reads\n"
    "(UTF-8 with or without a byte-order mark, UTF-16 after its mark, or text\n"
    "in the code page of --inf-codepage), with Name= and a full path in Dir=,\n"
    "no key setup.exe does not know, no value it refuses; without Folders=1 no\n"
    "two files may land on one name in the install directory. What is likely\n"
    "wrong but taken is printed as 'pak: warning: ...'.\n"
    "\n"
    "Scope= in SETUP_INF sets the execution level the setup program's manifest\n"
    "asks Windows for, in the bundle's copy of the program: Scope=user\n"
    "asInvoker (never elevated), Scope=machine requireAdministrator (always\n"
    "elevated). Without Scope the program is carried as it is (setup.exe asks\n"
    "for highestAvailable). A program whose manifest has no such level, or no\n"
    "room for the new one, is refused.\n"
    "\n"
    "Options:\n"
    "  -o, --output OUT.exe  the file to write\n"
    "      --inf FILE        the setup description (Setup.inf)\n"
    PAK_INF_CODEPAGE_HELP("  ", "                        ")
    "      --stub FILE       the setup program (default: setup.exe installed\n"
    "                        with pak, in ../share/setup/ from pak's directory)\n"
    PAK_CODEPAGE_HELP("      ", "                        ")
    "                        the archive's names must be text in it; the\n"
    "                        carried Setup.inf gets CodePage=N in its [Setup]\n"
    "                        section (added, or replacing the one there), so\n"
    "                        that setup.exe decodes the names alike\n"
    "  -h, --help            show this help\n"
    "\n"
    "Exit status: 0 written (warnings may be printed), 1 failure or refused\n"
    "(nothing written), 2 usage error.\n";

// What a stub may weigh: setup.exe is well below 1 MB.
constexpr std::int64_t kMaxStub = 64 << 20;

// The setup program installed with pak: ../share/setup/setup.exe from the
// directory of pak's executable; empty when that cannot be told.
std::string DefaultStub() {
#ifdef _WIN32
  // The wide name: a release unpacked into a folder whose name the ANSI
  // code page lacks must still find the setup.exe beside it.
  std::wstring path(32768, L'\0');
  DWORD length = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
  if (length == 0 || length >= path.size()) return std::string();
  path.resize(length);
  std::string self = host::WideToUtf8(path);
  const char* rest = "..\\share\\setup\\setup.exe";
#else
  std::vector<char> path(4096);
  ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return std::string();
  std::string self(path.data(), static_cast<std::size_t>(length));
  const char* rest = "../share/setup/setup.exe";
#endif
  std::size_t cut = self.find_last_of("/\\");
  if (cut == std::string::npos) return std::string();
  return host::FullPath(self.substr(0, cut + 1) + rest);
}

// The execution level a bundle's program asks for with the scope; none
// for no Scope, which leaves the program as it is.
std::optional<bundle::ExecutionLevel> LevelOfScope(TInstallScope scope) {
  switch (scope) {
    case TInstallScope::isUser: return bundle::ExecutionLevel::kAsInvoker;
    case TInstallScope::isMachine: return bundle::ExecutionLevel::kRequireAdministrator;
    case TInstallScope::isByToken: break;
  }
  return std::nullopt;
}

// Throws when out is the same file as one of the inputs.
void CheckOutput(host::FileSystem& fs, const std::string& out, const std::vector<std::string>& inputs) {
  std::optional<host::FileIdentity> target = fs.Identity(out);
  if (!target) return;
  for (const std::string& input : inputs) {
    std::optional<host::FileIdentity> id = fs.Identity(input);
    if (id && *id == *target) throw host::Error("the output " + out + " is the input " + input);
  }
}

}  // namespace

std::string WithCodePage(const std::string& inf, unsigned code_page) {
  // A marked file gets the line in its own form, mark and all.
  if (const TDescriptionEncoding encoding = DescriptionEncoding(inf); encoding != TDescriptionEncoding::deLegacy) {
    const std::optional<std::string> text = MarkedDescriptionText(inf);
    if (!text) throw host::Error(MarkedTextFault(inf));
    return MarkedDescriptionBytes(encoding, WithCodePage(*text, code_page));
  }
  const std::string line = "CodePage=" + std::to_string(code_page);
  // Lines as the file has them: each with its own end (CR LF or LF).
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < inf.size();) {
    std::size_t end = inf.find('\n', at);
    end = end == std::string::npos ? inf.size() : end + 1;
    lines.push_back(inf.substr(at, end - at));
    at = end;
  }
  // Each line read as setup.exe reads it.
  auto read = [](const std::string& raw) {
    return ReadProfileLine(raw.substr(0, raw.size() - (!raw.empty() && raw.back() == '\n' ? 1 : 0)));
  };
  const std::string eol = inf.find("\r\n") != std::string::npos || inf.find('\n') == std::string::npos ? "\r\n" : "\n";
  std::size_t section = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const TProfileLine read_line = read(lines[i]);
    if (read_line.Section && archive::SameNameIgnoringCase(*read_line.Section, "Setup")) {
      section = i;
      break;
    }
  }
  if (section == lines.size()) {
    std::string out = inf;
    if (!out.empty() && out.back() != '\n') out += eol;
    return out + "[Setup]" + eol + line + eol;
  }
  // Within the section: drop every CodePage= line, then put ours first.
  std::string out;
  for (std::size_t i = 0; i <= section; ++i) out += lines[i];
  if (!lines[section].empty() && lines[section].back() != '\n') out += eol;
  out += line + eol;
  bool inside = true;
  for (std::size_t i = section + 1; i < lines.size(); ++i) {
    const TProfileLine read_line = read(lines[i]);
    if (read_line.Section) inside = false;
    if (inside && read_line.Value && archive::SameNameIgnoringCase(read_line.Key, "CodePage")) continue;
    out += lines[i];
  }
  return out;
}

int Bundle(int argc, char** argv) {
  Args args(argc, argv, 2);
  std::string output, description, stub, archive_path;
  unsigned code_page = 1252, inf_code_page = 0;
  while (!args.Done()) {
    if (args.Flag("help", 'h')) {
      std::fputs(kHelp, stdout);
      return kOk;
    } else if (args.Option("output", 'o')) {
      output = args.Value();
    } else if (args.Option("inf")) {
      description = args.Value();
    } else if (args.Option("codepage")) {
      code_page = CodePageValue(args);
    } else if (args.Option("inf-codepage")) {
      inf_code_page = CodePageValue(args, "--inf-codepage");
    } else if (args.Option("stub")) {
      stub = args.Value();
      if (stub.empty()) throw UsageError("--stub needs the setup program's path");
    } else {
      if (!archive_path.empty()) throw UsageError("bundle takes one archive");
      archive_path = args.Operand();
    }
  }
  if (output.empty()) throw UsageError("no output given (-o OUT.exe)");
  if (description.empty()) throw UsageError("no setup description given (--inf Setup.inf)");
  if (archive_path.empty()) throw UsageError("no archive given");

  std::unique_ptr<host::FileSystem> fs = host::MakeNativeFileSystem();
  if (stub.empty()) {
    stub = DefaultStub();
    if (stub.empty() || fs->Kind(stub) != host::FileKind::File)
      throw host::Error("no setup program installed with pak" +
                               (stub.empty() ? std::string() : " at " + stub) +
                               "; give one with --stub SETUP_EXE");
  }
  CheckOutput(*fs, output, {stub, description, archive_path});

  std::vector<unsigned char> program = ReadWhole(*fs, stub, kMaxStub, "a setup program");
  std::string fault = bundle::StubFault(program);
  if (!fault.empty()) throw host::Error(stub + " cannot be a bundle's setup program: " + fault);
  const InfText inf = ReadInf(*fs, description, inf_code_page);

  // The archive: its structure checked, one volume, and not a bundle itself.
  CheckRegularFile(*fs, archive_path, "an archive");
  std::unique_ptr<host::FileStream> archive_file = fs->Open(archive_path, host::OpenMode::Read);
  bool is_bundle;
  try {
    is_bundle = bundle::Locate(*archive_file).has_value();
  } catch (const bundle::DamagedBundle&) {
    is_bundle = true;
  }
  if (is_bundle) throw host::Error(archive_path + " is a bundle; give the archive it was made from");
  archive::ScanOptions scan_options;
  scan_options.inflate = false;
  scan_options.code_page = code_page;
  archive::ScanResult scan = archive::ScanArchive(*fs, archive_path, scan_options);
  if (scan.volumes.size() > 1)
    throw host::Error(archive_path + " spans " + std::to_string(scan.volumes.size()) +
                             " volumes, and a bundle holds one; make the archive again without --volume-size");

  // Setup.inf against the archive, as setup.exe will take them.
  std::vector<std::string> stored;
  for (const archive::ScannedEntry& entry : scan.entries)
    if (!entry.IsFileList()) stored.push_back(entry.name);
  const InfArchive names = ReadInfArchive(*fs, archive_path, stored, code_page);
  InfVerdict verdict = CheckInf(inf.text, &names);
  const TSetupDescription read = ParseSetupDescription(inf.text);
  if (!read.CodePage.empty() && CodePageFault(read).empty() && DescriptionCodePage(read, code_page) != code_page)
    verdict.warnings.push_back("Setup.inf's CodePage=" + read.CodePage + " is replaced by CodePage=" +
                               std::to_string(code_page) + " (--codepage, the archive's code page) in the bundle");
  if (ReportVerdict(verdict)) return kFailed;
  if (const std::optional<bundle::ExecutionLevel> level = LevelOfScope(InstallScope(read))) {
    fault = bundle::SetExecutionLevel(program, *level);
    if (!fault.empty())
      throw host::Error(stub + " cannot carry Setup.inf's Scope=" + read.Scope + " (" +
                               bundle::LevelName(*level) + " in its manifest): " + fault);
  }

  // Carried as UTF-8 after its byte-order mark, which setup.exe reads as
  // UTF-8 whatever the system's code page.
  const std::string carried = "\xEF\xBB\xBF" + WithCodePage(inf.text, code_page);
  if (carried.size() > bundle::kMaxDescription)
    throw host::Error(description +
                             " is larger than a bundle's setup description may be as UTF-8 with CodePage=");

  archive::OutputPlace place = archive::OpenOutputPlace(*fs, output);
  std::unique_ptr<host::NewFile> out = place.directory->CreateNew(place.name);
  const bundle::Layout layout = bundle::WriteBundle(*out, std::move(program), carried, *archive_file,
                                                    static_cast<std::uint64_t>(archive_file->Size()));
  out->Commit();

  std::printf("%s: %llu bytes: setup program %llu, Setup.inf %llu, archive %llu; SHA-256 %s\n", output.c_str(),
              static_cast<unsigned long long>(layout.End()), static_cast<unsigned long long>(layout.payload_offset),
              static_cast<unsigned long long>(layout.description_size),
              static_cast<unsigned long long>(layout.archive_size), bundle::HexText(layout.sha256).c_str());
  return kOk;
}

}  // namespace pak
