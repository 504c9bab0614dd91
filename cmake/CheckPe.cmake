# setup_check_pe(TARGET): after every link of TARGET, checks that the program
# is PE32 for i686 (PE32+ for x86_64) and imports system DLLs only, so that
# nothing can be planted beside it to be loaded at start. The build fails
# otherwise.
function(setup_check_pe target)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(magic 010b)
    set(arch i386)
  else()
    set(magic 020b)
    set(arch i386:x86-64)
  endif()
  set(stamp ${CMAKE_BINARY_DIR}/${target}_pe_checked.txt)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DEXE=$<TARGET_FILE:${target}> -DMAGIC=${magic}
            -DARCH=${arch} -DSTAMP=${stamp} -P ${PROJECT_SOURCE_DIR}/cmake/check_pe_script.cmake
    DEPENDS ${target} ${PROJECT_SOURCE_DIR}/cmake/check_pe_script.cmake
    COMMENT "Checking the format and imports of ${target}"
    VERBATIM)
  add_custom_target(${target}_pe_check ALL DEPENDS ${stamp})
endfunction()
