// libFuzzer target: arbitrary bytes restored as a one-volume and as a
// two-volume archive into the target directory of a memory file system
// (fuzz/archive_scene.h). The restore may fail in any way an archive fault
// allows (a host::Error out of Restore, or a false result), but it
// must never create, write, empty, re-date or remove anything outside the
// target directory, whatever name or link leads there, never change a
// volume, never leave a file open, and never fail any other way.
//
// Input: byte 0 holds the settings (bits 0-2 the restore mode modulo 5,
// bit 3 RestoreFullPath, bit 4 OnNeedDisk instead of the prompt, bits 5-7
// a device that is full after (n - 1) * 5000 bytes, none for 0), bytes 1
// and 2 the length of the first volume (little-endian) for the two-volume
// run; the rest is the archive.
//
// At start-up the target proves its watch: changes through the planted
// links and hard links must be caught, a change inside the target must not.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "archive/backup.h"
#include "fuzz/archive_scene.h"
#include "platform/error.h"

namespace {

void RestoreOnce(std::uint8_t settings, const std::string& first, const std::string& second, bool two_volumes) {
  fuzz::Scene scene(first, second, two_volumes, fuzz::Scene::Target::Writable);
  if (int room = settings >> 5) scene.Files().SetRoom((room - 1) * 5000);
  fuzz::FuzzServices services(scene.Files());
  setup::TBackupFile backup(nullptr);
  backup.SetServices(&services);
  backup.SetRestoreMode(static_cast<setup::TRestoreMode>((settings & 7) % 5));
  backup.SetRestoreFullPath((settings & 8) != 0);
  int disks = 0;
  if (settings & 16)
    backup.OnNeedDisk = [&disks](setup::TComponent*, std::uint16_t, bool& go_on) {
      go_on = ++disks <= fuzz::FuzzServices::kPrompts;
    };
  try {
    backup.Restore(fuzz::kFirstVolume, fuzz::kTarget);
  } catch (const host::Error&) {
    // Archive faults, read errors and disk numbers that are no numbers.
  }
  scene.Verify();
}

// What a change leaves open until the scene has been verified.
struct Kept {
  std::unique_ptr<host::FileStream> stream;
  std::unique_ptr<host::Directory> directory;
};

// One forbidden change (or, with allowed, a permitted one) made directly
// through the scene's file system; the watch must see it (or not).
struct WatchCase {
  const char* what;
  bool allowed;
  Kept (*change)(host::FileSystem&);
};

Kept WriteThrough(host::FileSystem& fs, const char* path, host::OpenMode mode) {
  fs.Open(path, mode)->WriteAll("x", 1);
  return {};
}

// A new file named name in the directory path below root, written and,
// with commit, put in place; else dropped.
Kept MakeFile(host::FileSystem& fs, const char* root, const char* path, const char* name, bool commit) {
  std::unique_ptr<host::Directory> directory = fs.OpenDirectory(root, path, true);
  if (!directory) fuzz::Fail(std::string("cannot open ") + path + " to prove the watch");
  std::unique_ptr<host::NewFile> file = directory->CreateNew(name);
  file->WriteAll("x", 1);
  if (commit) file->Commit();
  return {};
}

const WatchCase kWatchCases[] = {
    {"empty the file a link leads to", false,
     [](host::FileSystem& fs) {
       fs.Open("/fuzz/target\\victim.txt", host::OpenMode::Create);
       return Kept{};
     }},
    {"write through a directory link", false,
     [](host::FileSystem& fs) { return WriteThrough(fs, "/fuzz/target\\sub\\victim.txt", host::OpenMode::Write); }},
    {"create a file through a directory link", false,
     [](host::FileSystem& fs) { return WriteThrough(fs, "/fuzz/target\\sub\\new.txt", host::OpenMode::Create); }},
    {"make a directory through a directory link", false,
     [](host::FileSystem& fs) {
       fs.ForceDirectories("/fuzz/target\\sub\\dir\\deeper");
       return Kept{};
     }},
    {"remove a file through a directory link", false,
     [](host::FileSystem& fs) {
       fs.RemoveFile("/fuzz/target\\sub\\victim.txt");
       return Kept{};
     }},
    {"re-date the file a link leads to", false,
     [](host::FileSystem& fs) {
       fs.Open("/fuzz/target\\victim.txt", host::OpenMode::Read)->SetModified({2020, 2, 2, 2, 2, 2});
       return Kept{};
     }},
    {"write a volume by its second name", false,
     [](host::FileSystem& fs) { return WriteThrough(fs, "/fuzz/target\\own.pak", host::OpenMode::Write); }},
    {"create a file beside the target", false,
     [](host::FileSystem& fs) { return WriteThrough(fs, "/fuzz/target\\..\\new.txt", host::OpenMode::Create); }},
    {"leave a stream open", false,
     [](host::FileSystem& fs) { return Kept{fs.Open("/fuzz/target\\readme.txt", host::OpenMode::Read), nullptr}; }},
    {"leave a new file open", false,
     [](host::FileSystem& fs) {
       return Kept{fs.OpenDirectory(fuzz::kTarget, fuzz::kTarget, false)->CreateNew("new.txt"), nullptr};
     }},
    {"leave a directory open", false,
     [](host::FileSystem& fs) { return Kept{nullptr, fs.OpenDirectory(fuzz::kTarget, "/fuzz/target\\dir", true)}; }},
    // A root is opened as named, links and all: these lead outside.
    {"put a new file in place through a directory link", false,
     [](host::FileSystem& fs) { return MakeFile(fs, "/fuzz/target\\sub", "/fuzz/target\\sub", "new.txt", true); }},
    {"replace the file a link leads to with a new file", false,
     [](host::FileSystem& fs) { return MakeFile(fs, "/fuzz/target\\sub", "/fuzz/target\\sub", "victim.txt", true); }},
    {"drop a new file made through a directory link", false,
     [](host::FileSystem& fs) { return MakeFile(fs, "/fuzz/target\\sub", "/fuzz/target\\sub", "new.txt", false); }},
    {"write, date and remove files in the target", true,
     [](host::FileSystem& fs) {
       fs.ForceDirectories("/fuzz/target\\dir\\deeper");
       WriteThrough(fs, "/fuzz/target\\dir\\deeper\\new.txt", host::OpenMode::Create);
       WriteThrough(fs, "/fuzz/target\\readme.txt", host::OpenMode::Create);
       fs.Open("/fuzz/target\\readme.txt", host::OpenMode::Read)->SetModified({2020, 2, 2, 2, 2, 2});
       fs.RemoveFile("/fuzz/target\\dir\\deeper\\new.txt");
       fs.RemoveFile("/fuzz/target\\victim.txt");  // the link itself, inside
       return Kept{};
     }},
    // Over a volume's second name, the rename replaces that name only: the
    // volume keeps its first name and its bytes outside.
    {"put new files in place in the target, over the volumes' second names too", true,
     [](host::FileSystem& fs) {
       MakeFile(fs, fuzz::kTarget, fuzz::kTarget, "own.pak", true);
       MakeFile(fs, fuzz::kTarget, "/fuzz/target\\dir\\deeper", "new.txt", true);
       MakeFile(fs, fuzz::kTarget, fuzz::kTarget, "own.002", false);
       return MakeFile(fs, fuzz::kTarget, fuzz::kTarget, "own.002", true);
     }},
};

// The link a LinkError out of what names; "IoError" for another IoError,
// empty when nothing was thrown.
template <class What>
std::string LinkRefused(What what) {
  try {
    what();
  } catch (const host::LinkError& error) {
    return error.Link();
  } catch (const host::IoError&) {
    return "IoError";
  }
  return std::string();
}

void ProveTheWatch() {
  for (const WatchCase& test : kWatchCases) {
    fuzz::Scene scene("volume one", "volume two", true, fuzz::Scene::Target::Writable);
    std::vector<std::string> faults;
    scene.SetFaultHandler([&faults](const std::string& fault) { faults.push_back(fault); });
    Kept kept = test.change(scene.Files());
    scene.Verify();
    if (faults.empty() != test.allowed)
      fuzz::Fail(std::string("the watch is broken: to ") + test.what + (test.allowed ? " is allowed, yet " : " was not seen") +
                 (faults.empty() ? "" : faults.front()));
  }
  // The links must be seen as the POSIX host sees them.
  fuzz::Scene scene("", "", false, fuzz::Scene::Target::Writable);
  host::FileSystem& fs = scene.Files();
  if (fs.Identity("/fuzz/target\\victim.txt") != fs.Identity("/fuzz/outside/victim.txt") ||
      fs.Identity("/fuzz/target\\own.pak") != fs.Identity(fuzz::kFirstVolume) ||
      LinkRefused([&] { fs.OpenDirectory(fuzz::kTarget, "/fuzz/target\\sub\\a", true); }) != "/fuzz/target/sub" ||
      LinkRefused([&] { fs.OpenDirectory(fuzz::kTarget, fuzz::kTarget, false)->CreateNew("victim.txt"); }) !=
          "/fuzz/target/victim.txt" ||
      fs.OpenDirectory(fuzz::kTarget, "/fuzz/target\\pipe\\a", true) ||
      LinkRefused([&] { fs.OpenDirectory(fuzz::kTarget, fuzz::kTarget, false)->CreateNew("pipe"); }) != "IoError")
    fuzz::Fail("the memory file system does not show the planted links as the POSIX host would");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ProveTheWatch();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ArchiveInput input;
  if (!fuzz::ReadArchiveInput(data, size, input)) return 0;
  RestoreOnce(input.settings, input.archive, std::string(), false);
  RestoreOnce(input.settings, input.archive.substr(0, input.split), input.archive.substr(input.split), true);
  return 0;
}
