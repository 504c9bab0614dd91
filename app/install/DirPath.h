// Making the target directory before a restore.
#pragma once

#include <optional>
#include <string>

#include "app/setup_options.h"
#include "platform/error.h"

// A directory that could not be made; carries the system's error code.
class EInOutError : public host::Error {
 public:
  explicit EInOutError(unsigned long Code);
  unsigned long ErrorCode() const { return FErrorCode; }

 private:
  unsigned long FErrorCode;
};

// Creates the directory Path and every missing directory above it, level by
// level at each backslash. A level that cannot be made is passed over (a
// network path's server prefix never can); the last one decides: throws
// EInOutError when Path does not exist as a directory afterwards.
void CreateDirPath(const std::string& Path);

// Dir as a full path, or as typed when the system cannot make it one.
std::string FullOrAsTyped(const std::string& Dir);

// The value of the environment variable Name in this process (UTF-8); none
// when it is not set. Names compare without regard to case.
std::optional<std::string> EnvironmentValue(const std::string& Name);

// Text with its variables filled in from this process's environment
// (setup_app::ExpandDir); Source names it in the fault.
setup_app::ExpandedDir ExpandDirHere(const std::string& Text, const std::string& Source);
