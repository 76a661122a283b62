#include "tools/common/file_io.h"

#include <cstdio>

bool kestu_file_write_all(FILE* stream, const void* bytes, size_t size) {
  return std::fwrite(bytes, 1, size, stream) == size && std::fflush(stream) == 0;
}

void kestu_file_say_unreadable(FILE* err, const char* program, const char* path, plat_read_result result,
                               int error_number) {
  std::fprintf(err, "%s: cannot read %s: %s\n", program, path, plat_read_reason(result, error_number).c_str());
}
