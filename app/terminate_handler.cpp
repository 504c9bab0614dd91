// What std::terminate calls when nothing else was set: abort, as the runtime's
// own handler does after it has written the uncaught exception's name to
// stderr. setup.exe is a window program with no stderr to write to, and the
// runtime's handler brings the whole C++ name demangler (46 KB) into the
// program for that message. A definition here, linked into the program
// itself, keeps the runtime's out of the link.
#include <cstdlib>
#include <exception>

namespace __gnu_cxx {

void __verbose_terminate_handler() { std::abort(); }

}  // namespace __gnu_cxx
