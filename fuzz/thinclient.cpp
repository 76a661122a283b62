// Arbitrary server packets into a thin client in every state. The first byte
// picks whether it logs in; the rest is a series of u16-prefixed pieces, each
// handled as one packet and followed by an update a little later, so that the
// packets themselves (WELCOME, SNAPSHOT, RECORDS with a join) carry the client
// through its states and its timers run. The login nonce follows from the
// seed, the first byte: the login_session seed's LOGIN_RESULT carries the one
// seed 1 gives.
#include <cstddef>
#include <cstdint>

#include "tools/loadbot/thinclient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  kestu_thinclient* c = kestu_thinclient_create("127.0.0.1", 9, 1, "fuzz", data[0]);
  if ((data[0] & 1) != 0) kestu_thinclient_set_login(c, "Fuzzer");
  int64_t now = 1000;
  kestu_thinclient_update(c, now);
  size_t at = 1;
  while (size - at >= 3) {
    size_t length = size_t(data[at] | data[at + 1] << 8);
    int64_t step = data[at + 2];
    at += 3;
    if (length > size - at) length = size - at;
    kestu_thinclient_handle_packet(c, data + at, length, now);
    at += length;
    now += step * 40;  // up to 10 s between packets: silences, resumes and restarts
    kestu_thinclient_set_input(c, uint8_t(now), int8_t(step), 0);
    kestu_thinclient_update(c, now);
    if (step == 255) kestu_thinclient_request_transfer(c, 2);
  }
  kestu_thinclient_bye(c);
  kestu_thinclient_destroy(c);
  return 0;
}
