/*
 * Turns the command line of pak create into options for collecting the inputs and for the writer,
 * then collects the files and writes the volumes. Options are checked against one another after
 * the whole line has been read, so their order does not matter. File times come from --stamp, or
 * else get SOURCE_DATE_EPOCH as their latest time. Mistakes in the options leave as UsageError
 * before a file system is made; nothing here catches exceptions, so a normal return means kOk.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <thread>

#include "archive/dos_time.h"
#include "archive/paths.h"
#include "archive/volumes.h"
#include "archive/writer.h"
#include "tools/pak/cli.h"
#include "tools/pak/inputs.h"

namespace pak {

namespace {

// The pieces join into one literal at compile time, so PAK_CODEPAGE_HELP must be given literals
// too, with blanks that fit this command's text column.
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
    "      --solid              one volume whose records are compressed as one\n"
    "                           zstd frame (64 MiB window at most): much\n"
    "                           smaller for programs of many similar files,\n"
    "                           slower to make; not with --level or --volume-size\n"
    "      --no-file-list       leave out the FILE:LIST entry\n"
    "      --stamp TIME         give every file this time, YYYY-MM-DDTHH:MM:SS in\n"
    "                           the local time the archive stores (default: each\n"
    "                           file's, clamped to SOURCE_DATE_EPOCH when it is set)\n"
    "      --base WINPATH       store the inputs' relative paths below this\n"
    "                           Windows directory, e.g. C:\\MyApp; slashes count\n"
    "                           as backslashes (default: each file's absolute path"
#ifndef _WIN32
    ", below Z:\\"
#endif
    ")\n"
    "  -j, --threads N          compression threads, zstd's with --solid\n"
    "                           (default: one per core)\n"
    PAK_CODEPAGE_HELP("         ", "                           ")
    "                           names are given in UTF-8; a name with a character\n"
    "                           the code page cannot hold is refused\n"
    "  -h, --help               show this help\n"
    "\n"
    "Exit status: 0 the archive was written, 1 failure or a refused input\n"
    "(nothing is written), 2 usage error.\n";

// Names match exactly, in lower case; an empty value is refused like any other unknown one.
int Level(const std::string& name) {
  if (name == "fastest") return 1;
  if (name == "none") return 0;
  if (name == "default") return 6;
  if (name == "max") return 12;
  throw UsageError("--level must be fastest, none, default or max, not '" + name + "'");
}

// --stamp's value: a local time an archive can store (1980 to 2107).
host::LocalTime StampValue(const std::string& text) {
  host::LocalTime time;
  char separator = 0, end = 0;
  // Seven conversions mean that the time is complete and nothing follows it: the eighth, into end,
  // succeeds when there is a further character. "2024-01-02T03:04:05" gives 7, the same with a "Z"
  // after it gives 8, and without ":05" it gives 6 or fewer.
  const bool read = std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d%c", &time.year, &time.month, &time.day,
                                &separator, &time.hour, &time.minute, &time.second, &end) == 7;
  // A blank is taken as separator as well as "T". EncodeDosStamp serves here as the range check;
  // its result is not kept.
  if (!read || (separator != 'T' && separator != ' ') || !archive::EncodeDosStamp(time))
    throw UsageError("--stamp must be a time from 1980 to 2107 as YYYY-MM-DDTHH:MM:SS, not '" + text + "'");
  return time;
}

// SOURCE_DATE_EPOCH (seconds since 1970, UTC) as local time; none when it
// is not set. A value that is no such number is a usage error.
std::optional<host::LocalTime> SourceDateEpoch() {
  const char* value = std::getenv("SOURCE_DATE_EPOCH");
  // A variable that is set but empty counts as not set.
  if (value == nullptr || *value == '\0') return std::nullopt;
  const std::string text = value;
  // Digits alone rule out signs and blanks, and at most 12 of them keep std::stoll below from
  // overflowing.
  if (text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos)
    throw UsageError("SOURCE_DATE_EPOCH must be a number of seconds since 1970, not '" + text + "'");
  const std::time_t seconds = static_cast<std::time_t>(std::stoll(text));
  std::tm local{};
#ifdef _WIN32
  // The two calls take their arguments in opposite order and report failure differently: a nonzero
  // error here, a null pointer from localtime_r.
  if (localtime_s(&local, &seconds) != 0)
#else
  if (localtime_r(&seconds, &local) == nullptr)
#endif
    throw UsageError("SOURCE_DATE_EPOCH " + text + " is no time this system can show");
  // tm_year counts from 1900 and tm_mon from 0, so 123 and 10 become 2023 and 11.
  return host::LocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                         local.tm_hour,        local.tm_min,     local.tm_sec};
}

}  // namespace

int Create(int argc, char** argv) {
  // Arguments start at 2, after the program's name and the command's.
  Args args(argc, argv, 2);
  std::string output;
  std::vector<std::string> inputs;
  archive::WriterOptions options;
  options.level = 1;
  // hardware_concurrency may return 0 when the number is not known; one thread is used then.
  options.threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  InputOptions input_options;
  // Tells "--level fastest" from the default, as both leave the level at 1; --solid refuses the
  // one and not the other.
  bool level_given = false;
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
      level_given = true;
    } else if (args.Flag("solid")) {
      options.solid = true;
    } else if (args.Option("volume-size")) {
      // The lowest value is 1, so that 0 in volume_size can stand for "not given" in the --solid
      // check below.
      options.volume_size = args.Number(1, 0x7FFFFFFF);
    } else if (args.Flag("no-file-list")) {
      options.file_list = false;
    } else if (args.Option("stamp")) {
      input_options.fixed_time = StampValue(args.Value());
    } else if (args.Option("base")) {
      input_options.base = args.Value();
      // Slashes are turned before the drive is looked for, so C:/MyApp is stored and checked as
      // C:\MyApp.
      std::replace(input_options.base.begin(), input_options.base.end(), '/', '\\');
      if (!archive::HasDrivePrefix(input_options.base))
        throw UsageError("--base must be a Windows directory with a drive, such as C:\\MyApp");
    } else if (args.Option("codepage")) {
      options.code_page = CodePageValue(args);
    } else if (args.Option("threads", 'j')) {
      options.threads = static_cast<int>(args.Number(1, 256));
    } else {
      // Must stay the last branch: Operand throws for an option that none of the branches above
      // has taken.
      inputs.push_back(args.Operand());
    }
  }
  if (output.empty()) throw UsageError("no output archive given (-o OUT.pak)");
  if (options.solid && level_given)
    throw UsageError("--solid stores every block and compresses them all as one stream: it takes no --level");
  if (options.solid && options.volume_size != 0)
    throw UsageError("--solid makes one volume: it takes no --volume-size");
  if (inputs.empty()) throw UsageError("no input files or directories given");

  if (archive::HasVolumeExtension(output))
    throw UsageError("the output " + output +
                     " ends in a dot and three digits, as further volumes are named; give the first volume a "
                     "name such as OUT.pak");

  // The environment is read only without --stamp, so a malformed SOURCE_DATE_EPOCH does no harm to
  // a run that gives its own time.
  if (!input_options.fixed_time) input_options.latest_time = SourceDateEpoch();
  std::unique_ptr<host::FileSystem> fs = host::MakeNativeFileSystem();
  input_options.output = output;
  // Collector and writer must work with the same code page, so both get the one value of
  // --codepage.
  input_options.code_page = options.code_page;
  Inputs chosen = CollectInputs(*fs, inputs, input_options);
  for (const std::string& warning : chosen.warnings) std::fprintf(stderr, "pak: warning: %s\n", warning.c_str());

  // Recorded in the file list, so that an install keeping folders restores
  // every file at its path below this directory.
  if (options.file_list) options.list_base = input_options.base;
  archive::WriteResult result = archive::WriteArchive(*fs, output, chosen.entries, options);
  // Prints, for example, "out.pak: 1 file, 1200 bytes, 1 solid volume"; the plural endings depend
  // on the two counts.
  std::printf("%s: %d file%s, %ld bytes, %zu %svolume%s\n", output.c_str(), result.entry_count,
              result.entry_count == 1 ? "" : "s", static_cast<long>(result.total_size), result.volumes.size(),
              options.solid ? "solid " : "", result.volumes.size() == 1 ? "" : "s");
  return kOk;
}

}  // namespace pak
