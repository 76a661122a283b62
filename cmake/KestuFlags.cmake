# Every target is warning-clean under -Wall -Wextra. Anything that touches the
# simulation also gets the determinism flags: no contraction of a multiply and
# an add into FMA, IEEE single precision as written, and nothing that reorders
# or flushes. Never add -ffast-math, -Ofast, -march=native or -mfma here.
add_compile_options(-Wall -Wextra)
add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-ffp-contract=off>)
add_compile_options(-fno-fast-math -fno-unsafe-math-optimizations)
if(KESTU_WERROR)
  add_compile_options(-Werror)
endif()

# The instrumented build: AddressSanitizer and UndefinedBehaviorSanitizer, and
# undefined behaviour stops the program, so no report can scroll past a passing
# run. KESTU_FUZZ builds on it: the same libraries also carry libFuzzer's
# coverage, so one clang build runs the test suites and the fuzz targets.
if(KESTU_FUZZ)
  set(KESTU_SANITIZE ON)
endif()
if(KESTU_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined)
  add_compile_definitions(KESTU_SANITIZE=1)
endif()
if(KESTU_FUZZ AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "KESTU_FUZZ needs clang (configure with CMAKE_C_COMPILER=clang CMAKE_CXX_COMPILER=clang++)")
endif()

# A library the fuzz targets reach gets libFuzzer's coverage in the fuzz build;
# the test programs that link it run with the sanitizers' no-op hooks.
function(kestu_fuzzed_library tgt)
  if(KESTU_FUZZ)
    target_compile_options(${tgt} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()

# Targets whose arithmetic reaches a state hash.
function(kestu_simulation_target tgt)
  target_compile_options(${tgt} PRIVATE -Wdouble-promotion)
endfunction()

# Each subsystem library compiles every source in its folder and the concern
# folders below it, so adding a concept means adding a file, not editing a list.
# A main.cpp is a program's thin main, never part of the library.
# Further arguments are regular expressions of sources left out, for a folder
# that builds a library of its own inside the subsystem's folder.
function(kestu_library name dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  list(FILTER _srcs EXCLUDE REGEX "/main\\.cpp$")
  foreach(_left_out ${ARGN})
    list(FILTER _srcs EXCLUDE REGEX "${_left_out}")
  endforeach()
  if(NOT _srcs)
    # A subsystem that has only headers so far still links as a library.
    set(_srcs ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${_srcs} "")
  endif()
  add_library(${name} STATIC ${_srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  kestu_fuzzed_library(${name})
endfunction()
