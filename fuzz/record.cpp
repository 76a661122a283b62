// Feeds arbitrary bytes to the input-record reader. Whatever it accepts must
// encode back to exactly the bytes it consumed, and normalise to a sorted
// record with one input per player.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "game/foundation/record.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kestu_record record;
  size_t consumed = kestu_record_read(&record, data, size);
  if (consumed == 0) return 0;
  Check(consumed <= size);
  uint8_t encoded[KESTU_RECORD_MAX_BYTES];
  size_t written = kestu_record_write(&record, encoded, sizeof encoded);
  Check(written == consumed && std::memcmp(encoded, data, consumed) == 0);

  kestu_record_normalize(&record);
  for (int i = 1; i < record.input_count; ++i) {
    Check(record.inputs[i - 1].player < record.inputs[i].player);
  }
  return 0;
}
