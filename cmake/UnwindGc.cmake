# setup_unwind_gc(TARGET): in the 32-bit Windows builds, links TARGET through
# unwind_gc_link.sh, so that --gc-sections drops the functions nothing calls
# together with their unwind entries, where ld's default script for PE keeps
# them all. The link fails if a function would stay without its entry. The
# 64-bit build, which unwinds through other tables, links as it is.
function(setup_unwind_gc target)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(script ${PROJECT_SOURCE_DIR}/cmake/unwind_gc_link.sh)
    set_property(TARGET ${target} PROPERTY RULE_LAUNCH_LINK
                 "bash ${script} ${CMAKE_LINKER} ${CMAKE_BINARY_DIR}/${target}_unwind_gc")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
  endif()
endfunction()
