// The ARCHIVE operand of list, test and extract: an archive's first
// volume, or a bundle carrying one.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "bundle/bundle.h"
#include "platform/error.h"
#include "platform/host_fs.h"

namespace pak {

struct ArchiveInput {
  // Reads the archive at the path given: for a bundle, its archive alone.
  std::unique_ptr<host::FileSystem> fs;
  // Set when the path is a bundle; its SHA-256 has been checked.
  std::optional<bundle::Layout> bundle;
};

// The host's file system for path, and when path is a bundle, the view of
// its archive, after its payload's SHA-256 was checked. Throws
// host::Error naming path when it is a damaged or incomplete bundle,
// or a Windows program that is no bundle.
// A path that is no regular file is left to the caller.
ArchiveInput OpenArchiveInput(const std::string& path, const host::HostOptions& options = {});

}  // namespace pak
