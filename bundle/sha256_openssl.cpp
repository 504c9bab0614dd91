/*
 * Hashes data piecewise with OpenSSL's EVP functions: construction starts the hash, Update feeds
 * it in as many calls as needed, and Finish ends it, after which the object takes no more data.
 */
#include <openssl/evp.h>

#include "bundle/sha256.h"

namespace bundle {

struct Sha256::State {
  EVP_MD_CTX* context = nullptr;
  ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : FState(std::make_unique<State>()) {
  FState->context = EVP_MD_CTX_new();
  // A throw here still frees the context, because FState is already built.
  if (FState->context == nullptr || EVP_DigestInit_ex(FState->context, EVP_sha256(), nullptr) != 1)
    throw HashError("cannot start a SHA-256 hash (EVP_DigestInit_ex)");
}

Sha256::~Sha256() = default;

void Sha256::Update(const void* data, std::size_t size) {
  if (EVP_DigestUpdate(FState->context, data, size) != 1) throw HashError("cannot hash (EVP_DigestUpdate)");
}

Digest Sha256::Finish() {
  Digest digest{};
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(FState->context, digest.data(), &size) != 1 || size != digest.size())
    throw HashError("cannot finish the SHA-256 hash (EVP_DigestFinal_ex)");
  return digest;
}

}  // namespace bundle
