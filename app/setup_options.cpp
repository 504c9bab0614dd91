#include "app/setup_options.h"

#include <cstddef>
#include <tuple>
#include <utility>

#include "archive/paths.h"
#include "platform/concat.h"

namespace setup_app {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Changes ASCII letters only; other bytes pass through as they are, which is enough because the
// option names are all ASCII.
std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

std::string WithoutQuotes(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '"') out += c;
  return out;
}

// A text of blanks alone gives an empty one: first then meets last and the second loop has nothing
// to do.
std::string TrimBlanks(const std::string& text) {
  std::size_t first = 0, last = text.size();
  while (first < last && IsBlank(text[first])) ++first;
  while (last > first && IsBlank(text[last - 1])) --last;
  return text.substr(first, last - first);
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

bool IsFullPath(const std::string& path) {
  // The backslash is required, so "C:\" passes but "C:" and "C:name", which depend on the drive's
  // current directory, do not.
  if (path.size() >= 3 && IsLetter(path[0]) && path[1] == ':' && path[2] == '\\') return true;
  if (path.size() < 5 || path[0] != '\\' || path[1] != '\\') return false;
  std::size_t server_end = path.find('\\', 2);
  // The shortest share that passes is "\\a\b": server_end is 3 and the share's name starts at 4.
  // An empty server ("\\\ab", server_end 2) and an empty share ("\\ab\") both fail.
  return server_end != std::string::npos && server_end > 2 && server_end + 1 < path.size() &&
         path[server_end + 1] != '\\';
}

namespace {

// Where the next "%NAME%" pair of Text starts at or after From, and its
// end (one past its closing "%"); npos when there is none.
std::pair<std::size_t, std::size_t> NextVariable(const std::string& Text, std::size_t From) {
  // A rejected pair moves the search on by one "%" only, so its closing "%" is tried again as an
  // opening one. In "100%=%DIR%" the pair at 3 and 5 holds "=" and is passed over, then the pair
  // at 5 and 9 gives {5, 10}.
  for (std::size_t open = Text.find('%', From); open != std::string::npos; open = Text.find('%', open + 1)) {
    std::size_t close = Text.find('%', open + 1);
    if (close == std::string::npos) break;
    const std::string name = Text.substr(open + 1, close - open - 1);
    if (!name.empty() && name.find('=') == std::string::npos) return {open, close + 1};
  }
  return {std::string::npos, std::string::npos};
}

}  // namespace

bool HoldsVariable(const std::string& Text) { return NextVariable(Text, 0).first != std::string::npos; }

ExpandedDir ExpandDir(const std::string& Text, const std::string& Source,
                      const std::function<std::optional<std::string>(const std::string&)>& Lookup) {
  ExpandedDir expanded;
  if (!HoldsVariable(Text)) {
    expanded.dir = Text;
    return expanded;
  }
  std::string dir;
  std::size_t at = 0;
  for (auto [open, end] = NextVariable(Text, 0); open != std::string::npos; std::tie(open, end) = NextVariable(Text, at)) {
    const std::string name = Text.substr(open + 1, end - open - 2);
    const std::optional<std::string> value = Lookup(name);
    if (!value || value->empty()) {
      expanded.fault = host::Concat({Source, " ", archive::Printable(Text), " names the variable %",
                                     archive::Printable(name), "%, which is not set on this system"});
      return expanded;
    }
    dir.append(Text, at, open - at).append(*value);
    at = end;
  }
  dir += Text.substr(at);
  for (char& c : dir)
    if (c == '/') c = '\\';
  if (!IsFullPath(dir)) {
    expanded.fault = host::Concat(
        {Source, " ", archive::Printable(Text), " is ", archive::Printable(dir), " here, which is not a full path"});
    return expanded;
  }
  expanded.dir = dir;
  return expanded;
}

namespace {

// Why a directory from the command line cannot be used; empty when it can.
std::string DirectoryFault(const std::string& option, const std::string& path) {
  if (path.empty()) return host::Concat({"The option ", option, " needs a directory: ", option, "=PATH."});
  std::string shown = host::Concat({"The directory \"", archive::Printable(path), "\" given with ", option});
  for (std::size_t i = 0; i < path.size(); ++i) {
    auto c = static_cast<unsigned char>(path[i]);
    bool drive_colon = i == 1 && c == ':';
    if (c < 0x20 || c == 0x7F || (c == ':' && !drive_colon) || c == '<' || c == '>' || c == '|' || c == '?' ||
        c == '*')
      return shown + " holds a character that a path cannot hold.";
  }
  if (!IsFullPath(path) && !HoldsVariable(path))
    return shown + " is not a full path: give a drive and a path (C:\\Program Files\\Name) or a network share "
                   "(\\\\server\\share\\Name).";
  return std::string();
}

std::string AsDirectory(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

// The options, whatever their spelling.
enum class OptionKind { kSilent, kHelp, kDir, kLog, kUninstall, kUnknown };
// Counts the kinds before kUnknown, which sizes the array given in ParseOptions. A new kind
// belongs before kUnknown and raises this number, or its index would run past the array.
constexpr int kOptionKinds = 5;

// name: the option's name in capitals, without its '/' or '-' and value.
OptionKind KindOf(const std::string& name) {
  if (name == "S" || name == "SILENT") return OptionKind::kSilent;
  if (name == "?" || name == "HELP") return OptionKind::kHelp;
  if (name == "DIR" || name == "D") return OptionKind::kDir;
  if (name == "LOG") return OptionKind::kLog;
  if (name == "UNINSTALL") return OptionKind::kUninstall;
  return OptionKind::kUnknown;
}

}  // namespace

std::string ArgumentsOf(const std::string& command_line) {
  std::size_t at = 0;
  if (!command_line.empty() && command_line[0] == '"') {
    // A quoted name ends at its closing quotation mark.
    std::size_t close = command_line.find('"', 1);
    // With no closing quotation mark the whole line counts as the program's name, and there are no
    // arguments.
    at = close == std::string::npos ? command_line.size() : close + 1;
  } else {
    while (at < command_line.size() && !IsBlank(command_line[at])) ++at;
  }
  while (at < command_line.size() && IsBlank(command_line[at])) ++at;
  return command_line.substr(at);
}

Options ParseOptions(const std::string& arguments) {
  Options options;
  auto fault = [&options](const std::string& text) {
    if (options.error.empty()) options.error = text;
  };
  const std::string& line = arguments;
  // The first spelling of each option met so far, as typed.
  std::string given[kOptionKinds];
  std::size_t at = 0;
  while (true) {
    while (at < line.size() && IsBlank(line[at])) ++at;
    if (at == line.size()) break;
    const std::size_t start = at;
    std::string token;
    bool quoted = false;
    for (; at < line.size() && (quoted || !IsBlank(line[at])); ++at) {
      if (line[at] == '"')
        quoted = !quoted;
      else
        token += line[at];
    }
    if (quoted) fault("A quotation mark is not closed.");

    if (token.empty() || (token[0] != '/' && token[0] != '-')) {
      fault(host::Concat({"Unexpected argument \"", archive::Printable(token), "\": options begin with / or -."}));
      continue;
    }
    std::size_t equals = token.find('=');
    const bool has_value = equals != std::string::npos;
    const std::string option = token.substr(0, equals);  // as typed, for messages
    const std::string name = Upper(option.substr(1));
    std::string value = has_value ? token.substr(equals + 1) : std::string();

    const OptionKind kind = KindOf(name);
    if (kind == OptionKind::kUnknown) {
      fault(host::Concat({"Unknown option \"", archive::Printable(option), "\"."}));
      continue;
    }
    // Every spelling of an option counts: /S then /SILENT is one option
    // given twice. A value already taken stays; a later one is taken only
    // when none was, so that a log is still found.
    std::string& first = given[static_cast<int>(kind)];
    const bool repeated = !first.empty();
    if (repeated) {
      if (kind == OptionKind::kDir)
        fault("The directory is given more than once.");
      else if (Upper(first.substr(1)) == name)
        fault(host::Concat({"The option ", option, " is given more than once."}));
      else
        fault(host::Concat(
            {"The option ", option, " is given more than once: ", first, " and ", option, " are one option."}));
    } else {
      first = option;
    }

    if (kind == OptionKind::kSilent || kind == OptionKind::kHelp || kind == OptionKind::kUninstall) {
      bool& flag = kind == OptionKind::kSilent ? options.silent
                   : kind == OptionKind::kHelp ? options.help
                                               : options.uninstall;
      if (has_value)
        fault(host::Concat({"The option ", option, " takes no value."}));
      else
        flag = true;
    } else if (kind == OptionKind::kDir) {
      if (name == "D" && has_value) {
        // The rest of the line, blanks included: the raw text after the
        // first '=' of this argument.
        std::size_t raw_equals = line.find('=', start);
        value = TrimBlanks(WithoutQuotes(line.substr(raw_equals + 1)));
        at = line.size();
      }
      if (options.dir) continue;
      if (!has_value) {
        fault(host::Concat({"The option ", option, " needs a directory: ", option, "=PATH."}));
        continue;
      }
      value = AsDirectory(value);
      std::string why = DirectoryFault(option, value);
      if (!why.empty())
        fault(why);
      else
        options.dir = value;
    } else {
      if (options.log) continue;
      if (value.empty())
        fault(host::Concat({"The option ", option, " needs a file: ", option, "=FILE."}));
      else
        options.log = value;
    }
  }
  // The uninstaller removes what the record beside it names, nothing else.
  if (options.uninstall && options.dir)
    fault(host::Concat({"The option ", given[static_cast<int>(OptionKind::kDir)], " has no meaning with /UNINSTALL."}));
  return options;
}

// This text is written out by hand: a change to the spellings in KindOf or to the values of
// ExitCode has to be made here as well.
std::string UsageText() {
  return "Setup options (each begins with / or -, in any letter case):\r\n"
         "\r\n"
         "/SILENT or /S: install without a window or a message, into the Dir of Setup.inf or the directory of "
         "/DIR; a missing disk cancels the install.\r\n"
         "/DIR=PATH or /D=PATH: install into PATH, a full path (quotation marks allowed). /D= takes the rest of "
         "the command line, so it comes last.\r\n"
         "/LOG=FILE: add a log of the install to FILE.\r\n"
         "/UNINSTALL: remove the program installed in this program's directory (with /S: without a question).\r\n"
         "/? or /HELP: show this list.\r\n"
         "\r\n"
         "Exit codes: 0 installed, 1 Setup did not start (no Setup.inf, a bad command line, or this list), "
         "2 cancelled, 3 the install failed (for /UNINSTALL: 0 removed, 1 no record of the install, 2 cancelled, "
         "3 not all could be removed).";
}

}  // namespace setup_app
