/*
 * Restores an archive from the command line by driving setup::TBackupFile with a console in place
 * of windows. Extract reads the options, opens the archive, makes the target directory and hands
 * the file system to ConsoleServices, which answers the restore's disk requests while handlers
 * print errors and progress. Messages go to standard error; the help goes to standard output. The
 * exit status keeps an unreadable archive (kBroken) apart from files or directories that could not
 * be restored (kFailed).
 */
#include <cstdio>
#include <cstring>
#include <iostream>

#include "archive/backup.h"
#include "archive/paths.h"
#include "platform/error.h"
#include "tools/pak/archive_input.h"
#include "tools/pak/cli.h"

#ifdef _WIN32
#include <io.h>
// The Windows C library declares these two POSIX names with a leading underscore.
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace pak {

namespace {

const char kHelp[] =
    "Usage: pak extract ARCHIVE [TARGET_DIR] [options]\n"
    "\n"
    "Restores the archive's files into TARGET_DIR, all of them directly in it\n"
    "(or, with --full-path, below it in their stored directories). Without\n"
    "TARGET_DIR every file goes to the full path stored in the archive"
#ifndef _WIN32
    ",\nwhose drive letters are placed below --drive-root"
#endif
    ".\n"
    "Further volumes are looked for beside the first; before each one you are\n"
    "asked to insert its disk. ARCHIVE may be a bundle (pak bundle): its\n"
    "archive is restored, once its SHA-256 has been checked.\n"
    "\n"
    "Options:\n"
    "      --mode MODE        which files to restore:\n"
    "                           all             every file (default)\n"
    "                           no-overwrite    only files that do not exist yet\n"
    "                           newer           missing files and files older\n"
    "                                           than the archive's\n"
    "                           existing        only files that exist\n"
    "                           existing-newer  existing files older than the\n"
    "                                           archive's\n"
    "      --full-path        recreate the stored directories below TARGET_DIR\n"
    "      --drive-root DIR   where stored drive paths go (drive C is DIR/C)\n"
    "  -y, --yes              answer OK to every disk request\n"
    PAK_CODEPAGE_HELP("       ", "                         ")
    "  -h, --help             show this help\n"
    "\n"
    "Exit status: 0 all restored, 1 a file failed or was not restored, the\n"
    "target directory could not be made, or the restore was cancelled,\n"
    "2 usage error, 3 the archive is missing or could not be read, or is a\n"
    "damaged bundle.\n";

// Names match exactly, in lower case; anything else is a usage error, so no mistyped mode falls
// back to overwriting every file.
setup::TRestoreMode Mode(const std::string& name) {
  if (name == "all") return setup::rmAll;
  if (name == "no-overwrite") return setup::rmNoOverwrite;
  if (name == "newer") return setup::rmNewer;
  if (name == "existing") return setup::rmExisting;
  if (name == "existing-newer") return setup::rmExistingNewer;
  throw UsageError("--mode must be all, no-overwrite, newer, existing or existing-newer, not '" + name + "'");
}

// Disk requests on the terminal, errors on standard error, no window.
class ConsoleServices final : public setup::TBackupServices {
 public:
  // Takes over the file system; callers reach it through FileSystem() from then on.
  ConsoleServices(std::unique_ptr<host::FileSystem> fs, bool yes) : FFs(std::move(fs)), FYes(yes) {}

  host::FileSystem& FileSystem() override { return *FFs; }
  // A console has no window messages to handle during a long restore.
  void ProcessMessages() override {}

  // The restore whose disk requests these are, to name the volume it waits for.
  void Serve(const setup::TBackupFile* backup) { FBackup = backup; }

  MsgResult MessageDlg(const std::string& text, MsgKind kind, MsgButtons buttons) override {
    // Errors and messages with nothing but an OK button leave no choice, so they are printed and
    // answered at once, without reading standard input and without touching FLastRequest.
    if (kind == MsgKind::Error || buttons == MsgButtons::Ok) {
      std::fprintf(stderr, "pak: %s\n", archive::Printable(text).c_str());
      return MsgResult::Ok;
    }
    // The same text twice in a row means that the last OK did not bring the volume. With --yes the
    // first request is answered OK, and an identical second one cancels if the volume is still not
    // there.
    bool again = text == FLastRequest;
    FLastRequest = text;
    if (FYes && again && !PendingExists()) {
      // Answering OK once more would only ask again, for ever. A volume
      // that is there, asked for again, is a chain that leads back to it:
      // OK lets the restore report that, as it does without --yes.
      std::fprintf(stderr, "pak: %s is still missing; the restore was cancelled\n", Pending().c_str());
      return MsgResult::Cancel;
    }
    std::fprintf(stderr, "%s\n", text.c_str());
    if (FYes) return MsgResult::Ok;
    std::fprintf(stderr, "Press Enter for OK, or type c and Enter to cancel: ");
    std::fflush(stderr);
    std::string answer;
    bool answered = static_cast<bool>(std::getline(std::cin, answer));
    // At a terminal the user's own Enter ends the prompt line; piped input shows none, so the line
    // is ended here.
    if (!isatty(fileno(stdin))) std::fputc('\n', stderr);
    // End of input cancels, since an OK without anyone there could be asked for again and again.
    if (!answered) return MsgResult::Cancel;
    // Any answer not listed here cancels, not just "c".
    return answer.empty() || answer == "ok" || answer == "OK" || answer == "y" ? MsgResult::Ok : MsgResult::Cancel;
  }

 private:
  // Without a restore to ask, the volume counts as missing, so --yes still stops at a repeated
  // request.
  bool PendingExists() { return FBackup != nullptr && FFs->FileExists(FBackup->PendingVolume()); }

  std::string Pending() {
    if (FBackup == nullptr) return "the next volume";
    return archive::Printable(FFs->NativePath(FBackup->PendingVolume()));
  }

  std::unique_ptr<host::FileSystem> FFs;
  bool FYes;
  // Not owned, and set through Serve after construction, because the restore needs these services
  // and they need the restore.
  const setup::TBackupFile* FBackup = nullptr;
  // The last request that offered a choice, kept to notice when it is repeated.
  std::string FLastRequest;
};

// One line on a terminal: percent and file name, redrawn in place.
void ShowProgress(const std::string& file, int percent) {
  std::string name = archive::Printable(file);
  // Keeps the end of a long name, where the file's own name is: "..." and the last 57 bytes make
  // 60.
  if (name.size() > 60) name = "..." + name.substr(name.size() - 57);
  // An empty name wipes the line. The 72 blanks match the line drawn below: 4 for the percentage,
  // 2 blanks and 66 for the name.
  if (file.empty())
    std::fprintf(stderr, "\r%-72s\r", "");
  else
    std::fprintf(stderr, "\r%3d%%  %-66s", percent, name.c_str());
  std::fflush(stderr);
}

// True for a full Windows path with a drive ("C:\dir\file") whose parts all
// stay below that drive's root: what a stored name must be to be restored
// without a target directory.
bool IsStoredDrivePath(const std::string& name) {
  // The length test comes first: it keeps substr(3) in range and refuses a bare "C:\", which names
  // no file.
  return name.size() > 3 && archive::HasDrivePrefix(name) && archive::IsSafeRelativeName(name.substr(3));
}

// " (reading VOLUME at offset N)", the place where reading stopped, for a
// message whose cause does not name its place already (read errors do).
std::string LocationNote(const std::string& cause, const setup::TBackupFile& backup) {
  // Gives nothing when no location is known, so callers can append the result without a test.
  if (backup.ErrorLocation().empty() || cause.find(" at offset ") != std::string::npos) return std::string();
  return " (reading " + backup.ErrorLocation() + ")";
}

}  // namespace

int Extract(int argc, char** argv) {
  Args args(argc, argv, 2);
  std::vector<std::string> operands;
  setup::TRestoreMode mode = setup::rmAll;
  bool full_path = false, yes = false;
  unsigned code_page = 1252;
  host::HostOptions host_options;
  while (!args.Done()) {
    if (args.Flag("help", 'h')) {
      std::fputs(kHelp, stdout);
      return kOk;
    } else if (args.Option("mode")) {
      mode = Mode(args.Value());
    } else if (args.Flag("full-path")) {
      full_path = true;
    } else if (args.Option("drive-root")) {
      host_options.drive_root = args.Value();
      // An empty directory would look the same as no --drive-root in the check further down.
      if (host_options.drive_root.empty()) throw UsageError("--drive-root needs a directory");
    } else if (args.Flag("yes", 'y')) {
      yes = true;
    } else if (args.Option("codepage")) {
      code_page = CodePageValue(args);
    } else {
      operands.push_back(args.Operand());
    }
  }
  if (operands.empty()) throw UsageError("no archive given");
  if (operands.size() > 2) throw UsageError("extract takes an archive and a target directory");
  std::string archive_path = operands[0];
  // From here on an empty target means that files go to their stored paths.
  std::string target = operands.size() > 1 ? operands[1] : std::string();
#ifndef _WIN32
  if (target.empty() && host_options.drive_root.empty())
    throw UsageError("without a target directory the files go to their stored drive paths; give --drive-root DIR");
  // The restore reads backslashes and a leading "X:" as Windows paths; a
  // directory given here is a POSIX path and must be taken as it stands.
  if (target.find('\\') != std::string::npos)
    throw UsageError("the target directory " + target + " holds a backslash, which this system cannot take as given");
  // A full path starts with a slash here, so a directory named "C:" is no longer read as a drive.
  if (!target.empty()) target = host::FullPath(target);
#endif

  std::unique_ptr<host::FileSystem> fs;
  try {
    fs = OpenArchiveInput(archive_path, host_options).fs;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "pak: %s\n", archive::Printable(error.what()).c_str());
    return kBroken;
  }
  // Checked before the target directory is made, so a mistyped archive name leaves no empty
  // directory behind.
  switch (fs->Kind(archive_path)) {
    case host::FileKind::File: break;
    case host::FileKind::None:
      std::fprintf(stderr, "pak: %s: no such archive\n", archive::Printable(archive_path).c_str());
      return kBroken;
    default:
      std::fprintf(stderr, "pak: %s: not a regular file\n", archive::Printable(archive_path).c_str());
      return kBroken;
  }
  if (!target.empty()) {
    fs->ForceDirectories(target);
    if (!fs->DirectoryExists(target)) {
      // ForceDirectories' own result is not used; one more MakeDirectory is tried so that
      // LastErrorText has the system's reason for this very path.
      std::string reason = fs->MakeDirectory(target) ? "" : ": " + host::LastErrorText();
      std::fprintf(stderr, "pak: cannot create the target directory %s%s\n",
                   archive::Printable(fs->NativePath(target)).c_str(), reason.c_str());
      return kFailed;
    }
  }
  // The services are declared before the backup that points to them, so they are destroyed after
  // it. The pointer fs is empty after the move; use services.FileSystem() below.
  ConsoleServices services(std::move(fs), yes);
  setup::TBackupFile backup(nullptr);
  backup.SetServices(&services);
  services.Serve(&backup);
  backup.SetRestoreMode(mode);
  backup.SetRestoreFullPath(full_path);
  backup.SetCodePage(code_page);
  // Builds "message: file (cause) (reading VOLUME at offset N)", leaving out the parts that are
  // empty. The line break in front of it steps off the progress line.
  backup.OnError = [&](setup::TComponent*, std::int32_t, const std::string& message) {
    std::string where = backup.ErrorFile().empty() ? std::string() : services.FileSystem().NativePath(backup.ErrorFile());
    std::string text = message;
    if (!where.empty()) text += ": " + where;
    if (!backup.ErrorCause().empty()) text += " (" + backup.ErrorCause() + ")";
    text += LocationNote(backup.ErrorCause(), backup);
    std::fprintf(stderr, "\npak: %s\n", archive::Printable(text).c_str());
  };
  if (target.empty())
    // Each stored name is then its own target; a relative or rooted name
    // would land outside the drive root.
    backup.OnRestoreFile = [](setup::TComponent*, std::string& file, std::int32_t, bool&) {
      if (!IsStoredDrivePath(file))
        throw host::Error("the archive holds " + archive::Printable(file) +
                                 ", which is no full path with a drive; the restore was stopped");
    };
  // Redrawing with carriage returns suits a terminal alone; output sent to a file or pipe gets no
  // progress.
  if (isatty(fileno(stderr)))
    backup.OnProgress = [](setup::TComponent*, const std::string& file, setup::TPercentage percent, bool&) {
      ShowProgress(file, percent);
    };
  try {
    // A restore that returns false has failed or been cancelled and gives kFailed; one that throws
    // gives kBroken below.
    return backup.Restore(archive_path, target) ? kOk : kFailed;
  } catch (const std::exception& error) {
    std::string text = error.what() + LocationNote(error.what(), backup);
    std::fprintf(stderr, "\npak: %s\n", archive::Printable(text).c_str());
    return kBroken;
  }
}

}  // namespace pak
