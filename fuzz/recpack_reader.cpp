// Reads arbitrary bytes as a record pack; every record that comes out must
// pack alone and read back the same.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "net/kestu_net.h"

namespace {

// Compares field by field instead of whole structs. Only the first input_count inputs and
// event_count events are looked at, so slots past the counts and any padding may differ.
bool same(const kestu_record& a, const kestu_record& b) {
  if (a.tick != b.tick || a.input_count != b.input_count || a.event_count != b.event_count) return false;
  for (int i = 0; i < a.input_count; ++i) {
    const kestu_input &x = a.inputs[i], &y = b.inputs[i];
    if (x.player != y.player || x.buttons != y.buttons || x.stick_x != y.stick_x || x.stick_y != y.stick_y) {
      return false;
    }
  }
  for (int e = 0; e < a.event_count; ++e) {
    if (a.events[e].kind != b.events[e].kind) return false;
    if (memcmp(a.events[e].value, b.events[e].value, sizeof(a.events[e].value)) != 0) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Static, and reused for every run. One record must fit the buffer, or add fails and traps.
  static kestu_record record, back;
  static uint8_t buffer[16384];
  kestu_recpack_reader reader;
  kestu_recpack_open(&reader, data, size);
  int guard = 0;
  while (kestu_recpack_next(&reader, &record)) {
    // A next that keeps returning true without advancing hits this bound instead of looping
    // forever.
    if (++guard > int(size)) __builtin_trap();  // each record consumes at least two bytes
    kestu_recpack pack;
    kestu_recpack_begin(&pack, buffer, sizeof(buffer));
    if (!kestu_recpack_add(&pack, &record)) __builtin_trap();
    kestu_recpack_reader again;
    // Only the bytes the pack wrote are read back.
    kestu_recpack_open(&again, buffer, pack.length);
    if (!kestu_recpack_next(&again, &back) || !same(record, back)) __builtin_trap();
  }
  // Once next returns false, the cursor must have reached the end of the input.
  if (reader.cursor != reader.end) __builtin_trap();
  return 0;
}
