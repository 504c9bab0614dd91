// MemoryFileSystem: the POSIX host's file system held in memory, for the
// fuzz targets. It takes the same paths (backslashes become slashes; a
// drive path goes below the drive root when there is one, else it is
// refused; a relative path starts at "/") and answers as the POSIX host
// does on Linux: symbolic links are followed on the way and, except where
// the POSIX host looks at the link itself (OpenDirectory, RemoveFile,
// MakeDirectory, ListDirectory's entries), at the end; ".." after a link
// climbs from where the link led; a path ending in a slash must name a
// directory. Files may have several names (hard links), keep their data
// while a stream holds them after their last name is gone, and a FIFO
// stands for everything that is neither file nor directory.
//
// OpenDirectory holds the directory it reached (the node itself, as a
// descriptor does), so that a name moved or replaced later does not lead
// its new files elsewhere. There are no permissions: CreateNew refuses no
// file for being read-only, and nothing is ever refused for want of them.
//
// Beyond the host interface it builds fixtures (files, links, hard links,
// FIFOs), tells every change to a hook, gives each change a serial number
// so that a caller can see which files changed, and can make the device
// full after a given number of bytes.
//
// Streams and directories must not outlive the file system that opened them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/host_fs.h"

namespace memfs {

enum class NodeKind { File, Directory, Link, Fifo };

// What Walk shows of one name.
struct NodeView {
  NodeKind kind;
  host::FileIdentity identity;
  std::uint64_t change;          // serial number of its last change
  const std::string& bytes;      // a file's data, a link's target
  const host::LocalTime& modified;
};

class MemoryFileSystem final : public host::FileSystem {
 public:
  // What a change did: made or removed a name in a directory, or changed a
  // file's data or date.
  enum class Change { AddName, RemoveName, Truncate, Write, Date };
  // Called for every change, before it is made: the file or directory that
  // changes (for AddName and RemoveName the directory), and the host path
  // the caller gave (for a stream, the path it was opened by).
  using ChangeHook = std::function<void(Change, const host::FileIdentity&, const std::string& path)>;

  explicit MemoryFileSystem(const host::HostOptions& options = {});
  ~MemoryFileSystem() override;
  MemoryFileSystem(const MemoryFileSystem&) = delete;
  MemoryFileSystem& operator=(const MemoryFileSystem&) = delete;

  // host::FileSystem.
  bool FileExists(const std::string& path) override;
  bool DirectoryExists(const std::string& path) override;
  std::optional<host::LocalTime> FileModified(const std::string& path) override;
  std::int64_t FileSize(const std::string& path) override;
  bool MakeDirectory(const std::string& path) override;
  void ForceDirectories(const std::string& path) override;
  std::unique_ptr<host::FileStream> Open(const std::string& path, host::OpenMode mode) override;
  std::vector<host::DirEntry> ListDirectory(const std::string& path) override;
  bool RemoveFile(const std::string& path) override;
  host::FileKind Kind(const std::string& path) override;
  std::optional<host::FileIdentity> Identity(const std::string& path) override;
  std::unique_ptr<host::Directory> OpenDirectory(const std::string& root, const std::string& path,
                                                 bool create) override;
  std::string NativePath(const std::string& path) override;

  // Fixtures, at host paths. Each throws host::Error when the name is
  // taken or its directory is missing; the hook is not told.
  void AddDirectories(const std::string& path);  // every missing level
  void AddFile(const std::string& path, std::string bytes, const host::LocalTime& modified);
  void AddLink(const std::string& path, const std::string& target);  // a symbolic link, target as written
  void AddHardLink(const std::string& path, const std::string& existing);  // existing's last part not followed
  void AddFifo(const std::string& path);
  // Moves a name (its last part not followed) to a free one, as rename
  // does: a directory keeps its node, and whoever holds it keeps it.
  void Rename(const std::string& from, const std::string& to);
  // Puts bytes in place of a file's data, as a fixture does: no change
  // number, no date, the hook not told.
  void ReplaceBytes(const std::string& path, std::string bytes);

  // A copy of the whole tree (names, files, identities, change numbers,
  // hard links as hard links), with the options, the clock and the room;
  // no hook, no open streams.
  std::unique_ptr<MemoryFileSystem> Clone() const;

  void SetChangeHook(ChangeHook hook) { FHook = std::move(hook); }
  // The time new and written files get.
  void SetClock(const host::LocalTime& now) { FNow = now; }
  // Bytes that files may still grow by before the device is full; -1 for
  // no limit.
  void SetRoom(std::int64_t bytes) { FRoom = bytes; }
  // Streams open right now; a new file counts until it is destroyed,
  // committed or not (it holds its directory until then).
  int OpenStreams() const { return FOpenStreams; }
  // Directories that OpenDirectory handed out and that are still held.
  int OpenDirectories() const { return FOpenDirectories; }
  // The serial number of the last change (fixtures included): equal at two
  // moments when nothing changed in between.
  std::uint64_t Changes() const { return FChanges; }

  // Calls visit for path and, below it, every name in sorted order, links
  // not followed (path's own last part neither). Descends into a directory
  // only when visit returns true for it. Visits nothing when there is
  // nothing at path.
  void Walk(const std::string& path, const std::function<bool(const std::string&, const NodeView&)>& visit);

  struct Node;
  template <class Base>
  class StreamOn;
  class Stream;
  class NewStream;
  class HeldDirectory;

 private:
  struct Lookup;
  // Where a native path leads (with backslashes, a caller's path that
  // NativePath would only have turned into one).
  Lookup Resolve(const std::string& native, bool follow_last, bool slash_follows = true,
                 bool backslashes = false) const;
  std::shared_ptr<Node> Stat(const std::string& native, int* error = nullptr) const;
  std::shared_ptr<Node> StatPath(const std::string& path);
  std::shared_ptr<Node> NewNode(NodeKind kind);
  bool MakeDirectoryNative(const std::string& native);
  // The next name a new file is made under: "~" and eight hex digits,
  // ".tmp", as the POSIX host names its temporary files.
  std::string TemporaryName();
  void Tell(Change change, const Node& node, const std::string& path);
  void Changed(Node& node);
  void AddName(const std::string& path, const std::shared_ptr<Node>& node);
  void WalkFrom(std::string& path, const Node& node,
                const std::function<bool(const std::string&, const NodeView&)>& visit);

  host::HostOptions FOptions;
  std::shared_ptr<Node> FRoot;
  std::uint64_t FNextId = 1;
  std::uint64_t FChanges = 0;
  host::LocalTime FNow{2024, 6, 1, 12, 0, 0};
  std::int64_t FRoom = -1;
  int FOpenStreams = 0;
  int FOpenDirectories = 0;
  std::uint32_t FTemporaries = 0;
  ChangeHook FHook;
};

// The device number of every memory file.
constexpr std::uint64_t kMemoryDevice = 0x6D656D;

}  // namespace memfs
