// A bundle: one file that is the setup program followed by its package.
//
//   stub      the setup program (a PE file), its DOS header marked (and,
//             for Setup.inf's Scope, its manifest's execution level set:
//             bundle/execution_level.h)
//   payload   the bytes of Setup.inf, then the bytes of the archive, as they are
//   trailer   80 bytes, little-endian:
//               0  "SETUPBND"
//               8  format version, 32 bits (1)
//              12  trailer size, 32 bits (80)
//              16  payload offset (the stub's size), 64 bits
//              24  Setup.inf's size, 64 bits
//              32  the archive's size, 64 bits
//              40  SHA-256 of the payload, 32 bytes
//              72  "SETUPEND"
//   (padding and a certificate table, when the file has been signed)
//
// The mark is "SETUPBND" at offset 0x28 of the stub, in reserved words of
// the DOS header that Windows does not read. It says that the file must
// carry a payload: a marked file whose trailer is missing or does not fit,
// or whose payload's digest differs, is a damaged or cut download. A
// signature goes after the trailer, where the PE security directory says;
// the signer pads to 8 bytes before it, so up to 7 zero bytes may follow
// the trailer.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bundle/sha256.h"
#include "platform/error.h"
#include "platform/host_fs.h"

namespace bundle {

constexpr std::size_t kTrailerSize = 80;
constexpr std::size_t kMarkOffset = 0x28;
// Setup.inf is read whole into memory: no sound one comes near this.
constexpr std::uint64_t kMaxDescription = 1u << 20;

// Where a bundle's parts lie in its file.
struct Layout {
  std::uint64_t payload_offset = 0;  // Setup.inf's first byte; the stub's size
  std::uint64_t description_size = 0;
  std::uint64_t archive_size = 0;
  Digest sha256{};

  std::uint64_t ArchiveOffset() const { return payload_offset + description_size; }
  std::uint64_t End() const { return ArchiveOffset() + archive_size + kTrailerSize; }
};

// A marked file that is not a whole bundle; the text says what is wrong.
class DamagedBundle : public host::Error {
 public:
  using host::Error::Error;
};

// What the headers of a PE file say that a bundle needs.
struct PeHead {
  bool pe32_plus = false;
  bool marked = false;
  std::uint32_t security_offset = 0;  // the certificate table: a file offset
  std::uint32_t security_size = 0;    // 0 when the file is not signed
  std::uint64_t security_entry = 0;   // where the security directory's entry lies in the head
  // Where the rest of the headers lie, as the headers say (not checked
  // against size beyond the security directory's entry).
  std::uint64_t optional_offset = 0;     // the optional header; its checksum is at +64
  std::uint64_t directories_offset = 0;  // the data directories, 8 bytes each
  std::uint32_t directory_count = 0;     // as the optional header gives it
  std::uint64_t section_table = 0;       // 40 bytes a section
  std::uint16_t section_count = 0;
};

// The head of a PE file (its first bytes, size of them); none when it is
// not one (no "MZ", no "PE\0\0" where the DOS header points, an optional
// header of another kind, or headers beyond size).
std::optional<PeHead> ReadPeHead(const unsigned char* head, std::size_t size);

// True when the head carries the mark (size covers offset 0x30).
bool IsMarked(const unsigned char* head, std::size_t size);
void Mark(unsigned char* head, std::size_t size);

std::array<unsigned char, kTrailerSize> EncodeTrailer(const Layout& layout);
// None when the bytes are not a trailer of this version.
std::optional<Layout> DecodeTrailer(const unsigned char* bytes);

// Why the setup program in stub cannot be a bundle's stub (not a PE file,
// signed, already a bundle); empty when it can.
std::string StubFault(const std::vector<unsigned char>& stub);

// Writes a bundle to out: stub marked, then description, then archive_size
// bytes of archive from its start, then the trailer. Returns its layout.
// Throws host::IoError when archive ends early or out cannot be written.
// Memory stays constant whatever the archive's size.
Layout WriteBundle(host::FileStream& out, std::vector<unsigned char> stub, const std::string& description,
                   host::FileStream& archive, std::uint64_t archive_size);

// The layout of the bundle file; none when the file is not marked (a plain
// setup program, or no program at all). Throws DamagedBundle for a marked
// file whose trailer is missing, does not fit its length or whose
// signature is cut; host::IoError when it cannot be read. Reads only the
// head and the end of the file.
std::optional<Layout> Locate(host::FileStream& file);

// Reads the payload and throws DamagedBundle when its SHA-256 is not the
// trailer's (or the file ends early). Memory stays constant.
void Verify(host::FileStream& file, const Layout& layout);

// Verify's verdict as a text, throwing nothing for a damaged payload (a
// read that fails still throws host::IoError): empty when the payload is
// whole, else what DamagedBundle would say. With stop, returns empty as
// soon as it is set, having decided nothing. For a check on a thread of
// its own.
std::string PayloadFault(host::FileStream& file, const Layout& layout, const std::atomic<bool>* stop = nullptr);

// Locate, then Verify: the layout of a whole bundle, none for a file that
// is not marked. Throws as they do.
std::optional<Layout> LocateWhole(host::FileStream& file);

// Setup.inf's bytes.
std::string ReadDescription(host::FileStream& file, const Layout& layout);

// The bundle's setup program alone, as it was before it was made a stub:
// the bytes before the payload, the mark cleared, and the security
// directory cleared when the bundle was signed (that signature covers the
// payload, which the program alone does not have). Throws DamagedBundle
// when those bytes are no marked program, host::IoError when they cannot
// be read.
std::vector<unsigned char> StubImage(host::FileStream& file, const Layout& layout);

// Lower-case hexadecimal, 64 characters.
std::string HexText(const Digest& digest);

}  // namespace bundle
