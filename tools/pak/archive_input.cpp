#include "tools/pak/archive_input.h"


#include "bundle/payload_fs.h"
#include "platform/error.h"

namespace pak {

ArchiveInput OpenArchiveInput(const std::string& path, const host::HostOptions& options) {
  ArchiveInput input;
  input.fs = host::MakeNativeFileSystem(options);
  if (input.fs->Kind(path) != host::FileKind::File) return input;
  // Checked once and read from the same open file: nothing put at the
  // path since is read.
  std::shared_ptr<host::FileStream> file = input.fs->Open(path, host::OpenMode::ReadHeld);
  try {
    input.bundle = bundle::LocateWhole(*file);
  } catch (const bundle::DamagedBundle& damage) {
    throw host::Error(path + " is a damaged or incomplete bundle: " + damage.what());
  }
  if (input.bundle) {
    input.fs = std::make_unique<bundle::PayloadFileSystem>(std::move(input.fs), path, *input.bundle, std::move(file));
    return input;
  }
  // A setup program alone, or any other program: its bytes would be read
  // as an archive's header and fail at a field that says nothing.
  unsigned char head[4096];
  file->Seek(0);
  const std::size_t got = file->Read(head, sizeof head);
  if (bundle::ReadPeHead(head, got))
    throw host::Error(path + " is a Windows program, not a bundle or a Setup archive");
  return input;
}

}  // namespace pak
