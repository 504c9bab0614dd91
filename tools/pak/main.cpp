// pak: makes, lists, tests and extracts installer archives, bundles them
// with setup.exe and checks their setup descriptions.
//
// Its text is UTF-8 throughout: arguments, paths and output. On Windows the
// arguments are taken from the system's UTF-16 command line (not the ANSI
// argv, which loses every character the ANSI code page lacks) and made
// UTF-8 once here, and a console's output code page is set to UTF-8 while
// pak runs (and set back at its exit), so that the UTF-8 it writes shows
// right there. Redirected output is the same bytes; for ASCII they are the
// bytes pak has always written.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include "platform/wide_text.h"
#endif

#include "archive/paths.h"
#include "archive/reader.h"
#include "archive/writer.h"
#include "setup_version.h"
#include "tools/pak/cli.h"

namespace {

const char kHelp[] =
    "Usage: pak COMMAND [options] ...\n"
    "\n"
    "Commands:\n"
    "  create -o OUT.pak INPUT...   make an archive of files and directories\n"
    "  list ARCHIVE                 list the entries of an archive\n"
    "  test ARCHIVE                 check every volume and block of an archive\n"
    "  extract ARCHIVE [DIR]        restore the files of an archive\n"
    "  bundle -o OUT.exe --inf SETUP_INF ARCHIVE\n"
    "                               make one setup program that carries its package\n"
    "  check SETUP_INF [ARCHIVE]    check a setup description (and its archive) as\n"
    "                               setup.exe reads them\n"
    "\n"
    "Run 'pak COMMAND --help' for the options of a command, 'pak --version' for\n"
    "the version.\n";

struct Command {
  const char* name;
  int (*run)(int argc, char** argv);
};

const Command kCommands[] = {
    {"create", pak::Create}, {"list", pak::List},     {"test", pak::Test},
    {"extract", pak::Extract}, {"bundle", pak::Bundle}, {"check", pak::Check},
};

#ifdef _WIN32
UINT gConsoleOutputCP = 0;  // the console's own, to be set back at exit

void RestoreConsoleOutputCP() { SetConsoleOutputCP(gConsoleOutputCP); }

void UseUtf8Console() {
  const UINT previous = GetConsoleOutputCP();  // 0: no console
  if (previous == 0 || previous == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) return;
  gConsoleOutputCP = previous;
  std::atexit(RestoreConsoleOutputCP);
}

// The arguments of the system's command line, as UTF-8; they live until exit.
std::vector<char*> Utf8Arguments() {
  static std::vector<std::string> texts;
  int count = 0;
  if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 0; i < count; ++i) texts.push_back(host::WideToUtf8(wide[i]));
    LocalFree(wide);
  }
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(&text[0]);
  pointers.push_back(nullptr);
  return pointers;
}
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  UseUtf8Console();
  static std::vector<char*> arguments = Utf8Arguments();
  if (arguments.size() > 1) {
    argc = static_cast<int>(arguments.size() - 1);
    argv = arguments.data();
  }
#endif
  if (argc < 2) {
    std::fputs(kHelp, stderr);
    return pak::kUsage;
  }
  const char* command = argv[1];
  if (std::strcmp(command, "-h") == 0 || std::strcmp(command, "--help") == 0 || std::strcmp(command, "help") == 0) {
    std::fputs(kHelp, stdout);
    return pak::kOk;
  }
  if (std::strcmp(command, "--version") == 0) {
    std::fputs("pak " SETUP_VERSION_TEXT "\n", stdout);
    return pak::kOk;
  }
  const Command* known = nullptr;
  for (const Command& each : kCommands)
    if (std::strcmp(command, each.name) == 0) known = &each;
  try {
    if (known == nullptr) throw pak::UsageError(std::string("unknown command '") + command + "'");
    return known->run(argc, argv);
  } catch (const pak::UsageError& error) {
    // A mistake in a command's arguments is answered by that command's help.
    const std::string help = known != nullptr ? std::string("pak ") + known->name + " --help" : "pak --help";
    std::fprintf(stderr, "pak: %s\nTry '%s'.\n", archive::Printable(error.what()).c_str(), help.c_str());
    return pak::kUsage;
  } catch (const archive::NotAnArchive& fault) {
    std::fprintf(stderr, "pak: %s is not a Setup archive\n", archive::Printable(fault.Volume()).c_str());
    return pak::kFailed;
  } catch (const archive::ArchiveFault& fault) {
    std::fprintf(stderr, "pak: %s: %s at offset %lld\n", archive::Printable(fault.Volume()).c_str(),
                 archive::Printable(fault.what()).c_str(), static_cast<long long>(fault.Offset()));
    return pak::kFailed;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "pak: %s\n", archive::Printable(error.what()).c_str());
    return pak::kFailed;
  }
}
