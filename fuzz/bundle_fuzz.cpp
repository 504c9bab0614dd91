// libFuzzer target: arbitrary bytes read as a bundle (bundle/bundle.h), a
// file held in memory. LocateWhole may throw bundle::DamagedBundle and
// nothing else (the file reads whole, so never host::IoError); it finds no
// bundle only in a file without the mark. A layout it returns must fit the
// file: the trailer at its end and what its fields say, behind it at most
// the padding and a certificate table that ends the file, the payload's
// SHA-256 as the trailer holds it. ReadDescription must give that part of
// the file; StubImage, when it does not refuse, a stub that could make a
// bundle again (StubFault finds nothing); and WriteBundle with that stub,
// the description and the archive must write the same bytes up to the
// trailer (the signature's directory entry cleared, where there was one),
// which locate to the same layout.
//
// Input: the file's bytes.
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "fuzz/archive_scene.h"
#include "fuzz/memory_fs.h"

namespace {

constexpr const char* kBundle = "/setup.exe";
constexpr const char* kArchive = "/Setup.pak";
constexpr const char* kRewritten = "/again.exe";

std::string Slice(const std::string& bytes, std::uint64_t offset, std::uint64_t size) {
  return bytes.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(size));
}

bool SameLayout(const bundle::Layout& a, const bundle::Layout& b) {
  return a.payload_offset == b.payload_offset && a.description_size == b.description_size &&
         a.archive_size == b.archive_size && a.sha256 == b.sha256;
}

void CheckLayout(memfs::MemoryFileSystem& files, host::FileStream& file, const std::string& bytes,
                 const bundle::Layout& layout) {
  const auto* head = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::uint64_t end = layout.End();
  if (end > bytes.size() || end < bundle::kTrailerSize) fuzz::Fail("a layout beyond the file");
  std::optional<bundle::PeHead> pe = bundle::ReadPeHead(head, std::min<std::size_t>(bytes.size(), 4096));
  if (!pe || !pe->marked) fuzz::Fail("a bundle found in a file without the mark or headers");
  // Behind the trailer: up to 7 zero bytes, then the certificate table
  // that ends the file, when there is one.
  const std::uint64_t content_end = pe->security_size != 0 ? pe->security_offset : bytes.size();
  if (content_end < end || content_end - end > 7 ||
      Slice(bytes, end, content_end - end).find_first_not_of('\0') != std::string::npos)
    fuzz::Fail("a trailer that does not end the file's content");
  if (pe->security_size != 0 && std::uint64_t{pe->security_offset} + pe->security_size != bytes.size())
    fuzz::Fail("a certificate table that does not end the file");
  const std::array<unsigned char, bundle::kTrailerSize> trailer = bundle::EncodeTrailer(layout);
  if (std::memcmp(trailer.data(), head + end - bundle::kTrailerSize, trailer.size()) != 0)
    fuzz::Fail("a layout that is not the trailer's");
  bundle::Sha256 hash;
  hash.Update(head + layout.payload_offset, static_cast<std::size_t>(layout.description_size + layout.archive_size));
  if (hash.Finish() != layout.sha256) fuzz::Fail("a payload whose SHA-256 is not the trailer's");

  const std::string description = bundle::ReadDescription(file, layout);
  if (description != Slice(bytes, layout.payload_offset, layout.description_size))
    fuzz::Fail("a description that is not the file's");

  std::vector<unsigned char> stub;
  try {
    stub = bundle::StubImage(file, layout);
  } catch (const bundle::DamagedBundle&) {
    return;
  }
  if (stub.size() != layout.payload_offset) fuzz::Fail("a stub of another size than the payload's offset");
  if (const std::string fault = bundle::StubFault(stub); !fault.empty())
    fuzz::Fail("a bundle's own stub cannot make a bundle: " + fault);

  // The same parts written again: the bytes before the trailer's end, but
  // a signature's directory entry cleared (the new bundle is not signed).
  files.AddFile(kArchive, Slice(bytes, layout.ArchiveOffset(), layout.archive_size), {2024, 1, 1, 0, 0, 0});
  std::unique_ptr<host::FileStream> archive = files.Open(kArchive, host::OpenMode::Read);
  std::unique_ptr<host::FileStream> out = files.Open(kRewritten, host::OpenMode::Create);
  const bundle::Layout written = bundle::WriteBundle(*out, stub, description, *archive, layout.archive_size);
  if (!SameLayout(written, layout)) fuzz::Fail("a bundle written again has another layout");
  std::string expected = bytes.substr(0, static_cast<std::size_t>(end));
  if (pe->security_size != 0) expected.replace(static_cast<std::size_t>(pe->security_entry), 8, 8, '\0');
  std::string again(static_cast<std::size_t>(out->Size()), '\0');
  out->Seek(0);
  out->ReadExactly(again.data(), again.size());
  if (again != expected) fuzz::Fail("a bundle written again has other bytes");
  std::optional<bundle::Layout> located = bundle::LocateWhole(*out);
  if (!located || !SameLayout(*located, layout)) fuzz::Fail("a bundle written again locates elsewhere");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  memfs::MemoryFileSystem files;
  files.AddFile(kBundle, bytes, {2024, 1, 1, 0, 0, 0});
  std::unique_ptr<host::FileStream> file = files.Open(kBundle, host::OpenMode::Read);
  std::optional<bundle::Layout> layout;
  try {
    layout = bundle::LocateWhole(*file);
  } catch (const bundle::DamagedBundle&) {
    return 0;
  }
  if (!layout) {
    if (bundle::IsMarked(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()))
      fuzz::Fail("a marked file taken for a plain program");
    return 0;
  }
  CheckLayout(files, *file, bytes, *layout);
  return 0;
}
