# vorna_module(<target> <folder under src/> SOURCES <files relative to it> DEPS <targets>)
#
# One static library per module. A module's headers are reachable only through an
# include root of its own that holds nothing but that module's folder, and the
# roots travel with the link dependencies: a module that includes a header of a
# module it does not depend on fails to compile, so the layering is checked by
# the build itself.
# A module without SOURCES is headers only.
function(vorna_module target folder)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS" ${ARGN})
  set(root ${CMAKE_CURRENT_BINARY_DIR}/include/${target})
  cmake_path(GET folder PARENT_PATH parent)
  file(MAKE_DIRECTORY ${root}/${parent})
  file(CREATE_LINK ${VORNA_SRC}/${folder} ${root}/${folder} SYMBOLIC)
  if(M_SOURCES)
    list(TRANSFORM M_SOURCES PREPEND ${VORNA_SRC}/${folder}/)
    add_library(${target} STATIC ${M_SOURCES})
    target_include_directories(${target} PUBLIC ${root})
    target_link_libraries(${target} PUBLIC ${M_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${root})
    target_link_libraries(${target} INTERFACE ${M_DEPS})
  endif()
endfunction()
