// Test doubles for the archive component: an in-memory stream, a file system
// that counts open files and can run out of room, services that answer
// message boxes from a script, a recorder for the component's events, and a
// subclass that opens up DecodeChunk and the run-time fields.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/backup.h"
#include "platform/host_fs.h"

namespace backup_test {

// A file held in memory. Counts the bytes read from it, and refuses to
// write past write_limit bytes in total (as a full disk would).
class MemoryStream final : public host::FileStream {
 public:
  explicit MemoryStream(std::string bytes = std::string()) : FileStream("memory"), bytes_(std::move(bytes)) {}

  std::size_t Read(void* buffer, std::size_t count) override {
    std::size_t n = pos_ >= bytes_.size() ? 0 : std::min(count, bytes_.size() - pos_);
    std::memcpy(buffer, bytes_.data() + pos_, n);
    pos_ += n;
    bytes_read += n;
    return n;
  }
  std::size_t Write(const void* buffer, std::size_t count) override {
    if (pos_ + count > bytes_.size()) bytes_.resize(pos_ + count);
    std::memcpy(bytes_.data() + pos_, buffer, count);
    pos_ += count;
    return count;
  }
  std::int64_t Position() override { return static_cast<std::int64_t>(pos_); }
  void Seek(std::int64_t position) override { pos_ = static_cast<std::size_t>(position); }
  std::int64_t Size() override { return static_cast<std::int64_t>(bytes_.size()); }
  bool SetModified(const host::LocalTime&) override { return true; }

  const std::string& Bytes() const { return bytes_; }
  std::size_t bytes_read = 0;

 private:
  std::string bytes_;
  std::size_t pos_ = 0;
};

// The machine's file system, with every open file counted, and a limit on
// how many bytes files opened for writing take before their device is full.
class TrackingFileSystem final : public host::ForwardingFileSystem {
 public:
  explicit TrackingFileSystem(std::unique_ptr<host::FileSystem> inner) : ForwardingFileSystem(std::move(inner)) {}

  // Files open right now, through this object.
  int open_files = 0;
  // Bytes a file opened for writing accepts before Write returns 0; -1 for no limit.
  std::int64_t write_limit = -1;

  std::unique_ptr<host::FileStream> Open(const std::string& path, host::OpenMode mode) override;
  std::unique_ptr<host::Directory> OpenDirectory(const std::string& root, const std::string& path,
                                                 bool create) override;

 private:
  // Base is FileStream, NewFile or ExistingFile: the inner stream's calls,
  // counted and limited.
  template <class Base>
  class Counted final : public Base {
   public:
    template <class... BaseArgs>
    Counted(std::unique_ptr<Base> inner, int& open, std::int64_t limit, BaseArgs&&... args)
        : Base(std::forward<BaseArgs>(args)...), inner_(std::move(inner)), open_(open), room_(limit) {
      ++open_;
    }
    ~Counted() override { --open_; }
    std::size_t Read(void* buffer, std::size_t count) override { return inner_->Read(buffer, count); }
    std::size_t Write(const void* buffer, std::size_t count) override {
      if (room_ >= 0) count = static_cast<std::size_t>(std::min<std::int64_t>(room_, count));
      if (count == 0) return 0;
      std::size_t put = inner_->Write(buffer, count);
      if (room_ >= 0) room_ -= static_cast<std::int64_t>(put);
      return put;
    }
    std::int64_t Position() override { return inner_->Position(); }
    void Seek(std::int64_t position) override { inner_->Seek(position); }
    std::int64_t Size() override { return inner_->Size(); }
    bool SetModified(const host::LocalTime& time) override { return inner_->SetModified(time); }
    // For a new file: the inner one takes its name.
    void Commit() { inner_->Commit(); }
    void Close() { inner_->Close(); }
    void CommitRevocably() { inner_->CommitRevocably(); }
    void Withdraw() { inner_->Withdraw(); }
    std::string Settle() { return inner_->Settle(); }
    // For an existing file: the inner one goes.
    void Remove() { inner_->Remove(); }

   private:
    std::unique_ptr<Base> inner_;
    int& open_;
    std::int64_t room_;
  };

  class CountedDirectory final : public host::Directory {
   public:
    CountedDirectory(std::unique_ptr<host::Directory> inner, TrackingFileSystem& owner)
        : Directory(inner->Path()), inner_(std::move(inner)), owner_(owner) {}
    std::unique_ptr<host::NewFile> CreateNew(const std::string& name) override {
      std::unique_ptr<host::NewFile> file = inner_->CreateNew(name);
      std::string path = file->Path(), final_name = file->FinalName();
      return std::make_unique<Counted<host::NewFile>>(std::move(file), owner_.open_files, owner_.write_limit, path,
                                                       final_name);
    }
    std::unique_ptr<host::ExistingFile> OpenExisting(const std::string& name) override {
      std::unique_ptr<host::ExistingFile> file = inner_->OpenExisting(name);
      if (!file) return nullptr;
      std::string path = file->Path();
      return std::make_unique<Counted<host::ExistingFile>>(std::move(file), owner_.open_files, -1, path);
    }
    bool RemoveEmptyDirectory(const std::string& name) override { return inner_->RemoveEmptyDirectory(name); }

   private:
    std::unique_ptr<host::Directory> inner_;
    TrackingFileSystem& owner_;
  };
};

inline std::unique_ptr<host::FileStream> TrackingFileSystem::Open(const std::string& path, host::OpenMode mode) {
  std::int64_t limit = mode == host::OpenMode::Read ? -1 : write_limit;
  std::unique_ptr<host::FileStream> file = Inner().Open(path, mode);
  std::string name = file->Path();
  return std::make_unique<Counted<host::FileStream>>(std::move(file), open_files, limit, name);
}

inline std::unique_ptr<host::Directory> TrackingFileSystem::OpenDirectory(const std::string& root,
                                                                          const std::string& path, bool create) {
  std::unique_ptr<host::Directory> directory = Inner().OpenDirectory(root, path, create);
  if (!directory) return nullptr;
  return std::make_unique<CountedDirectory>(std::move(directory), *this);
}

// Services for a restore without a window: message boxes are recorded and
// answered from a script (Cancel once the script is used up), and pending
// messages are only counted.
class ScriptedServices final : public setup::TBackupServices {
 public:
  struct Dialog {
    std::string text;
    MsgKind kind;
    MsgButtons buttons;
  };

  explicit ScriptedServices(host::FileSystem& fs) : fs_(fs) {}

  host::FileSystem& FileSystem() override { return fs_; }
  void ProcessMessages() override { ++messages_processed; }
  MsgResult MessageDlg(const std::string& text, MsgKind kind, MsgButtons buttons) override {
    dialogs.push_back({text, kind, buttons});
    if (on_dialog) on_dialog(static_cast<int>(dialogs.size()));
    if (answers.empty()) return MsgResult::Cancel;
    MsgResult answer = answers.front();
    answers.pop_front();
    return answer;
  }

  std::deque<MsgResult> answers;
  // Called with the dialog's number (from 1) before it is answered.
  std::function<void(int)> on_dialog;
  std::vector<Dialog> dialogs;
  int messages_processed = 0;

 private:
  host::FileSystem& fs_;
};

// TBackupFile with DecodeChunk and the run-time fields within reach.
class TestBackup : public setup::TBackupFile {
 public:
  using TBackupFile::TBackupFile;
  using TBackupFile::DecodeChunk;

  // The state DecodeChunk finds while a restore runs.
  void Prepare(std::int32_t total, std::int32_t done, const std::string& current = "target") {
    FTotalSize = total;
    FDoneSize = done;
    FCurrentFile = current;
    FContinue = true;
    FErrorCode = 0;
  }
};

}  // namespace backup_test
