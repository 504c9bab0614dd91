#include "tools/pak/cli.h"

#include <cstdio>

#include "archive/dos_time.h"
#include "platform/codepage.h"
#include "platform/error.h"

namespace pak {

// The commands pass 2 as first, skipping the program and command names. With nothing after them
// the list is empty and Done is true at once.
Args::Args(int argc, char** argv, int first) {
  for (int i = first; i < argc; ++i) FArgs.emplace_back(argv[i]);
}

bool Args::Option(const char* long_name, char short_name) {
  if (Done() || FOperandsOnly) return false;
  const std::string& arg = FArgs[FAt];
  std::string full = std::string("--") + long_name;
  // Cleared for each test, so that an inline value from an earlier option is not handed to this
  // one.
  FHasInline = false;
  if (arg == full) {
    FCurrent = full;
  } else if (arg.compare(0, full.size() + 1, full + "=") == 0) {
    FCurrent = full;
    // "--level=max" gives "max", while "--levels" does not match because the "=" is part of the
    // comparison. "--title=" gives an empty value, and Value then returns that instead of taking
    // the next argument.
    FInline = arg.substr(full.size() + 1);
    FHasInline = true;
  } else if (short_name != 0 && arg.size() >= 2 && arg[0] == '-' && arg[1] == short_name) {
    FCurrent = std::string("-") + short_name;
    if (arg.size() > 2) {
      FInline = arg.substr(2);
      FHasInline = true;
    }
  } else {
    return false;
  }
  // Moves on only after a match; a false return leaves the argument for the caller's next test.
  ++FAt;
  // "-o a -o b" would leave one of them unused without a word.
  if (!FSeen.insert(long_name).second)
    throw UsageError("option " + full + (short_name != 0 ? std::string(" (-") + short_name + ")" : std::string()) +
                     " is given more than once");
  return true;
}

// Refuses "--help=x" and also "-hx", since Option takes the x as an inline value.
bool Args::Flag(const char* long_name, char short_name) {
  if (!Option(long_name, short_name)) return false;
  if (FHasInline) throw UsageError("option " + FCurrent + " takes no value");
  return true;
}

// A separate value is taken as it stands, even with a leading dash, so in "-j -5" the -5 reaches
// Number and fails its range check.
std::string Args::Value() {
  if (FHasInline) return FInline;
  if (Done()) throw UsageError("option " + FCurrent + " needs a value");
  return FArgs[FAt++];
}

std::int64_t Args::Number(std::int64_t lowest, std::int64_t highest) {
  std::string text = Value();
  std::size_t used = 0;
  long long value = 0;
  try {
    value = std::stoll(text, &used, 10);
  } catch (const std::exception&) {
    used = 0;
  }
  // stoll stops at the first character it cannot use: "12x" leaves used at 2 against a size of 3
  // and is refused. Empty, non-numeric and overflowing text throws and ends with used at 0.
  if (used == 0 || used != text.size() || value < lowest || value > highest)
    throw UsageError("option " + FCurrent + " needs a whole number from " + std::to_string(lowest) + " to " +
                     std::to_string(highest) + ", not '" + text + "'");
  return value;
}

// Needs Done to be false, as it indexes without a check. A lone "-" counts as an operand.
std::string Args::Operand() {
  const std::string& arg = FArgs[FAt];
  if (!FOperandsOnly && arg == "--") {
    FOperandsOnly = true;
    ++FAt;
    if (Done()) throw UsageError("missing operand after --");
    // Takes the argument behind "--" in the same call, so the caller gets an operand and never the
    // marker itself.
    return FArgs[FAt++];
  }
  if (!FOperandsOnly && arg.size() > 1 && arg[0] == '-') throw UsageError("unknown option " + arg);
  ++FAt;
  return arg;
}

std::string FormatStamp(std::int32_t stamp) {
  std::optional<host::LocalTime> time = archive::DecodeDosStamp(stamp);
  // A stamp that is no valid date is shown raw instead of failing, so -1 prints as (stamp
  // 0xFFFFFFFF).
  if (!time) {
    char raw[32];
    std::snprintf(raw, sizeof raw, "(stamp 0x%08X)", static_cast<unsigned>(stamp));
    return raw;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", time->year, time->month, time->day, time->hour,
                time->minute, time->second);
  return text;
}

}  // namespace pak

namespace pak {

unsigned CodePageValue(Args& args, const char* option) {
  std::string text = args.Value();
  std::size_t used = 0;
  unsigned long value = 0;
  try {
    value = std::stoul(text, &used, 10);
  } catch (const std::exception&) {
    used = 0;
  }
  // stoul accepts a minus sign and wraps the value, hence the test for '-'. The upper bound comes
  // before the cast: where unsigned long has 64 bits, 4294968548 would otherwise be cut down to
  // 1252.
  if (used == 0 || used != text.size() || text[0] == '-' || value > 65535 ||
      !host::IsArchiveCodePage(static_cast<unsigned>(value)))
    throw UsageError(std::string(option) + " must be one of " + std::string(host::ArchiveCodePageList()) + ", not '" +
                     text + "'");
  return static_cast<unsigned>(value);
}

std::optional<std::string> OneArchive(int argc, char** argv, const char* command, const char* help,
                                      unsigned& code_page) {
  Args args(argc, argv, 2);
  std::string path;
  while (!args.Done()) {
    if (args.Flag("help", 'h')) {
      std::fputs(help, stdout);
      // Help wins as soon as it is met; arguments after it are not looked at.
      return std::nullopt;
    }
    if (args.Option("codepage")) {
      code_page = CodePageValue(args);
      continue;
    }
    if (!path.empty()) throw UsageError(std::string(command) + " takes one archive");
    path = args.Operand();
  }
  if (path.empty()) throw UsageError("no archive given");
  return path;
}

void CheckRegularFile(host::FileSystem& fs, const std::string& path, const char* what) {
  switch (fs.Kind(path)) {
    case host::FileKind::File: return;
    case host::FileKind::None: {
      std::string fault = fs.LookupFault(path);
      throw host::Error(path + ": " + (fault.empty() ? "no such file" : fault) + " (given as " + what + ")");
    }
    default: throw host::Error(path + " is not a regular file (given as " + std::string(what) + ")");
  }
}

std::vector<unsigned char> ReadWhole(host::FileSystem& fs, const std::string& path, std::int64_t limit,
                                     const char* what) {
  CheckRegularFile(fs, path, what);
  std::unique_ptr<host::FileStream> file = fs.Open(path, host::OpenMode::Read);
  std::int64_t size = file->Size();
  if (size > limit) throw host::Error(path + " is too large for " + what);
  std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
  file->ReadExactly(bytes.data(), bytes.size());
  return bytes;
}

}  // namespace pak
