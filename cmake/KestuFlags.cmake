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

if(KESTU_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  add_compile_definitions(KESTU_SANITIZE=1)
endif()

# Targets whose arithmetic reaches a state hash.
function(kestu_simulation_target tgt)
  target_compile_options(${tgt} PRIVATE -Wdouble-promotion)
endfunction()

# Each subsystem library compiles every source in its folder and the concern
# folders below it, so adding a concept means adding a file, not editing a list.
# A main.cpp is a program's thin main, never part of the library.
function(kestu_library name dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  list(FILTER _srcs EXCLUDE REGEX "/main\\.cpp$")
  if(NOT _srcs)
    # A subsystem that has only headers so far still links as a library.
    set(_srcs ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${_srcs} "")
  endif()
  add_library(${name} STATIC ${_srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

if(KESTU_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  add_compile_definitions(KESTU_FUZZ=1)
endif()
