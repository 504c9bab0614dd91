// Helpers shared by the test programs: scratch directories and files, file
// times, deterministic test data, and archive pieces built byte by byte.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include <zlib.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/types.h>
#include <time.h>
#include <unistd.h>
#include <utime.h>
#endif

#include "platform/error.h"

namespace test_support {

inline unsigned long ProcessId() {
#ifdef _WIN32
  return GetCurrentProcessId();
#else
  return static_cast<unsigned long>(::getpid());
#endif
}

// A fresh empty directory, removed with everything below it on destruction.
class TempDir {
 public:
  TempDir() {
    static int counter = 0;
    std::filesystem::path base = std::filesystem::temp_directory_path();
    do {
      path_ = base / ("pak_test_" + std::to_string(ProcessId()) + "_" + std::to_string(counter++));
    } while (!std::filesystem::create_directory(path_));
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string Path() const { return path_.string(); }
  // The host path of a name below the directory; the name may use '/'.
  std::string operator/(const std::string& relative) const {
    return (path_ / std::filesystem::path(relative)).make_preferred().string();
  }

 private:
  std::filesystem::path path_;
};

// Makes a directory the current one for the guard's lifetime.
class CurrentDirectory {
 public:
  explicit CurrentDirectory(const std::string& path) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ~CurrentDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(saved_, ignored);
  }
  CurrentDirectory(const CurrentDirectory&) = delete;
  CurrentDirectory& operator=(const CurrentDirectory&) = delete;

 private:
  std::filesystem::path saved_;
};

// Writes bytes to a new file, making its directories; returns the path.
inline std::string WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw host::Error("cannot write " + path);
  return path;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw host::Error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// Names of the regular files directly in a directory, sorted.
inline std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(dir))
    if (item.is_regular_file()) names.push_back(item.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Sets a file's modification time to a local calendar time, through the
// operating system directly; false when it refused.
inline bool SetLocalModified(const std::string& path, int year, int month, int day, int hour, int minute,
                             int second) {
#ifdef _WIN32
  SYSTEMTIME fields{};
  fields.wYear = static_cast<WORD>(year);
  fields.wMonth = static_cast<WORD>(month);
  fields.wDay = static_cast<WORD>(day);
  fields.wHour = static_cast<WORD>(hour);
  fields.wMinute = static_cast<WORD>(minute);
  fields.wSecond = static_cast<WORD>(second);
  FILETIME local, utc;
  if (!SystemTimeToFileTime(&fields, &local) || !LocalFileTimeToFileTime(&local, &utc)) return false;
  HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool done = SetFileTime(file, nullptr, &utc, &utc) != 0;
  CloseHandle(file);
  return done;
#else
  struct tm fields {};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  fields.tm_isdst = -1;
  time_t seconds = ::mktime(&fields);
  if (seconds == static_cast<time_t>(-1)) return false;
  struct utimbuf times {seconds, seconds};
  return ::utime(path.c_str(), &times) == 0;
#endif
}

// Makes local time UTC for this process where the host allows it, so that
// calendar times are the same everywhere the tests run.
inline void UseUtc() {
#ifndef _WIN32
  ::setenv("TZ", "UTC", 1);
  ::tzset();
#endif
}

// Bytes that do not compress, the same for the same seed.
inline std::string RandomBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 engine(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(engine() >> 24);
  return bytes;
}

// Text of words and line breaks that deflate shrinks well, the same for the
// same seed.
inline std::string TextBytes(std::size_t size, std::uint32_t seed) {
  static const char* const words[] = {"setup", "archive", "volume ", "the ", "file", "\r\n", "data ",
                                      "install", "program ", "windows", "block ", "of ", "a ", "directory"};
  std::mt19937 engine(seed);
  std::string text;
  while (text.size() < size) text += words[engine() % std::size(words)];
  text.resize(size);
  return text;
}

// ------------------------------------------------- archive pieces by hand

// An int32, little-endian.
inline std::string I32(std::int32_t value) {
  auto bits = static_cast<std::uint32_t>(value);
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(bits >> (8 * i));
  return out;
}

inline std::int32_t ReadI32(const std::string& bytes, std::size_t at) {
  std::uint32_t bits = 0;
  for (int i = 3; i >= 0; --i) bits = bits << 8 | static_cast<unsigned char>(bytes.at(at + i));
  return static_cast<std::int32_t>(bits);
}

inline const std::string kChunkStart("EC2\0", 4);

inline std::string Header(const std::string& title, std::int32_t total, std::int32_t count) {
  return I32(static_cast<std::int32_t>(title.size())) + title + I32(total) + I32(count);
}

// An entry record up to and including its chunk signature.
inline std::string EntryStart(const std::string& name, std::int32_t stamp) {
  return I32(static_cast<std::int32_t>(name.size())) + name + I32(stamp) + kChunkStart;
}

inline std::string StoredBlock(const std::string& data) {
  return I32(-static_cast<std::int32_t>(data.size())) + data;
}

inline std::string PackedBlock(const std::string& zlib_stream) {
  return I32(static_cast<std::int32_t>(zlib_stream.size())) + zlib_stream;
}

inline std::string SwitchRecord(const std::string& digits) { return I32(12) + "NEXT:DISK" + digits; }

// One complete zlib stream of the data.
inline std::string Deflate(const std::string& data, int level = 9) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                static_cast<uLong>(data.size()), level) != Z_OK)
    throw host::Error("compress2 failed");
  out.resize(size);
  return out;
}

// A zlib stream that needs a preset dictionary to inflate.
inline std::string DeflateWithDictionary(const std::string& dictionary, const std::string& text) {
  z_stream z{};
  if (deflateInit(&z, 6) != Z_OK ||
      deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dictionary.data()), static_cast<uInt>(dictionary.size())) != Z_OK)
    throw host::Error("deflate with a dictionary failed");
  std::string out(deflateBound(&z, static_cast<uLong>(text.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw host::Error("deflate with a dictionary failed");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The data of exactly one complete zlib stream with nothing after it, at most
// 16384 bytes; "<not one zlib stream of at most 16384 bytes>" for anything else.
inline std::string Inflate(const std::string& stream) {
  const std::string refused = "<not one zlib stream of at most 16384 bytes>";
  std::string out(16385, '\0');
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return refused;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int result = inflate(&z, Z_FINISH);
  bool whole = result == Z_STREAM_END && z.avail_in == 0 && z.total_out <= 16384;
  out.resize(z.total_out);
  inflateEnd(&z);
  return whole ? out : refused;
}

}  // namespace test_support
