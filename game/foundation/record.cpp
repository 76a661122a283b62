/*
 * Encodes one tick's record of player inputs and events into bytes and decodes it back, and orders
 * its inputs by player. Write and read share kestu_record_encoded_size and lay out the fields in
 * the same sequence behind a format version. Both return 0 on any refusal. Normalize clamps the
 * counts, sorts the inputs by player and keeps one input per player.
 */
#include "game/foundation/record.h"

#include <cstring>

#include "game/foundation/encoding.h"
#include "game/foundation/sort.h"

namespace {

constexpr uint16_t kRecordFormatVersion = 1;

// The ids are compared rather than subtracted, because subtracting unsigned ids would wrap.
int CompareInputPlayers(const void* a, const void* b, void*) {
  uint32_t pa = static_cast<const kestu_input*>(a)->player;
  uint32_t pb = static_cast<const kestu_input*>(b)->player;
  return pa < pb ? -1 : (pa > pb ? 1 : 0);
}

}  // namespace

size_t kestu_record_write(const kestu_record* record, uint8_t* buffer, size_t capacity) {
  // The counts are checked before the size is computed, so no entries beyond the arrays' bounds
  // are encoded.
  if (record->input_count > KESTU_MAX_INPUTS || record->event_count > KESTU_MAX_EVENTS) return 0;
  size_t size = kestu_record_encoded_size(record->input_count, record->event_count);
  // Nothing is written when the buffer is too small; the 0 returned means refusal, not an empty
  // record.
  if (capacity < size) return 0;
  uint8_t* p = buffer;
  kestu_put_u16(&p, kRecordFormatVersion);
  kestu_put_u64(&p, record->tick);
  kestu_put_u16(&p, record->input_count);
  kestu_put_u16(&p, record->event_count);
  for (int i = 0; i < record->input_count; ++i) {
    const kestu_input& in = record->inputs[i];
    kestu_put_u32(&p, in.player);
    kestu_put_u8(&p, in.buttons);
    // The signed stick values are stored as their two's complement bytes; the read turns them back
    // through int8_t.
    kestu_put_u8(&p, uint8_t(in.stick_x));
    kestu_put_u8(&p, uint8_t(in.stick_y));
  }
  for (int i = 0; i < record->event_count; ++i) {
    const kestu_event& ev = record->events[i];
    kestu_put_u8(&p, ev.kind);
    for (uint32_t v : ev.value) kestu_put_u32(&p, v);
  }
  return size;
}

size_t kestu_record_read(kestu_record* record, const uint8_t* bytes, size_t length) {
  // The head must be present before the version and counts are read from it.
  if (length < KESTU_RECORD_HEAD_BYTES) return 0;
  const uint8_t* p = bytes;
  if (kestu_get_u16(&p) != kRecordFormatVersion) return 0;
  // The record is cleared once the version matches, so entries beyond the counts read below stay
  // zero.
  std::memset(record, 0, sizeof *record);
  record->tick = kestu_get_u64(&p);
  record->input_count = kestu_get_u16(&p);
  record->event_count = kestu_get_u16(&p);
  // The counts are checked against the array bounds before the loops index inputs and events.
  if (record->input_count > KESTU_MAX_INPUTS || record->event_count > KESTU_MAX_EVENTS) return 0;
  size_t size = kestu_record_encoded_size(record->input_count, record->event_count);
  // The full body length is checked once, so every field read below stays inside bytes.
  if (length < size) return 0;
  for (int i = 0; i < record->input_count; ++i) {
    kestu_input& in = record->inputs[i];
    in.player = kestu_get_u32(&p);
    in.buttons = kestu_get_u8(&p);
    in.stick_x = int8_t(kestu_get_u8(&p));
    in.stick_y = int8_t(kestu_get_u8(&p));
  }
  for (int i = 0; i < record->event_count; ++i) {
    kestu_event& ev = record->events[i];
    ev.kind = kestu_get_u8(&p);
    for (uint32_t& v : ev.value) v = kestu_get_u32(&p);
    // The kind is validated after its values are read; a kind of 0 or above KESTU_EVENT_KIND_MAX
    // refuses the whole record.
    if (ev.kind == 0 || ev.kind > KESTU_EVENT_KIND_MAX) return 0;
  }
  return size;
}

void kestu_record_normalize(kestu_record* record) {
  // The counts are clamped so the sort, the scratch buffer and the loop stay within the arrays.
  if (record->input_count > KESTU_MAX_INPUTS) record->input_count = KESTU_MAX_INPUTS;
  if (record->event_count > KESTU_MAX_EVENTS) record->event_count = KESTU_MAX_EVENTS;
  kestu_input scratch[KESTU_MAX_INPUTS];
  kestu_sort_stable(record->inputs, record->input_count, sizeof(kestu_input), CompareInputPlayers, nullptr, scratch);
  // After the stable sort a player's inputs stand together in record order, so
  // overwriting the last kept entry leaves the one given last.
  int kept = 0;
  // For example, players 3, 1, 3 sort to 1, 3a, 3b; the loop keeps 1 and 3b, and the count becomes
  // 2.
  for (int i = 0; i < record->input_count; ++i) {
    if (kept > 0 && record->inputs[kept - 1].player == record->inputs[i].player) {
      record->inputs[kept - 1] = record->inputs[i];
    } else {
      record->inputs[kept++] = record->inputs[i];
    }
  }
  // kept never exceeds the clamped count, so the narrowing keeps its value.
  record->input_count = uint16_t(kept);
}
