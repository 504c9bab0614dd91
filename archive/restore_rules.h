// The restore's decisions as plain functions of their facts: where an entry
// goes, whether its name may be restored there, and whether the restore
// mode restores it. The engine gathers the facts from the file system first.
#pragma once

#include <cstdint>
#include <string>

namespace setup {

enum TRestoreMode { rmAll, rmNoOverwrite, rmNewer, rmExisting, rmExistingNewer };

// The part of a stored name placed below a target directory: the file name
// alone, or with FullPath the name less its three-character drive prefix
// ("D:\Src\a.txt" gives "a.txt", or "Src\a.txt"). With FullPath and a
// Base (a directory ending in a backslash), the name less Base instead
// ("D:\Src\" gives "a.txt"), and empty for a name not below Base.
std::string StoredPart(const std::string& Name, bool FullPath, const std::string& Base = std::string());

// The target path of an entry. TargetDir is empty (the stored name as it
// stands) or ends in a backslash (TargetDir followed by StoredPart).
std::string RestoreTarget(const std::string& Name, const std::string& TargetDir, bool FullPath,
                          const std::string& Base = std::string());

// Whether the mode restores an entry with this stamp. Exists: a file is at
// the target path; Age: its modification time as a stamp (-1 when none).
// Age and stamp compare as signed 32-bit integers.
bool RestoreDecision(TRestoreMode Mode, bool Exists, std::int32_t Age, std::int32_t Stamp);

}  // namespace setup
