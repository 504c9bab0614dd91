# libzstd, the codec of solid archives, as the target libzstd::for_program.
# Natively the distribution's package. For Windows the static libraries
# that ./run builds with each MinGW toolchain from the distribution's source
# package, in build/deps/<processor>/: lib/libzstd.a (the multithreaded
# compressor and the decompressor) for pak.exe and the test programs, and
# lib/libzstd-decoder.a (the decompressor alone, without threads) for every
# program whose target property SETUP_DECODER_ONLY is true: setup.exe,
# which only reads archives.
if(WIN32)
  set(LIBZSTD_INCLUDE_DIR "${SETUP_DEPS_DIR}/include")
  set(LIBZSTD_LIBRARY "${SETUP_DEPS_DIR}/lib/libzstd.a")
  set(LIBZSTD_DECODER_LIBRARY "${SETUP_DEPS_DIR}/lib/libzstd-decoder.a")
  if(NOT EXISTS "${LIBZSTD_LIBRARY}" OR NOT EXISTS "${LIBZSTD_DECODER_LIBRARY}"
     OR NOT EXISTS "${LIBZSTD_INCLUDE_DIR}/zstd.h")
    message(FATAL_ERROR "libzstd for ${CMAKE_SYSTEM_PROCESSOR} Windows is not in ${SETUP_DEPS_DIR}: run ./run build")
  endif()
else()
  find_path(LIBZSTD_INCLUDE_DIR zstd.h)
  find_library(LIBZSTD_LIBRARY NAMES zstd)
  if(NOT LIBZSTD_INCLUDE_DIR OR NOT LIBZSTD_LIBRARY)
    message(FATAL_ERROR "libzstd not found: install libzstd-dev (./run does)")
  endif()
  set(LIBZSTD_DECODER_LIBRARY "${LIBZSTD_LIBRARY}")
endif()
add_library(libzstd::for_program INTERFACE IMPORTED)
set_target_properties(libzstd::for_program PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${LIBZSTD_INCLUDE_DIR}"
  INTERFACE_LINK_LIBRARIES
    "$<IF:$<BOOL:$<TARGET_PROPERTY:SETUP_DECODER_ONLY>>,${LIBZSTD_DECODER_LIBRARY},${LIBZSTD_LIBRARY}>")
