// Feeds arbitrary bytes to the tick-log readers the way the replay tool walks
// a log: the header, then chunk after chunk with records and checkpoints.
#include <cstdint>
#include <cstdlib>

#include "game/foundation/encoding.h"
#include "game/foundation/record.h"
#include "game/foundation/tick_log.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kestu_log_header header;
  size_t at = kestu_log_read_header(&header, data, size);
  if (at == 0) return 0;
  Check(at == KESTU_LOG_HEADER_BYTES && header.def.name[15] == '\0');
  // The scene count keeps all 32 bits: the replay reads it as the unsigned
  // number the log stores.
  const uint8_t* count = data + 28;
  Check(uint32_t(header.def.count) == kestu_get_u32(&count));
  while (at < size) {
    uint8_t type;
    const uint8_t* payload;
    uint32_t length;
    size_t n = kestu_log_read_chunk(data + at, size - at, &type, &payload, &length);
    if (n == 0) break;
    Check(n == size_t(length) + 5 && n <= size - at && payload == data + at + 5);
    if (type == KESTU_LOG_RECORD) {
      kestu_record record;
      Check(kestu_record_read(&record, payload, length) <= length);
    } else if (type == KESTU_LOG_HASH) {
      uint64_t tick, hash;
      (void)kestu_log_read_hash(payload, length, &tick, &hash);
    }
    at += n;
  }
  return 0;
}
