// Recorded files for the uninstall record's tests: a file's size and
// SHA-256 as an install records them.
#pragma once

#include <string>

#include "app/install/uninstall_record.h"
#include "bundle/sha256.h"

namespace record_support {

inline bundle::Digest HashOf(const std::string& Text) {
  bundle::Sha256 hash;
  hash.Update(Text.data(), Text.size());
  return hash.Finish();
}

inline TRecordedFile Recorded(const std::string& Path, const std::string& Bytes) {
  return TRecordedFile{Path, Bytes.size(), HashOf(Bytes)};
}

}  // namespace record_support
