# The programs' version. project() in the top CMakeLists.txt holds it, and
# nothing else does: this makes it known to the code (setup_version.h,
# through the interface library setup_version) and to the Windows version
# resources (setup_version_resource).
set(SETUP_VERSION_MAJOR ${PROJECT_VERSION_MAJOR})
set(SETUP_VERSION_MINOR 0)
set(SETUP_VERSION_PATCH 0)
if(NOT "${PROJECT_VERSION_MINOR}" STREQUAL "")
  set(SETUP_VERSION_MINOR ${PROJECT_VERSION_MINOR})
endif()
if(NOT "${PROJECT_VERSION_PATCH}" STREQUAL "")
  set(SETUP_VERSION_PATCH ${PROJECT_VERSION_PATCH})
endif()
set(SETUP_VERSION_TEXT "${SETUP_VERSION_MAJOR}.${SETUP_VERSION_MINOR}.${SETUP_VERSION_PATCH}")

set(SETUP_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/setup_version.h.in ${SETUP_GENERATED_DIR}/setup_version.h @ONLY)
add_library(setup_version INTERFACE)
target_include_directories(setup_version INTERFACE ${SETUP_GENERATED_DIR})

# setup_version_resource(TARGET FILE_NAME DESCRIPTION): gives the Windows
# program TARGET a VERSIONINFO resource with the version above, the product
# name "Setup", the file's name and its description.
function(setup_version_resource target file_name description)
  set(VI_FILE_NAME ${file_name})
  set(VI_DESCRIPTION ${description})
  set(rc ${SETUP_GENERATED_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version_info.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
