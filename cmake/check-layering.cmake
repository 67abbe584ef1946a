# Checks the layering of the tree: every quoted #include of a source file must
# name a header of its own layer or of a layer below it. Run by ctest as
#   cmake -DSOURCE_DIR=<top> -P cmake/check-layering.cmake
# Each rule is "files regex" then "allowed header regex"; the first rule whose
# files regex matches a source file's path decides for it.
set(rules
  "^support/"                 "^support/"
  "^orx/"                     "^(orx|support)/"
  "^instructions/"            "^(instructions|orx|support)/"
  "^vok/"                     "^(vok|instructions|orx|support)/"
  "^vink/"                    "^(vink|orx|support)/"
  "^praxen/debug/"            "^(praxen/debug/|praxen/utils\\.h|orx/|support/)"
  "^praxen/copy/"             "^(praxen/copy/|praxen/debug/|praxen/utils\\.h|orx/|support/)"
  "^praxen/vistrel"           "^(praxen/vistrel\\.h|praxen/debug/|praxen/utils\\.h|instructions/|orx/|support/)"
  "^praxen/zum"               "^(praxen/zum\\.h|praxen/utils\\.h|orx/|support/)"
  "^praxen/strip\\.cpp"       "^(praxen/copy/|praxen/debug/|praxen/utils\\.h|orx/|support/)"
  "^praxen/"                  "^(praxen/utils\\.h|orx/|support/)")

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
  ${SOURCE_DIR}/support/* ${SOURCE_DIR}/orx/* ${SOURCE_DIR}/instructions/*
  ${SOURCE_DIR}/vok/* ${SOURCE_DIR}/vink/* ${SOURCE_DIR}/praxen/*)
list(LENGTH rules rule_words)
math(EXPR last "${rule_words} - 1")
set(faults 0)
foreach(source ${sources})
  if(NOT source MATCHES "\\.(cpp|h)$")
    continue()
  endif()
  set(allowed "")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET rules ${i} files)
    if(source MATCHES "${files}")
      list(GET rules ${j} allowed)
      break()
    endif()
  endforeach()
  file(STRINGS ${SOURCE_DIR}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
    if(NOT header MATCHES "${allowed}")
      message("${source}: includes \"${header}\", which is above its layer")
      math(EXPR faults "${faults} + 1")
    endif()
  endforeach()
endforeach()
if(faults GREATER 0)
  message(FATAL_ERROR "${faults} include(s) break the layering")
endif()
list(LENGTH sources count)
message("layering holds in ${count} files")
