/*
 * Loops over a stream's virtual Read and Write until the full count has moved, or throws. The
 * other bodies are defaults for hosts without an optional operation, refusing by exception or by a
 * null, false or empty result.
 */
#include "platform/concat.h"
#include "platform/host_fs.h"

namespace host {

void FileStream::ReadExactly(void* buffer, std::size_t count) {
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    std::size_t got = Read(out + done, count - done);
    if (got == 0) {
      // Position has already passed the bytes read: 30 read from offset 100 leave it at 130, and
      // 130 - 30 gives 100.
      std::int64_t start = Position() - static_cast<std::int64_t>(done);
      throw IoError(
          host::Concat({"Read error in ", FPath, " at offset ", host::Decimal(start), ": unexpected end of file"}));
    }
    done += got;
  }
}

void FileStream::WriteAll(const void* buffer, std::size_t count) {
  const auto* in = static_cast<const unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    std::size_t put = Write(in + done, count - done);
    // Zero must end the loop, as done would never grow.
    if (put == 0) throw IoError(host::Concat({"Write error in ", FPath, ": the disk may be full"}));
    done += put;
  }
}

std::unique_ptr<FileStream> FileStream::Reopen() { return nullptr; }

std::unique_ptr<ExistingFile> Directory::OpenExisting(const std::string& name) {
  throw IoError(host::Concat({"Cannot open ", name, " in ", FPath, ": not supported here"}));
}

bool Directory::RemoveEmptyDirectory(const std::string&) { return false; }

void NewFile::CommitRevocably() {
  throw IoError(host::Concat({"Cannot put ", Path(), " in place so that it can be taken back: not supported here"}));
}

void NewFile::Withdraw() { throw IoError(host::Concat({"Cannot take ", Path(), " back: not supported here"})); }

// Nothing to report: the default CommitRevocably throws before setting any file aside.
std::string NewFile::Settle() { return std::string(); }

}  // namespace host
