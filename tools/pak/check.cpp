#include <cstdio>

#include "archive/reader.h"
#include "bundle/bundle.h"
#include "tools/pak/archive_input.h"
#include "tools/pak/cli.h"

namespace pak {

namespace {

const char kHelp[] =
    "Usage: pak test ARCHIVE\n"
    "\n"
    "Reads every volume of the archive and inflates every block without\n"
    "writing anything, checking the structure (signatures, block sizes, the\n"
    "volume chain) and that the header's total size matches the entries.\n"
    "Prints OK with the files and their bytes counted as 'pak list' counts\n"
    "them (FILE:LIST not among them), or the first fault with its volume and\n"
    "offset; a file that is no archive at all is named as such. A bundle (pak\n"
    "bundle) has its payload's SHA-256 checked first and printed, then its\n"
    "archive is tested (offsets count from the archive's first byte).\n"
    "\n"
    "A stored name that is no text in the archive's code page is a fault.\n"
    "\n"
    "Options:\n"
    PAK_CODEPAGE_HELP("         ", "                           ")
    "  -h, --help               show this help\n"
    "\n"
    "Exit status: 0 the archive is sound, 1 it has a fault, is missing or is\n"
    "no Setup archive, or the bundle is damaged, 2 usage error.\n";

}  // namespace

int Test(int argc, char** argv) {
  archive::ScanOptions options;
  std::optional<std::string> archive_path = OneArchive(argc, argv, "test", kHelp, options.code_page);
  if (!archive_path) return kOk;
  const std::string& path = *archive_path;

  ArchiveInput input = OpenArchiveInput(path);
  if (input.bundle)
    std::printf("bundle: setup program %llu bytes, Setup.inf %llu bytes, archive %llu bytes; SHA-256 %s OK\n",
                static_cast<unsigned long long>(input.bundle->payload_offset),
                static_cast<unsigned long long>(input.bundle->description_size),
                static_cast<unsigned long long>(input.bundle->archive_size),
                bundle::HexText(input.bundle->sha256).c_str());
  archive::ScanResult scan = archive::ScanArchive(*input.fs, path, options);
  const std::size_t files = scan.FileCount();
  std::printf("OK: %zu file%s, %lld bytes in %zu volume%s\n", files, files == 1 ? "" : "s",
              static_cast<long long>(scan.FileBytes()), scan.volumes.size(), scan.volumes.size() == 1 ? "" : "s");
  return kOk;
}

}  // namespace pak
