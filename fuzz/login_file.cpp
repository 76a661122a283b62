// Feeds arbitrary text to the client's login-file reader and checks that a
// name it accepts is a valid name of at most 16 characters.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "client/servers/login_file.h"
#include "net/packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char name[KESTU_NAME_BYTES];
  const bool read = kestu_login_file_parse(reinterpret_cast<const char*>(data), size, name);
  if (read != (name[0] != '\0')) std::abort();
  if (read && (std::strlen(name) > KESTU_NAME_CHARS || !kestu_name_valid(name))) std::abort();
  return 0;
}
