#include "bundle/bundle.h"

#include <algorithm>
#include <cstring>

#include "bundle/le_bytes.h"

namespace bundle {

namespace {

const char kMark[8] = {'S', 'E', 'T', 'U', 'P', 'B', 'N', 'D'};
const char kEndMark[8] = {'S', 'E', 'T', 'U', 'P', 'E', 'N', 'D'};
constexpr std::uint32_t kVersion = 1;
// The head read for the mark and the PE headers: every linker puts the
// headers in the first 4 KB.
constexpr std::size_t kHeadSize = 4096;
// A signer pads the file to 8 bytes before the certificate table.
constexpr std::size_t kMaxPadding = 7;
constexpr std::size_t kBufferSize = 256 * 1024;

void ReadAt(host::FileStream& file, std::uint64_t offset, unsigned char* buffer, std::size_t size) {
  file.Seek(static_cast<std::int64_t>(offset));
  file.ReadExactly(buffer, size);
}

}  // namespace

std::optional<PeHead> ReadPeHead(const unsigned char* head, std::size_t size) {
  if (size < 0x40 || head[0] != 'M' || head[1] != 'Z') return std::nullopt;
  const std::uint64_t pe = Get32(head + 0x3C);
  const std::uint64_t optional = pe + 24;
  if (optional + 2 > size || std::memcmp(head + pe, "PE\0\0", 4) != 0) return std::nullopt;
  const std::uint16_t optional_size = Get16(head + pe + 20);
  PeHead result;
  std::uint64_t count_at, directories;
  switch (Get16(head + optional)) {
    case 0x10B: count_at = 92, directories = 96; break;
    case 0x20B: count_at = 108, directories = 112, result.pe32_plus = true; break;
    default: return std::nullopt;
  }
  // The security directory is the fifth entry, eight bytes each.
  const std::uint64_t security = directories + 4 * 8;
  if (optional + security + 8 > size || security + 8 > optional_size) return std::nullopt;
  result.optional_offset = optional;
  result.directories_offset = optional + directories;
  result.directory_count = Get32(head + optional + count_at);
  result.section_table = optional + optional_size;
  result.section_count = Get16(head + pe + 6);
  if (result.directory_count > 4) {
    result.security_entry = optional + security;
    result.security_offset = Get32(head + optional + security);
    result.security_size = Get32(head + optional + security + 4);
  }
  result.marked = IsMarked(head, size);
  return result;
}

bool IsMarked(const unsigned char* head, std::size_t size) {
  return size >= kMarkOffset + sizeof kMark && std::memcmp(head + kMarkOffset, kMark, sizeof kMark) == 0;
}

// A head shorter than 48 bytes is left unmarked without an error. StubFault refuses such a stub
// beforehand, as ReadPeHead wants at least 64 bytes.
void Mark(unsigned char* head, std::size_t size) {
  if (size >= kMarkOffset + sizeof kMark) std::memcpy(head + kMarkOffset, kMark, sizeof kMark);
}

// The fields fill the array exactly: 8 + 4 + 4 + 3 * 8 + 32 + 8 = 80. A changed offset here needs
// the same change in DecodeTrailer.
std::array<unsigned char, kTrailerSize> EncodeTrailer(const Layout& layout) {
  std::array<unsigned char, kTrailerSize> bytes{};
  std::memcpy(bytes.data(), kMark, 8);
  Put32(&bytes[8], kVersion);
  Put32(&bytes[12], kTrailerSize);
  Put64(&bytes[16], layout.payload_offset);
  Put64(&bytes[24], layout.description_size);
  Put64(&bytes[32], layout.archive_size);
  std::memcpy(&bytes[40], layout.sha256.data(), layout.sha256.size());
  std::memcpy(&bytes[72], kEndMark, 8);
  return bytes;
}

// The caller must supply kTrailerSize bytes, since no length is passed. Only marks, version and
// trailer size are tested; whether the offsets and sizes make sense is for Locate to decide.
std::optional<Layout> DecodeTrailer(const unsigned char* bytes) {
  if (std::memcmp(bytes, kMark, 8) != 0 || std::memcmp(bytes + 72, kEndMark, 8) != 0 ||
      Get32(bytes + 8) != kVersion || Get32(bytes + 12) != kTrailerSize)
    return std::nullopt;
  Layout layout;
  layout.payload_offset = Get64(bytes + 16);
  layout.description_size = Get64(bytes + 24);
  layout.archive_size = Get64(bytes + 32);
  std::memcpy(layout.sha256.data(), bytes + 40, layout.sha256.size());
  return layout;
}

// Looks at no more than the 4 KB that Locate will read, so a stub with headers further in is
// refused now instead of giving a bundle that Locate calls damaged. The mark is tested before the
// signature, so a signed bundle is reported as a bundle.
std::string StubFault(const std::vector<unsigned char>& stub) {
  std::optional<PeHead> head = ReadPeHead(stub.data(), std::min(stub.size(), kHeadSize));
  if (!head) return "it is not a Windows program";
  if (head->marked) return "it is a bundle already";
  if (head->security_size != 0) return "it is signed; sign the bundle instead, after making it";
  return std::string();
}

// The stub is taken by value because the mark is written into it. It stays out of the digest, so a
// signer can later change its headers without upsetting Verify.
Layout WriteBundle(host::FileStream& out, std::vector<unsigned char> stub, const std::string& description,
                   host::FileStream& archive, std::uint64_t archive_size) {
  Layout layout;
  layout.payload_offset = stub.size();
  layout.description_size = description.size();
  layout.archive_size = archive_size;
  Mark(stub.data(), stub.size());
  out.WriteAll(stub.data(), stub.size());
  Sha256 hash;
  hash.Update(description.data(), description.size());
  out.WriteAll(description.data(), description.size());
  std::vector<unsigned char> buffer(kBufferSize);
  archive.Seek(0);
  // An archive of 600 KB goes out as 256, 256 and 88 KB; an empty one skips the loop, and the
  // digest then covers the description alone.
  for (std::uint64_t left = archive_size; left > 0;) {
    const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
    archive.ReadExactly(buffer.data(), part);
    hash.Update(buffer.data(), part);
    out.WriteAll(buffer.data(), part);
    left -= part;
  }
  layout.sha256 = hash.Finish();
  const std::array<unsigned char, kTrailerSize> trailer = EncodeTrailer(layout);
  out.WriteAll(trailer.data(), trailer.size());
  return layout;
}

std::optional<Layout> Locate(host::FileStream& file) {
  const std::int64_t signed_size = file.Size();
  // A negative size counts as an empty file, which then fails the mark test and yields no layout.
  const std::uint64_t size = signed_size > 0 ? static_cast<std::uint64_t>(signed_size) : 0;
  unsigned char head[kHeadSize];
  const std::size_t head_size = static_cast<std::size_t>(std::min<std::uint64_t>(size, kHeadSize));
  ReadAt(file, 0, head, head_size);
  // This is the dividing line: up to here a file is simply not a bundle, from here on whatever
  // does not fit is damage and throws.
  if (!IsMarked(head, head_size)) return std::nullopt;
  std::optional<PeHead> pe = ReadPeHead(head, head_size);
  if (!pe) throw DamagedBundle("its program headers are cut or damaged");

  std::uint64_t end = size;
  // In a signed file the content ends where the certificate table starts. The offset is tested
  // first so that the subtraction after it cannot wrap, and the table must reach exactly to the
  // file's last byte.
  if (pe->security_size != 0) {
    if (pe->security_offset > size) throw DamagedBundle("its signature starts past its end");
    if (pe->security_size > size - pe->security_offset) throw DamagedBundle("its signature is cut");
    if (std::uint64_t{pe->security_offset} + pe->security_size != size) throw DamagedBundle("data follows its signature");
    end = pe->security_offset;
  }
  unsigned char tail[kTrailerSize + kMaxPadding];
  const std::size_t tail_size = static_cast<std::size_t>(std::min<std::uint64_t>(end, sizeof tail));
  ReadAt(file, end - tail_size, tail, tail_size);
  // The tail is up to 87 bytes, a trailer and the most padding. With 3 zero bytes after the
  // trailer, trailer_end drops from 87 to 84 and the trailer starts at tail + 4. Stripping cannot
  // eat into a trailer, because its last byte is the 'D' of kEndMark.
  std::size_t trailer_end = tail_size;
  while (trailer_end > 0 && tail_size - trailer_end < kMaxPadding && tail[trailer_end - 1] == 0) --trailer_end;
  std::optional<Layout> layout;
  if (trailer_end >= kTrailerSize) layout = DecodeTrailer(tail + trailer_end - kTrailerSize);
  if (!layout) throw DamagedBundle("it has no trailer at its end");
  // The file offset just past the trailer, without padding. A stub of 100000, a description of
  // 2000 and an archive of 500000 bytes must put it at 602080 exactly.
  const std::uint64_t content_end = end - (tail_size - trailer_end);
  // Each size is checked against the file before they are added up, so the
  // sum cannot wrap.
  if (layout->payload_offset < kMarkOffset + sizeof kMark || layout->payload_offset > content_end ||
      layout->description_size > kMaxDescription || layout->archive_size > content_end ||
      layout->End() != content_end)
    throw DamagedBundle("its trailer does not fit the file's length");
  return layout;
}

std::string PayloadFault(host::FileStream& file, const Layout& layout, const std::atomic<bool>* stop) {
  Sha256 hash;
  std::vector<unsigned char> buffer(kBufferSize);
  file.Seek(static_cast<std::int64_t>(layout.payload_offset));
  std::uint64_t left = layout.description_size + layout.archive_size;
  while (left > 0) {
    if (stop != nullptr && stop->load()) return std::string();
    const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(left, kBufferSize));
    if (file.Read(buffer.data(), part) != part) return "it ends inside its payload";
    hash.Update(buffer.data(), part);
    left -= part;
  }
  if (hash.Finish() != layout.sha256) return "its payload's SHA-256 is not the one its trailer holds";
  return std::string();
}

void Verify(host::FileStream& file, const Layout& layout) {
  if (std::string fault = PayloadFault(file, layout); !fault.empty()) throw DamagedBundle(fault);
}

// Locate has capped the size at kMaxDescription, which bounds this allocation. The digest is not
// checked here; that takes Verify or LocateWhole.
std::string ReadDescription(host::FileStream& file, const Layout& layout) {
  std::string text(static_cast<std::size_t>(layout.description_size), '\0');
  if (!text.empty()) ReadAt(file, layout.payload_offset, reinterpret_cast<unsigned char*>(&text[0]), text.size());
  return text;
}

std::string HexText(const Digest& digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : digest) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

std::optional<Layout> LocateWhole(host::FileStream& file) {
  std::optional<Layout> layout = Locate(file);
  if (layout) Verify(file, *layout);
  return layout;
}

std::vector<unsigned char> StubImage(host::FileStream& file, const Layout& layout) {
  // Locate bounds the offset only by the file's length, so this limit of 1 GB comes before the
  // allocation.
  if (layout.payload_offset > (1u << 30)) throw DamagedBundle("its setup program is too large");
  std::vector<unsigned char> stub(static_cast<std::size_t>(layout.payload_offset));
  ReadAt(file, 0, stub.data(), stub.size());
  std::optional<PeHead> pe = ReadPeHead(stub.data(), stub.size());
  // A marked head also proves that the vector reaches past the mark, which the clearing below
  // relies on.
  if (!pe || !pe->marked) throw DamagedBundle("its setup program is no marked program");
  std::memset(stub.data() + kMarkOffset, 0, sizeof kMark);
  // A bundle's signature covers the payload and lies beyond it: the program
  // alone is not signed.
  if (pe->security_size != 0 && pe->security_entry + 8 <= stub.size())
    std::memset(stub.data() + pe->security_entry, 0, 8);
  return stub;
}

}  // namespace bundle
