// The file-list entry ("FILE:LIST") as pak writes it, and the base
// directory an install that keeps folders restores below.
//
// The list's text is one line per stored name, each ended by CR LF, in the
// archive's code page. A line that ends in a backslash is no name: it names
// the base directory the names were stored below (pak create --base), and
// comes first. Readers that do not know it pass the whole list over, as
// every restore does.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/host_fs.h"

namespace archive {

struct FileList {
  std::vector<std::string> names;  // UTF-8, in the archive's order
  std::string base;                // the recorded base, ending in "\"; empty when none is recorded
};

// The list's text for these names (each already in its stored form) and
// base (empty, or a directory in the same form, with or without its
// closing backslash).
std::string FileListText(const std::vector<std::string>& names, const std::string& base);

// The list in Text (UTF-8, lines ended by CR LF or LF). Throws
// host::InvalidArgument for a second base line.
FileList ParseFileList(const std::string& Text);

// The archive's list, read from the start of its first volume (and of the
// next ones while the list's data goes on there), each line decoded from
// code_page; none when the archive's first entry is not the list. Throws
// ArchiveFault for a damaged archive or a line that is not text in the
// code page.
std::optional<FileList> ReadFileList(host::FileSystem& fs, const std::string& first_volume, unsigned code_page);

// Why the names cannot be restored below one base directory; the text says.
class FolderBaseError : public host::Error {
 public:
  using host::Error::Error;
};

// The directory that an install keeping folders strips from every stored
// name, ending in a backslash ("C:\MyApp\"): the recorded base when the
// list has one, else the deepest directory that holds every name (ASCII
// letters compare without regard to case). Throws FolderBaseError when a
// name does not lie below the recorded base, or when the names share no
// directory (other drives).
std::string FolderBase(const FileList& list);

// Whether Name lies below Base (a directory ending in a backslash), ASCII
// letters compared without regard to case; its part below Base then.
std::optional<std::string> BelowBase(const std::string& Name, const std::string& Base);

}  // namespace archive
