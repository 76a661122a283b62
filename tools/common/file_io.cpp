#include "tools/common/file_io.h"

#include <cstdio>

bool kestu_file_write_all(FILE* stream, const void* bytes, size_t size) {
  return std::fwrite(bytes, 1, size, stream) == size && std::fflush(stream) == 0;
}
