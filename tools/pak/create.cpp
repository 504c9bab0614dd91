#include <cstdio>
#include <thread>

#include "archive/paths.h"
#include "archive/volumes.h"
#include "archive/writer.h"
#include "tools/pak/cli.h"
#include "tools/pak/inputs.h"

namespace pak {

namespace {

const char kHelp[] =
    "Usage: pak create -o OUT.pak [options] INPUT...\n"
    "\n"
    "Makes an archive of the files and directories given (directories with\n"
    "everything below them, in sorted order).\n"
    "\n"
    "Options:\n"
    "  -o, --output OUT.pak     the archive to write; further volumes are\n"
    "                           OUT.002, OUT.003, ...\n"
    "      --title TEXT         the archive's title (default: none)\n"
    "      --level LEVEL        fastest, none, default or max (default: fastest);\n"
    "                           none stores every block as it is\n"
    "      --volume-size BYTES  split into volumes of at most BYTES bytes\n"
    "      --no-file-list       leave out the FILE:LIST entry\n"
    "      --base WINPATH       store the inputs' relative paths below this\n"
    "                           Windows directory, e.g. C:\\MyApp (default: each\n"
    "                           file's absolute path"
#ifndef _WIN32
    ", below Z:\\"
#endif
    ")\n"
    "  -j, --threads N          compression threads (default: one per core)\n"
    PAK_CODEPAGE_HELP("         ", "                           ")
    "                           names are given in UTF-8; a name with a character\n"
    "                           the code page cannot hold is refused\n"
    "  -h, --help               show this help\n";

int Level(const std::string& name) {
  if (name == "fastest") return 1;
  if (name == "none") return 0;
  if (name == "default") return 6;
  if (name == "max") return 12;
  throw UsageError("--level must be fastest, none, default or max, not '" + name + "'");
}

}  // namespace

int Create(int argc, char** argv) {
  Args args(argc, argv, 2);
  std::string output;
  std::vector<std::string> inputs;
  archive::WriterOptions options;
  options.level = 1;
  options.threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  InputOptions input_options;
  while (!args.Done()) {
    if (args.Flag("help", 'h')) {
      std::fputs(kHelp, stdout);
      return kOk;
    } else if (args.Option("output", 'o')) {
      output = args.Value();
    } else if (args.Option("title")) {
      options.title = args.Value();
    } else if (args.Option("level")) {
      options.level = Level(args.Value());
    } else if (args.Option("volume-size")) {
      options.volume_size = args.Number(1, 0x7FFFFFFF);
    } else if (args.Flag("no-file-list")) {
      options.file_list = false;
    } else if (args.Option("base")) {
      input_options.base = args.Value();
      if (!archive::HasDrivePrefix(input_options.base))
        throw UsageError("--base must be a Windows directory with a drive, such as C:\\MyApp");
    } else if (args.Option("codepage")) {
      options.code_page = CodePageValue(args);
    } else if (args.Option("threads", 'j')) {
      options.threads = static_cast<int>(args.Number(1, 256));
    } else {
      inputs.push_back(args.Operand());
    }
  }
  if (output.empty()) throw UsageError("no output archive given (-o OUT.pak)");
  if (inputs.empty()) throw UsageError("no input files or directories given");

  if (archive::HasVolumeExtension(output))
    throw UsageError("the output " + output +
                     " ends in a dot and three digits, as further volumes are named; give the first volume a "
                     "name such as OUT.pak");

  std::unique_ptr<host::FileSystem> fs = host::MakeNativeFileSystem();
  input_options.output = output;
  input_options.code_page = options.code_page;
  Inputs chosen = CollectInputs(*fs, inputs, input_options);
  for (const std::string& warning : chosen.warnings) std::fprintf(stderr, "pak: warning: %s\n", warning.c_str());

  // Recorded in the file list, so that an install keeping folders restores
  // every file at its path below this directory.
  if (options.file_list) options.list_base = input_options.base;
  archive::WriteResult result = archive::WriteArchive(*fs, output, chosen.entries, options);
  std::printf("%s: %d files, %ld bytes, %zu volume%s\n", output.c_str(), result.entry_count,
              static_cast<long>(result.total_size), result.volumes.size(), result.volumes.size() == 1 ? "" : "s");
  return kOk;
}

}  // namespace pak
