#include "archive/writer.h"

#include <libdeflate.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "archive/dos_time.h"
#include "archive/format.h"
#include "archive/paths.h"
#include "archive/volumes.h"

namespace archive {

// ---------------------------------------------------------------- blocks

struct BlockEncoder::Stream {
  struct Free {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
  };
  std::unique_ptr<libdeflate_compressor, Free> compressor;
};

BlockEncoder::BlockEncoder(int level) : FLevel(level) {
  if (FLevel <= 0) return;
  FStream = std::make_unique<Stream>();
  FStream->compressor.reset(libdeflate_alloc_compressor(FLevel));
  if (!FStream->compressor) throw WriteError("Cannot start the compressor at level " + std::to_string(FLevel));
}

BlockEncoder::~BlockEncoder() = default;

bool BlockEncoder::Encode(const unsigned char* data, std::size_t size, std::vector<unsigned char>& out) {
  out.clear();
  if (!FStream || size == 0) return false;
  // Anything not smaller than the input is stored instead, so the output
  // never needs more room than the input.
  out.resize(size);
  std::size_t packed = libdeflate_zlib_compress(FStream->compressor.get(), data, size, out.data(), size - 1);
  if (packed == 0) {
    out.clear();
    return false;
  }
  out.resize(packed);
  return true;
}

// --------------------------------------------------------------- volumes

namespace {

// Room kept free in every volume so that the open chunk can always be closed
// (4 bytes) and followed by a volume-switch record (4 + 12 bytes).
constexpr std::int64_t kReserve = 4 + 4 + 12;
constexpr std::int64_t kLargestBlock = 4 + static_cast<std::int64_t>(kBlockSize);

std::int64_t RecordSize(const std::string& name) { return 4 + static_cast<std::int64_t>(name.size()) + 4 + 4; }

std::int64_t HeaderSize(const std::string& title) { return 4 + static_cast<std::int64_t>(title.size()) + 4 + 4; }

// Lays records and blocks out over volumes of at most capacity bytes.
class VolumeWriter {
 public:
  VolumeWriter(host::FileSystem& fs, std::string first, std::int64_t capacity)
      : FFs(fs), FFirst(std::move(first)), FCapacity(capacity) {
    OpenVolume(FFirst);
  }

  ~VolumeWriter() {
    if (!FFinished) {
      // Failed part-way: leave nothing half-written behind.
      FFile.reset();
      for (const std::string& path : FVolumes) FFs.RemoveFile(path);
    }
  }

  void Header(const std::string& title, std::int32_t total, std::int32_t count) {
    PutInt(static_cast<std::int32_t>(title.size()));
    Put(title.data(), title.size());
    PutInt(total);
    PutInt(count);
  }

  void BeginEntry(const std::string& name, std::int32_t stamp) {
    std::int64_t record = RecordSize(name);
    if (!Fits(record)) {
      if (!FAfterChunk) throw WriteError("The volume size is too small for the first entry");
      SwitchVolume();
      // The new volume starts with the (empty) continuation of the last entry.
      Put(kChunkSignature, 4);
      PutInt(0);
    }
    PutInt(static_cast<std::int32_t>(name.size()));
    Put(name.data(), name.size());
    PutInt(stamp);
    Put(kChunkSignature, 4);
    FAfterChunk = false;
  }

  void Block(const unsigned char* data, std::size_t size, bool compressed) {
    if (!Fits(4 + static_cast<std::int64_t>(size))) {
      PutInt(0);
      SwitchVolume();
      Put(kChunkSignature, 4);
    }
    PutInt(compressed ? static_cast<std::int32_t>(size) : -static_cast<std::int32_t>(size));
    Put(data, size);
  }

  void EndEntry() {
    PutInt(0);
    FAfterChunk = true;
  }

  std::vector<std::string> Finish() {
    PutInt(0);
    Flush();
    FFile.reset();
    FFinished = true;
    return FVolumes;
  }

 private:
  bool Fits(std::int64_t bytes) const { return FCapacity == 0 || FPosition + bytes + kReserve <= FCapacity; }

  void SwitchVolume() {
    int next = static_cast<int>(FVolumes.size()) + 1;
    if (next > kMaxVolumes)
      throw WriteError("The archive would need more than 999 volumes; choose a larger volume size");
    std::string record = std::string(kNextDisk) + VolumeDigits(next);
    PutInt(static_cast<std::int32_t>(record.size()));
    Put(record.data(), record.size());
    Flush();
    FFile.reset();
    OpenVolume(VolumePath(FFirst, next));
  }

  void OpenVolume(const std::string& path) {
    FFile = FFs.Open(path, host::OpenMode::Create);
    FVolumes.push_back(path);
    FPosition = 0;
  }

  void PutInt(std::int32_t value) {
    unsigned char bytes[4];
    PutInt32(bytes, value);
    Put(bytes, 4);
  }

  void Put(const void* data, std::size_t size) {
    const auto* in = static_cast<const unsigned char*>(data);
    FBuffer.insert(FBuffer.end(), in, in + size);
    FPosition += static_cast<std::int64_t>(size);
    if (FBuffer.size() >= (1u << 20)) Flush();
  }

  void Flush() {
    if (!FBuffer.empty()) FFile->WriteAll(FBuffer.data(), FBuffer.size());
    FBuffer.clear();
  }

  host::FileSystem& FFs;
  std::string FFirst;
  std::int64_t FCapacity;
  std::unique_ptr<host::FileStream> FFile;
  std::vector<std::string> FVolumes;
  std::vector<unsigned char> FBuffer;
  std::int64_t FPosition = 0;
  bool FAfterChunk = false;
  bool FFinished = false;
};

// Reading, compressing and writing overlap: the caller reads blocks into a
// ring of slots, the compression threads pack them in any order, and one
// writer thread lays them out in the order they were read, so the output
// does not depend on the number of threads. The ring bounds the memory:
// every slot holds one block read and one packed (2 x 16384 bytes).
class BlockPipeline {
 public:
  BlockPipeline(VolumeWriter& out, int level, int threads) : FOut(out) {
    if (threads < 1) threads = 1;
    FSlots.resize(static_cast<std::size_t>(4 * threads + 4));
    for (Slot& slot : FSlots) {
      slot.raw.resize(kBlockSize);
      slot.packed.reserve(kBlockSize);
    }
    for (int i = 0; i < threads; ++i) FEncoders.push_back(std::make_unique<BlockEncoder>(level));
    try {
      for (int i = 0; i < threads; ++i) FThreads.emplace_back([this, i] { Guarded([&] { Compress(*FEncoders[i]); }); });
      FThreads.emplace_back([this] { Guarded([&] { Write(); }); });
    } catch (...) {
      Stop();
      throw;
    }
  }

  ~BlockPipeline() { Stop(); }
  BlockPipeline(const BlockPipeline&) = delete;
  BlockPipeline& operator=(const BlockPipeline&) = delete;

  void BeginEntry(const std::string& name, std::int32_t stamp) { Push({Item::Begin, name, stamp, 0}); }

  // Hands out the buffer for the next block, once the writer has freed it;
  // Commit() adds it.
  unsigned char* NextBlock() {
    std::unique_lock<std::mutex> lock(FMutex);
    FChanged.wait(lock, [&] { return FFailure || FSlots[FFill].state == Slot::Free; });
    Rethrow();
    return FSlots[FFill].raw.data();
  }

  void Commit(std::size_t size) {
    std::lock_guard<std::mutex> lock(FMutex);
    Slot& slot = FSlots[FFill];
    slot.size = size;
    slot.state = Slot::Read;
    FToCompress.push_back(FFill);
    FItems.push_back({Item::Block, std::string(), 0, FFill});
    FFill = (FFill + 1) % FSlots.size();
    FChanged.notify_all();
  }

  void EndEntry() { Push({Item::End, std::string(), 0, 0}); }

  // Waits until everything committed is written; rethrows the first
  // failure of a compression or the writer thread.
  void Finish() {
    Push({Item::Done, std::string(), 0, 0});
    for (std::thread& thread : FThreads) thread.join();
    FThreads.clear();
    std::lock_guard<std::mutex> lock(FMutex);
    Rethrow();
  }

 private:
  struct Slot {
    enum State { Free, Read, Packed } state = Free;
    std::vector<unsigned char> raw, packed;
    std::size_t size = 0;
    bool compressed = false;
  };
  struct Item {
    enum Kind { Begin, Block, End, Done } kind;
    std::string name;
    std::int32_t stamp;
    std::size_t slot;
  };

  void Push(Item item) {
    std::lock_guard<std::mutex> lock(FMutex);
    Rethrow();
    FItems.push_back(std::move(item));
    FChanged.notify_all();
  }

  void Rethrow() {
    if (FFailure) std::rethrow_exception(FFailure);
  }

  template <typename Work>
  void Guarded(Work work) {
    try {
      work();
    } catch (...) {
      std::lock_guard<std::mutex> lock(FMutex);
      if (!FFailure) FFailure = std::current_exception();
      FStopping = true;
      FChanged.notify_all();
    }
  }

  void Compress(BlockEncoder& encoder) {
    std::unique_lock<std::mutex> lock(FMutex);
    for (;;) {
      FChanged.wait(lock, [&] { return FStopping || !FToCompress.empty(); });
      if (FStopping) return;
      Slot& slot = FSlots[FToCompress.front()];
      FToCompress.pop_front();
      lock.unlock();
      slot.compressed = encoder.Encode(slot.raw.data(), slot.size, slot.packed);
      lock.lock();
      slot.state = Slot::Packed;
      FChanged.notify_all();
    }
  }

  void Write() {
    std::unique_lock<std::mutex> lock(FMutex);
    for (;;) {
      FChanged.wait(lock, [&] {
        return FStopping ||
               (!FItems.empty() && (FItems.front().kind != Item::Block || FSlots[FItems.front().slot].state == Slot::Packed));
      });
      if (FStopping) return;
      Item item = std::move(FItems.front());
      FItems.pop_front();
      if (item.kind == Item::Done) {
        FStopping = true;  // lets the compression threads go
        FChanged.notify_all();
        return;
      }
      lock.unlock();
      switch (item.kind) {
        case Item::Begin: FOut.BeginEntry(item.name, item.stamp); break;
        case Item::End: FOut.EndEntry(); break;
        case Item::Block: {
          const Slot& slot = FSlots[item.slot];
          if (slot.compressed)
            FOut.Block(slot.packed.data(), slot.packed.size(), true);
          else
            FOut.Block(slot.raw.data(), slot.size, false);
          break;
        }
        case Item::Done: break;
      }
      lock.lock();
      if (item.kind == Item::Block) {
        FSlots[item.slot].state = Slot::Free;
        FChanged.notify_all();
      }
    }
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> lock(FMutex);
      FStopping = true;
      FChanged.notify_all();
    }
    for (std::thread& thread : FThreads) thread.join();
    FThreads.clear();
  }

  VolumeWriter& FOut;
  std::vector<std::unique_ptr<BlockEncoder>> FEncoders;
  std::vector<Slot> FSlots;
  std::size_t FFill = 0;  // the slot the caller reads into next
  std::deque<std::size_t> FToCompress;
  std::deque<Item> FItems;
  std::mutex FMutex;
  std::condition_variable FChanged;
  bool FStopping = false;
  std::exception_ptr FFailure;
  std::vector<std::thread> FThreads;
};

}  // namespace

std::string StoredNameProblem(const std::string& name) {
  if (name.size() > 259) return "the name is longer than 259 characters";
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7E) return "the name has characters outside printable ASCII";
    if (std::string("<>\"|?*").find(c) != std::string::npos)
      return std::string("the name holds '") + c + "', which Windows does not allow";
  }
  if (IsVolumeSwitchName(name)) return "the name begins with NEXT:DISK";
  if (name == kFileList) return "the name FILE:LIST is reserved";
  if (name.size() <= 3 || !HasDrivePrefix(name)) return "the name is not a full path with a drive (X:\\...)";
  if (!IsSafeRelativeName(name.substr(3)))
    return "a part of the name is empty, '.', '..', holds a colon, ends in a dot or a space, or names a device";
  return std::string();
}

std::int64_t MinimumVolumeSize(const std::string& title, const std::vector<std::string>& names) {
  std::int64_t first = names.empty() ? 0 : RecordSize(names.front());
  std::int64_t largest = 0;
  for (const std::string& name : names) largest = std::max(largest, RecordSize(name));
  // A first volume holds the header and the first record; a later one an
  // empty continuation chunk (8 bytes) and any record; each then one block.
  return std::max(HeaderSize(title) + first, 8 + largest) + kLargestBlock + kReserve;
}

std::string FileListText(const std::vector<WriterEntry>& entries) {
  std::string text;
  for (const WriterEntry& entry : entries) text += entry.name + "\r\n";
  return text;
}

WriteResult WriteArchive(host::FileSystem& fs, const std::string& out_path, const std::vector<WriterEntry>& entries,
                         const WriterOptions& options) {
  WriteResult result;
  std::int64_t total = 0;
  std::int32_t newest = kDosEpoch;
  std::vector<std::string> names;
  if (options.file_list) names.push_back(kFileList);
  for (const WriterEntry& entry : entries) {
    total += entry.size;
    if (total > kMaxArchiveSize)
      throw WriteError("The files add up to more than 2147483647 bytes, more than an archive can hold");
    // Stamps compare as unsigned: from 2044 on they are negative as int32.
    if (static_cast<std::uint32_t>(entry.stamp) > static_cast<std::uint32_t>(newest)) newest = entry.stamp;
    names.push_back(entry.name);
  }
  if (options.volume_size != 0) {
    std::int64_t minimum = MinimumVolumeSize(options.title, names);
    if (options.volume_size < minimum)
      throw WriteError("The volume size " + std::to_string(options.volume_size) +
                       " is too small: a volume must hold at least " + std::to_string(minimum) + " bytes");
  }
  result.total_size = static_cast<std::int32_t>(total);
  result.entry_count = static_cast<std::int32_t>(entries.size());

  VolumeWriter out(fs, out_path, options.volume_size);
  out.Header(options.title, result.total_size, result.entry_count);
  BlockPipeline pipeline(out, options.level, options.threads);

  if (options.file_list) {
    // Stamped with the newest file, so that the same inputs give the same archive.
    std::string list = FileListText(entries);
    pipeline.BeginEntry(kFileList, newest);
    for (std::size_t at = 0; at < list.size(); at += kBlockSize) {
      std::size_t size = std::min(kBlockSize, list.size() - at);
      std::copy_n(list.data() + at, size, pipeline.NextBlock());
      pipeline.Commit(size);
    }
    pipeline.EndEntry();
  }

  for (const WriterEntry& entry : entries) {
    std::unique_ptr<host::FileStream> file = fs.Open(entry.source, host::OpenMode::Read);
    pipeline.BeginEntry(entry.name, entry.stamp);
    std::int64_t left = entry.size;
    while (left > 0) {
      unsigned char* block = pipeline.NextBlock();
      std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(left, kBlockSize));
      std::size_t got = 0;
      while (got < want) {
        std::size_t n = file->Read(block + got, want - got);
        if (n == 0) throw WriteError(entry.source + " changed while it was being archived (it became shorter)");
        got += n;
      }
      pipeline.Commit(want);
      left -= static_cast<std::int64_t>(want);
    }
    unsigned char probe;
    if (file->Read(&probe, 1) != 0)
      throw WriteError(entry.source + " changed while it was being archived (it became longer)");
    pipeline.EndEntry();
  }
  pipeline.Finish();
  result.volumes = out.Finish();
  return result;
}

}  // namespace archive
