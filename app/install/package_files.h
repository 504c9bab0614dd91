// The files of the package that setup.exe comes with, which Setup only
// reads: the program itself, Setup.inf beside it, Setup.pak and every
// further volume a switch record could lead to. Portable: the host's file
// system tells what is there and which file a name reaches.
#pragma once

#include <string>

#include "platform/host_fs.h"

namespace setup_app {

// Why Setup must not write to the file Path (the log): a clause naming the
// package's file that Path is or may become ("it is the package's archive
// C:\Pkg\Setup.pak, which Setup only reads"); empty when it is none of
// them. ExeName is the program's full path; the package lies beside it.
//
// Path is one of them when it reaches the same file by whatever name or
// link (file identity) as Setup.pak or any file beside it whose name a
// switch record could lead to (Setup.pak's with its extension replaced by
// "." and up to three characters: Setup.002, Setup.2, Setup.); and, whether
// that file exists yet or not, when it lies in the program's directory
// (found by identity too) with the name of one of them or that of a
// further volume as volumes are written (Setup.002 to Setup.999), where a
// later volume may be put. Names compare as Windows compares them: in any
// letter case, without a stream (":name") or trailing dots and blanks.
// A Path the host cannot resolve is left to the opening, which fails.
std::string PackageFileFault(host::FileSystem& Files, const std::string& Path, const std::string& ExeName);

}  // namespace setup_app
