// The silent mode of setup.exe (/SILENT): the install without a window or
// a message box, its outcome told by the exit code and the log.
#pragma once

#include <memory>
#include <string>

#include "app/install/PackageSource.h"
#include "app/SetupLog.h"
#include "app/setup_options.h"
#include "platform/host_fs.h"

// Installs the archive of Source into the directory of Options (/DIR=) or
// else the Dir of its Setup.inf, with Files (for a bundle, reading its
// archive through Source.ArchiveFiles),
// writing each step to Log. Creates no window and shows nothing: a further
// volume is taken from beside the first or the install is cancelled.
// Returns the exit code (setup_app::ExitCode).
int RunUnattended(const setup_app::Options& Options, const TPackageSource& Source,
                  std::unique_ptr<host::FileSystem> Files, TSetupLog& Log);
