# The fuzz build: every library with the fuzzer's coverage and the address and
# undefined-behaviour sanitizers; the targets add the fuzzer's own main.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "TOOLCHAIN_FUZZ needs clang (CMAKE_CXX_COMPILER=clang++)")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                    -fno-omit-frame-pointer -g -O1)
add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
include_directories(BEFORE SYSTEM ${CMAKE_SOURCE_DIR}/fuzz/compat)
