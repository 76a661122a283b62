/*
 * Packs records (a tick, per-player inputs and events) into a caller's buffer, each coded against
 * the record before it, and reads them back. kestu_recpack_add writes the tick as a varint delta
 * and picks one of three input forms: full (player-id deltas and values), same (nothing more), or
 * changed (a bitmap and the differing values). Events follow when present. kestu_recpack_next
 * decodes whole records, while the skimmer reads the same bytes keeping only ticks, input counts
 * and events. Both must start at the beginning of a pack and go in order, since every record
 * depends on the one before.
 */
#include "net/recpack.h"

#include <cstring>

#include "game/foundation/encoding.h"

namespace {

constexpr int kMaxVarintBytes = 10;

// Writes into the free tail of the buffer; once anything fails to fit it stays
// failed. The pack's length moves only when the whole record fitted.
struct Out {
  uint8_t* cursor;
  uint8_t* end;
  bool ok = true;
  void u8(uint8_t v) {
    if (!ok || cursor == end) {
      ok = false;
      return;
    }
    *cursor++ = v;
  }
  // Seven bits at a time, low bits first, with the high bit set on every byte but the last; 300
  // becomes 0xAC 0x02.
  void varint(uint64_t v) {
    while (v >= 0x80) {
      u8(uint8_t(v | 0x80));
      v >>= 7;
    }
    u8(uint8_t(v));
  }
  void u16(uint16_t v) {
    u8(uint8_t(v));
    u8(uint8_t(v >> 8));
  }
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) u8(uint8_t(v >> (8 * i)));
  }
};

struct In {
  const uint8_t* cursor;
  const uint8_t* end;
  bool ok = true;
  uint8_t u8() {
    if (!ok || cursor == end) {
      ok = false;
      return 0;
    }
    return *cursor++;
  }
  // Any failure returns 0 with ok false, so callers test ok rather than the value.
  uint64_t varint() {
    uint64_t v = 0;
    for (int i = 0; i < kMaxVarintBytes; ++i) {
      uint8_t b = u8();
      if (!ok) return 0;
      uint64_t group = b & 0x7F;
      // The tenth byte holds bit 63 only; anything more overflows 64 bits.
      if (i == kMaxVarintBytes - 1 && group > 1) break;
      v |= group << (7 * i);
      if ((b & 0x80) == 0) return v;
    }
    ok = false;
    return 0;
  }
  uint32_t varint32() {
    uint64_t v = varint();
    if (v > 0xFFFFFFFFu) ok = false;
    return uint32_t(v);
  }
  uint16_t u16() {
    uint16_t lo = u8();
    // lo is read in its own statement so the low byte is always taken first.
    return uint16_t(lo | u8() << 8);
  }
  uint32_t u32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(u8()) << (8 * i);
    return v;
  }
};

bool same_value(const kestu_input& a, const kestu_input& b) {
  return a.buttons == b.buttons && a.stick_x == b.stick_x && a.stick_y == b.stick_y;
}

// The head holds the buttons in its low five bits when they are below 32, plus 0x20 for a nonzero
// stick_x, 0x40 for a nonzero stick_y, and 0x80 when the buttons follow in their own byte. Buttons
// 3 with stick_x -1 give 0x23 then 0xFF; buttons 40 give 0x88 then 40, and the reader ignores the
// low bits.
void write_value(Out& out, const kestu_input& in) {
  uint8_t head = uint8_t(in.buttons & 31);
  if (in.stick_x != 0) head |= 0x20;
  if (in.stick_y != 0) head |= 0x40;
  if (in.buttons >= 32) head |= 0x80;
  out.u8(head);
  if (head & 0x80) out.u8(in.buttons);
  if (head & 0x20) out.u8(uint8_t(in.stick_x));
  if (head & 0x40) out.u8(uint8_t(in.stick_y));
}

void read_value(In& in, kestu_input* out) {
  uint8_t head = in.u8();
  out->buttons = (head & 0x80) ? in.u8() : uint8_t(head & 31);
  out->stick_x = (head & 0x20) ? int8_t(in.u8()) : int8_t(0);
  out->stick_y = (head & 0x40) ? int8_t(in.u8()) : int8_t(0);
}

// Full when there is no previous record, a different count, or a different player at any position;
// otherwise same when every value matches, else changed.
uint8_t choose_form(const kestu_recpack* pack, const kestu_record* r) {
  if (!pack->has_previous) return KESTU_RECPACK_FULL;
  const kestu_record& prev = pack->previous;
  if (r->input_count != prev.input_count) return KESTU_RECPACK_FULL;
  bool all_equal = true;
  for (int i = 0; i < r->input_count; ++i) {
    if (r->inputs[i].player != prev.inputs[i].player) return KESTU_RECPACK_FULL;
    if (!same_value(r->inputs[i], prev.inputs[i])) all_equal = false;
  }
  return all_equal ? KESTU_RECPACK_SAME : KESTU_RECPACK_CHANGED;
}

// Marks the reader finished so a malformed pack yields nothing more.
bool malformed(kestu_recpack_reader* reader) {
  reader->cursor = reader->end;
  return false;
}

// Input values passed over: as read_value reads them, kept nowhere. A value's
// head says how many bytes follow it.
void skip_values(In& in, int count) {
  const uint8_t* p = in.cursor;
  for (int i = 0; i < count && in.ok; ++i) {
    if (p == in.end) {
      in.ok = false;
      break;
    }
    const uint8_t head = *p++;
    // Each of the head's top three bits adds one byte, giving 0 to 3.
    const int more = (head >> 5 & 1) + (head >> 6 & 1) + (head >> 7);
    if (in.end - p < more) {
      in.ok = false;
      break;
    }
    p += more;
  }
  in.cursor = p;
}

// What a record is coded against: the record before it, of which a skim keeps
// the tick and the input count alone (inputs null).
struct Previous {
  bool present;
  uint64_t tick;
  uint16_t input_count;
  const kestu_input* inputs;
};

// One packed record after `previous`: its tick, input count and events, and
// its inputs into `inputs` when given (else they are only passed over, which
// takes and refuses exactly the same bytes). Events are written whole. False
// on malformed data.
bool read_record(In& in, const Previous& previous, uint64_t* tick_out, uint16_t* input_count, kestu_input* inputs,
                 uint16_t* event_count, kestu_event* events) {
  // The first record in a pack carries an absolute tick and every later one a delta; a delta that
  // would wrap past UINT64_MAX is refused.
  uint64_t tick = in.varint();
  if (previous.present) {
    if (tick > UINT64_MAX - previous.tick) return false;
    tick += previous.tick;
  }
  *tick_out = tick;
  *input_count = 0;
  *event_count = 0;
  uint8_t flags = in.u8();
  if (!in.ok) return false;
  // A full form takes precedence over the same and changed bits.
  if (flags & KESTU_RECPACK_FULL) {
    uint64_t count = in.varint();
    // The count limit keeps the writes into inputs within KESTU_MAX_INPUTS.
    if (!in.ok || count > KESTU_MAX_INPUTS) return false;
    *input_count = uint16_t(count);
    uint32_t last = 0;
    for (uint64_t i = 0; i < count && in.ok; ++i) {
      if (inputs == nullptr) {
        // A player id difference of one byte is taken as it stands.
        if (in.cursor != in.end && *in.cursor < 0x80) {
          in.cursor++;
        } else {
          in.varint32();
        }
        skip_values(in, 1);
        continue;
      }
      uint32_t diff = in.varint32();
      // Ids are rebuilt with wrapping uint32 sums, matching the writer's wrapping differences. Ids
      // 5, 9 and 12 travel as 5, 4 and 3.
      last = uint32_t(last + diff);
      inputs[i].player = last;
      read_value(in, &inputs[i]);
    }
  } else if (flags & (KESTU_RECPACK_SAME | KESTU_RECPACK_CHANGED)) {
    // The writer never picks these forms for a pack's first record, so here they are malformed.
    if (!previous.present) return false;
    *input_count = previous.input_count;
    if (inputs != nullptr) memcpy(inputs, previous.inputs, sizeof(kestu_input) * previous.input_count);
    if (flags & KESTU_RECPACK_CHANGED) {
      uint8_t bitmap[KESTU_MAX_INPUTS / 8] = {};
      const int bytes = (previous.input_count + 7) / 8;
      for (int b = 0; b < bytes; ++b) bitmap[b] = in.u8();
      if (inputs == nullptr) {
        // Bits past the last input name none.
        if (previous.input_count % 8 != 0) bitmap[bytes - 1] &= uint8_t((1u << (previous.input_count % 8)) - 1);
        int changed = 0;
        for (int b = 0; b < bytes; ++b) changed += __builtin_popcount(bitmap[b]);
        skip_values(in, changed);
      } else {
        for (int i = 0; i < previous.input_count && in.ok; ++i) {
          if ((bitmap[i / 8] >> (i % 8) & 1) != 0) read_value(in, &inputs[i]);
        }
      }
    }
  } else if (flags & 0xF0) {
    return false;
  }
  if (flags & KESTU_RECPACK_EVENTS) {
    uint64_t count = in.varint();
    if (!in.ok || count > KESTU_MAX_EVENTS) return false;
    *event_count = uint16_t(count);
    for (uint64_t e = 0; e < count && in.ok; ++e) {
      kestu_event& ev = events[e];
      // Reset so that omitted values read as 0, which is exactly what the writer leaves out.
      ev = kestu_event{};
      ev.kind = in.u8();
      uint16_t mask = in.u16();
      // The first two values are varints and the rest are fixed 4-byte words, as the writer puts
      // them.
      if (mask & 1) ev.value[0] = in.varint32();
      if (mask & 2) ev.value[1] = in.varint32();
      for (int k = 2; k < KESTU_EVENT_VALUES; ++k) {
        if (mask >> k & 1) ev.value[k] = in.u32();
      }
    }
  }
  // Checked last so that truncation inside any loop fails the whole record.
  return in.ok;
}

}  // namespace

void kestu_recpack_begin(kestu_recpack* pack, uint8_t* buffer, size_t capacity) {
  pack->buffer = buffer;
  pack->capacity = capacity;
  pack->length = 0;
  pack->has_previous = false;
  pack->count = 0;
}

// Returns 0 over the limits, for a tick not above the previous one, or when the record does not
// fit; the pack then stays as it was and the caller can start another.
int kestu_recpack_add(kestu_recpack* pack, const kestu_record* r) {
  if (r->input_count > KESTU_MAX_INPUTS || r->event_count > KESTU_MAX_EVENTS) return 0;
  if (pack->has_previous && r->tick <= pack->previous.tick) return 0;
  Out out{pack->buffer + pack->length, pack->buffer + pack->capacity};
  out.varint(pack->has_previous ? r->tick - pack->previous.tick : r->tick);
  uint8_t form = choose_form(pack, r);
  out.u8(uint8_t(form | (r->event_count > 0 ? KESTU_RECPACK_EVENTS : 0)));
  if (form == KESTU_RECPACK_CHANGED) {
    uint8_t bitmap[KESTU_MAX_INPUTS / 8] = {};
    for (int i = 0; i < r->input_count; ++i) {
      // Bit i is set when input i differs from the previous record's input i; the bytes written
      // cover only input_count bits.
      if (!same_value(r->inputs[i], pack->previous.inputs[i])) bitmap[i / 8] |= uint8_t(1u << (i % 8));
    }
    for (int b = 0; b < (r->input_count + 7) / 8; ++b) out.u8(bitmap[b]);
    for (int i = 0; i < r->input_count; ++i) {
      if (bitmap[i / 8] >> (i % 8) & 1) write_value(out, r->inputs[i]);
    }
  } else if (form == KESTU_RECPACK_FULL) {
    out.varint(r->input_count);
    uint32_t last = 0;
    for (int i = 0; i < r->input_count; ++i) {
      out.varint(uint32_t(r->inputs[i].player - last));
      last = r->inputs[i].player;
      write_value(out, r->inputs[i]);
    }
  }
  if (r->event_count > 0) {
    out.varint(r->event_count);
    for (int e = 0; e < r->event_count; ++e) {
      const kestu_event& ev = r->events[e];
      // Bit k of the mask marks a nonzero value, and only those values are written.
      uint16_t mask = 0;
      for (int k = 0; k < KESTU_EVENT_VALUES; ++k) {
        if (ev.value[k] != 0) mask = uint16_t(mask | 1u << k);
      }
      out.u8(ev.kind);
      out.u16(mask);
      if (mask & 1) out.varint(ev.value[0]);
      if (mask & 2) out.varint(ev.value[1]);
      for (int k = 2; k < KESTU_EVENT_VALUES; ++k) {
        if (mask >> k & 1) out.u32(ev.value[k]);
      }
    }
  }
  // Bytes of a record that did not fit lie past length and are written over by the next add.
  if (!out.ok) return 0;
  pack->length = size_t(out.cursor - pack->buffer);
  // The whole record is kept, inputs included, because the next choose_form compares against it.
  pack->previous = *r;
  pack->has_previous = true;
  pack->count += 1;
  return 1;
}

void kestu_recpack_open(kestu_recpack_reader* reader, const uint8_t* bytes, size_t length) {
  reader->cursor = bytes;
  reader->end = bytes + length;
  reader->has_previous = false;
}

// On malformed data the reader ends and returns false, and the rest of the pack is lost.
bool kestu_recpack_next(kestu_recpack_reader* reader, kestu_record* out) {
  if (reader->cursor >= reader->end) return false;
  memset(out, 0, sizeof(*out));
  In in{reader->cursor, reader->end};
  const kestu_record& prev = reader->previous;
  const Previous before{reader->has_previous, prev.tick, prev.input_count, prev.inputs};
  if (!read_record(in, before, &out->tick, &out->input_count, out->inputs, &out->event_count, out->events)) {
    return malformed(reader);
  }
  reader->cursor = in.cursor;
  reader->previous = *out;
  reader->has_previous = true;
  return true;
}

void kestu_recpack_skim_open(kestu_recpack_skimmer* skimmer, const uint8_t* bytes, size_t length) {
  skimmer->cursor = bytes;
  skimmer->end = bytes + length;
  skimmer->previous_tick = 0;
  skimmer->previous_inputs = 0;
  skimmer->has_previous = false;
}

// Events are still written into out->events, which must hold KESTU_MAX_EVENTS. The tick and input
// count are kept because the next record's tick delta and same or changed form need them.
bool kestu_recpack_skim_next(kestu_recpack_skimmer* skimmer, kestu_recpack_skimmed* out) {
  if (skimmer->cursor >= skimmer->end) return false;
  In in{skimmer->cursor, skimmer->end};
  const Previous before{skimmer->has_previous, skimmer->previous_tick, skimmer->previous_inputs, nullptr};
  uint16_t input_count = 0;
  if (!read_record(in, before, &out->tick, &input_count, nullptr, &out->event_count, out->events)) {
    skimmer->cursor = skimmer->end;
    return false;
  }
  skimmer->cursor = in.cursor;
  skimmer->previous_tick = out->tick;
  skimmer->previous_inputs = input_count;
  skimmer->has_previous = true;
  return true;
}
