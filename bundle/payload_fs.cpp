#include "bundle/payload_fs.h"

#include <algorithm>

#include "archive/volumes.h"
#include "platform/concat.h"

namespace bundle {

namespace {

class WindowStream final : public host::FileStream {
 public:
  WindowStream(std::unique_ptr<host::FileStream> inner, std::uint64_t offset, std::uint64_t size)
      : FileStream(inner->Path()), FInner(std::move(inner)), FOffset(offset), FSize(size) {
    FInner->Seek(static_cast<std::int64_t>(FOffset));
  }

  std::size_t Read(void* buffer, std::size_t count) override {
    const std::int64_t at = Position();
    if (at < 0 || static_cast<std::uint64_t>(at) >= FSize) return 0;
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, FSize - static_cast<std::uint64_t>(at)));
    return FInner->Read(buffer, count);
  }
  std::size_t Write(const void*, std::size_t) override {
    throw host::IoError(host::Concat({"Write error in ", Path(), ": the archive of a bundle is read only"}));
  }
  std::int64_t Position() override { return FInner->Position() - static_cast<std::int64_t>(FOffset); }
  void Seek(std::int64_t position) override { FInner->Seek(static_cast<std::int64_t>(FOffset) + position); }
  std::int64_t Size() override { return static_cast<std::int64_t>(FSize); }
  bool SetModified(const host::LocalTime&) override { return false; }

 private:
  std::unique_ptr<host::FileStream> FInner;
  std::uint64_t FOffset, FSize;
};

class SharedWindowStream final : public host::FileStream {
 public:
  SharedWindowStream(std::shared_ptr<host::FileStream> inner, std::uint64_t offset, std::uint64_t size)
      : FileStream(inner->Path()), FInner(std::move(inner)), FOffset(offset), FSize(size) {}

  std::size_t Read(void* buffer, std::size_t count) override {
    if (FAt >= FSize) return 0;
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, FSize - FAt));
    FInner->Seek(static_cast<std::int64_t>(FOffset + FAt));
    const std::size_t got = FInner->Read(buffer, count);
    FAt += got;
    return got;
  }
  std::size_t Write(const void*, std::size_t) override {
    throw host::IoError(host::Concat({"Write error in ", Path(), ": the archive of a bundle is read only"}));
  }
  std::int64_t Position() override { return static_cast<std::int64_t>(FAt); }
  void Seek(std::int64_t position) override {
    if (position < 0) throw host::IoError(host::Concat({"Seek error in ", Path(), ": a negative position"}));
    FAt = static_cast<std::uint64_t>(position);
  }
  std::int64_t Size() override { return static_cast<std::int64_t>(FSize); }
  bool SetModified(const host::LocalTime&) override { return false; }

 private:
  std::shared_ptr<host::FileStream> FInner;
  std::uint64_t FOffset, FSize, FAt = 0;
};

// The directory part of a path with its last separator, and the name.
std::size_t NameStart(const std::string& path) {
  // Accepts either separator. In "C:\dl\setup.exe" the name starts at 6; a bare name starts at 0.
  std::size_t at = path.find_last_of("\\/");
  return at == std::string::npos ? 0 : at + 1;
}

}  // namespace

std::unique_ptr<host::FileStream> OpenWindow(std::unique_ptr<host::FileStream> inner, std::uint64_t offset,
                                             std::uint64_t size) {
  return std::make_unique<WindowStream>(std::move(inner), offset, size);
}

std::unique_ptr<host::FileStream> OpenSharedWindow(std::shared_ptr<host::FileStream> inner, std::uint64_t offset,
                                                   std::uint64_t size) {
  return std::make_unique<SharedWindowStream>(std::move(inner), offset, size);
}

PayloadFileSystem::PayloadFileSystem(std::unique_ptr<host::FileSystem> inner, std::string path,
                                     const Layout& layout, std::shared_ptr<host::FileStream> bundle)
    : ForwardingFileSystem(std::move(inner)), FPath(std::move(path)), FLayout(layout), FBundle(std::move(bundle)) {}

// The folder parts must match as text, so another spelling of the same folder is not recognised.
// The bundle's own path is excluded last, so that it can never be hidden by this test.
bool PayloadFileSystem::IsFurtherVolume(const std::string& path) const {
  const std::size_t own = NameStart(FPath), other = NameStart(path);
  if (path.compare(0, other, FPath, 0, own) != 0) return false;
  return archive::IsVolumeNameOf(path.substr(other), FPath.substr(own)) && !IsBundle(path);
}

bool PayloadFileSystem::FileExists(const std::string& path) {
  if (IsFurtherVolume(path)) return false;
  return Inner().FileExists(path);
}

// A further volume gives -1, in keeping with FileExists, which denies it.
std::int64_t PayloadFileSystem::FileSize(const std::string& path) {
  if (IsFurtherVolume(path)) return -1;
  return IsBundle(path) ? static_cast<std::int64_t>(FLayout.archive_size) : Inner().FileSize(path);
}

std::unique_ptr<host::FileStream> PayloadFileSystem::Open(const std::string& path, host::OpenMode mode) {
  if (mode == host::OpenMode::Read) {
    if (IsFurtherVolume(path)) throw host::IoError(host::Concat({"Cannot open ", path, ": a bundle holds one volume"}));
    if (IsBundle(path)) return OpenSharedWindow(FBundle, FLayout.ArchiveOffset(), FLayout.archive_size);
  }
  return Inner().Open(path, mode);
}

host::FileKind PayloadFileSystem::Kind(const std::string& path) {
  if (IsFurtherVolume(path)) return host::FileKind::None;
  return Inner().Kind(path);
}

}  // namespace bundle
