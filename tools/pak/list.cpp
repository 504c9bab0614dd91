#include <cstdio>

#include "archive/paths.h"
#include "archive/reader.h"
#include "tools/pak/archive_input.h"
#include "tools/pak/cli.h"

namespace pak {

namespace {

const char kHelp[] =
    "Usage: pak list ARCHIVE\n"
    "\n"
    "Lists every entry of the archive with its size, modification time and the\n"
    "volumes that hold it; further volumes are read from beside the first.\n"
    "ARCHIVE may be a bundle (pak bundle): its archive is listed, once its\n"
    "SHA-256 has been checked.\n"
    "\n"
    "The last line counts the files and their bytes as a restore writes them:\n"
    "the FILE:LIST entry, the archive's index, is listed but not counted.\n"
    "\n"
    "Names are shown in UTF-8, decoded from the archive's code page; a name\n"
    "that is no text in it is a fault of the archive.\n"
    "\n"
    "Options:\n"
    PAK_CODEPAGE_HELP("         ", "                           ")
    "  -h, --help               show this help\n"
    "\n"
    "Exit status: 0 listed, 1 the archive has a fault, is missing or is no\n"
    "Setup archive, or the bundle is damaged, 2 usage error.\n";

// An entry held by volumes 2 to 4 gives "2-4"; one that starts and ends in volume 3 gives "3".
std::string Volumes(const archive::ScannedEntry& entry) {
  if (entry.first_volume == entry.last_volume) return std::to_string(entry.first_volume);
  return std::to_string(entry.first_volume) + "-" + std::to_string(entry.last_volume);
}

}  // namespace

int List(int argc, char** argv) {
  archive::ScanOptions options;
  std::optional<std::string> archive_path = OneArchive(argc, argv, "list", kHelp, options.code_page);
  if (!archive_path) return kOk;
  const std::string& path = *archive_path;

  ArchiveInput input = OpenArchiveInput(path);
  archive::ScanResult scan = archive::ScanArchive(*input.fs, path, options);
  std::printf("%12s  %-19s  %-7s  %s\n", "Size", "Modified", "Volumes", "Name");
  for (const archive::ScannedEntry& entry : scan.entries)
    std::printf("%12lld  %-19s  %-7s  %s\n", static_cast<long long>(entry.size), FormatStamp(entry.stamp).c_str(),
                Volumes(entry).c_str(), archive::Printable(entry.name).c_str());
  const std::size_t files = scan.FileCount();
  std::printf("%12lld  %zu file%s in %zu volume%s\n", static_cast<long long>(scan.FileBytes()), files,
              files == 1 ? "" : "s", scan.volumes.size(), scan.volumes.size() == 1 ? "" : "s");
  return kOk;
}

}  // namespace pak
