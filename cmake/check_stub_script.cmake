# Included by the install rules of Package.cmake with SETUP_STUB_EXE set:
# fails the install unless that file is there and is a 32-bit (i386)
# Windows program without a symbol table, the stripped setup.exe of the win32
# preset that pak bundle puts first.
if(NOT EXISTS "${SETUP_STUB_EXE}")
  message(FATAL_ERROR "${SETUP_STUB_EXE}, the setup program installed with pak, does not exist: build the "
                      "win32 preset first (cmake --preset win32 && cmake --build --preset win32), or set "
                      "SETUP_STUB_EXE")
endif()
# "MZ", at 0x3C the offset of "PE\0\0", and after it the file header: the
# machine, 0x014C, and 12 bytes on, the symbol table's offset and count.
file(READ "${SETUP_STUB_EXE}" dos_header HEX LIMIT 64)
set(pe_header "")
string(LENGTH "${dos_header}" length)
if(dos_header MATCHES "^4d5a" AND length EQUAL 128)
  string(SUBSTRING "${dos_header}" 120 8 offset)
  string(REGEX REPLACE "(..)(..)(..)(..)" "\\4\\3\\2\\1" offset "${offset}")
  math(EXPR offset "0x${offset}")
  file(READ "${SETUP_STUB_EXE}" pe_header HEX OFFSET ${offset} LIMIT 20)
endif()
if(NOT pe_header MATCHES "^504500004c01")
  message(FATAL_ERROR "${SETUP_STUB_EXE} is no 32-bit (i386) Windows program: pak installs the win32 "
                      "build's setup.exe")
endif()
# A symbol table comes with the debug information of an unstripped build
# (the win32-debug preset's, or a link without -s).
if(NOT pe_header MATCHES "^504500004c01............0000000000000000$")
  message(FATAL_ERROR "${SETUP_STUB_EXE} carries a symbol table: pak installs the stripped setup.exe of the "
                      "win32 preset, not a debug build")
endif()
