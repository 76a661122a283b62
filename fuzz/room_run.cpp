// Builds a room from a fuzzed description and runs it: the text up to the
// first zero byte is the description, the bytes after it are the players'
// inputs (buttons and stick for each of three players, tick after tick,
// taken round again when they run out). A room that is made steps 60 ticks,
// is snapshot and restored, and the copy must hash as the original and go on
// exactly as it does for 30 more ticks.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "game/kestu_game.h"

namespace {

constexpr uint32_t kPlayers = 3;

void Quiet(const char*) {}

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// The record of one tick: joins at the first, then inputs from the stream.
void Fill(kestu_record* record, uint64_t tick, int step, const uint8_t* inputs, size_t length, size_t* at) {
  std::memset(record, 0, sizeof *record);
  record->tick = tick;
  if (step == 0) {
    for (uint32_t id = 1; id <= kPlayers; ++id) {
      record->events[record->event_count].kind = KESTU_EVENT_JOIN;
      record->events[record->event_count++].value[0] = id;
    }
  }
  for (uint32_t id = 1; id <= kPlayers; ++id) {
    uint8_t b[3] = {uint8_t(1u << ((step / 3 + id) % 8)), uint8_t(step * 4 - 120), uint8_t(40 - step)};
    if (length > 0) {
      for (uint8_t& v : b) v = inputs[(*at)++ % length];
    }
    record->inputs[record->input_count++] = {id, b[0], int8_t(b[1] == 0x80 ? 0x81 : b[1]),
                                             int8_t(b[2] == 0x80 ? 0x81 : b[2])};
  }
  kestu_record_normalize(record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kpSetLogCallback(Quiet);
  const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  const size_t text_length = zero != nullptr ? size_t(zero - data) : size;
  const uint8_t* inputs = zero != nullptr ? zero + 1 : data + size;
  const size_t input_length = size_t(data + size - inputs);

  kestu_roomdef def{};
  def.seed = 5;
  def.text = reinterpret_cast<const char*>(data);
  def.text_length = uint32_t(text_length);
  kestu_room* room = kestu_room_create(&def, 1);
  if (room == nullptr) return 0;
  static kestu_record record;
  size_t at = 0;
  for (int step = 0; step < 60; ++step) {
    Fill(&record, kestu_room_tick(room), step, inputs, input_length, &at);
    Check(kestu_room_step(room, &record) == 0);
  }
  const int64_t bytes = kestu_room_snapshot(room, nullptr, 0);
  Check(bytes > 0);
  std::vector<uint8_t> image(static_cast<size_t>(bytes));
  Check(kestu_room_snapshot(room, image.data(), image.size()) == bytes);
  kestu_room* copy = kestu_room_restore(image.data(), image.size(), 1);
  Check(copy != nullptr);
  Check(kestu_room_hash(copy) == kestu_room_hash(room));
  Check(kestu_room_engine_hash(copy) == kestu_room_engine_hash(room));
  for (int step = 60; step < 90; ++step) {
    Fill(&record, kestu_room_tick(room), step, inputs, input_length, &at);
    Check(kestu_room_step(room, &record) == 0);
    Check(kestu_room_step(copy, &record) == 0);
    Check(kestu_room_hash(copy) == kestu_room_hash(room));
    Check(kestu_room_engine_hash(copy) == kestu_room_engine_hash(room));
  }
  kestu_room_destroy(copy);
  kestu_room_destroy(room);
  return 0;
}
