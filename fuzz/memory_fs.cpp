#include "fuzz/memory_fs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/posix_paths.h"

namespace memfs {

namespace {

// Names in byte order, as std::string orders them, compared without a call
// to memcmp: the fuzzer hooks memcmp everywhere, and lookups here are many.
struct NameOrder {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
      if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
    return a.size() < b.size();
  }
};

}  // namespace

struct MemoryFileSystem::Node : std::enable_shared_from_this<Node> {
  NodeKind kind = NodeKind::File;
  std::uint64_t id = 0;
  std::uint64_t change = 0;
  std::string bytes;  // a file's data, a link's target
  std::map<std::string, std::shared_ptr<Node>, NameOrder> entries;
  Node* parent = nullptr;  // a directory's (directories have one name); the root's is itself
  host::LocalTime modified;
};

// Where a path leads. With an error, nothing else is set. Without one,
// node is what the path names (none when its last name is free), and
// parent and name say where that last name is or would be (no parent when
// the path ends in "/", "." or ".."). slash: a slash followed the last name.
struct MemoryFileSystem::Lookup {
  int error = 0;
  std::shared_ptr<Node> node;
  Node* parent = nullptr;
  std::string name;
  bool slash = false;
};

namespace {

// Linux's limit of links followed in one lookup.
constexpr int kMaxLinks = 40;


const char* KindName(NodeKind kind) {
  return kind == NodeKind::Directory ? "a directory" : kind == NodeKind::Fifo ? "a FIFO" : "not a regular file";
}

std::string ErrorText(int error) { return std::strerror(error); }

}  // namespace

// The stream operations on a node, for a plain stream and for a new file
// alike. Counts as an open stream from construction to destruction. Once
// closed, every call fails as on a closed descriptor.
template <class Base>
class MemoryFileSystem::StreamOn : public Base {
 public:
  template <class... BaseArgs>
  StreamOn(MemoryFileSystem& fs, std::shared_ptr<Node> node, bool read, bool write, BaseArgs&&... args)
      : Base(std::forward<BaseArgs>(args)...), FFs(fs), FNode(std::move(node)), FCanRead(read), FCanWrite(write) {
    ++FFs.FOpenStreams;
  }
  ~StreamOn() override { --FFs.FOpenStreams; }

  std::size_t Read(void* buffer, std::size_t count) override {
    if (!FNode || !FCanRead) throw host::IoError("Read error in " + this->Path() + ": " + ErrorText(EBADF));
    const std::string& data = FNode->bytes;
    if (FPos >= data.size()) return 0;
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, data.size() - FPos));
    std::memcpy(buffer, data.data() + FPos, n);
    FPos += n;
    return n;
  }

  std::size_t Write(const void* buffer, std::size_t count) override {
    if (!FNode || !FCanWrite) throw host::IoError("Write error in " + this->Path() + ": " + ErrorText(EBADF));
    if (count == 0) return 0;
    std::string& data = FNode->bytes;
    std::uint64_t end = FPos + count;
    if (FFs.FRoom >= 0 && end > data.size()) {
      // A full device takes what fits and then nothing (the POSIX host's
      // ENOSPC, reported as 0 bytes written).
      std::uint64_t room = data.size() + static_cast<std::uint64_t>(FFs.FRoom);
      if (room <= FPos) return 0;
      if (end > room) end = room;
      count = static_cast<std::size_t>(end - FPos);
      FFs.FRoom -= static_cast<std::int64_t>(end - data.size());
    }
    FFs.Tell(Change::Write, *FNode, this->Path());
    if (end > data.size()) data.resize(static_cast<std::size_t>(end), '\0');
    std::memcpy(&data[static_cast<std::size_t>(FPos)], buffer, count);
    FPos = end;
    FFs.Changed(*FNode);
    return count;
  }

  std::int64_t Position() override {
    if (!FNode) throw host::IoError("Seek error in " + this->Path() + ": " + ErrorText(EBADF));
    return static_cast<std::int64_t>(FPos);
  }

  void Seek(std::int64_t position) override {
    if (!FNode) throw host::IoError("Seek error in " + this->Path() + ": " + ErrorText(EBADF));
    if (position < 0) throw host::IoError("Seek error in " + this->Path() + ": " + ErrorText(EINVAL));
    FPos = static_cast<std::uint64_t>(position);
  }

  std::int64_t Size() override {
    if (!FNode) throw host::IoError("Cannot read size of " + this->Path() + ": " + ErrorText(EBADF));
    return static_cast<std::int64_t>(FNode->bytes.size());
  }

  bool SetModified(const host::LocalTime& time) override {
    if (!FNode) return false;
    // Out-of-range fields carry over as mktime carries them; the zone plays
    // no part here.
    struct tm fields {};
    fields.tm_year = time.year - 1900;
    fields.tm_mon = time.month - 1;
    fields.tm_mday = time.day;
    fields.tm_hour = time.hour;
    fields.tm_min = time.minute;
    fields.tm_sec = time.second;
    time_t seconds = ::timegm(&fields);
    if (seconds == static_cast<time_t>(-1) || ::gmtime_r(&seconds, &fields) == nullptr) return false;
    FFs.Tell(Change::Date, *FNode, this->Path());
    FFs.Changed(*FNode);
    FNode->modified = {fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday,
                       fields.tm_hour,        fields.tm_min,     fields.tm_sec};
    return true;
  }

 protected:
  // What a close does to a descriptor: the file stays, this stream no
  // longer reaches it.
  void Detach() { FNode.reset(); }

  MemoryFileSystem& FFs;

 private:
  std::shared_ptr<Node> FNode;
  bool FCanRead, FCanWrite;
  std::uint64_t FPos = 0;
};

class MemoryFileSystem::Stream final : public StreamOn<host::FileStream> {
 public:
  Stream(MemoryFileSystem& fs, std::string path, std::shared_ptr<Node> node, bool read, bool write)
      : StreamOn(fs, std::move(node), read, write, std::move(path)) {}
};

// A new file under a temporary name in a held directory; Commit puts it
// under its final name there, as the POSIX host's exchange and unlink (or
// rename) within one descriptor do.
class MemoryFileSystem::NewStream final : public StreamOn<host::NewFile> {
 public:
  NewStream(MemoryFileSystem& fs, std::shared_ptr<Node> node, std::shared_ptr<Node> directory,
            std::string directory_path, std::string temporary, std::string path, std::string final_name)
      : StreamOn(fs, std::move(node), true, true, std::move(path), std::move(final_name)),
        FDirectory(std::move(directory)),
        FDirectoryPath(std::move(directory_path)),
        FTemporary(std::move(temporary)) {}

  ~NewStream() override {
    Detach();
    if (FCommitted) return;
    // unlinkat without flags: whatever has the temporary name now, unless
    // it is a directory.
    auto found = FDirectory->entries.find(FTemporary);
    if (found == FDirectory->entries.end() || found->second->kind == NodeKind::Directory) return;
    FFs.Tell(Change::RemoveName, *FDirectory, Within(FTemporary));
    FDirectory->entries.erase(found);
    FFs.Changed(*FDirectory);
  }

  void Close() override { Detach(); }

  void Commit() override {
    if (FCommitted) return;
    Detach();
    if (int error = Rename()) throw host::IoError("Cannot put " + Path() + " in place: " + ErrorText(error));
    FCommitted = true;
  }

 private:
  // The host path of a name in the directory, for the hook.
  std::string Within(const std::string& name) const {
    return FDirectoryPath + (FDirectoryPath.empty() || FDirectoryPath.back() == '/' ? "" : "/") + name;
  }

  // What the POSIX host's commit does within the directory (an exchange and
  // an unlink, or renameat): the errno it would end with, or 0.
  int Rename() {
    // The system sees the final name up to a zero byte.
    const std::string name = FinalName().substr(0, FinalName().find('\0'));
    auto source = FDirectory->entries.find(FTemporary);
    if (source == FDirectory->entries.end() || name.empty()) return ENOENT;
    std::shared_ptr<Node> node = source->second;
    auto target = FDirectory->entries.find(name);
    if (target != FDirectory->entries.end()) {
      const Node& there = *target->second;
      // Two names of one file: the POSIX host swaps them and removes the
      // temporary one, so only the final name stays.
      if (&there == node.get()) {
        FFs.Tell(Change::RemoveName, *FDirectory, Within(FTemporary));
        FDirectory->entries.erase(source);
        FFs.Changed(*FDirectory);
        return 0;
      }
      if (node->kind == NodeKind::Directory && there.kind != NodeKind::Directory) return ENOTDIR;
      if (node->kind != NodeKind::Directory && there.kind == NodeKind::Directory) return EISDIR;
      if (there.kind == NodeKind::Directory && !there.entries.empty()) return ENOTEMPTY;
    }
    FFs.Tell(Change::RemoveName, *FDirectory, Within(FTemporary));
    if (target != FDirectory->entries.end()) FFs.Tell(Change::RemoveName, *FDirectory, Within(name));
    FFs.Tell(Change::AddName, *FDirectory, Within(name));
    FDirectory->entries.erase(source);
    // The name leads to the new file now; a hard link elsewhere of the file
    // it led to keeps that file.
    FDirectory->entries[name] = node;
    FFs.Changed(*FDirectory);
    return 0;
  }

  std::shared_ptr<Node> FDirectory;
  std::string FDirectoryPath;
  std::string FTemporary;
  bool FCommitted = false;
};

class MemoryFileSystem::HeldDirectory final : public host::Directory {
 public:
  HeldDirectory(MemoryFileSystem& fs, std::string path, std::shared_ptr<Node> node)
      : Directory(std::move(path)), FFs(fs), FNode(std::move(node)) {
    ++FFs.FOpenDirectories;
  }
  ~HeldDirectory() override { --FFs.FOpenDirectories; }

  std::unique_ptr<host::NewFile> CreateNew(const std::string& name) override {
    std::string path = Path() + (Path().empty() || Path().back() == '/' ? "" : "/") + name;
    if (name.find('\0') != std::string::npos) throw host::PathError("Cannot use a file name that holds a zero byte");
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
      throw host::PathError("Cannot make a file named " + path);
    auto found = FNode->entries.find(name);
    if (found != FNode->entries.end()) {
      NodeKind kind = found->second->kind;
      if (kind == NodeKind::Link) throw host::LinkError(path, "Cannot write " + path + ": it is a symbolic link");
      if (kind != NodeKind::File) throw host::IoError("Cannot open file " + path + ": it is " + KindName(kind));
      // A read-only file would be refused here; there are none.
    }
    for (int attempt = 0;; ++attempt) {
      std::string temporary = FFs.TemporaryName();
      if (FNode->entries.count(temporary) != 0) {
        if (attempt < 16) continue;
        throw host::IoError("Cannot open file " + path + ": " + ErrorText(EEXIST));
      }
      std::string temporary_path = Path() + (Path().empty() || Path().back() == '/' ? "" : "/") + temporary;
      FFs.Tell(Change::AddName, *FNode, temporary_path);
      std::shared_ptr<Node> file = FFs.NewNode(NodeKind::File);
      FNode->entries.emplace(temporary, file);
      FFs.Changed(*FNode);
      return std::make_unique<NewStream>(FFs, std::move(file), FNode, Path(), std::move(temporary), path, name);
    }
  }

 private:
  MemoryFileSystem& FFs;
  std::shared_ptr<Node> FNode;
};

MemoryFileSystem::MemoryFileSystem(const host::HostOptions& options) : FOptions(options) {
  while (FOptions.drive_root.size() > 1 && FOptions.drive_root.back() == '/') FOptions.drive_root.pop_back();
  FRoot = NewNode(NodeKind::Directory);
  FRoot->parent = FRoot.get();
}

MemoryFileSystem::~MemoryFileSystem() = default;

std::shared_ptr<MemoryFileSystem::Node> MemoryFileSystem::NewNode(NodeKind kind) {
  auto node = std::make_shared<Node>();
  node->kind = kind;
  node->id = FNextId++;
  node->change = ++FChanges;
  node->modified = FNow;
  return node;
}

void MemoryFileSystem::Tell(Change change, const Node& node, const std::string& path) {
  if (FHook) FHook(change, host::FileIdentity{kMemoryDevice, node.id}, path);
}

void MemoryFileSystem::Changed(Node& node) {
  node.change = ++FChanges;
  node.modified = FNow;
}

MemoryFileSystem::Lookup MemoryFileSystem::Resolve(const std::string& native, bool follow_last, bool slash_follows,
                                                   bool backslashes) const {
  Lookup out;
  if (native.empty()) {
    out.error = ENOENT;
    return out;
  }
  // The path left to walk; after a link, its target followed by the rest.
  std::string_view rest = native;
  std::string expanded;
  std::size_t at = 0;
  std::shared_ptr<Node> directory = FRoot;  // a relative path starts at the root as well
  int links = 0;
  auto separator = [&backslashes](char c) { return c == '/' || (backslashes && c == '\\'); };
  for (;;) {
    while (at < rest.size() && separator(rest[at])) ++at;
    if (at == rest.size()) break;
    std::size_t end = at;
    while (end < rest.size() && !separator(rest[end])) ++end;
    std::string_view name = rest.substr(at, end - at);
    std::size_t next = end;
    while (next < rest.size() && separator(rest[next])) ++next;
    const bool slash = end < rest.size();
    const bool last = next == rest.size();
    at = next;
    if (name == ".") continue;
    if (name == "..") {
      directory = directory->parent->shared_from_this();
      continue;
    }
    auto found = directory->entries.find(name);
    if (found == directory->entries.end()) {
      if (!last) {
        out.error = ENOENT;
        return out;
      }
      out.parent = directory.get();
      out.name = std::string(name);
      out.slash = slash;
      return out;
    }
    const std::shared_ptr<Node>& node = found->second;
    if (node->kind == NodeKind::Link && (!last || follow_last || (slash && slash_follows))) {
      if (++links > kMaxLinks) {
        out.error = ELOOP;
        return out;
      }
      if (node->bytes.empty()) {
        out.error = ENOENT;
        return out;
      }
      // The rest keeps the slash after the link's name, so that the
      // target's last part has it too.
      std::string next_path = node->bytes;
      std::size_t from = next_path.size();
      next_path.append(rest.substr(end));
      // Backslashes of the caller's path separate; those of a link's target do not.
      if (backslashes)
        for (std::size_t i = from; i < next_path.size(); ++i)
          if (next_path[i] == '\\') next_path[i] = '/';
      backslashes = false;
      expanded.swap(next_path);
      rest = expanded;
      at = 0;
      if (node->bytes[0] == '/') directory = FRoot;
      continue;
    }
    if (!last) {
      if (node->kind != NodeKind::Directory) {
        out.error = ENOTDIR;
        return out;
      }
      directory = node;
      continue;
    }
    if (slash && slash_follows && node->kind != NodeKind::Directory) {
      out.error = ENOTDIR;
      return out;
    }
    out.node = node;
    out.parent = directory.get();
    out.name = std::string(name);
    out.slash = slash;
    return out;
  }
  out.node = directory;
  return out;
}

std::shared_ptr<MemoryFileSystem::Node> MemoryFileSystem::StatPath(const std::string& path) {
  // The caller's path as it stands, backslashes taken as slashes: what
  // NativePath would give, without making it. Drive paths and zero bytes
  // take NativePath's way.
  if (host::IsDrivePath(path) || path.find('\0') != std::string::npos) return Stat(NativePath(path));
  return Resolve(path, true, true, true).node;
}

std::shared_ptr<MemoryFileSystem::Node> MemoryFileSystem::Stat(const std::string& native, int* error) const {
  Lookup found = Resolve(native, true);
  if (error != nullptr) *error = found.error != 0 ? found.error : found.node ? 0 : ENOENT;
  return found.node;
}

std::string MemoryFileSystem::NativePath(const std::string& path) {
  return host::PosixPath(path, FOptions.drive_root);
}

bool MemoryFileSystem::FileExists(const std::string& path) {
  std::shared_ptr<Node> node = StatPath(path);
  return node && node->kind == NodeKind::File;
}

bool MemoryFileSystem::DirectoryExists(const std::string& path) {
  std::shared_ptr<Node> node = StatPath(path);
  return node && node->kind == NodeKind::Directory;
}

std::optional<host::LocalTime> MemoryFileSystem::FileModified(const std::string& path) {
  std::shared_ptr<Node> node = StatPath(path);
  if (!node || node->kind != NodeKind::File) return std::nullopt;
  return node->modified;
}

std::int64_t MemoryFileSystem::FileSize(const std::string& path) {
  std::shared_ptr<Node> node = StatPath(path);
  if (!node || node->kind != NodeKind::File) return -1;
  return static_cast<std::int64_t>(node->bytes.size());
}

bool MemoryFileSystem::MakeDirectoryNative(const std::string& native) {
  // mkdir looks at the last name itself: a link there, even a dangling
  // one, is a name taken.
  Lookup found = Resolve(native, false, false);
  if (found.error != 0 || found.node || found.parent == nullptr) return false;
  Tell(Change::AddName, *found.parent, native);
  std::shared_ptr<Node> directory = NewNode(NodeKind::Directory);
  directory->parent = found.parent;
  found.parent->entries.emplace(found.name, std::move(directory));
  Changed(*found.parent);
  return true;
}

bool MemoryFileSystem::MakeDirectory(const std::string& path) { return MakeDirectoryNative(NativePath(path)); }

void MemoryFileSystem::ForceDirectories(const std::string& path) {
  if (path.empty()) throw host::IoError("Unable to create directory");
  std::string native = NativePath(path);
  for (std::size_t i = 1; i <= native.size(); ++i) {
    if (i == native.size() || native[i] == '/') {
      std::string level = native.substr(0, i);
      if (!Stat(level)) MakeDirectoryNative(level);
    }
  }
}

std::unique_ptr<host::FileStream> MemoryFileSystem::Open(const std::string& path, host::OpenMode mode) {
  std::string native = NativePath(path);
  int error = 0;
  std::shared_ptr<Node> node = Stat(native, &error);
  if (node && node->kind != NodeKind::File)
    throw host::IoError("Cannot open file " + native + ": it is " + KindName(node->kind));
  if (mode == host::OpenMode::Create) {
    // O_CREAT follows a link at the end, a dangling one too, and makes its target.
    Lookup found = Resolve(native, true);
    if (found.error != 0) throw host::IoError("Cannot open file " + native + ": " + ErrorText(found.error));
    if (found.node) {
      node = found.node;
      Tell(Change::Truncate, *node, native);
      node->bytes.clear();
      Changed(*node);
    } else {
      if (found.slash || found.parent == nullptr)
        throw host::IoError("Cannot open file " + native + ": " + ErrorText(EISDIR));
      Tell(Change::AddName, *found.parent, native);
      node = NewNode(NodeKind::File);
      found.parent->entries.emplace(found.name, node);
      Changed(*found.parent);
    }
  } else if (!node) {
    throw host::IoError("Cannot open file " + native + ": " + ErrorText(error));
  }
  return std::make_unique<Stream>(*this, native, std::move(node), mode != host::OpenMode::Write,
                                  mode == host::OpenMode::Create || mode == host::OpenMode::Write);
}

std::vector<host::DirEntry> MemoryFileSystem::ListDirectory(const std::string& path) {
  std::string native = NativePath(path);
  int error = 0;
  std::shared_ptr<Node> node = Stat(native, &error);
  if (node && node->kind != NodeKind::Directory) error = ENOTDIR;
  if (error != 0) throw host::IoError("Cannot read directory " + native + ": " + ErrorText(error));
  std::vector<host::DirEntry> entries;
  for (const auto& [name, child] : node->entries) entries.push_back({name, child->kind == NodeKind::Directory});
  return entries;
}

bool MemoryFileSystem::RemoveFile(const std::string& path) {
  std::string native = NativePath(path);
  // unlink removes a link, not what it leads to; with a slash after the
  // name it removes nothing.
  Lookup found = Resolve(native, false);
  if (found.error != 0 || !found.node || found.parent == nullptr || found.slash ||
      found.node->kind == NodeKind::Directory)
    return false;
  Tell(Change::RemoveName, *found.parent, native);
  found.parent->entries.erase(found.name);
  Changed(*found.parent);
  return true;
}

host::FileKind MemoryFileSystem::Kind(const std::string& path) {
  std::shared_ptr<Node> node = StatPath(path);
  if (!node) return host::FileKind::None;
  if (node->kind == NodeKind::File) return host::FileKind::File;
  if (node->kind == NodeKind::Directory) return host::FileKind::Directory;
  return host::FileKind::Other;
}

std::optional<host::FileIdentity> MemoryFileSystem::Identity(const std::string& path) {
  std::shared_ptr<Node> node = StatPath(path);
  if (!node) return std::nullopt;
  return host::FileIdentity{kMemoryDevice, node->id};
}

std::unique_ptr<host::Directory> MemoryFileSystem::OpenDirectory(const std::string& root, const std::string& path,
                                                                 bool create) {
  std::string native = NativePath(path);
  // An empty path names no directory.
  if (native.empty()) return nullptr;
  std::vector<std::string> levels = host::PosixLevelsBelow(root, path, FOptions.drive_root);
  // Refused before anything is made, as the host does.
  for (const std::string& level : levels) {
    std::string name = level.substr(level.find_last_of('/') + 1);
    if (name == "." || name == "..")
      throw host::LinkError(level, "Cannot go through " + level + ": it leaves the directory it is in");
  }
  // Where the walk starts: the root as named, or the path itself.
  std::string base = native;
  if (!levels.empty()) base = levels.front().substr(0, levels.front().find_last_of('/'));
  if (base.empty()) base = "/";
  std::shared_ptr<Node> directory = Stat(base);
  if ((!directory || directory->kind != NodeKind::Directory) && create) {
    ForceDirectories(base);
    directory = Stat(base);
  }
  if (!directory || directory->kind != NodeKind::Directory) return nullptr;
  // Each level from its parent, its own name never followed.
  for (const std::string& level : levels) {
    std::string name = level.substr(level.find_last_of('/') + 1);
    auto found = directory->entries.find(name);
    if (found == directory->entries.end() && create) {
      Tell(Change::AddName, *directory, level);
      std::shared_ptr<Node> made = NewNode(NodeKind::Directory);
      made->parent = directory.get();
      found = directory->entries.emplace(name, std::move(made)).first;
      Changed(*directory);
    }
    if (found == directory->entries.end()) return nullptr;
    if (found->second->kind == NodeKind::Link)
      throw host::LinkError(level, "Cannot go through " + level + ": it is a symbolic link");
    if (found->second->kind != NodeKind::Directory) return nullptr;
    directory = found->second;
  }
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  return std::make_unique<HeldDirectory>(*this, native, std::move(directory));
}

std::string MemoryFileSystem::TemporaryName() {
  static const char kHex[] = "0123456789abcdef";
  std::uint32_t value = ++FTemporaries;
  std::string name = "~";
  for (int shift = 28; shift >= 0; shift -= 4) name += kHex[(value >> shift) & 15];
  return name + ".tmp";
}

void MemoryFileSystem::AddName(const std::string& path, const std::shared_ptr<Node>& node) {
  std::string native = NativePath(path);
  Lookup found = Resolve(native, false, false);
  if (found.error != 0 || found.node || found.parent == nullptr)
    throw host::Error("memory file system: cannot add " + native);
  if (node->kind == NodeKind::Directory) node->parent = found.parent;
  found.parent->entries.emplace(found.name, node);
  found.parent->change = ++FChanges;
}

void MemoryFileSystem::AddDirectories(const std::string& path) {
  std::string native = NativePath(path);
  for (std::size_t i = 1; i <= native.size(); ++i) {
    if (i == native.size() || native[i] == '/') {
      std::string level = native.substr(0, i);
      std::shared_ptr<Node> node = Stat(level);
      if (!node)
        AddName(level, NewNode(NodeKind::Directory));
      else if (node->kind != NodeKind::Directory)
        throw host::Error("memory file system: " + level + " is no directory");
    }
  }
}

void MemoryFileSystem::AddFile(const std::string& path, std::string bytes, const host::LocalTime& modified) {
  std::shared_ptr<Node> file = NewNode(NodeKind::File);
  file->bytes = std::move(bytes);
  file->modified = modified;
  AddName(path, file);
}

void MemoryFileSystem::AddLink(const std::string& path, const std::string& target) {
  std::shared_ptr<Node> link = NewNode(NodeKind::Link);
  link->bytes = target;
  AddName(path, link);
}

void MemoryFileSystem::AddHardLink(const std::string& path, const std::string& existing) {
  Lookup found = Resolve(NativePath(existing), false);
  if (!found.node || found.node->kind == NodeKind::Directory)
    throw host::Error("memory file system: cannot link to " + existing);
  AddName(path, found.node);
}

void MemoryFileSystem::AddFifo(const std::string& path) { AddName(path, NewNode(NodeKind::Fifo)); }

void MemoryFileSystem::Rename(const std::string& from, const std::string& to) {
  Lookup source = Resolve(NativePath(from), false);
  if (!source.node || source.parent == nullptr) throw host::Error("memory file system: cannot move " + from);
  std::shared_ptr<Node> node = source.node;
  source.parent->entries.erase(source.name);
  source.parent->change = ++FChanges;
  try {
    AddName(to, node);
  } catch (...) {
    source.parent->entries.emplace(source.name, node);
    throw;
  }
}

void MemoryFileSystem::ReplaceBytes(const std::string& path, std::string bytes) {
  Lookup found = Resolve(NativePath(path), false);
  if (!found.node || found.node->kind != NodeKind::File)
    throw host::Error("memory file system: no file at " + path);
  found.node->bytes = std::move(bytes);
}

std::unique_ptr<MemoryFileSystem> MemoryFileSystem::Clone() const {
  auto copy = std::make_unique<MemoryFileSystem>(FOptions);
  copy->FNextId = FNextId;
  copy->FChanges = FChanges;
  copy->FNow = FNow;
  copy->FRoom = FRoom;
  copy->FTemporaries = FTemporaries;
  // Files with several names are copied once.
  std::map<const Node*, std::shared_ptr<Node>> copies;
  std::function<std::shared_ptr<Node>(const Node&, Node*)> copy_node = [&](const Node& node, Node* parent) {
    auto found = copies.find(&node);
    if (found != copies.end()) return found->second;
    auto made = std::make_shared<Node>();
    made->kind = node.kind;
    made->id = node.id;
    made->change = node.change;
    made->bytes = node.bytes;
    made->modified = node.modified;
    made->parent = parent;
    copies.emplace(&node, made);
    for (const auto& [name, child] : node.entries) made->entries.emplace(name, copy_node(*child, made.get()));
    return made;
  };
  copy->FRoot = copy_node(*FRoot, nullptr);
  copy->FRoot->parent = copy->FRoot.get();
  return copy;
}

void MemoryFileSystem::Walk(const std::string& path,
                            const std::function<bool(const std::string&, const NodeView&)>& visit) {
  std::string native = NativePath(path);
  Lookup found = Resolve(native, false);
  if (!found.node) return;
  native.reserve(256);
  WalkFrom(native, *found.node, visit);
}

void MemoryFileSystem::WalkFrom(std::string& path, const Node& node,
                                const std::function<bool(const std::string&, const NodeView&)>& visit) {
  NodeView view{node.kind, host::FileIdentity{kMemoryDevice, node.id}, node.change, node.bytes, node.modified};
  if (!visit(path, view) || node.kind != NodeKind::Directory) return;
  const std::size_t length = path.size();
  for (const auto& [name, child] : node.entries) {
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    WalkFrom(path, *child, visit);
    path.resize(length);
  }
}

}  // namespace memfs
