# Run by setup_check_pe (CheckPe.cmake):
#   cmake -DOBJDUMP=... -DEXE=... -DMAGIC=010b|020b -DARCH=i386|i386:x86-64 -DSTAMP=... -P check_pe_script.cmake
# Fails unless EXE has the optional-header magic MAGIC and architecture ARCH
# and every DLL it imports is one of the system DLLs below; writes STAMP
# with the imports when it passes.
cmake_minimum_required(VERSION 3.25)

set(allowed kernel32.dll user32.dll gdi32.dll advapi32.dll msvcrt.dll shell32.dll ole32.dll)

execute_process(COMMAND ${OBJDUMP} -f -p ${EXE} OUTPUT_VARIABLE dump RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} cannot read ${EXE}")
endif()
if(NOT dump MATCHES "architecture: ([^,\n]+)" OR NOT CMAKE_MATCH_1 STREQUAL ARCH)
  message(FATAL_ERROR "${EXE}: architecture '${CMAKE_MATCH_1}', expected '${ARCH}'")
endif()
if(NOT dump MATCHES "Magic[ \t]+([0-9a-fA-F]+)" OR NOT CMAKE_MATCH_1 STREQUAL MAGIC)
  message(FATAL_ERROR "${EXE}: optional header magic '${CMAKE_MATCH_1}', expected '${MAGIC}'")
endif()

string(REGEX MATCHALL "DLL Name: [^\r\n]+" lines "${dump}")
set(imports "")
set(foreign "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^DLL Name: " "" dll "${line}")
  string(STRIP "${dll}" dll)
  string(TOLOWER "${dll}" dll)
  list(APPEND imports ${dll})
  if(NOT dll IN_LIST allowed)
    list(APPEND foreign ${dll})
  endif()
endforeach()
if(NOT imports)
  message(FATAL_ERROR "${EXE}: no imports found in the objdump output")
endif()
if(foreign)
  list(JOIN foreign ", " foreign)
  list(JOIN allowed ", " allowed)
  message(FATAL_ERROR "${EXE} imports ${foreign}; only system DLLs (${allowed}) may be imported")
endif()
list(JOIN imports " " imports)
file(WRITE ${STAMP} "${EXE}: ${ARCH} (magic ${MAGIC}), imports ${imports}\n")
