# Every folder of the tree is one static library made of the .cpp files in it.
# A program is its main file plus, for the utilities that are more than one
# file, its own part files; the part files form an object library that the
# program and the unit tests share. The dependencies named here are the whole
# layering: a library or program that uses a library it does not name fails to
# link.

# Files that belong to a program, not to their folder's library.
set(PROGRAM_FILES "")

function(toolchain_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS" ${ARGN})
  set(sources "")
  foreach(dir ${ARG_DIRS})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  list(REMOVE_ITEM sources ${PROGRAM_FILES})
  add_library(${name} STATIC ${sources})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# toolchain_program(NAME MAIN file [PARTS glob...] LIBS lib...)
function(toolchain_program name)
  cmake_parse_arguments(ARG "" "MAIN" "PARTS;LIBS" ${ARGN})
  add_executable(${name} ${CMAKE_SOURCE_DIR}/${ARG_MAIN})
  if(ARG_PARTS)
    set(parts "")
    foreach(pattern ${ARG_PARTS})
      file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${pattern})
      list(APPEND parts ${found})
    endforeach()
    list(REMOVE_ITEM parts ${CMAKE_SOURCE_DIR}/${ARG_MAIN})
    add_library(${name}_parts OBJECT ${parts})
    target_link_libraries(${name}_parts PUBLIC ${ARG_LIBS})
    target_link_libraries(${name} PRIVATE ${name}_parts)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TOOLCHAIN_PROGRAM_DIR})
  install(TARGETS ${name} RUNTIME DESTINATION bin)
  set_property(GLOBAL APPEND PROPERTY TOOLCHAIN_PROGRAMS ${name})
endfunction()
