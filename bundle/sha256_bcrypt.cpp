#include <windows.h>

#include <bcrypt.h>

#include <vector>

#include "bundle/sha256.h"
#include "platform/concat.h"

namespace bundle {

namespace {

// BCrypt is loaded from the system directory when first needed, never
// imported: a program started from a download folder would otherwise load
// whatever bcrypt.dll lies beside it.
struct BCryptCalls {
  decltype(&BCryptOpenAlgorithmProvider) OpenAlgorithmProvider = nullptr;
  decltype(&BCryptCloseAlgorithmProvider) CloseAlgorithmProvider = nullptr;
  decltype(&BCryptGetProperty) GetProperty = nullptr;
  decltype(&BCryptCreateHash) CreateHash = nullptr;
  decltype(&BCryptHashData) HashData = nullptr;
  decltype(&BCryptFinishHash) FinishHash = nullptr;
  decltype(&BCryptDestroyHash) DestroyHash = nullptr;
};

template <class T>
void Find(HMODULE library, const char* name, T& call) {
  call = reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(library, name)));
  if (call == nullptr) throw HashError(host::Concat({"SHA-256 failed: bcrypt.dll has no ", name}));
}

// The static is initialised once, even with several threads. If loading throws, it stays
// uninitialised and the next call tries again. The library is not freed, as the pointers are used
// until the last State is gone.
const BCryptCalls& Calls() {
  static const BCryptCalls calls = [] {
    // By its full path: the search flags for the system directory are
    // missing on a Windows 7 without its updates.
    wchar_t path[MAX_PATH];
    UINT length = GetSystemDirectoryW(path, MAX_PATH);
    HMODULE library = nullptr;
    // The 12 is the 11 characters of "\bcrypt.dll" and the terminating null. If the buffer is too
    // small, GetSystemDirectoryW returns the size it needs, which fails this test as well.
    if (length > 0 && length + 12 < MAX_PATH) {
      lstrcpyW(path + length, L"\\bcrypt.dll");
      library = LoadLibraryW(path);
    }
    if (library == nullptr) throw HashError("SHA-256 failed: cannot load bcrypt.dll from the system directory");
    BCryptCalls found;
    Find(library, "BCryptOpenAlgorithmProvider", found.OpenAlgorithmProvider);
    Find(library, "BCryptCloseAlgorithmProvider", found.CloseAlgorithmProvider);
    Find(library, "BCryptGetProperty", found.GetProperty);
    Find(library, "BCryptCreateHash", found.CreateHash);
    Find(library, "BCryptHashData", found.HashData);
    Find(library, "BCryptFinishHash", found.FinishHash);
    Find(library, "BCryptDestroyHash", found.DestroyHash);
    return found;
  }();
  return calls;
}

// Error and warning codes have the top bit set and are therefore negative as an NTSTATUS.
bool Succeeded(NTSTATUS status) { return status >= 0; }

std::string Failure(const char* call, NTSTATUS status) {
  char code[16];
  wsprintfA(code, "0x%08lX", static_cast<unsigned long>(status));
  return host::Concat({"SHA-256 failed: ", call, " returned ", code});
}

}  // namespace

struct Sha256::State {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  // The hash object's memory, given by the caller: Windows 7 keeps none
  // of its own for it.
  std::vector<UCHAR> object;
  // Runs before the members are destroyed, so the hash is gone before its memory in object is
  // freed. Either handle is null when the constructor threw part way.
  ~State() {
    if (hash != nullptr) Calls().DestroyHash(hash);
    if (algorithm != nullptr) Calls().CloseAlgorithmProvider(algorithm, 0);
  }
};

Sha256::Sha256() : FState(std::make_unique<State>()) {
  const BCryptCalls& calls = Calls();
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  NTSTATUS status = calls.OpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
  if (!Succeeded(status)) throw HashError(Failure("BCryptOpenAlgorithmProvider", status));
  // Stored at once: if a later step throws, ~Sha256 does not run, but the FState member is still
  // destroyed and closes the handle.
  FState->algorithm = algorithm;
  DWORD object_size = 0;
  ULONG got = 0;
  status = calls.GetProperty(algorithm, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&object_size),
                             sizeof object_size, &got, 0);
  if (!Succeeded(status)) throw HashError(Failure("BCryptGetProperty", status));
  // The hash lives in this buffer from BCryptCreateHash on, so the vector must not be resized
  // afterwards.
  FState->object.resize(object_size);
  BCRYPT_HASH_HANDLE hash = nullptr;
  status = calls.CreateHash(algorithm, &hash, FState->object.data(), object_size, nullptr, 0, 0);
  if (!Succeeded(status)) throw HashError(Failure("BCryptCreateHash", status));
  FState->hash = hash;
}

// Defined here because unique_ptr needs the complete State to delete it.
Sha256::~Sha256() = default;

void Sha256::Update(const void* data, std::size_t size) {
  const UCHAR* bytes = static_cast<const UCHAR*>(data);
  // 2.5 GB go in as pieces of 1, 1 and 0.5 GB. A size of 0 makes no call, so data may then be
  // null.
  while (size > 0) {
    // BCryptHashData takes a 32-bit length.
    ULONG part = size > 0x40000000u ? 0x40000000u : static_cast<ULONG>(size);
    NTSTATUS status = Calls().HashData(FState->hash, const_cast<PUCHAR>(bytes), part, 0);
    if (!Succeeded(status)) throw HashError(Failure("BCryptHashData", status));
    bytes += part;
    size -= part;
  }
}

Digest Sha256::Finish() {
  Digest digest{};
  NTSTATUS status = Calls().FinishHash(FState->hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
  if (!Succeeded(status)) throw HashError(Failure("BCryptFinishHash", status));
  return digest;
}

}  // namespace bundle
