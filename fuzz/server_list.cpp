// Feeds arbitrary text to the client's server-list reader, which pins what it
// accepts in the process-wide key table.
#include <cstdint>
#include <cstdio>

#include "client/servers/server_list.h"
#include "net/keys.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The reader reports on both streams; standard output is only noise here.
  std::freopen("/dev/null", "w", stdout);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kestu_server_key_reset();
  loadServerKeysFrom(reinterpret_cast<const char*>(data), size, "fuzz");
  return 0;
}
