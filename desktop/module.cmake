# vorna_module(<target> <folder under src/> SOURCES <files relative to it> DEPS <targets>)
#
# One static library per module. A module's headers are reachable only through an
# include root of its own that holds nothing but that module's folder, and the
# roots travel with the link dependencies: a module that includes a header of a
# module it does not depend on fails to compile, so the layering is checked by
# the build itself (desktop/tests/CMakeLists.txt holds a test that it does).
# A module without SOURCES is headers only.
#
# The root holds links to the entries of the module's folder rather than a link
# to the folder itself, so that a subfolder with a module of its own (one of
# VORNA_NESTED_MODULES) stays out of its parent's root: shell/gtk/ is the GTK
# backend, which the shell's pure parts and the application do not depend on.
# Adding a file to a module's folder re-runs the configure step (glob).
#
# A folder of VORNA_PRIVATE_FOLDERS is the module's own: it is left out of the
# module's root too and reached through a second root that only the module's
# sources see (and its test suite, through the target's VORNA_PRIVATE_ROOT).
# The platform layer's system forms are so: the system headers they include are
# out of every other module's reach.
set(VORNA_NESTED_MODULES shell/gtk)
set(VORNA_PRIVATE_FOLDERS platform/posix platform/windows)

function(vorna_module target folder)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS" ${ARGN})
  cmake_path(GET folder PARENT_PATH parent)
  if(parent AND NOT folder IN_LIST VORNA_NESTED_MODULES)
    message(FATAL_ERROR "vorna_module: ${folder} lies inside another module's folder; add it to VORNA_NESTED_MODULES")
  endif()
  set(root ${CMAKE_CURRENT_BINARY_DIR}/include/${target})
  set(private_root ${CMAKE_CURRENT_BINARY_DIR}/include/${target}-private)
  file(REMOVE_RECURSE ${root} ${private_root})  # removes the links only, never what they point to
  file(MAKE_DIRECTORY ${root}/${folder})
  file(GLOB entries CONFIGURE_DEPENDS LIST_DIRECTORIES true RELATIVE ${VORNA_SRC}/${folder} ${VORNA_SRC}/${folder}/*)
  set(private_entries "")
  foreach(entry IN LISTS entries)
    if("${folder}/${entry}" IN_LIST VORNA_PRIVATE_FOLDERS)
      file(MAKE_DIRECTORY ${private_root}/${folder})
      file(CREATE_LINK ${VORNA_SRC}/${folder}/${entry} ${private_root}/${folder}/${entry} SYMBOLIC)
      list(APPEND private_entries ${entry})
    elseif(NOT "${folder}/${entry}" IN_LIST VORNA_NESTED_MODULES)
      file(CREATE_LINK ${VORNA_SRC}/${folder}/${entry} ${root}/${folder}/${entry} SYMBOLIC)
    endif()
  endforeach()
  if(M_SOURCES)
    list(TRANSFORM M_SOURCES PREPEND ${VORNA_SRC}/${folder}/)
    add_library(${target} STATIC ${M_SOURCES})
    target_include_directories(${target} PUBLIC ${root})
    target_link_libraries(${target} PUBLIC ${M_DEPS})
    if(private_entries)
      target_include_directories(${target} PRIVATE ${private_root})
      set_property(TARGET ${target} PROPERTY VORNA_PRIVATE_ROOT ${private_root})
    endif()
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${root})
    target_link_libraries(${target} INTERFACE ${M_DEPS})
  endif()
endfunction()
