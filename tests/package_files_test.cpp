// The package's own files, which the log of setup.exe must never be: by
// name in the program's directory, also for volumes still to come, and by
// file identity from anywhere.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/install/package_files.h"
#include "test_support.h"

namespace {

using test_support::WriteFile;

const char kProgram[] = "it is this program";
const char kDescription[] = "it is the package's ";  // and Setup.inf's path
const char kArchive[] = "it is the package's archive";
const char kVolume[] = "volume of the package's archive";

TEST(PackageFileFault, RefusesThePackagesFilesByNameAndIdentity) {
  test_support::TempDir dir;
  for (const char* name : {"pkg/setup.exe", "pkg/Setup.inf", "pkg/Setup.pak", "pkg/Setup.002", "pkg/Setup.x",
                           "pkg/readme.txt", "other/Setup.pak"})
    WriteFile(dir / name, name);
  std::filesystem::create_directories(dir / "pkg/sub");
  // Second names elsewhere of the package's files.
  for (const auto& [file, link] : {std::pair<const char*, const char*>{"pkg/setup.exe", "other/exe.log"},
                                   {"pkg/Setup.inf", "other/inf.log"},
                                   {"pkg/Setup.pak", "other/pak.log"},
                                   {"pkg/Setup.002", "other/002.log"},
                                   {"pkg/Setup.x", "other/x.log"},
                                   {"pkg/readme.txt", "other/readme.log"}})
    std::filesystem::create_hard_link(dir / file, dir / link);
#ifndef _WIN32
  std::filesystem::create_directory_symlink(dir / "pkg", dir / "linked");
  std::filesystem::create_symlink(dir / "pkg/Setup.pak", dir / "other/symlink.log");
#endif
  test_support::CurrentDirectory cwd(dir / "pkg");
  const std::string exe = dir / "pkg/setup.exe";
  const std::string description = dir / "pkg/Setup.inf";

  struct Case {
    std::string log;
    std::string fault;  // part of the fault; empty: the log may be written
  };
  const Case cases[] = {
      {dir / "pkg/setup.exe", kProgram},
      {dir / "pkg/SETUP.EXE", kProgram},
      {dir / "pkg/Setup.inf", kDescription + description},
      {dir / "pkg/Setup.pak", kArchive},
      {dir / "pkg/setup.PAK", kArchive},
      {dir / "pkg/sub/../Setup.pak", kArchive},
      {"Setup.pak", kArchive},  // relative to the current directory
      // Further volumes, there or still to come.
      {dir / "pkg/Setup.002", kVolume},
      {"Setup.002", kVolume},
      {dir / "pkg/Setup.003", kVolume},
      {dir / "pkg/Setup.999", kVolume},
      // Short names only when such a file is there: by name alone, only
      // the names volumes are written under.
      {dir / "pkg/Setup.02", ""},
      {dir / "pkg/Setup.2", ""},
      {dir / "pkg/Setup.", ""},
      {dir / "pkg/Setup.x", kVolume},
      {dir / "pkg/setup.log", ""},
      {dir / "pkg/Setup.002:stream", kVolume},
      {dir / "pkg/Setup.003. ", kVolume},
      // Other names, other places.
      {dir / "pkg/Setup.0002", ""},
      {dir / "pkg/Setup.pak.log", ""},
      {dir / "pkg/Setupx.002", ""},
      {dir / "pkg/install.log", ""},
      {dir / "pkg/readme.txt", ""},
      {dir / "pkg/sub/Setup.002", ""},
      {dir / "other/Setup.pak", ""},
      {dir / "other/Setup.002", ""},
      {dir / "other/new.log", ""},
      {dir / "other/readme.log", ""},
      // The same files by second names.
      {dir / "other/exe.log", kProgram},
      {dir / "other/inf.log", kDescription + description},
      {dir / "other/pak.log", kArchive},
      {dir / "other/002.log", kVolume},
      {dir / "other/x.log", kVolume},
#ifndef _WIN32
      {dir / "other/symlink.log", kArchive},
      {dir / "linked/Setup.003", kVolume},  // the program's directory by another name
      {dir / "linked/install.log", ""},
#endif
  };
  std::unique_ptr<host::FileSystem> fs = host::MakeNativeFileSystem();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    const std::string fault = setup_app::PackageFileFault(*fs, c.log, exe);
    if (c.fault.empty())
      EXPECT_EQ(fault, "");
    else
      EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
  }
}

}  // namespace
