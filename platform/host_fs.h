// Host file-system operations shared by the archive engine, the packer and
// the installer, with one implementation per operating system.
//
// Paths handed to these functions, and the names and texts they give back,
// are UTF-8, in the archive's Windows form ("C:\dir\file", backslashes).
// The Windows host converts them to UTF-16 for the system's wide calls. The
// POSIX host turns backslashes into slashes, and maps a path that starts with
// a drive letter ("C:\...") below its drive root, when it has one: drive C of
// drive root /srv/drives is /srv/drives/C. Plain POSIX paths pass unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"

namespace host {

// Any failure of a file operation; the text says what failed and where.
// Every operation refuses a path holding a zero byte (PathError): the name
// the system would see is not the name that was checked.
class IoError : public host::Error {
 public:
  using host::Error::Error;
};

// A path the host refuses to map (a drive path without a drive root, or one
// that would leave the drive root).
class PathError : public IoError {
 public:
  using IoError::IoError;
};

// A file another program holds open in a way that keeps this one from it
// (a sharing or lock violation): often for a moment only (a virus scanner,
// the shell reading an icon), so worth another try.
class FileInUse : public IoError {
 public:
  using IoError::IoError;
};

// A calendar time in the host's local time zone.
struct LocalTime {
  int year = 1980, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0;
};

// An open file. Owns its handle; closes it on destruction.
class FileStream {
 public:
  virtual ~FileStream() = default;
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  // Reads up to count bytes; fewer only at the end of the file.
  virtual std::size_t Read(void* buffer, std::size_t count) = 0;
  // Writes up to count bytes; fewer when the device is full.
  virtual std::size_t Write(const void* buffer, std::size_t count) = 0;
  virtual std::int64_t Position() = 0;
  virtual void Seek(std::int64_t position) = 0;
  virtual std::int64_t Size() = 0;
  // Sets the last-modification time. Returns false when the host refused.
  virtual bool SetModified(const LocalTime& time) = 0;
  const std::string& Path() const { return FPath; }
  // A second stream on the file this one has open, for reading, with a
  // position of its own: it reads this file, whatever has taken its name
  // since, and may be read from another thread while this one is used.
  // None where the host cannot give one (the file is then read through
  // this stream alone).
  virtual std::unique_ptr<FileStream> Reopen();

  // Reads exactly count bytes or throws IoError ("Read error in PATH at
  // offset N: ...", N where this read began).
  void ReadExactly(void* buffer, std::size_t count);
  // Writes all count bytes or throws IoError ("Write error ...").
  void WriteAll(const void* buffer, std::size_t count);

 protected:
  explicit FileStream(std::string path) : FPath(std::move(path)) {}

 private:
  std::string FPath;
};

// A new file being written under a temporary name in its directory, so that
// whatever had its final name stays as it was until Commit. Created
// exclusively (never an existing file, never through a link), open for
// reading and writing. Destroyed without a successful Commit, it closes and
// removes the temporary file.
class NewFile : public FileStream {
 public:
  // Closes the file and renames it, within its directory, over its final
  // name: a file that had that name is replaced, never written into (a
  // second hard link of it elsewhere keeps the old data). Throws IoError
  // when the rename fails; the temporary file is then removed.
  virtual void Commit() = 0;
  // Closes the file's handle early, keeping the temporary file for a later
  // Commit (which then only renames it) or for removal: for a writer that
  // keeps many new files until all are done. Throws IoError when the close
  // reports a failed write. Nothing may be read or written after it.
  virtual void Close() = 0;
  // The name the file gets on Commit, as given to Directory::CreateNew.
  const std::string& FinalName() const { return FFinalName; }

  // A Commit that can be taken back, for a writer that names many files
  // at once or none: the file (still open) takes its final name, and a
  // regular file that had the name is kept aside under a temporary name in
  // the directory instead of being replaced. Afterwards Withdraw or Settle;
  // a file destroyed without either keeps the name, and the file kept aside
  // stays where it is. Throws IoError when the name cannot be given (or
  // LinkError when a link has the name); nothing is then changed, and the
  // temporary file stays for a Commit or its removal; FileInUse when
  // another program holds a file it must rename. Hosts without it throw
  // IoError.
  virtual void CommitRevocably();
  // Takes a CommitRevocably back: this file is removed and the file kept
  // aside has its name again. Throws IoError when that fails (this file
  // may then keep the name).
  virtual void Withdraw();
  // Ends a CommitRevocably: the file kept aside is removed. Empty when it
  // is gone (or there was none); else why it stays, naming where.
  virtual std::string Settle();

 protected:
  NewFile(std::string path, std::string final_name)
      : FileStream(std::move(path)), FFinalName(std::move(final_name)) {}

 private:
  std::string FFinalName;
};

// An existing regular file, opened for reading from its directory (never
// through a link) so that it can be looked at and then removed: the file
// removed is the one that was read, never another that took its name since.
class ExistingFile : public FileStream {
 public:
  // Removes the file. Throws IoError when it cannot be removed (in use,
  // read-only, access denied) or when its name no longer leads to it; the
  // file is then left as it is. Nothing may be read after it.
  virtual void Remove() = 0;

 protected:
  using FileStream::FileStream;
};

// A level below a root that is a symbolic link, a junction or another
// reparse point, or that leads somewhere other than below the root.
class LinkError : public IoError {
 public:
  LinkError(const std::string& link, const std::string& text) : IoError(text), FLink(link) {}
  // The link, as a host path.
  const std::string& Link() const { return FLink; }

 private:
  std::string FLink;
};

// An open directory, reached from a root without following a link on the
// way, and held (with the levels between, where the host needs them) until
// destroyed, so that files are made in the directory that was checked.
class Directory {
 public:
  virtual ~Directory() = default;
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;

  // A new empty file that Commit names name (a single file name) in this
  // directory. Throws LinkError when name is a link; IoError when name is a
  // directory or anything else but a regular file, a file this user may not
  // replace (read-only, in use), or when the file cannot be made.
  virtual std::unique_ptr<NewFile> CreateNew(const std::string& name) = 0;
  // The regular file name (a single file name) in this directory, opened
  // for reading without following a link. None when nothing has that name.
  // Throws LinkError when name is a link (a symbolic link, a junction or
  // another reparse point, or, under Wine, a Unix link); IoError when it is
  // a directory or anything else but a regular file, or cannot be opened.
  // Hosts without it throw IoError.
  virtual std::unique_ptr<ExistingFile> OpenExisting(const std::string& name);
  // Removes the empty directory name (a single file name) in this
  // directory. False when it is not there, not empty, a link (which stays,
  // and what it leads to is never touched), not a directory, or cannot be
  // removed. Hosts without it return false.
  virtual bool RemoveEmptyDirectory(const std::string& name);
  const std::string& Path() const { return FPath; }

 protected:
  explicit Directory(std::string path) : FPath(std::move(path)) {}

 private:
  std::string FPath;
};

enum class OpenMode {
  Read,    // existing file, read only; others may read and write meanwhile
  Create,  // new or emptied file, read and write, exclusive
  Write,   // existing file, write only, exclusive
  // Existing file, read only; others may read it, but on Windows nobody may
  // write, rename or delete it while it is open. Everywhere, what is read
  // through it is the file that was opened, whatever takes its name since:
  // for a file that is checked once and then read again.
  ReadHeld,
};

struct DirEntry {
  std::string name;
  bool is_directory = false;
};

// What a path names, links followed.
enum class FileKind {
  None,       // nothing there (or it cannot be looked at)
  File,       // a regular file
  Directory,
  Other,      // a FIFO, a device, a socket: nothing to read or write as a file
};

// Which file a path reaches, whatever name or link reached it: device and
// inode on POSIX; on Windows the volume's serial number and the file's ID
// (the 128-bit ID folded where the system gives one), and under Wine, whose
// serial numbers belong to drive letters, the file's index alone. Two paths
// with equal identities name the same file.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  bool operator==(const FileIdentity& other) const { return device == other.device && file == other.file; }
  bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // True only for an existing file, not for a directory.
  virtual bool FileExists(const std::string& path) = 0;
  // True only for an existing directory.
  virtual bool DirectoryExists(const std::string& path) = 0;
  // The file's last-modification time, local; none when there is no such
  // file (also for a directory).
  virtual std::optional<LocalTime> FileModified(const std::string& path) = 0;
  // Size in bytes of an existing file; -1 when there is none.
  virtual std::int64_t FileSize(const std::string& path) = 0;
  // Creates one directory; false when it could not be made.
  virtual bool MakeDirectory(const std::string& path) = 0;
  // Creates each missing directory of the path, outermost first, passing
  // over any that cannot be made. An empty path throws
  // IoError("Unable to create directory").
  virtual void ForceDirectories(const std::string& path) = 0;
  // Throws IoError when the file cannot be opened in that mode, and when the
  // path names anything but a regular file (checked before opening, so a
  // FIFO never blocks the caller).
  virtual std::unique_ptr<FileStream> Open(const std::string& path, OpenMode mode) = 0;
  // Entries of a directory, without "." and "..", in no particular order.
  virtual std::vector<DirEntry> ListDirectory(const std::string& path) = 0;
  // Removes a file; false when it could not be removed.
  virtual bool RemoveFile(const std::string& path) = 0;
  // What the path names, links followed.
  virtual FileKind Kind(const std::string& path) = 0;
  // Why the host cannot look at what the path names: the system's text
  // (a directory on the way that may not be searched, a name too long);
  // empty when it can look, and when there is nothing there (no such file,
  // a link that leads nowhere). Hosts that cannot tell need not override it.
  virtual std::string LookupFault(const std::string& path) {
    static_cast<void>(path);
    return std::string();
  }
  // The identity of the file or directory the path reaches, links
  // followed; none when there is nothing there.
  virtual std::optional<FileIdentity> Identity(const std::string& path) = 0;
  // Opens the directory path, which lies below root or is root itself.
  // Root is opened as named (links there are the caller's choice); every
  // level below it is opened from its parent without following links and,
  // with create, made when missing. Throws LinkError naming the first level
  // that is a link (or, on Windows, whose final path is not below root's);
  // none when a level is missing and was not made, or is not a directory.
  // An empty root means the drive root for a drive path where the host has
  // one (POSIX); an empty root otherwise, or one that path is not below,
  // means path itself, opened as named with nothing looked at (and made,
  // with create, when missing). An empty path names no directory.
  virtual std::unique_ptr<Directory> OpenDirectory(const std::string& root, const std::string& path,
                                                   bool create) = 0;
  // The host's form of the path (for messages and for other libraries).
  virtual std::string NativePath(const std::string& path) = 0;
  // The bytes this user may still write on the volume that holds the
  // existing directory path (quotas and reserved blocks counted); none when
  // that cannot be told. Hosts that cannot tell need not override it.
  virtual std::optional<std::uint64_t> FreeSpace(const std::string& path) {
    static_cast<void>(path);
    return std::nullopt;
  }
};

// A file system that hands every operation to another one; a subclass
// overrides what it changes (tests count open files, report chosen free
// space, ...).
class ForwardingFileSystem : public FileSystem {
 public:
  explicit ForwardingFileSystem(std::unique_ptr<FileSystem> inner) : FInner(std::move(inner)) {}

  bool FileExists(const std::string& path) override { return FInner->FileExists(path); }
  bool DirectoryExists(const std::string& path) override { return FInner->DirectoryExists(path); }
  std::optional<LocalTime> FileModified(const std::string& path) override { return FInner->FileModified(path); }
  std::int64_t FileSize(const std::string& path) override { return FInner->FileSize(path); }
  bool MakeDirectory(const std::string& path) override { return FInner->MakeDirectory(path); }
  void ForceDirectories(const std::string& path) override { FInner->ForceDirectories(path); }
  std::unique_ptr<FileStream> Open(const std::string& path, OpenMode mode) override {
    return FInner->Open(path, mode);
  }
  std::vector<DirEntry> ListDirectory(const std::string& path) override { return FInner->ListDirectory(path); }
  bool RemoveFile(const std::string& path) override { return FInner->RemoveFile(path); }
  FileKind Kind(const std::string& path) override { return FInner->Kind(path); }
  std::string LookupFault(const std::string& path) override { return FInner->LookupFault(path); }
  std::optional<FileIdentity> Identity(const std::string& path) override { return FInner->Identity(path); }
  std::unique_ptr<Directory> OpenDirectory(const std::string& root, const std::string& path, bool create) override {
    return FInner->OpenDirectory(root, path, create);
  }
  std::string NativePath(const std::string& path) override { return FInner->NativePath(path); }
  std::optional<std::uint64_t> FreeSpace(const std::string& path) override { return FInner->FreeSpace(path); }

 protected:
  FileSystem& Inner() { return *FInner; }

 private:
  std::unique_ptr<FileSystem> FInner;
};

struct HostOptions {
  // POSIX only: where drive-letter paths go; empty refuses them.
  std::string drive_root;
};

// The file system of the machine the program runs on.
std::unique_ptr<FileSystem> MakeNativeFileSystem(const HostOptions& options = {});

// The absolute form of a host path, "." and ".." resolved by name.
std::string FullPath(const std::string& path);

// Text of the last operating-system error (errno or GetLastError()).
std::string LastErrorText();

}  // namespace host
