// pak: makes, lists, tests and extracts installer archives.
#include <cstdio>
#include <cstring>
#include <exception>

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
    "\n"
    "Run 'pak COMMAND --help' for the options of a command, 'pak --version' for\n"
    "the version.\n";

}  // namespace

int main(int argc, char** argv) {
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
  try {
    if (std::strcmp(command, "create") == 0) return pak::Create(argc, argv);
    if (std::strcmp(command, "list") == 0) return pak::List(argc, argv);
    if (std::strcmp(command, "test") == 0) return pak::Test(argc, argv);
    if (std::strcmp(command, "extract") == 0) return pak::Extract(argc, argv);
    if (std::strcmp(command, "bundle") == 0) return pak::Bundle(argc, argv);
    throw pak::UsageError(std::string("unknown command '") + command + "'");
  } catch (const pak::UsageError& error) {
    std::fprintf(stderr, "pak: %s\nTry 'pak --help'.\n", archive::Printable(error.what()).c_str());
    return pak::kUsage;
  } catch (const archive::ArchiveFault& fault) {
    std::fprintf(stderr, "pak: %s: %s at offset %lld\n", archive::Printable(fault.Volume()).c_str(),
                 archive::Printable(fault.what()).c_str(), static_cast<long long>(fault.Offset()));
    return pak::kFailed;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "pak: %s\n", archive::Printable(error.what()).c_str());
    return pak::kFailed;
  }
}
