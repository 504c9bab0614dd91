// POSIX host: Windows-form paths mapped onto a POSIX file system.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/host_fs.h"
#include "platform/posix_paths.h"

namespace host {

std::string LastErrorText() { return std::strerror(errno); }

std::string FullPath(const std::string& path) {
  std::string joined = path;
  if (joined.empty() || joined[0] != '/') {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) == nullptr) throw IoError("Cannot read the current directory: " + LastErrorText());
    joined = std::string(cwd) + "/" + joined;
  }
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= joined.size()) {
    std::size_t end = joined.find('/', start);
    if (end == std::string::npos) end = joined.size();
    std::string part = joined.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

namespace {

// What a stat result names, for messages.
const char* KindName(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISDIR(mode)) return "a directory";
  return "not a regular file";
}

// The stream operations on a file descriptor, for a plain stream and for a
// new file alike. Owns the descriptor; closes it on destruction.
template <class Base>
class FdStream : public Base {
 public:
  template <class... BaseArgs>
  explicit FdStream(int fd, BaseArgs&&... args) : Base(std::forward<BaseArgs>(args)...), FFd(fd) {}
  ~FdStream() override { CloseFd(); }

  std::size_t Read(void* buffer, std::size_t count) override {
    for (;;) {
      ssize_t got = ::read(FFd, buffer, count);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) throw IoError("Read error in " + this->Path() + ": " + LastErrorText());
    }
  }

  std::size_t Write(const void* buffer, std::size_t count) override {
    for (;;) {
      ssize_t put = ::write(FFd, buffer, count);
      if (put >= 0) return static_cast<std::size_t>(put);
      if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT) return 0;
      if (errno != EINTR) throw IoError("Write error in " + this->Path() + ": " + LastErrorText());
    }
  }

  std::int64_t Position() override { return Lseek(0, SEEK_CUR); }
  void Seek(std::int64_t position) override { Lseek(position, SEEK_SET); }
  std::int64_t Size() override {
    struct stat st;
    if (::fstat(FFd, &st) != 0) throw IoError("Cannot read size of " + this->Path() + ": " + LastErrorText());
    return st.st_size;
  }

  bool SetModified(const LocalTime& time) override {
    struct tm fields {};
    fields.tm_year = time.year - 1900;
    fields.tm_mon = time.month - 1;
    fields.tm_mday = time.day;
    fields.tm_hour = time.hour;
    fields.tm_min = time.minute;
    fields.tm_sec = time.second;
    fields.tm_isdst = -1;
    time_t seconds = ::mktime(&fields);
    if (seconds == static_cast<time_t>(-1)) return false;
    struct timespec times[2];
    times[0].tv_sec = seconds;  // access time follows the modification time
    times[0].tv_nsec = 0;
    times[1] = times[0];
    return ::futimens(FFd, times) == 0;
  }

 protected:
  // Closes the descriptor once; false (errno set) when the close failed.
  bool CloseFd() {
    if (FFd < 0) return true;
    int fd = FFd;
    FFd = -1;
    return ::close(fd) == 0;
  }

 private:
  std::int64_t Lseek(std::int64_t offset, int whence) {
    off_t at = ::lseek(FFd, static_cast<off_t>(offset), whence);
    if (at == static_cast<off_t>(-1)) throw IoError("Seek error in " + this->Path() + ": " + LastErrorText());
    return at;
  }

  int FFd;
};

using PosixStream = FdStream<FileStream>;

#ifdef O_PATH
constexpr int kDirectoryHandle = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kDirectoryHandle = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// A directory's descriptor, shared by the directory and the new files made
// in it, closed with the last of them.
struct DirectoryFd {
  explicit DirectoryFd(int descriptor) : fd(descriptor) {}
  ~DirectoryFd() { ::close(fd); }
  DirectoryFd(const DirectoryFd&) = delete;
  DirectoryFd& operator=(const DirectoryFd&) = delete;
  const int fd;
};

// A new file under a temporary name in a held directory; renamed over its
// final name within that directory.
class PosixNewFile final : public FdStream<NewFile> {
 public:
  PosixNewFile(int fd, std::shared_ptr<DirectoryFd> directory, std::string temporary, std::string path,
               std::string final_name)
      : FdStream<NewFile>(fd, std::move(path), std::move(final_name)),
        FDirectory(std::move(directory)),
        FTemporary(std::move(temporary)) {}
  // A file put in place revocably and neither taken back nor settled
  // stays in place, and the file kept aside stays too.
  ~PosixNewFile() override {
    CloseFd();
    if (!FCommitted) ::unlinkat(FDirectory->fd, FTemporary.c_str(), 0);
  }

  void Close() override {
    if (!CloseFd()) throw IoError("Write error in " + Path() + ": " + LastErrorText());
  }

#ifdef RENAME_EXCHANGE
  void CommitRevocably() override {
    if (FCommitted) throw IoError("Cannot put " + Path() + " in place: it is in place already");
    const int dir = FDirectory->fd;
    const char* temporary = FTemporary.c_str();
    const char* name = FinalName().c_str();
    // Swapped with a file that has the name, which then keeps the temporary
    // name; with none there, named without replacing anything.
    struct stat st;
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISLNK(st.st_mode)) throw LinkError(Path(), Path() + " is a link");
      if (!S_ISREG(st.st_mode)) throw IoError("Cannot put " + Path() + " in place: it is not a regular file");
      if (::renameat2(dir, temporary, dir, name, RENAME_EXCHANGE) != 0)
        throw IoError("Cannot put " + Path() + " in place: " + LastErrorText());
      FAside = true;
    } else if (::renameat2(dir, temporary, dir, name, RENAME_NOREPLACE) != 0) {
      throw IoError("Cannot put " + Path() + " in place: " + LastErrorText());
    }
    FCommitted = true;
    FRevocable = true;
  }

  void Withdraw() override {
    if (!FRevocable) throw IoError("Cannot take " + Path() + " back: it was not put in place so");
    const int dir = FDirectory->fd;
    const char* temporary = FTemporary.c_str();
    const char* name = FinalName().c_str();
    const bool back = FAside ? ::renameat2(dir, temporary, dir, name, RENAME_EXCHANGE) == 0
                             : ::renameat2(dir, name, dir, temporary, RENAME_NOREPLACE) == 0;
    if (!back) throw IoError("Cannot take " + Path() + " back: " + LastErrorText());
    // The temporary name now holds this file again, and goes with it.
    FRevocable = false;
    FCommitted = false;
  }

  std::string Settle() override {
    if (!FRevocable) return std::string();
    FRevocable = false;
    CloseFd();
    if (!FAside || ::unlinkat(FDirectory->fd, FTemporary.c_str(), 0) == 0 || errno == ENOENT) return std::string();
    return "the earlier " + Path() + " stays as " + FTemporary + ": " + LastErrorText();
  }
#endif

  void Commit() override {
    if (FCommitted) return;
    Close();
    const int dir = FDirectory->fd;
    const char* temporary = FTemporary.c_str();
    const char* name = FinalName().c_str();
#ifdef RENAME_EXCHANGE
    // A file that has the name is swapped out and then removed: as atomic as
    // a rename over it, without what ext4 does at such a rename (it starts
    // writing the new file's data out at once, which costs a restore that
    // replaces its files about a tenth of its time).
    if (::renameat2(dir, temporary, dir, name, RENAME_EXCHANGE) == 0) {
      if (::unlinkat(dir, temporary, 0) == 0 || errno == ENOENT) {
        FCommitted = true;
        return;
      }
      // A directory took the name meanwhile: swapped back, the rename below
      // fails as it should.
      ::renameat2(dir, temporary, dir, name, RENAME_EXCHANGE);
    }
#endif
    if (::renameat(dir, temporary, dir, name) != 0)
      throw IoError("Cannot put " + Path() + " in place: " + LastErrorText());
    FCommitted = true;
  }

 private:
  std::shared_ptr<DirectoryFd> FDirectory;
  std::string FTemporary;
  bool FCommitted = false;
  // Put in place by CommitRevocably, and not yet withdrawn or settled;
  // with a file set aside under the temporary name.
  bool FRevocable = false;
  bool FAside = false;
};

// An existing file opened for reading in a held directory; removed by its
// name there only while that name still leads to the file that was opened.
class PosixExistingFile final : public FdStream<ExistingFile> {
 public:
  PosixExistingFile(int fd, std::shared_ptr<DirectoryFd> directory, std::string name, std::string path,
                    const struct stat& opened)
      : FdStream<ExistingFile>(fd, std::move(path)),
        FDirectory(std::move(directory)),
        FName(std::move(name)),
        FDevice(opened.st_dev),
        FInode(opened.st_ino) {}

  void Remove() override {
    const int dir = FDirectory->fd;
    struct stat st;
    if (::fstatat(dir, FName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      throw IoError("Cannot remove " + Path() + ": " + LastErrorText());
    // Another file renamed over the name since it was opened stays. A rename
    // between this look and the unlink below still gets through: POSIX
    // removes by name only.
    if (st.st_dev != FDevice || st.st_ino != FInode)
      throw IoError("Cannot remove " + Path() + ": another file has taken its name");
    if (::unlinkat(dir, FName.c_str(), 0) != 0) throw IoError("Cannot remove " + Path() + ": " + LastErrorText());
    CloseFd();
  }

 private:
  std::shared_ptr<DirectoryFd> FDirectory;
  std::string FName;
  dev_t FDevice;
  ino_t FInode;
};

class PosixDirectory final : public Directory {
 public:
  PosixDirectory(std::string path, int fd) : Directory(std::move(path)), FFd(std::make_shared<DirectoryFd>(fd)) {}

  std::unique_ptr<NewFile> CreateNew(const std::string& name) override {
    std::string path = Child(name);
    if (!IsFileName(name)) throw PathError("Cannot make a file named " + path);
    mode_t mode = 0666;
    bool replaces = false;
    struct stat st;
    if (::fstatat(FFd->fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISLNK(st.st_mode)) throw LinkError(path, "Cannot write " + path + ": it is a symbolic link");
      if (!S_ISREG(st.st_mode)) throw IoError("Cannot open file " + path + ": it is " + KindName(st.st_mode));
      // What opening it for writing would have refused, the rename must not
      // get round: a file this user may not write stays.
      if (::faccessat(FFd->fd, name.c_str(), W_OK, AT_EACCESS) != 0)
        throw IoError("Cannot open file " + path + ": " + LastErrorText());
      mode = st.st_mode & 0777;
      replaces = true;
    }
    for (int attempt = 0;; ++attempt) {
      std::string temporary = TemporaryName();
      int fd = ::openat(FFd->fd, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd < 0) {
        if (errno == EEXIST && attempt < 16) continue;
        throw IoError("Cannot open file " + path + ": " + LastErrorText());
      }
      // The replacement keeps the permissions of the file it replaces.
      if (replaces) ::fchmod(fd, mode);
      return std::make_unique<PosixNewFile>(fd, FFd, temporary, path, name);
    }
  }

  std::unique_ptr<ExistingFile> OpenExisting(const std::string& name) override {
    std::string path = Child(name);
    if (!IsFileName(name)) throw PathError("Cannot open a file named " + path);
    // Looked at before opening: opening a FIFO would wait for a writer.
    struct stat st;
    if (::fstatat(FFd->fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return nullptr;
      throw IoError("Cannot open file " + path + ": " + LastErrorText());
    }
    if (S_ISLNK(st.st_mode)) throw LinkError(path, "Cannot open " + path + ": it is a symbolic link");
    if (!S_ISREG(st.st_mode)) throw IoError("Cannot open file " + path + ": it is " + KindName(st.st_mode));
    // Non-blocking and not following a link as well, in case something else
    // took the name meanwhile.
    int fd = ::openat(FFd->fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      if (errno == ENOENT) return nullptr;
      if (errno == ELOOP) throw LinkError(path, "Cannot open " + path + ": it is a symbolic link");
      throw IoError("Cannot open file " + path + ": " + LastErrorText());
    }
    if (::fstat(fd, &st) != 0) {
      std::string reason = LastErrorText();
      ::close(fd);
      throw IoError("Cannot open file " + path + ": " + reason);
    }
    if (!S_ISREG(st.st_mode)) {
      ::close(fd);
      throw IoError("Cannot open file " + path + ": it is " + KindName(st.st_mode));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return std::make_unique<PosixExistingFile>(fd, FFd, name, path, st);
  }

  bool RemoveEmptyDirectory(const std::string& name) override {
    if (!IsFileName(name)) return false;
    struct stat st;
    if (::fstatat(FFd->fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) return false;
    // Safe against a link put in its place meanwhile: this never follows
    // the last name, and fails on anything but a directory.
    return ::unlinkat(FFd->fd, name.c_str(), AT_REMOVEDIR) == 0;
  }

 private:
  std::string Child(const std::string& name) const {
    return Path() + (Path().empty() || Path().back() == '/' ? "" : "/") + name;
  }

  // True for a single name of an entry below this directory; throws
  // PathError for one holding a zero byte (the system would see less).
  static bool IsFileName(const std::string& name) {
    if (name.find('\0') != std::string::npos) throw PathError("Cannot use a file name that holds a zero byte");
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
  }

  static std::string TemporaryName() {
    static std::atomic<unsigned> counter{0};
    static const char kHex[] = "0123456789abcdef";
    unsigned value = static_cast<unsigned>(::getpid()) * 2654435761u ^ ++counter * 40503u ^
                     static_cast<unsigned>(::time(nullptr));
    std::string name = "~";
    for (int i = 0; i < 8; ++i, value >>= 4) name += kHex[value & 15];
    return name + ".tmp";
  }

  std::shared_ptr<DirectoryFd> FFd;
};

class PosixFileSystem final : public FileSystem {
 public:
  explicit PosixFileSystem(HostOptions options) : FOptions(std::move(options)) {
    while (FOptions.drive_root.size() > 1 && FOptions.drive_root.back() == '/') FOptions.drive_root.pop_back();
  }

  std::string NativePath(const std::string& path) override { return PosixPath(path, FOptions.drive_root); }

  bool FileExists(const std::string& path) override {
    struct stat st;
    return ::stat(NativePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }

  bool DirectoryExists(const std::string& path) override {
    struct stat st;
    return ::stat(NativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  std::optional<LocalTime> FileModified(const std::string& path) override {
    struct stat st;
    if (::stat(NativePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    struct tm fields {};
    time_t seconds = st.st_mtime;
    if (::localtime_r(&seconds, &fields) == nullptr) return std::nullopt;
    return LocalTime{fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday,
                     fields.tm_hour,        fields.tm_min,     fields.tm_sec};
  }

  std::int64_t FileSize(const std::string& path) override {
    struct stat st;
    if (::stat(NativePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return st.st_size;
  }

  bool MakeDirectory(const std::string& path) override {
    return ::mkdir(NativePath(path).c_str(), 0777) == 0;
  }

  void ForceDirectories(const std::string& path) override {
    if (path.empty()) throw IoError("Unable to create directory");
    std::string native = NativePath(path);
    for (std::size_t i = 1; i <= native.size(); ++i) {
      if (i == native.size() || native[i] == '/') {
        std::string level = native.substr(0, i);
        struct stat st;
        if (::stat(level.c_str(), &st) != 0) ::mkdir(level.c_str(), 0777);
      }
    }
  }

  std::unique_ptr<FileStream> Open(const std::string& path, OpenMode mode) override {
    std::string native = NativePath(path);
    // Looked at before opening: opening a FIFO would wait for a writer.
    struct stat st;
    if (::stat(native.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      throw IoError("Cannot open file " + native + ": it is " + KindName(st.st_mode));
    int flags = O_RDONLY;
    if (mode == OpenMode::Create) flags = O_RDWR | O_CREAT | O_TRUNC;
    if (mode == OpenMode::Write) flags = O_WRONLY;
    // Non-blocking as well, in case something else took the name meanwhile.
    int fd = ::open(native.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) throw IoError("Cannot open file " + native + ": " + LastErrorText());
    if (::fstat(fd, &st) != 0) {
      std::string reason = LastErrorText();
      ::close(fd);
      throw IoError("Cannot open file " + native + ": " + reason);
    }
    if (!S_ISREG(st.st_mode)) {
      ::close(fd);
      throw IoError("Cannot open file " + native + ": it is " + KindName(st.st_mode));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return std::make_unique<PosixStream>(fd, native);
  }

  std::vector<DirEntry> ListDirectory(const std::string& path) override {
    std::string native = NativePath(path);
    DIR* dir = ::opendir(native.c_str());
    if (dir == nullptr) throw IoError("Cannot read directory " + native + ": " + LastErrorText());
    std::vector<DirEntry> entries;
    while (struct dirent* item = ::readdir(dir)) {
      std::string name = item->d_name;
      if (name == "." || name == "..") continue;
      struct stat st;
      std::string full = native + (native.empty() || native.back() == '/' ? "" : "/") + name;
      // Symbolic links to directories are not followed.
      bool is_dir = ::lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      entries.push_back({name, is_dir});
    }
    ::closedir(dir);
    return entries;
  }

  bool RemoveFile(const std::string& path) override { return ::unlink(NativePath(path).c_str()) == 0; }

  FileKind Kind(const std::string& path) override {
    struct stat st;
    if (::stat(NativePath(path).c_str(), &st) != 0) return FileKind::None;
    if (S_ISREG(st.st_mode)) return FileKind::File;
    if (S_ISDIR(st.st_mode)) return FileKind::Directory;
    return FileKind::Other;
  }

  std::string LookupFault(const std::string& path) override {
    struct stat st;
    if (::stat(NativePath(path).c_str(), &st) == 0 || errno == ENOENT || errno == ENOTDIR) return std::string();
    return LastErrorText();
  }

  std::optional<FileIdentity> Identity(const std::string& path) override {
    struct stat st;
    if (::stat(NativePath(path).c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  }

  std::unique_ptr<Directory> OpenDirectory(const std::string& root, const std::string& path, bool create) override {
    std::string native = NativePath(path);
    // An empty path names no directory.
    if (native.empty()) return nullptr;
    std::vector<std::string> levels = PosixLevelsBelow(root, path, FOptions.drive_root);
    // Refused before anything is made: a "." or ".." level leaves the path
    // the walk checks.
    for (const std::string& level : levels) {
      std::string name = level.substr(level.find_last_of('/') + 1);
      if (name == "." || name == "..")
        throw LinkError(level, "Cannot go through " + level + ": it leaves the directory it is in");
    }
    // Where the walk starts: the root as named, or the path itself.
    std::string base = native;
    if (!levels.empty()) base = levels.front().substr(0, levels.front().find_last_of('/'));
    if (base.empty()) base = "/";
    int fd = ::open(base.c_str(), kDirectoryHandle);
    if (fd < 0 && create) {
      ForceDirectories(base);
      fd = ::open(base.c_str(), kDirectoryHandle);
    }
    if (fd < 0) return nullptr;
    for (const std::string& level : levels) {
      std::string name = level.substr(level.find_last_of('/') + 1);
      int next = ::openat(fd, name.c_str(), kDirectoryHandle | O_NOFOLLOW);
      if (next < 0 && errno == ENOENT && create) {
        ::mkdirat(fd, name.c_str(), 0777);
        next = ::openat(fd, name.c_str(), kDirectoryHandle | O_NOFOLLOW);
      }
      if (next < 0) {
        struct stat st;
        bool link = ::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
        ::close(fd);
        if (link) throw LinkError(level, "Cannot go through " + level + ": it is a symbolic link");
        return nullptr;
      }
      ::close(fd);
      fd = next;
    }
    while (native.size() > 1 && native.back() == '/') native.pop_back();
    return std::make_unique<PosixDirectory>(native, fd);
  }

  std::optional<std::uint64_t> FreeSpace(const std::string& path) override {
    std::string native;
    try {
      native = NativePath(path);
    } catch (const PathError&) {
      return std::nullopt;
    }
    struct statvfs volume;
    if (::statvfs(native.c_str(), &volume) != 0) return std::nullopt;
    // Blocks free for an unprivileged user, in fragment-sized units.
    return static_cast<std::uint64_t>(volume.f_bavail) * volume.f_frsize;
  }

 private:
  HostOptions FOptions;
};

}  // namespace

std::unique_ptr<FileSystem> MakeNativeFileSystem(const HostOptions& options) {
  return std::make_unique<PosixFileSystem>(options);
}

}  // namespace host
