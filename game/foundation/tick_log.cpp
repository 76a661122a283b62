/*
 * Writes and reads the fixed tick-log header, the type-and-length chunk frame and the hash
 * checkpoint chunk, all through the put and get helpers of the shared encoding. The header is 4
 * magic bytes, the u32 format version, the u32 sim version, the 16 name bytes, count, seed, both
 * limits and first tick: 56 bytes.
 */
#include "game/foundation/tick_log.h"

#include <cstring>

#include "game/foundation/encoding.h"

namespace {

constexpr uint8_t kMagic[4] = {'K', 'S', 'U', 'L'};
constexpr uint32_t kLogFormatVersion = 1;
constexpr uint32_t kHashPayloadBytes = 16;

}  // namespace

size_t kestu_log_write_header(const kestu_log_header* header, uint8_t* buffer, size_t capacity) {
  if (capacity < KESTU_LOG_HEADER_ROOM) return 0;
  uint8_t* p = buffer;
  std::memcpy(p, kMagic, 4);
  p += 4;
  kestu_put_u32(&p, kLogFormatVersion);
  kestu_put_u32(&p, header->sim_version);
  // Stale bytes behind a terminator would reach the room hash of every
  // replay, so the name is padded with NULs rather than copied whole.
  size_t name_length = strnlen(header->def.name, KESTU_ROOM_NAME_BYTES);
  std::memset(p, 0, KESTU_ROOM_NAME_BYTES);
  std::memcpy(p, header->def.name, name_length);
  p += KESTU_ROOM_NAME_BYTES;
  // Signed fields travel as their u32 bit patterns: a box limit of -1 is written as 0xFFFFFFFF and
  // read back as -1 by the int32_t cast.
  kestu_put_u32(&p, uint32_t(header->def.count));
  kestu_put_u64(&p, header->def.seed);
  kestu_put_u32(&p, uint32_t(header->def.box_limit));
  kestu_put_u32(&p, uint32_t(header->def.player_limit));
  kestu_put_u64(&p, header->first_tick);
  return KESTU_LOG_HEADER_BYTES;
}

size_t kestu_log_read_header(kestu_log_header* header, const uint8_t* bytes, size_t length) {
  if (length < KESTU_LOG_HEADER_ROOM) return 0;
  if (std::memcmp(bytes, kMagic, 4) != 0) return 0;
  const uint8_t* p = bytes + 4;
  if (kestu_get_u32(&p) != kLogFormatVersion) return 0;
  // Value-initialized, so def.text and def.save stay null with zero lengths.
  kestu_log_header h{};
  h.sim_version = kestu_get_u32(&p);
  std::memcpy(h.def.name, p, KESTU_ROOM_NAME_BYTES);
  // Forced even when the log's 16 name bytes hold no NUL, so the name is always terminated.
  h.def.name[KESTU_ROOM_NAME_BYTES - 1] = '\0';
  p += KESTU_ROOM_NAME_BYTES;
  h.def.count = int32_t(kestu_get_u32(&p));
  h.def.seed = kestu_get_u64(&p);
  h.def.box_limit = int32_t(kestu_get_u32(&p));
  h.def.player_limit = int32_t(kestu_get_u32(&p));
  h.first_tick = kestu_get_u64(&p);
  *header = h;
  return KESTU_LOG_HEADER_BYTES;
}

size_t kestu_log_write_chunk(uint8_t type, const void* payload, uint64_t length, uint8_t* buffer, size_t capacity) {
  // The length is framed as a u32.
  if (length > UINT32_MAX) return 0;
  // Summed in 64 bits, so length + 5 cannot wrap where size_t is 32 bits.
  uint64_t size = length + KESTU_LOG_CHUNK_HEAD_BYTES;
  if (capacity < size) return 0;
  uint8_t* p = buffer;
  kestu_put_u8(&p, type);
  kestu_put_u32(&p, uint32_t(length));
  // An empty payload is never read, so it may be null.
  if (length > 0) std::memcpy(p, payload, size_t(length));
  return size_t(size);
}

size_t kestu_log_read_chunk(const uint8_t* bytes, size_t available, uint8_t* type, const uint8_t** payload,
                            uint32_t* length) {
  if (available < KESTU_LOG_CHUNK_HEAD_BYTES) return 0;
  const uint8_t* p = bytes;
  uint8_t t = kestu_get_u8(&p);
  uint32_t n = kestu_get_u32(&p);
  // available is at least 5 here, so the subtraction cannot wrap: with 20 bytes available a stated
  // length of 15 passes and 20 is returned, while 16 is refused.
  if (uint64_t(n) > uint64_t(available) - KESTU_LOG_CHUNK_HEAD_BYTES) return 0;
  *type = t;
  *payload = p;
  *length = n;
  return size_t(uint64_t(n) + KESTU_LOG_CHUNK_HEAD_BYTES);
}

size_t kestu_log_write_hash(uint64_t tick, uint64_t hash, uint8_t* buffer, size_t capacity) {
  if (capacity < KESTU_LOG_HASH_CHUNK_BYTES) return 0;
  uint8_t* p = buffer;
  kestu_put_u8(&p, KESTU_LOG_HASH);
  // A 5-byte chunk head and a 16-byte payload make the 21 bytes returned.
  kestu_put_u32(&p, kHashPayloadBytes);
  kestu_put_u64(&p, tick);
  kestu_put_u64(&p, hash);
  return KESTU_LOG_HASH_CHUNK_BYTES;
}

int kestu_log_read_hash(const uint8_t* payload, size_t length, uint64_t* tick, uint64_t* hash) {
  // Any other length is refused, not partly read.
  if (length != kHashPayloadBytes) return 0;
  const uint8_t* p = payload;
  *tick = kestu_get_u64(&p);
  *hash = kestu_get_u64(&p);
  return 1;
}
