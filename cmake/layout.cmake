# Every folder of the tree is one static library made of the .cpp files in it;
# the files that hold a program's main() are named in PROGRAM_MAINS and kept out.
set(PROGRAM_MAINS
  ${CMAKE_SOURCE_DIR}/vok/yop.cpp
  ${CMAKE_SOURCE_DIR}/vink/vink.cpp
  ${CMAKE_SOURCE_DIR}/praxen/tulk.cpp
  ${CMAKE_SOURCE_DIR}/praxen/vistrel.cpp
  ${CMAKE_SOURCE_DIR}/praxen/strip.cpp
  ${CMAKE_SOURCE_DIR}/praxen/zum.cpp)

function(toolchain_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS" ${ARGN})
  set(sources "")
  foreach(dir ${ARG_DIRS})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  list(REMOVE_ITEM sources ${PROGRAM_MAINS})
  if(NOT sources)
    set(stub ${CMAKE_BINARY_DIR}/stubs/${name}_empty.cpp)
    file(WRITE ${stub} "// ${name} has no sources yet.\n")
    set(sources ${stub})
  endif()
  add_library(${name} STATIC ${sources})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

function(toolchain_program name main)
  if(EXISTS ${CMAKE_SOURCE_DIR}/${main})
    add_executable(${name} ${CMAKE_SOURCE_DIR}/${main})
    target_link_libraries(${name} PRIVATE ${ARGN})
    set_property(GLOBAL APPEND PROPERTY TOOLCHAIN_PROGRAMS ${name})
  endif()
endfunction()
