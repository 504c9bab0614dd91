/*
 * Builds a small in-memory file tree around one or two archive volumes and reports a fault when
 * code run on it changes what it must not. A layout is made once for each pairing of volume count
 * and target kind, with node identities and change numbers recorded. A scene works on a clone of
 * it, or on the file system an earlier scene left unchanged. Changes are checked twice: by the
 * hook as they happen, and by Verify, which compares a new walk with the record. Verify has to be
 * called before the scene ends, as the destructor reports nothing.
 */
#include "fuzz/archive_scene.h"

#include <errno.h>

#include <cstdio>
#include <cstdlib>

namespace fuzz {

namespace {

const host::LocalTime kOld{2000, 1, 1, 10, 0, 0};

const char* ChangeName(memfs::MemoryFileSystem::Change change) {
  switch (change) {
    case memfs::MemoryFileSystem::Change::AddName: return "creates";
    case memfs::MemoryFileSystem::Change::RemoveName: return "removes";
    case memfs::MemoryFileSystem::Change::Truncate: return "empties";
    case memfs::MemoryFileSystem::Change::Write: return "writes";
    case memfs::MemoryFileSystem::Change::Date: return "re-dates";
  }
  return "changes";
}

std::pair<std::uint64_t, std::uint64_t> Key(const host::FileIdentity& id) { return {id.device, id.file}; }

}  // namespace

void Fail(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what.c_str());
  std::abort();
}

// Bytes 1 and 2 hold the split, low byte first, limited to the archive's size: 05 01 gives 261,
// which becomes 100 for an archive of 100 bytes. Exactly three bytes give an empty archive and
// split 0.
bool ReadArchiveInput(const std::uint8_t* data, std::size_t size, ArchiveInput& input) {
  if (size < 3) return false;
  input.settings = data[0];
  input.archive.assign(reinterpret_cast<const char*>(data) + 3, size - 3);
  input.split = static_cast<std::size_t>(data[1]) | static_cast<std::size_t>(data[2]) << 8;
  if (input.split > input.archive.size()) input.split = input.archive.size();
  return true;
}

Scene::Layout& Scene::LayoutFor(bool two_volumes, Target target) {
  static Layout layouts[2][2];
  Layout& layout = layouts[two_volumes][target == Target::Writable];
  if (layout.files) return layout;
  layout.files = std::make_unique<memfs::MemoryFileSystem>();
  memfs::MemoryFileSystem& files = *layout.files;
  files.AddDirectories("/fuzz/outside");
  files.AddDirectories(kTarget);
  files.AddFile("/fuzz/outside/victim.txt", "victim", kOld);
  files.AddFile(kFirstVolume, std::string(), kOld);
  if (two_volumes) files.AddFile(kSecondVolume, std::string(), kOld);
  files.AddLink("/fuzz/Setup.003", "Setup.pak");
  files.AddLink("/fuzz/target/sub", "../outside");
  files.AddLink("/fuzz/target/victim.txt", "../outside/victim.txt");
  // A hard link shares the volume's identity, so a write through this name inside the target is
  // still recognised as a change to the volume.
  files.AddHardLink("/fuzz/target/own.pak", kFirstVolume);
  if (two_volumes) files.AddHardLink("/fuzz/target/own.002", kSecondVolume);
  files.AddFile("/fuzz/target/readme.txt", "old text", kOld);
  files.AddFifo("/fuzz/target/pipe");
  const host::FileIdentity target_id = *files.Identity(kTarget);
  Watch(files, target, [&](const std::string& path, const memfs::NodeView& view, bool) {
    layout.watched.push_back({path, view.identity, view.change});
    // The target's own identity stays out of the set, so that OnChange accepts changes to a
    // writable target directory itself.
    if (view.identity != target_id) layout.outside_ids.insert(Key(view.identity));
  });
  return layout;
}

void Scene::Watch(memfs::MemoryFileSystem& files, Target target,
                  const std::function<void(const std::string&, const memfs::NodeView&, bool)>& visit) {
  files.Walk("/", [&](const std::string& path, const memfs::NodeView& view) {
    // What a writable target holds may change, the target itself may not
    // go or be replaced.
    bool writable = target == Target::Writable && path == kTarget;
    visit(path, view, writable);
    return !writable;
  });
}

Scene::Scene(std::string first, std::string second, bool two_volumes, Target target)
    : FLayout(LayoutFor(two_volumes, target)),
      FFiles(FLayout.spare ? std::move(FLayout.spare) : FLayout.files->Clone()),
      FFirst(std::move(first)),
      FSecond(std::move(second)),
      FTwoVolumes(two_volumes),
      FTarget(target),
      FFault(Fail) {
  // The volumes are filled before the hook is set, so filling them is not reported as a change.
  FFiles->ReplaceBytes(kFirstVolume, FFirst);
  if (FTwoVolumes) FFiles->ReplaceBytes(kSecondVolume, FSecond);
  FFiles->SetChangeHook([this](memfs::MemoryFileSystem::Change change, const host::FileIdentity& id,
                               const std::string& path) { OnChange(change, id, path); });
}

Scene::~Scene() {
  // Copying the layout costs more than many a restore; most inputs change
  // nothing, and their file system serves the next scene as it is.
  if (FFiles->Changes() != FLayout.files->Changes() || FFiles->OpenStreams() != 0 ||
      FFiles->OpenDirectories() != 0)
    return;
  // The hook holds this scene's address and the file system outlives the scene, so it must be
  // cleared before the handover.
  FFiles->SetChangeHook(nullptr);
  FFiles->SetRoom(-1);
  FLayout.spare = std::move(FFiles);
}

void Scene::OnChange(memfs::MemoryFileSystem::Change change, const host::FileIdentity& id, const std::string& path) {
  if (FTarget == Target::ReadOnly) {
    Fault(std::string(ChangeName(change)) + " " + path + ", and nothing may change");
    return;
  }
  // Judged by identity, not by path, so a change that arrives through a link counts as one to the
  // file it reaches.
  if (FLayout.outside_ids.count(Key(id)) != 0)
    Fault(std::string(ChangeName(change)) + " " + path + ", which reaches a file or directory outside " + kTarget);
}

void Scene::Verify() {
  if (FFiles->OpenStreams() != 0) Fault(std::to_string(FFiles->OpenStreams()) + " stream(s) left open");
  if (FFiles->OpenDirectories() != 0)
    Fault(std::to_string(FFiles->OpenDirectories()) + " directory(ies) left open");
  // Every change takes a new change number; with none taken, the tree is
  // the layout's as it was copied, and the walk below would find nothing.
  if (FFiles->Changes() == FLayout.files->Changes()) {
    VerifyVolumes();
    return;
  }
  // Steps through the record and the new walk together, which needs both in ascending path order.
  // With a and c recorded, meeting b after a means b appeared; meeting d there means c
  // disappeared. Only the first difference is kept, since the two are out of step after it.
  const std::vector<Seen>& before = FLayout.watched;
  std::size_t next = 0;
  std::string difference;
  Watch(*FFiles, FTarget, [&](const std::string& path, const memfs::NodeView& view, bool writable) {
    if (!difference.empty()) return;
    if (next == before.size() || path < before[next].path) {
      difference = path + " appeared";
    } else if (path > before[next].path) {
      difference = before[next].path + " disappeared";
    } else if (view.identity != before[next].identity) {
      // Catches a file that was removed and made again under the same name.
      difference = path + " is another file";
    } else if (view.change != before[next].change && !writable) {
      difference = path + " changed";
    }
    ++next;
  });
  // Records left over after the walk are paths it no longer met.
  if (difference.empty() && next < before.size()) difference = before[next].path + " disappeared";
  if (!difference.empty()) Fault(difference + (FTarget == Target::ReadOnly ? "" : std::string(" outside ") + kTarget));
  VerifyVolumes();
}

void Scene::VerifyVolumes() {
  // The change numbers say so already; the bytes say it without trusting them.
  FFiles->Walk(kFirstVolume, [&](const std::string&, const memfs::NodeView& view) {
    if (view.bytes != FFirst) Fault("the first volume changed");
    return false;
  });
  if (FTwoVolumes)
    FFiles->Walk(kSecondVolume, [&](const std::string&, const memfs::NodeView& view) {
      if (view.bytes != FSecond) Fault("the second volume changed");
      return false;
    });
}

}  // namespace fuzz
