// The install log of /LOG=FILE: UTF-8 text appended to the file, one line
// per event, each starting with the local date and time. Without a file
// every line is dropped.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

class TSetupLog {
 public:
  TSetupLog() = default;
  TSetupLog(const TSetupLog&) = delete;
  TSetupLog& operator=(const TSetupLog&) = delete;

  // Opens Path (UTF-8) for appending (creating it when missing); the file stays
  // open, shared for reading, until the log is destroyed. Returns the
  // system's reason when it cannot be opened, else an empty text.
  std::string Open(const std::string& Path);
  bool IsOpen() const { return FFile != nullptr; }

  // Appends "YYYY-MM-DD HH:MM:SS Text" and CR LF, one such line for each
  // line of a Text of several (empty ones left out), and hands them to the
  // system at once, so that the log is complete up to a crash. Text is
  // UTF-8; its control characters, and bytes that are no UTF-8, are written
  // as <0xNN> (each byte); the log never fails the install.
  void Write(const std::string& Text);
  // The same for the Text the Pieces make one after another. The pieces are
  // joined here, so that a caller does not build and destroy the text
  // itself.
  void Write(std::initializer_list<std::string_view> Pieces);

 private:
  struct TCloser {
    void operator()(std::FILE* File) const { std::fclose(File); }
  };
  std::unique_ptr<std::FILE, TCloser> FFile;
};
