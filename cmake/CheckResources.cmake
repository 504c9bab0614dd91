# setup_check_resources(TARGET KIND...): after every link of TARGET, checks
# that the program carries the resources of each KIND that Explorer shows:
# "icon" (RT_ICON and RT_GROUP_ICON), "version" (RT_VERSION). The build
# fails otherwise.
function(setup_check_resources target)
  set(stamp ${CMAKE_BINARY_DIR}/${target}_resources_checked.txt)
  list(JOIN ARGN "," kinds)
  list(JOIN ARGN " and " shown)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DEXE=$<TARGET_FILE:${target}> -DKINDS=${kinds}
            -DSTAMP=${stamp} -P ${PROJECT_SOURCE_DIR}/cmake/check_resources_script.cmake
    DEPENDS ${target} ${PROJECT_SOURCE_DIR}/cmake/check_resources_script.cmake
    COMMENT "Checking the ${shown} resources of ${target}"
    VERBATIM)
  add_custom_target(${target}_resources_check ALL DEPENDS ${stamp})
endfunction()
