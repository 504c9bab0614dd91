// The scene the archive fuzz targets run in: an archive of one or two
// volumes in a memory file system, a target directory holding links and
// hard links that lead out of it, and a watch on everything outside it.
//
// Layout (host paths):
//   /fuzz/Setup.pak, /fuzz/Setup.002   the volumes (the second one only in a two-volume run)
//   /fuzz/Setup.003 -> Setup.pak       a further volume that leads back to the first
//   /fuzz/outside/victim.txt           a file no restore may touch
//   /fuzz/target/                      the target directory, holding:
//     sub -> ../outside                  a link to a directory outside
//     victim.txt -> ../outside/victim.txt  a link to a file outside
//     own.pak, own.002                   second names (hard links) of the volumes
//     readme.txt                         a file of its own, dated 2000
//     pipe                               a FIFO
//
// Everything outside the target directory is outside: a change to any of
// those files or directories, by whatever name or link it is reached
// (files are told apart by identity), is a fault, found as it happens and
// again when the scene is verified.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "archive/backup.h"
#include "fuzz/memory_fs.h"

namespace fuzz {

constexpr const char* kFirstVolume = "/fuzz/Setup.pak";
constexpr const char* kSecondVolume = "/fuzz/Setup.002";
constexpr const char* kTarget = "/fuzz/target";

// Prints "NAME: what" and aborts, so that libFuzzer keeps the input.
[[noreturn]] void Fail(const std::string& what);

// The input of the archive targets. Byte 0 holds the settings, bytes 1
// and 2 the length of the first volume (little-endian) for the two-volume
// run; the rest is the archive.
struct ArchiveInput {
  std::uint8_t settings = 0;
  std::string archive;
  std::size_t split = 0;  // at most archive.size()
};

// False for an input shorter than three bytes.
bool ReadArchiveInput(const std::uint8_t* data, std::size_t size, ArchiveInput& input);

class Scene {
 public:
  enum class Target { Writable, ReadOnly };  // ReadOnly: any change at all is a fault

  // The volumes' bytes; no second volume when two_volumes is false.
  Scene(std::string first, std::string second, bool two_volumes, Target target);
  // Hands its file system back for the next scene when nothing changed in it.
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  memfs::MemoryFileSystem& Files() { return *FFiles; }

  // Checks what the changes have not shown: the tree outside the target as
  // it was at the start (same names, same files, none changed), the
  // volumes' bytes, and no stream or directory left open.
  void Verify();

  // Where faults go; Fail by default.
  void SetFaultHandler(std::function<void(const std::string&)> handler) { FFault = std::move(handler); }

 private:
  struct Seen {
    std::string path;
    host::FileIdentity identity;
    std::uint64_t change;
  };
  // The layout built once for each kind of scene, with what is watched in
  // it; every scene starts as a copy of one.
  struct Layout {
    std::unique_ptr<memfs::MemoryFileSystem> files;
    // Every name outside the target and the target itself, or with a
    // read-only target every name there is, in sorted order.
    std::vector<Seen> watched;
    std::set<std::pair<std::uint64_t, std::uint64_t>> outside_ids;
    // A copy of files that no scene has changed, ready for the next one.
    std::unique_ptr<memfs::MemoryFileSystem> spare;
  };
  static Layout& LayoutFor(bool two_volumes, Target target);
  // Calls visit for each watched name, in sorted order.
  static void Watch(memfs::MemoryFileSystem& files, Target target,
                    const std::function<void(const std::string&, const memfs::NodeView&, bool)>& visit);
  void VerifyVolumes();
  void OnChange(memfs::MemoryFileSystem::Change change, const host::FileIdentity& id, const std::string& path);
  void Fault(const std::string& what) { FFault(what); }

  Layout& FLayout;
  std::unique_ptr<memfs::MemoryFileSystem> FFiles;
  std::string FFirst, FSecond;
  bool FTwoVolumes;
  Target FTarget;
  std::function<void(const std::string&)> FFault;
};

// The archive component's outside world in a fuzz run: OK to every
// question, but only a few disk prompts per restore: a chain of volumes that
// never ends, or one that is missing, would otherwise ask forever.
class FuzzServices final : public setup::TBackupServices {
 public:
  explicit FuzzServices(host::FileSystem& files) : files_(files) {}
  host::FileSystem& FileSystem() override { return files_; }
  void ProcessMessages() override {}
  MsgResult MessageDlg(const std::string&, MsgKind, MsgButtons buttons) override {
    if (buttons == MsgButtons::Ok) return MsgResult::Ok;
    return ++prompts_ <= kPrompts ? MsgResult::Ok : MsgResult::Cancel;
  }

  static constexpr int kPrompts = 4;

 private:
  host::FileSystem& files_;
  int prompts_ = 0;
};

}  // namespace fuzz
