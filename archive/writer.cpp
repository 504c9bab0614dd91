#include "archive/writer.h"

#include <libdeflate.h>

#include <algorithm>
#include <deque>
#include <exception>
#include <memory>

#include "archive/dos_time.h"
#include "archive/file_list.h"
#include "archive/format.h"
#include "archive/paths.h"
#include "archive/solid.h"
#include "archive/volumes.h"
#include "platform/codepage.h"
#include "platform/concat.h"
#include "platform/threads.h"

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
  if (!FStream->compressor) throw WriteError("Cannot start the compressor at level " + host::Decimal(FLevel));
}

BlockEncoder::~BlockEncoder() = default;

std::size_t BlockEncoder::Encode(const unsigned char* data, std::size_t size, unsigned char* out) {
  if (!FStream || size == 0) return 0;
  // Anything not smaller than the input is stored instead, so the output
  // never needs more room than the input.
  return libdeflate_zlib_compress(FStream->compressor.get(), data, size, out, size - 1);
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
  // Every volume is a new file in the first one's directory, never an
  // existing file written into and never one reached through a link there.
  // With solid_size, one solid volume whose record sequence is that many
  // bytes (capacity 0), compressed on solid_threads.
  VolumeWriter(host::FileSystem& fs, std::string first, std::int64_t capacity, std::uint64_t solid_size = 0,
               int solid_threads = 1)
      : FFs(fs), FFirst(std::move(first)), FCapacity(capacity) {
    FDirectory = OpenOutputPlace(FFs, FFirst).directory;
    OpenVolume(FFirst);
    if (solid_size != 0) FSolid = std::make_unique<SolidEncoder>(*FFile, solid_size, kSolidLevel, solid_threads);
  }

  // Failed part-way: the volumes' temporary files go, and whatever had
  // their names before stays as it was.
  ~VolumeWriter() = default;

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

  // Ends the archive and puts its volumes in place, further ones first, so
  // that a first volume never leads to volumes older than itself.
  std::vector<std::string> Finish() {
    PutInt(0);
    Flush();
    if (FSolid) FSolid->Finish();
    for (auto file = FFiles.rbegin(); file != FFiles.rend(); ++file) (*file)->Commit();
    FFiles.clear();
    FFile = nullptr;
    return FVolumes;
  }

 private:
  bool Fits(std::int64_t bytes) const { return FCapacity == 0 || FPosition + bytes + kReserve <= FCapacity; }

  void SwitchVolume() {
    int next = static_cast<int>(FVolumes.size()) + 1;
    if (next > kMaxVolumes)
      throw WriteError("The archive would need more than 999 volumes; choose a larger volume size");
    std::string record = host::Concat({kNextDisk, VolumeDigits(next)});
    PutInt(static_cast<std::int32_t>(record.size()));
    Put(record.data(), record.size());
    Flush();
    // Kept under its temporary name until the whole archive is written.
    FFile->Close();
    OpenVolume(VolumePath(FFirst, next));
  }

  void OpenVolume(const std::string& path) {
    std::size_t cut = path.find_last_of("/\\");
    FFiles.push_back(FDirectory->CreateNew(cut == std::string::npos ? path : path.substr(cut + 1)));
    FFile = FFiles.back().get();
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
    if (FSolid)
      FSolid->Put(FBuffer.data(), FBuffer.size());
    else if (!FBuffer.empty())
      FFile->WriteAll(FBuffer.data(), FBuffer.size());
    FBuffer.clear();
  }

  host::FileSystem& FFs;
  std::string FFirst;
  std::int64_t FCapacity;
  std::unique_ptr<host::Directory> FDirectory;
  std::vector<std::unique_ptr<host::NewFile>> FFiles;
  host::NewFile* FFile = nullptr;
  std::vector<std::string> FVolumes;
  std::vector<unsigned char> FBuffer;
  std::int64_t FPosition = 0;
  bool FAfterChunk = false;
  std::unique_ptr<SolidEncoder> FSolid;
};

// The bytes of the record sequence of one volume holding these records
// (stored names, the file list's among them) with their data sizes, every
// block stored: what a solid volume's header announces.
std::uint64_t SolidRecordBytes(const std::string& title, const std::vector<std::string>& names,
                               const std::vector<std::int64_t>& sizes) {
  std::uint64_t bytes = static_cast<std::uint64_t>(HeaderSize(title)) + 4;  // and the end marker
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::uint64_t size = static_cast<std::uint64_t>(sizes[i]);
    const std::uint64_t blocks = (size + kBlockSize - 1) / kBlockSize;
    bytes += static_cast<std::uint64_t>(RecordSize(names[i])) + 4 * blocks + size + 4;
  }
  return bytes;
}

// Reading, compressing and writing overlap. The caller fills batches of up
// to kBatchBlocks blocks, with the entries' records between them; the
// compression threads pack whole batches in any order, and one writer thread
// lays them out in the order they were filled, so the output does not depend
// on the number of threads. Handing over whole batches keeps the threads from
// waking one another at every block. The ring of batches bounds the memory:
// each holds kBatchBlocks blocks read and as many packed.
class BlockPipeline {
 public:
  static constexpr std::size_t kBatchBlocks = 8;

  BlockPipeline(VolumeWriter& out, int level, int threads) : FOut(out) {
    if (threads < 1) threads = 1;
    FBatches.resize(static_cast<std::size_t>(2 * threads + 2));
    for (Batch& batch : FBatches) {
      batch.raw.resize(kBatchBlocks * kBlockSize);
      batch.packed.resize(kBatchBlocks * kBlockSize);
    }
    FBatches[FFill].state = Batch::Filling;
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

  void BeginEntry(const std::string& name, std::int32_t stamp) {
    if (Filling().items.size() >= kBatchItems) Publish();
    Filling().items.push_back({Item::Begin, name, stamp, 0});
  }

  void EndEntry() { Filling().items.push_back({Item::End, std::string(), 0, 0}); }

  // Room for the next blocks of the current entry: whole blocks, at least one.
  struct Room {
    unsigned char* data;
    std::size_t size;
  };
  Room NextRoom() {
    if (Filling().blocks == kBatchBlocks) Publish();
    Batch& batch = Filling();
    return {batch.raw.data() + batch.blocks * kBlockSize, (kBatchBlocks - batch.blocks) * kBlockSize};
  }

  // Adds the first size bytes of the room as blocks of the current entry;
  // a short block may only be its last.
  void Commit(std::size_t size) {
    Batch& batch = Filling();
    for (std::size_t at = 0; at < size; at += kBlockSize) {
      batch.sizes[batch.blocks] = std::min(kBlockSize, size - at);
      batch.items.push_back({Item::Block, std::string(), 0, batch.blocks});
      ++batch.blocks;
    }
  }

  // Waits until everything committed is written; rethrows the first
  // failure of a compression or the writer thread.
  void Finish() {
    Filling().items.push_back({Item::Done, std::string(), 0, 0});
    Hand();
    for (host::Thread& thread : FThreads) thread.join();
    FThreads.clear();
    std::lock_guard<host::Mutex> lock(FMutex);
    Rethrow();
  }

 private:
  // A batch also ends after this many records, so that many small files
  // still stream.
  static constexpr std::size_t kBatchItems = 256;

  struct Item {
    enum Kind { Begin, Block, End, Done } kind;
    std::string name;
    std::int32_t stamp;
    std::size_t block;
  };
  struct Batch {
    enum State { Free, Filling, Read, Packed } state = Free;
    std::vector<Item> items;
    // kBatchBlocks blocks each, one after the other, as read and as packed
    std::vector<unsigned char> raw, packed;
    std::size_t blocks = 0;
    std::size_t sizes[kBatchBlocks] = {};
    std::size_t packed_sizes[kBatchBlocks] = {};  // 0: stored
  };

  Batch& Filling() { return FBatches[FFill]; }

  // Hands the filled batch to the compression threads.
  void Hand() {
    std::lock_guard<host::Mutex> lock(FMutex);
    Rethrow();
    Filling().state = Batch::Read;
    FToCompress.push_back(FFill);
    FWork.notify_one();
  }

  // Hands the filled batch on and takes the next, once the writer is done
  // with it.
  void Publish() {
    Hand();
    FFill = (FFill + 1) % FBatches.size();
    std::unique_lock<host::Mutex> lock(FMutex);
    FFreed.wait(lock, [&] { return FFailure || Filling().state == Batch::Free; });
    Rethrow();
    Batch& batch = Filling();
    batch.state = Batch::Filling;
    batch.items.clear();
    batch.blocks = 0;
  }

  void Rethrow() {
    if (FFailure) std::rethrow_exception(FFailure);
  }

  template <typename Work>
  void Guarded(Work work) {
    try {
      work();
    } catch (...) {
      std::lock_guard<host::Mutex> lock(FMutex);
      if (!FFailure) FFailure = std::current_exception();
      WakeAllToStop();
    }
  }

  // Under the lock.
  void WakeAllToStop() {
    FStopping = true;
    FWork.notify_all();
    FPacked.notify_all();
    FFreed.notify_all();
  }

  void Compress(BlockEncoder& encoder) {
    std::unique_lock<host::Mutex> lock(FMutex);
    for (;;) {
      FWork.wait(lock, [&] { return FStopping || !FToCompress.empty(); });
      if (FStopping) return;
      std::size_t index = FToCompress.front();
      FToCompress.pop_front();
      lock.unlock();
      Batch& batch = FBatches[index];
      for (std::size_t i = 0; i < batch.blocks; ++i)
        batch.packed_sizes[i] =
            encoder.Encode(batch.raw.data() + i * kBlockSize, batch.sizes[i], batch.packed.data() + i * kBlockSize);
      lock.lock();
      batch.state = Batch::Packed;
      if (index == FDrain) FPacked.notify_one();
    }
  }

  void Write() {
    std::unique_lock<host::Mutex> lock(FMutex);
    for (;;) {
      FPacked.wait(lock, [&] { return FStopping || FBatches[FDrain].state == Batch::Packed; });
      if (FStopping) return;
      Batch& batch = FBatches[FDrain];
      lock.unlock();
      bool done = false;
      for (const Item& item : batch.items) {
        switch (item.kind) {
          case Item::Begin: FOut.BeginEntry(item.name, item.stamp); break;
          case Item::End: FOut.EndEntry(); break;
          case Item::Block: {
            std::size_t at = item.block * kBlockSize, packed = batch.packed_sizes[item.block];
            if (packed != 0)
              FOut.Block(batch.packed.data() + at, packed, true);
            else
              FOut.Block(batch.raw.data() + at, batch.sizes[item.block], false);
            break;
          }
          case Item::Done: done = true; break;
        }
      }
      lock.lock();
      if (done) {
        WakeAllToStop();  // lets the compression threads go
        return;
      }
      batch.state = Batch::Free;
      FDrain = (FDrain + 1) % FBatches.size();
      FFreed.notify_one();
    }
  }

  void Stop() {
    {
      std::lock_guard<host::Mutex> lock(FMutex);
      WakeAllToStop();
    }
    for (host::Thread& thread : FThreads) thread.join();
    FThreads.clear();
  }

  VolumeWriter& FOut;
  std::vector<std::unique_ptr<BlockEncoder>> FEncoders;
  std::vector<Batch> FBatches;
  std::size_t FFill = 0;   // the batch the caller fills
  std::size_t FDrain = 0;  // the batch the writer writes next
  std::deque<std::size_t> FToCompress;
  host::Mutex FMutex;
  host::Condition FWork, FPacked, FFreed;
  bool FStopping = false;
  std::exception_ptr FFailure;
  std::vector<host::Thread> FThreads;
};

// Reads exactly size bytes of an input, which must not have become shorter.
void ReadInput(host::FileStream& file, unsigned char* data, std::size_t size, const std::string& source) {
  std::size_t got = 0;
  while (got < size) {
    std::size_t n = file.Read(data + got, size - got);
    if (n == 0) throw WriteError(source + " changed while it was being archived (it became shorter)");
    got += n;
  }
}

// Why a name's encoding failed, as a clause ("the name is not UTF-8
// text"); empty when it has its stored bytes.
std::string EncodingProblem(const host::CodePageEncoding& stored, unsigned code_page) {
  if (stored.bytes) return std::string();
  if (stored.invalid_utf8) return "the name is not UTF-8 text";
  return host::Concat({"the name holds ", host::CodePointName(stored.refused), ", which code page ",
                       host::Decimal(code_page), " cannot hold"});
}

}  // namespace

std::string StoredNameProblem(const std::string& name, unsigned code_page) {
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return "the name holds a control character";
    if (std::string("<>\"|?*").find(c) != std::string::npos)
      return host::Concat({"the name holds '", std::string(1, c), "', which Windows does not allow"});
  }
  host::CodePageEncoding stored = host::CodePageEncode(code_page, name);
  if (!stored.bytes) return EncodingProblem(stored, code_page);
  if (stored.bytes->size() > 259) return "the name is longer than 259 bytes as stored";
  if (IsVolumeSwitchName(name)) return "the name begins with NEXT:DISK";
  if (name == kFileList) return "the name FILE:LIST is reserved";
  if (name.size() <= 3 || !HasDrivePrefix(name)) return "the name is not a full path with a drive (X:\\...)";
  if (!IsSafeRelativeName(name.substr(3)))
    return "a part of the name is empty, '.', '..', holds a colon, ends in a dot or a space, or names a device";
  return std::string();
}

std::string EncodeStoredName(const std::string& name, unsigned code_page) {
  host::CodePageEncoding stored = host::CodePageEncode(code_page, name);
  if (stored.bytes) return *stored.bytes;
  throw WriteError(host::Concat({"Cannot store ", Printable(name), ": ", EncodingProblem(stored, code_page)}));
}

std::int64_t MinimumVolumeSize(const std::string& title, const std::vector<std::string>& names) {
  std::int64_t first = names.empty() ? 0 : RecordSize(names.front());
  std::int64_t largest = 0;
  for (const std::string& name : names) largest = std::max(largest, RecordSize(name));
  // A first volume holds the header and the first record; a later one an
  // empty continuation chunk (8 bytes) and any record; each then one block.
  return std::max(HeaderSize(title) + first, 8 + largest) + kLargestBlock + kReserve;
}

OutputPlace OpenOutputPlace(host::FileSystem& fs, const std::string& path) {
  std::size_t cut = path.find_last_of("/\\");
  std::string directory = cut == std::string::npos ? "." : path.substr(0, cut == 0 ? 1 : cut);
  if (directory.back() == ':') directory += path[cut];
  OutputPlace place;
  place.directory = fs.OpenDirectory("", directory, false);
  if (!place.directory)
    throw host::IoError(host::Concat({"Cannot open the directory ", fs.NativePath(directory), " of ", path}));
  place.name = cut == std::string::npos ? path : path.substr(cut + 1);
  return place;
}

WriteResult WriteArchive(host::FileSystem& fs, const std::string& out_path, const std::vector<WriterEntry>& entries,
                         const WriterOptions& options) {
  WriteResult result;
  std::int64_t total = 0;
  std::int32_t newest = kDosEpoch;
  // The names as stored, converted before anything is written.
  std::vector<std::string> stored;
  for (const WriterEntry& entry : entries) stored.push_back(EncodeStoredName(entry.name, options.code_page));
  std::vector<std::string> names;
  if (options.file_list) names.push_back(kFileList);
  for (const WriterEntry& entry : entries) {
    total += entry.size;
    if (total > kMaxArchiveSize)
      throw WriteError("The files add up to more than 2147483647 bytes, more than an archive can hold");
    // Stamps compare as unsigned: from 2044 on they are negative as int32.
    if (static_cast<std::uint32_t>(entry.stamp) > static_cast<std::uint32_t>(newest)) newest = entry.stamp;
  }
  names.insert(names.end(), stored.begin(), stored.end());
  if (options.volume_size != 0) {
    std::int64_t minimum = MinimumVolumeSize(options.title, names);
    if (options.volume_size < minimum)
      throw WriteError(host::Concat({"The volume size ", host::Decimal(options.volume_size),
                                     " is too small: a volume must hold at least ", host::Decimal(minimum), " bytes"}));
  }
  result.total_size = static_cast<std::int32_t>(total);
  result.entry_count = static_cast<std::int32_t>(entries.size());
  if (options.solid && options.volume_size != 0)
    throw WriteError("A solid archive is one volume: it cannot be split with a volume size");

  std::string base = options.list_base.empty() ? std::string() : EncodeStoredName(options.list_base, options.code_page);
  std::string list = options.file_list ? FileListText(stored, base) : std::string();
  std::uint64_t solid_size = 0;
  if (options.solid) {
    std::vector<std::int64_t> sizes;
    if (options.file_list) sizes.push_back(static_cast<std::int64_t>(list.size()));
    for (const WriterEntry& entry : entries) sizes.push_back(entry.size);
    solid_size = SolidRecordBytes(options.title, names, sizes);
  }

  VolumeWriter out(fs, out_path, options.volume_size, solid_size, options.threads);
  out.Header(options.title, result.total_size, result.entry_count);
  // In a solid archive every block is stored: the stream's compressor sees
  // the files' own bytes, and has the threads.
  BlockPipeline pipeline(out, options.solid ? 0 : options.level, options.solid ? 1 : options.threads);

  if (options.file_list) {
    // Stamped with the newest file, so that the same inputs give the same archive.
    pipeline.BeginEntry(kFileList, newest);
    for (std::size_t at = 0; at < list.size();) {
      BlockPipeline::Room room = pipeline.NextRoom();
      std::size_t size = std::min(room.size, list.size() - at);
      std::copy_n(list.data() + at, size, room.data);
      pipeline.Commit(size);
      at += size;
    }
    pipeline.EndEntry();
  }

  for (std::size_t i = 0; i < entries.size(); ++i) {
    const WriterEntry& entry = entries[i];
    std::unique_ptr<host::FileStream> file = fs.Open(entry.source, host::OpenMode::Read);
    pipeline.BeginEntry(stored[i], entry.stamp);
    std::int64_t left = entry.size;
    while (left > 0) {
      BlockPipeline::Room room = pipeline.NextRoom();
      std::size_t size = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(room.size)));
      ReadInput(*file, room.data, size, entry.source);
      pipeline.Commit(size);
      left -= static_cast<std::int64_t>(size);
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
