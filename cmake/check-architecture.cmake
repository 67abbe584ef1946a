# Checks that every file or folder ARCHITECTURE.md names exists. Run by ctest as
#   cmake -DSOURCE_DIR=<top> -P cmake/check-architecture.cmake
# A name is a text in backquotes that holds a "/" (a folder ends with one) or
# that ends with a file extension; other backquoted texts (functions, options)
# are left alone.
file(READ ${SOURCE_DIR}/ARCHITECTURE.md text)
string(REGEX MATCHALL "`[^`]+`" quoted "${text}")
set(paths 0)
set(faults 0)
foreach(item ${quoted})
  string(REGEX REPLACE "^`(.*)`$" "\\1" name "${item}")
  if(NOT name MATCHES "^[A-Za-z0-9_.-]+(/[A-Za-z0-9_.-]*)+$" AND
     NOT name MATCHES "^[A-Za-z0-9_-]+\\.(md|cpp|h|cmake|case|sh)$")
    continue()
  endif()
  math(EXPR paths "${paths} + 1")
  if(NOT EXISTS ${SOURCE_DIR}/${name})
    message("ARCHITECTURE.md names ${name}, which does not exist")
    math(EXPR faults "${faults} + 1")
  endif()
endforeach()
if(paths EQUAL 0)
  message(FATAL_ERROR "no paths found in ARCHITECTURE.md")
endif()
if(faults GREATER 0)
  message(FATAL_ERROR "${faults} of the ${paths} paths in ARCHITECTURE.md do not exist")
endif()
