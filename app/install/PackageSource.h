// Where Setup takes its package from: Setup.inf and Setup.pak beside the
// program, or, for a program that carries its package (a bundle), from
// inside its own file, and then nothing from beside it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/install/setup_description.h"
#include "bundle/bundle.h"
#include "platform/error.h"
#include "platform/host_fs.h"

// What Setup says, and does nothing else, for a bundle that is damaged or cut.
extern const char kDamagedPackage[];

// The program is a bundle that is damaged or incomplete; the text says what
// is wrong with it, for the log.
class EDamagedPackage : public host::Error {
 public:
  using host::Error::Error;
};

// Setup.inf starts with a byte-order mark but its text is not in the form
// the mark names (cut UTF-16, an unpaired surrogate, bytes that are no
// UTF-8); the text says which form, for the log and the message.
class EBadDescription : public host::Error {
 public:
  using host::Error::Error;
};

// The path of a file named Name in the directory of the file Path (the
// text up to and including Path's last backslash or colon).
std::string BesideFile(const std::string& Path, const std::string& Name);

// Reads Name (default empty), Copyright (default Name), Dir, CodePage and
// the registration keys (default empty) of the initialisation file Path,
// each cut to 1023 characters, as UTF-8: a file that starts with a UTF-8 or
// UTF-16 byte-order mark is parsed here (throws EBadDescription when its
// text is not what the mark says), any other with the system's profile
// reader.
TSetupDescription ReadSetupDescription(const std::string& Path);

// A bundle's Setup.inf, Text being its bytes in the system's ANSI code page,
// or UTF-8 or UTF-16 after a byte-order mark, with its values as UTF-8.
// Throws EBadDescription for marked text that is not what its mark says.
TSetupDescription ParseBundledDescription(const std::string& Text);

// The code page the install reads the archive's names in: the
// description's CodePage, or the system's ANSI code page without one.
unsigned ArchiveCodePage(const TSetupDescription& Description);

class TPackageSource {
 public:
  // The package beside the program ExeName (its full path).
  explicit TPackageSource(std::string ExeName);

  // Looks at the program file ExeName. A bundle's trailer is checked here;
  // its payload's SHA-256 is checked on a thread of its own, from a second
  // handle on the same open file, while Setup goes on (CheckPayload has the
  // verdict), or here, before anything else is done, where the system
  // gives no second handle. The file
  // stays open (host::OpenMode::ReadHeld) for as long as the source or a
  // copy of it lives: the archive, Setup.inf and the uninstaller's image
  // are read from it, never from whatever has its name later. Throws
  // EDamagedPackage for a bundle that is damaged or cut, host::IoError when
  // the program file cannot be read.
  static TPackageSource Find(host::FileSystem& Files, const std::string& ExeName);

  const std::string& ExeName() const { return FExeName; }
  bool Bundled() const { return FBundle.has_value(); }
  const std::optional<bundle::Layout>& Bundle() const { return FBundle; }
  // The program's file as Find opened it; none for a source made without Find.
  const std::shared_ptr<host::FileStream>& Program() const { return FProgram; }

  // Whether the payload is whole: waits for its check (calling Pump every
  // 50 ms meanwhile, when given), then empty when it is, else why not, for
  // the log. Empty at once for a package that is no bundle, or whose check
  // was done by Find.
  std::string CheckPayload(const std::function<void()>& Pump = nullptr) const;
  // Whether a bundle's payload is checked while Setup goes on (else Find
  // checked it).
  bool ChecksPayloadLater() const { return FCheck != nullptr; }

  // Where Setup.inf is, for the log: its path, or the program's.
  std::string DescriptionName() const;
  bool HasDescription(host::FileSystem& Files) const;
  // Throws EBadDescription (see ReadSetupDescription).
  TSetupDescription ReadDescription() const;

  // The archive's path for the restore (Setup.pak's, or the program's for
  // a bundle), and whether it is there.
  std::string ArchivePath() const;
  bool HasArchive(host::FileSystem& Files) const;
  // The file system the restore reads through: for a bundle, one in which
  // ArchivePath is its archive alone; Files itself otherwise.
  std::unique_ptr<host::FileSystem> ArchiveFiles(std::unique_ptr<host::FileSystem> Files) const;

 private:
  std::string FExeName;
  std::optional<bundle::Layout> FBundle;
  std::shared_ptr<host::FileStream> FProgram;
  std::string FDescription;  // a bundle's Setup.inf
  // The payload's check while it runs, shared by the copies of the source.
  std::shared_ptr<class TPayloadCheck> FCheck;
};
