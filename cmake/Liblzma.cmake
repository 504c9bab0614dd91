# liblzma, the codec of solid archives, as the target liblzma::for_program.
# Natively the distribution's package. For Windows the static libraries
# that ./run builds with each MinGW toolchain from the distribution's source
# package, in build/deps/<processor>/: lib/liblzma.a (LZMA2 encoder and
# decoder) for pak.exe and the test programs, and lib/liblzma-decoder.a
# (no encoder at all) for every program whose target property
# SETUP_DECODER_ONLY is true: setup.exe, which only reads archives.
if(WIN32)
  set(LIBLZMA_INCLUDE_DIR "${SETUP_DEPS_DIR}/include")
  set(LIBLZMA_LIBRARY "${SETUP_DEPS_DIR}/lib/liblzma.a")
  set(LIBLZMA_DECODER_LIBRARY "${SETUP_DEPS_DIR}/lib/liblzma-decoder.a")
  if(NOT EXISTS "${LIBLZMA_LIBRARY}" OR NOT EXISTS "${LIBLZMA_DECODER_LIBRARY}"
     OR NOT EXISTS "${LIBLZMA_INCLUDE_DIR}/lzma.h")
    message(FATAL_ERROR "liblzma for ${CMAKE_SYSTEM_PROCESSOR} Windows is not in ${SETUP_DEPS_DIR}: run ./run build")
  endif()
  # The static library's declarations without dllimport.
  set(LIBLZMA_DEFINITIONS LZMA_API_STATIC)
else()
  find_path(LIBLZMA_INCLUDE_DIR lzma.h)
  find_library(LIBLZMA_LIBRARY NAMES lzma)
  if(NOT LIBLZMA_INCLUDE_DIR OR NOT LIBLZMA_LIBRARY)
    message(FATAL_ERROR "liblzma not found: install liblzma-dev (./run does)")
  endif()
  set(LIBLZMA_DECODER_LIBRARY "${LIBLZMA_LIBRARY}")
  set(LIBLZMA_DEFINITIONS "")
endif()
add_library(liblzma::for_program INTERFACE IMPORTED)
set_target_properties(liblzma::for_program PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${LIBLZMA_INCLUDE_DIR}"
  INTERFACE_COMPILE_DEFINITIONS "${LIBLZMA_DEFINITIONS}"
  INTERFACE_LINK_LIBRARIES
    "$<IF:$<BOOL:$<TARGET_PROPERTY:SETUP_DECODER_ONLY>>,${LIBLZMA_DECODER_LIBRARY},${LIBLZMA_LIBRARY}>")
