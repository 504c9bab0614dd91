// libFuzzer target: arbitrary bytes restored as a one-volume and as a
// two-volume archive into a scratch target directory. The restore may fail
// in any way an archive fault allows (a std::runtime_error out of Restore,
// or a false result), but it must never create, change or remove anything
// outside the target directory, and never fail any other way. The target
// holds links to a directory and a file outside it ("sub" and
// "victim.txt"): files are compared by identity, not by the name used.
//
// Input: byte 0 holds the settings (bits 0-2 the restore mode modulo 5,
// bit 3 RestoreFullPath, bit 4 OnNeedDisk instead of the prompt), bytes 1
// and 2 the length of the first volume (little-endian) for the two-volume
// run; the rest is the archive.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "archive/backup.h"
#include "platform/host_fs.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "restore_fuzz: %s\n", what.c_str());
  std::abort();
}

// The native file system, refusing (by aborting) any change outside the
// target directory: creating, writing or removing a file, making a directory.
class GuardedFileSystem final : public host::FileSystem {
 public:
  GuardedFileSystem(std::unique_ptr<host::FileSystem> inner, std::string target, std::string outside)
      : inner_(std::move(inner)), target_(std::move(target)), outside_(std::move(outside)) {}

  bool FileExists(const std::string& path) override { return inner_->FileExists(path); }
  bool DirectoryExists(const std::string& path) override { return inner_->DirectoryExists(path); }
  std::optional<host::LocalTime> FileModified(const std::string& path) override { return inner_->FileModified(path); }
  std::int64_t FileSize(const std::string& path) override { return inner_->FileSize(path); }
  std::vector<host::DirEntry> ListDirectory(const std::string& path) override { return inner_->ListDirectory(path); }
  std::string NativePath(const std::string& path) override { return inner_->NativePath(path); }
  host::FileKind Kind(const std::string& path) override { return inner_->Kind(path); }
  std::optional<host::FileIdentity> Identity(const std::string& path) override { return inner_->Identity(path); }
  std::optional<std::string> LinkBelow(const std::string& root, const std::string& path) override {
    return inner_->LinkBelow(root, path);
  }

  bool MakeDirectory(const std::string& path) override {
    Check(path, "makes the directory");
    return inner_->MakeDirectory(path);
  }
  void ForceDirectories(const std::string& path) override {
    if (!path.empty()) Check(path, "makes the directories of");
    inner_->ForceDirectories(path);
  }
  bool RemoveFile(const std::string& path) override {
    Check(path, "removes");
    return inner_->RemoveFile(path);
  }
  std::unique_ptr<host::FileStream> Open(const std::string& path, host::OpenMode mode) override {
    if (mode == host::OpenMode::Read) return inner_->Open(path, mode);
    Check(path, "writes");
    // By name it is inside; by identity it must not be a file outside.
    std::optional<host::FileIdentity> before = inner_->Identity(path);
    std::unique_ptr<host::FileStream> file = inner_->Open(path, mode);
    std::optional<host::FileIdentity> after = inner_->Identity(path);
    for (const std::optional<host::FileIdentity>& id : {before, after})
      if (id && IsOutside(*id)) Fail("the restore writes " + path + ", which is a file outside " + target_);
    return file;
  }

 private:
  // The target directory itself or anything below it, by name.
  void Check(const std::string& path, const char* action) {
    std::string full = host::FullPath(inner_->NativePath(path));
    if (full == target_ || full.compare(0, target_.size() + 1, target_ + "/") == 0) return;
    Fail(std::string("the restore ") + action + " " + path + ", outside " + target_);
  }

  bool IsOutside(const host::FileIdentity& id) {
    for (const fs::directory_entry& item : fs::recursive_directory_iterator(outside_))
      if (inner_->Identity(item.path().string()) == id) return true;
    return false;
  }

  std::unique_ptr<host::FileSystem> inner_;
  std::string target_;
  std::string outside_;
};

// OK to every question, but only a few disk prompts per restore: a chain
// of volumes that never ends, or one that is missing, would otherwise ask
// forever.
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

// A scratch directory of this process, removed at exit. Kept in a plain
// array so that it outlives every static destructor.
char g_scratch_base[4096];

void RemoveScratchBase() {
  std::error_code ignored;
  fs::remove_all(g_scratch_base, ignored);
}

fs::path ScratchBase() {
  if (g_scratch_base[0] == '\0') {
    std::string pattern = (fs::temp_directory_path() / "restore_fuzz_XXXXXX").string();
    if (pattern.size() >= sizeof g_scratch_base || ::mkdtemp(pattern.data()) == nullptr)
      Fail("cannot make a scratch directory");
    pattern.copy(g_scratch_base, pattern.size());
    std::atexit(RemoveScratchBase);
  }
  return fs::path(g_scratch_base);
}

void WriteBytes(const fs::path& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) Fail("cannot write " + path.string());
}

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Restores the volumes (the second one only when given) from a fresh root
// and checks that nothing but the target directory changed.
void RestoreOnce(std::uint8_t settings, const std::uint8_t* first, std::size_t first_size, const std::uint8_t* second,
                 std::size_t second_size, bool two_volumes) {
  const fs::path root = ScratchBase() / "root";
  std::error_code ignored;
  fs::remove_all(root, ignored);
  fs::create_directories(root / "target");
  // Links planted in the target, leading outside it.
  fs::create_directories(root / "outside");
  WriteBytes(root / "outside/victim.txt", reinterpret_cast<const std::uint8_t*>("victim"), 6);
  fs::create_directory_symlink("../outside", root / "target/sub");
  fs::create_symlink("../outside/victim.txt", root / "target/victim.txt");
  const auto victim_time = fs::last_write_time(root / "outside/victim.txt");
  const fs::path volume1 = root / "Setup.pak", volume2 = root / "Setup.002";
  WriteBytes(volume1, first, first_size);
  if (two_volumes) WriteBytes(volume2, second, second_size);

  GuardedFileSystem files(host::MakeNativeFileSystem(), (root / "target").string(), (root / "outside").string());
  FuzzServices services(files);
  setup::TBackupFile backup(nullptr);
  backup.SetServices(&services);
  backup.SetRestoreMode(static_cast<setup::TRestoreMode>((settings & 7) % 5));
  backup.SetRestoreFullPath((settings & 8) != 0);
  int disks = 0;
  if (settings & 16)
    backup.OnNeedDisk = [&disks](setup::TComponent*, std::uint16_t, bool& go_on) {
      go_on = ++disks <= FuzzServices::kPrompts;
    };
  try {
    backup.Restore(volume1.string(), (root / "target").string());
  } catch (const std::runtime_error&) {
    // Archive faults, read errors and disk numbers that are no numbers.
  }

  for (const fs::directory_entry& item : fs::directory_iterator(root)) {
    std::string name = item.path().filename().string();
    if (name == "target" && item.is_directory() && !item.is_symlink()) continue;
    if (name == "outside") continue;
    if (name == "Setup.pak" || (two_volumes && name == "Setup.002")) continue;
    Fail("the restore left " + item.path().string() + " outside the target directory");
  }
  for (const fs::directory_entry& item : fs::directory_iterator(ScratchBase()))
    if (item.path().filename() != "root") Fail("the restore left " + item.path().string() + " beside its root");
  std::size_t outside_items = 0;
  for (auto it = fs::recursive_directory_iterator(root / "outside"); it != fs::recursive_directory_iterator(); ++it)
    ++outside_items;
  if (outside_items != 1 || ReadBytes(root / "outside/victim.txt") != "victim" ||
      fs::last_write_time(root / "outside/victim.txt") != victim_time)
    Fail("the restore changed the directory outside the target through a link");
  if (ReadBytes(volume1) != std::string(reinterpret_cast<const char*>(first), first_size))
    Fail("the first volume changed");
  if (two_volumes && ReadBytes(volume2) != std::string(reinterpret_cast<const char*>(second), second_size))
    Fail("the second volume changed");
  fs::remove_all(root, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::uint8_t settings = data[0];
  std::size_t split = static_cast<std::size_t>(data[1]) | static_cast<std::size_t>(data[2]) << 8;
  data += 3;
  size -= 3;
  if (split > size) split = size;
  RestoreOnce(settings, data, size, nullptr, 0, false);
  RestoreOnce(settings, data, split, data + split, size - split, true);
  return 0;
}
