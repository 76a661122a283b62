// Record packs: a run of input records coded against each other, as RECORDS
// messages carry them. No header and no count: a pack ends where its bytes
// end. Unsigned numbers are LEB128 varints of at most 10 bytes. An unchanged
// tick costs two bytes.
//
// Packed record: tick varint (absolute for the first record, else the
// difference); flags u8 (bits 0-2 the input form 1, 2 or 4, bit 3 events
// follow); the inputs by form (1: as before; 2: as before with a change bitmap
// and the changed values; 4: varint count, then per input a varint player id
// difference and its value); then the events (varint count; per event kind,
// u16 mask of non-zero values, value[0] and value[1] as varints, value[2..8]
// as 4 bytes each).
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/foundation/record.h"

// Writer.
struct kestu_recpack {
  uint8_t* buffer;
  size_t capacity;
  size_t length;
  kestu_record previous;
  bool has_previous;
  uint32_t count;
};

struct kestu_recpack_reader {
  const uint8_t* cursor;
  const uint8_t* end;
  kestu_record previous;
  bool has_previous;
};

// Input form bits of the flags byte.
constexpr uint8_t KESTU_RECPACK_SAME = 1;
constexpr uint8_t KESTU_RECPACK_CHANGED = 2;
constexpr uint8_t KESTU_RECPACK_FULL = 4;
constexpr uint8_t KESTU_RECPACK_EVENTS = 8;

void kestu_recpack_begin(kestu_recpack* pack, uint8_t* buffer, size_t capacity);
// Appends a record (normalised: inputs sorted by player). 0 and no change when
// it has over 128 inputs or 64 events, its tick is not above the previous
// record's, or it does not fit.
[[nodiscard]] int kestu_recpack_add(kestu_recpack* pack, const kestu_record* record);

void kestu_recpack_open(kestu_recpack_reader* reader, const uint8_t* bytes, size_t length);
// Decodes the next record into a cleared record. False at the end or on
// malformed data, which also ends the pack; earlier records stay valid.
[[nodiscard]] bool kestu_recpack_next(kestu_recpack_reader* reader, kestu_record* out);

// ---- Skimming: ticks and events, no inputs ------------------------------------

// A record as a skim gives it.
struct kestu_recpack_skimmed {
  uint64_t tick;
  uint16_t event_count;
  kestu_event events[KESTU_MAX_EVENTS];  // the first event_count are written
};

// A reader for a caller that keeps no inputs (the load bot's thin client): it
// takes and refuses exactly what kestu_recpack_next does, but passes over the
// inputs and keeps of the previous record only what the next is coded
// against, so no whole record is cleared or copied.
struct kestu_recpack_skimmer {
  const uint8_t* cursor;
  const uint8_t* end;
  uint64_t previous_tick;
  uint16_t previous_inputs;
  bool has_previous;
};

void kestu_recpack_skim_open(kestu_recpack_skimmer* skimmer, const uint8_t* bytes, size_t length);
// The next record's tick and events. False at the end or on malformed data,
// which also ends the pack.
[[nodiscard]] bool kestu_recpack_skim_next(kestu_recpack_skimmer* skimmer, kestu_recpack_skimmed* out);
