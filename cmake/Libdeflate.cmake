# libdeflate, as the imported target libdeflate::libdeflate. Natively the
# distribution's package; for Windows the static library that ./run builds
# with each MinGW toolchain from the distribution's source package, in
# build/deps/<processor>/ (lib/libdeflate.a, include/libdeflate.h).
if(WIN32)
  set(LIBDEFLATE_INCLUDE_DIR "${SETUP_DEPS_DIR}/include")
  set(LIBDEFLATE_LIBRARY "${SETUP_DEPS_DIR}/lib/libdeflate.a")
  if(NOT EXISTS "${LIBDEFLATE_LIBRARY}" OR NOT EXISTS "${LIBDEFLATE_INCLUDE_DIR}/libdeflate.h")
    message(FATAL_ERROR "libdeflate for ${CMAKE_SYSTEM_PROCESSOR} Windows is not in ${SETUP_DEPS_DIR}: run ./run build")
  endif()
else()
  find_path(LIBDEFLATE_INCLUDE_DIR libdeflate.h)
  find_library(LIBDEFLATE_LIBRARY NAMES deflate)
  if(NOT LIBDEFLATE_INCLUDE_DIR OR NOT LIBDEFLATE_LIBRARY)
    message(FATAL_ERROR "libdeflate not found: install libdeflate-dev (./run does)")
  endif()
endif()
add_library(libdeflate::libdeflate UNKNOWN IMPORTED)
set_target_properties(libdeflate::libdeflate PROPERTIES IMPORTED_LOCATION "${LIBDEFLATE_LIBRARY}"
                                                        INTERFACE_INCLUDE_DIRECTORIES "${LIBDEFLATE_INCLUDE_DIR}")
