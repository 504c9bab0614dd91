// SHA-256 through the system's own library: BCrypt on Windows, OpenSSL's
// libcrypto elsewhere.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/error.h"

namespace bundle {

using Digest = std::array<unsigned char, 32>;

// The library could not hash; the text says which call failed.
class HashError : public host::Error {
 public:
  using host::Error::Error;
};

// One running hash. Throws HashError when the library refuses.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(const void* data, std::size_t size);
  // The digest of everything given so far; nothing may be added after it.
  Digest Finish();

 private:
  struct State;
  std::unique_ptr<State> FState;
};

}  // namespace bundle
