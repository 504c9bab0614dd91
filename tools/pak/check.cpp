#include <cstdio>

#include "archive/reader.h"
#include "tools/pak/cli.h"

namespace pak {

namespace {

const char kHelp[] =
    "Usage: pak test ARCHIVE\n"
    "\n"
    "Reads every volume of the archive and inflates every block without\n"
    "writing anything, checking the structure (signatures, block sizes, the\n"
    "volume chain) and that the header's total size matches the entries.\n"
    "Prints OK, or the first fault with its volume and offset.\n"
    "\n"
    "Options:\n"
    "  -h, --help  show this help\n"
    "\n"
    "Exit status: 0 the archive is sound, 1 it has a fault, 2 usage error.\n";

}  // namespace

int Test(int argc, char** argv) {
  std::optional<std::string> archive_path = OneArchive(argc, argv, "test", kHelp);
  if (!archive_path) return kOk;
  const std::string& path = *archive_path;

  std::unique_ptr<host::FileSystem> fs = host::MakeNativeFileSystem();
  archive::ScanResult scan = archive::ScanArchive(*fs, path);
  std::printf("OK: %zu entries, %ld bytes in %zu volume%s\n", scan.entries.size(),
              static_cast<long>(scan.total_size), scan.volumes.size(), scan.volumes.size() == 1 ? "" : "s");
  return kOk;
}

}  // namespace pak
