// The archive inside a bundle, as the restore engine and the reader see it:
// a file system in which the bundle's path names its archive alone.
#pragma once

#include <memory>
#include <string>

#include "bundle/bundle.h"
#include "platform/host_fs.h"

namespace bundle {

// Answers for the bundle at path (exactly that text) as if it were an
// archive file: its size is the archive's, opening it for reading gives a
// stream over the archive's bytes only (offset 0 is the archive's first
// byte), its identity stays the bundle's, so that no restore writes over
// it. A bundle holds one volume: any further volume of it (a file beside it
// named as NextVolumePath would name one) does not exist for reading.
// Everything else goes to inner as it is.
//
// The archive is read through bundle, the bundle's file as it was opened
// (host::OpenMode::ReadHeld) and checked, never by its name again: a file
// put at that name since is not read. Its streams share that file, each
// with a position of its own; they are for one thread at a time.
class PayloadFileSystem final : public host::ForwardingFileSystem {
 public:
  PayloadFileSystem(std::unique_ptr<host::FileSystem> inner, std::string path, const Layout& layout,
                    std::shared_ptr<host::FileStream> bundle);

  bool FileExists(const std::string& path) override;
  std::int64_t FileSize(const std::string& path) override;
  std::unique_ptr<host::FileStream> Open(const std::string& path, host::OpenMode mode) override;
  host::FileKind Kind(const std::string& path) override;

 private:
  bool IsBundle(const std::string& path) const { return path == FPath; }
  bool IsFurtherVolume(const std::string& path) const;

  std::string FPath;
  Layout FLayout;
  std::shared_ptr<host::FileStream> FBundle;
};

// A stream over size bytes of inner from offset on: reads stop at its end;
// it cannot be written or dated.
std::unique_ptr<host::FileStream> OpenWindow(std::unique_ptr<host::FileStream> inner, std::uint64_t offset,
                                             std::uint64_t size);

// The same over a file that others read too: each read seeks to this
// stream's own position first.
std::unique_ptr<host::FileStream> OpenSharedWindow(std::shared_ptr<host::FileStream> inner, std::uint64_t offset,
                                                   std::uint64_t size);

}  // namespace bundle
