// How the C++ runtime's templates (strings, vectors, optionals) report a
// misuse or a lack of memory in setup.exe. The runtime's own versions throw
// its standard exceptions, whose copy-on-write strings and constructors
// bring about 20 KB into the program; linked into the program itself, as
// the terminate handler is, these take their place. A lack of memory is
// std::bad_alloc as before; a length or position out of range, which only
// a mistake in this program can cause, is a host::Error with the runtime's
// own text, caught and reported wherever any failure is. Where the
// runtime has std::thread (the 64-bit build), its std::system_error brings
// the standard exceptions in anyway, and the runtime's versions stay.
#include <cstdarg>
#include <cstddef>
#include <new>
#include <string>
#include <typeinfo>

#include "platform/concat.h"
#include "platform/error.h"
#include "platform/threads.h"

#ifdef SETUP_SYSTEM_THREADS

namespace std {

void __throw_bad_alloc() { throw std::bad_alloc(); }
void __throw_bad_array_new_length() { throw std::bad_array_new_length(); }
void __throw_bad_cast() { throw std::bad_cast(); }
void __throw_length_error(const char* what) { throw host::Error(what); }
void __throw_logic_error(const char* what) { throw host::Error(what); }
void __throw_invalid_argument(const char* what) { throw host::Error(what); }
void __throw_out_of_range(const char* what) { throw host::Error(what); }

// The runtime formats these with %s, %zu and %lu only.
void __throw_out_of_range_fmt(const char* format, ...) {
  std::string what;
  va_list arguments;
  va_start(arguments, format);
  for (const char* at = format; *at != '\0'; ++at) {
    if (at[0] == '%' && at[1] == 's') {
      what += va_arg(arguments, const char*);
      ++at;
    } else if (at[0] == '%' && (at[1] == 'z' || at[1] == 'l') && at[2] == 'u') {
      what += at[1] == 'z' ? host::Decimal(va_arg(arguments, std::size_t))
                           : host::Decimal(va_arg(arguments, unsigned long));
      at += 2;
    } else if (at[0] == '%' && at[1] == '%') {
      what += '%';
      ++at;
    } else {
      what += *at;
    }
  }
  va_end(arguments);
  throw host::Error(what);
}

}  // namespace std

#endif
