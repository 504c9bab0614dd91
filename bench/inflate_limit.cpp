// The ceiling for restore throughput: every block of an archive inflated
// (compressed) or copied (stored) from memory into a 16384-byte buffer, the
// way DecodeChunk does it (one zlib stream per block, set up and ended each
// time), with no file I/O at all.
//
//   inflate_limit FIRST_VOLUME [RUNS]
//
// Loads every volume into memory first, then walks the records RUNS times
// (default 5) and prints the best time and the data rate, MB = 10^6 bytes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/format.h"
#include "archive/volumes.h"

namespace {

std::string Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads one volume chain held in memory; every read is checked.
class Walker {
 public:
  explicit Walker(const std::vector<std::string>& volumes) : volumes_(volumes) {}

  // The data bytes of every entry, file list included. With
  // next_volume_digits set, stops at the first switch to a volume not yet
  // loaded and adds its three digits there.
  long long Run(std::vector<std::string>* next_volume_digits) {
    digits_ = next_volume_digits;
    volume_ = 0;
    at_ = 0;
    long long produced = 0;
    std::int32_t title = Int();
    Skip(title);
    Int();  // total size
    Int();  // second value
    for (;;) {
      std::int32_t length = Int();
      if (length == 0) return produced;
      if (length < 0) continue;
      std::string name = Text(length);
      if (std::optional<archive::VolumeSwitch> next = archive::ParseVolumeSwitch(name)) {
        if (digits_ != nullptr && volume_ + 1 == volumes_.size()) {
          digits_->push_back(next->digits);
          return produced;
        }
        ++volume_;
        at_ = 0;
      } else {
        Int();  // stamp
      }
      produced += Chunk();
    }
  }

 private:
  const std::string& Volume() const {
    if (volume_ >= volumes_.size()) throw std::runtime_error("the archive needs a volume that is not there");
    return volumes_[volume_];
  }

  const unsigned char* Take(std::size_t n) {
    const std::string& volume = Volume();
    if (n > volume.size() - at_) throw std::runtime_error("a volume ends early");
    const auto* p = reinterpret_cast<const unsigned char*>(volume.data()) + at_;
    at_ += n;
    return p;
  }

  std::int32_t Int() { return archive::GetInt32(Take(4)); }
  void Skip(std::int32_t n) { Take(static_cast<std::size_t>(n < 0 ? 0 : n)); }
  std::string Text(std::int32_t n) { return std::string(reinterpret_cast<const char*>(Take(n)), n); }

  long long Chunk() {
    if (!archive::IsChunkSignature(Take(4))) throw std::runtime_error("bad chunk signature");
    long long produced = 0;
    for (;;) {
      std::int32_t size = Int();
      if (size == 0) return produced;
      std::size_t n = size > 0 ? static_cast<std::size_t>(size) : static_cast<std::size_t>(-(long long)size);
      if (n > archive::kBlockSize) throw std::runtime_error("block larger than 16384 bytes");
      const unsigned char* data = Take(n);
      if (size > 0) {
        archive::InflatedBlock block = archive::InflateBlock(data, n, out_);
        produced += static_cast<long long>(block.produced);
        if (!block.complete) throw std::runtime_error("a block does not inflate");
      } else {
        std::memcpy(out_, data, n);
        produced += static_cast<long long>(n);
      }
    }
  }

  const std::vector<std::string>& volumes_;
  std::vector<std::string>* digits_ = nullptr;
  std::size_t volume_ = 0, at_ = 0;
  unsigned char out_[archive::kBlockSize];
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: inflate_limit FIRST_VOLUME [RUNS]\n");
    return 2;
  }
  const int runs = argc == 3 ? std::max(1, std::atoi(argv[2])) : 5;
  try {
    // Loading: walk the chain once to find and read every volume.
    std::string path = argv[1];
    std::vector<std::string> volumes{Load(path)};
    long long archive_bytes = static_cast<long long>(volumes.back().size());
    for (;;) {
      std::vector<std::string> digits;
      Walker(volumes).Run(&digits);
      if (digits.empty()) break;
      if (volumes.size() >= archive::kMaxVolumes) throw std::runtime_error("more than 999 volumes");
      path = archive::NextVolumePath(path, digits.back());
      volumes.push_back(Load(path));
      archive_bytes += static_cast<long long>(volumes.back().size());
    }

    double best = 0;
    long long produced = 0;
    for (int run = 0; run < runs; ++run) {
      auto start = std::chrono::steady_clock::now();
      produced = Walker(volumes).Run(nullptr);
      double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (run == 0 || seconds < best) best = seconds;
    }
    std::printf("%zu volume(s), %lld archive bytes, %lld data bytes: best of %d runs %.3f s, %.1f MB/s\n",
                volumes.size(), archive_bytes, produced, runs, best, produced / 1e6 / best);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "inflate_limit: %s\n", error.what());
    return 1;
  }
}
