/*
 * Works out an entry's target path, and whether to restore it, from the arguments alone, with no
 * file access of its own.
 */
#include "archive/restore_rules.h"

#include "archive/file_list.h"
#include "archive/paths.h"

namespace setup {

std::string StoredPart(const std::string& Name, bool FullPath, const std::string& Base) {
  if (!FullPath) return archive::ExtractFileName(Name);
  if (!Base.empty()) return archive::BelowBase(Name, Base).value_or(std::string());
  return Name.size() > 3 ? Name.substr(3) : std::string();
}

std::string RestoreTarget(const std::string& Name, const std::string& TargetDir, bool FullPath,
                          const std::string& Base) {
  if (TargetDir.empty()) return Name;
  // With FullPath, a name not below Base adds nothing, so the result is TargetDir itself and names
  // no file.
  return TargetDir + StoredPart(Name, FullPath, Base);
}

bool RestoreDecision(TRestoreMode Mode, bool Exists, std::int32_t Age, std::int32_t Stamp) {
  switch (Mode) {
    case rmAll: return true;
    case rmNoOverwrite: return !Exists;
    // An equal stamp is not newer: Age 100 and Stamp 100 leave the file alone.
    case rmNewer: return !Exists || Age < Stamp;
    case rmExisting: return Exists;
    case rmExistingNewer: return Exists && Age < Stamp;
  }
  return false;
}

}  // namespace setup
