# Included by the install rules of Package.cmake with SETUP_STUB_EXE set:
# fails the install unless that file is there and is a 32-bit (i386)
# Windows program, the setup.exe that pak bundle puts first.
if(NOT EXISTS "${SETUP_STUB_EXE}")
  message(FATAL_ERROR "${SETUP_STUB_EXE}, the setup program installed with pak, does not exist: build the "
                      "win32 preset first (cmake --preset win32 && cmake --build --preset win32), or set "
                      "SETUP_STUB_EXE")
endif()
# "MZ", at 0x3C the offset of "PE\0\0", and after it the machine, 0x014C.
file(READ "${SETUP_STUB_EXE}" dos_header HEX LIMIT 64)
set(machine "")
string(LENGTH "${dos_header}" length)
if(dos_header MATCHES "^4d5a" AND length EQUAL 128)
  string(SUBSTRING "${dos_header}" 120 8 offset)
  string(REGEX REPLACE "(..)(..)(..)(..)" "\\4\\3\\2\\1" offset "${offset}")
  math(EXPR offset "0x${offset}")
  file(READ "${SETUP_STUB_EXE}" machine HEX OFFSET ${offset} LIMIT 6)
endif()
if(NOT machine STREQUAL "504500004c01")
  message(FATAL_ERROR "${SETUP_STUB_EXE} is no 32-bit (i386) Windows program: pak installs the win32 "
                      "build's setup.exe")
endif()
