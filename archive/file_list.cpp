/*
 * Converts between the text of an archive's file-list entry and a FileList, and works out which
 * directory to strip from the stored names. Reading runs from ReadFileList, which scans the
 * archive and decodes the text line by line, into ParseFileList, which sorts lines into names and
 * base. FolderBase then takes that result, using BelowBase as its one test of whether a name fits
 * a directory. Nothing is kept between calls.
 */
#include "archive/file_list.h"

#include "archive/format.h"
#include "archive/paths.h"
#include "archive/reader.h"
#include "platform/codepage.h"
#include "platform/concat.h"
#include "platform/error.h"

namespace archive {

namespace {

// Bytes outside A to Z must match exactly, so in UTF-8 names accented letters that differ in case
// count as different.
bool SameLetter(char a, char b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return lower(a) == lower(b);
}

// Calls Take with each line of Text, without its LF and a CR before it.
template <typename Taker>
void ForEachLine(const std::string& Text, Taker Take) {
  // A last line without LF is still taken, while a closing LF adds no empty line: for "a\r\n" the
  // position becomes 3, the size, and the loop ends.
  for (std::size_t at = 0; at < Text.size();) {
    std::size_t end = Text.find('\n', at);
    if (end == std::string::npos) end = Text.size();
    std::string line = Text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    Take(line);
  }
}

}  // namespace

std::string FileListText(const std::vector<std::string>& names, const std::string& base) {
  std::string text;
  if (!base.empty()) text += host::Concat({base, (base.back() == '\\' ? "" : "\\"), "\r\n"});
  for (const std::string& name : names) text.append(name).append("\r\n");
  return text;
}

FileList ParseFileList(const std::string& Text) {
  FileList list;
  ForEachLine(Text, [&list](const std::string& line) {
    if (line.empty()) return;
    if (line.back() == '\\') {
      if (!list.base.empty()) throw host::InvalidArgument("the file list names two base directories");
      list.base = line;
    } else {
      list.names.push_back(line);
    }
  });
  return list;
}

std::optional<FileList> ReadFileList(host::FileSystem& fs, const std::string& first_volume, unsigned code_page) {
  std::string text;
  ScanOptions options;
  options.code_page = code_page;
  options.first_entry_only = true;
  // The text is gathered whole before it is split, so a line may run across two calls.
  options.data = [&text](const ScannedEntry& entry, const unsigned char* data, std::size_t size) {
    if (entry.IsFileList()) text.append(reinterpret_cast<const char*>(data), size);
  };
  ScanResult scan = ScanArchive(fs, first_volume, options);
  if (scan.entries.empty() || !scan.entries.front().IsFileList()) return std::nullopt;
  // Each line is a stored name: decoded on its own, so that no byte of a
  // double-byte character is taken for a line's end.
  std::string decoded;
  ForEachLine(text, [&](const std::string& line) {
    std::optional<std::string> name = host::CodePageDecode(code_page, line);
    if (!name)
      throw ArchiveFault(host::Concat({"the file list holds ", Printable(line), ", which is not text in code page ",
                                       host::Decimal(code_page)}),
                         scan.volumes.front(), 0);
    decoded.append(*name).append("\n");
  });
  // A second base line in a stored list is a fault of the archive, so it leaves as ArchiveFault
  // like the other damage.
  try {
    return ParseFileList(decoded);
  } catch (const host::InvalidArgument& error) {
    throw ArchiveFault(error.what(), scan.volumes.front(), 0);
  }
}

std::optional<std::string> BelowBase(const std::string& Name, const std::string& Base) {
  // A name equal to the base is not below it. The length test also keeps Name[i] in range and the
  // returned part non-empty.
  if (Base.empty() || Base.back() != '\\' || Name.size() <= Base.size()) return std::nullopt;
  for (std::size_t i = 0; i < Base.size(); ++i)
    if (!SameLetter(Name[i], Base[i])) return std::nullopt;
  return Name.substr(Base.size());
}

std::string FolderBase(const FileList& list) {
  if (!list.base.empty()) {
    if (!HasDrivePrefix(list.base))
      throw FolderBaseError(
          host::Concat({"the archive's base directory ", Printable(list.base), " is not a full path"}));
    for (const std::string& name : list.names)
      if (!BelowBase(name, list.base))
        throw FolderBaseError(host::Concat(
            {"the archive's file ", Printable(name), " does not lie below its base directory ", Printable(list.base)}));
    return list.base;
  }
  if (list.names.empty()) return std::string();
  // The deepest directory of the first name that holds every other one.
  std::string base = ExtractFileDir(list.names.front());
  if (base.empty() || base.back() != '\\') base += '\\';
  for (const std::string& name : list.names) {
    while (!base.empty() && !BelowBase(name, base)) {
      base.pop_back();
      std::size_t cut = base.find_last_of('\\');
      base = cut == std::string::npos ? std::string() : base.substr(0, cut + 1);
    }
  }
  if (!HasDrivePrefix(base))
    throw FolderBaseError(host::Concat({"the archive's files do not all lie below one directory (",
                                        Printable(list.names.front()), " and others lie on other drives)"}));
  return base;
}

}  // namespace archive
