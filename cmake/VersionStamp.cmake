# Stamps the build: writes the commit and the UTC date and time that the
# version text carries into the header HEADER. Runs at every build, and
# rewrites the header only when the commit differs from the one it holds, so
# every program of one build carries the same values, and a build at the same
# commit recompiles nothing. Outside a git checkout of this tree (a source
# archive, or git refusing the folder) the commit stays the released one;
# date and time always come from the clock.
#
#   cmake -DSOURCE_DIR=DIR -DHEADER=FILE [-DGIT=PATH] -P VersionStamp.cmake

set(commit "17efc4e")
if(GIT)
  execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" rev-parse --show-toplevel HEAD
                  OUTPUT_VARIABLE out RESULT_VARIABLE status ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REPLACE "\n" ";" lines "${out}")
  list(LENGTH lines count)
  if(status EQUAL 0 AND count EQUAL 2)
    list(GET lines 0 top)
    list(GET lines 1 head)
    # An archive unpacked inside some other repository must not take that
    # repository's commit.
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${SOURCE_DIR}" source)
    if(top STREQUAL source AND head MATCHES "^[0-9a-f]+$")
      string(SUBSTRING "${head}" 0 7 commit)
    endif()
  endif()
endif()

if(EXISTS "${HEADER}")
  file(STRINGS "${HEADER}" held REGEX "^#define KESTU_BUILD_COMMIT \"[0-9a-f]+\"$")
  if(held STREQUAL "#define KESTU_BUILD_COMMIT \"${commit}\"")
    return()
  endif()
endif()

# One reading of the clock, so date and time never straddle midnight.
string(TIMESTAMP now "%Y-%m-%d %H:%M:%S" UTC)
string(SUBSTRING "${now}" 0 10 date)
string(SUBSTRING "${now}" 11 8 time)
file(WRITE "${HEADER}.tmp"
     "// Written by the build (cmake/VersionStamp.cmake) when the commit changes.\n"
     "#pragma once\n"
     "#define KESTU_BUILD_COMMIT \"${commit}\"\n"
     "#define KESTU_BUILD_DATE \"${date}\"\n"
     "#define KESTU_BUILD_TIME \"${time}\"\n")
file(RENAME "${HEADER}.tmp" "${HEADER}")
