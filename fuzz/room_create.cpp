// Creates rooms from a fixture description and a fuzzed save text: the first
// byte picks the description, the rest is the save. Whatever the save reader
// accepts must build a room (or be refused with nothing left behind) that
// steps 60 ticks with players joining, walking and using, and exports a save
// the reader takes back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "game/kestu_game.h"
#include "tests/game/room/fixture_rooms.h"

namespace {

void Quiet(const char*) {}

const char* const kTexts[] = {fixture_rooms::kPlayground, fixture_rooms::kMachines, fixture_rooms::kCaverns};

void Exercise(kestu_room* room) {
  static kestu_record record;
  for (int t = 0; t < 60; ++t) {
    std::memset(&record, 0, sizeof record);
    record.tick = kestu_room_tick(room);
    if (t == 0) {
      for (uint32_t id = 1; id <= 3; ++id) {
        record.events[record.event_count].kind = KESTU_EVENT_JOIN;
        record.events[record.event_count++].value[0] = id;
      }
    }
    for (uint32_t id = 1; id <= 3; ++id) {
      uint8_t buttons = uint8_t(1u << ((t / 2 + id) % 8));
      record.inputs[record.input_count++] = {id, buttons, int8_t(t * 4 - 120), int8_t(40 - t)};
    }
    if (kestu_room_step(room, &record) != 0) __builtin_trap();
  }
  kestu_room_hash(room);
  auto save = std::make_unique<kestu_roomsave>();
  kestu_room_save_export(room, save.get());
  std::string text(1 << 20, '\0');
  size_t n = kestu_roomsave_write(save.get(), text.data(), text.size());
  auto back = std::make_unique<kestu_roomsave>();
  if (n == 0 || kestu_roomsave_parse(back.get(), text.data(), n, nullptr, nullptr, 0) != 1) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  kpSetLogCallback(Quiet);
  const char* text = kTexts[data[0] % 3];
  kestu_roomdef def{};
  def.seed = 11;
  def.text = text;
  def.text_length = uint32_t(std::strlen(text));
  def.save = reinterpret_cast<const char*>(data + 1);
  def.save_length = uint32_t(size - 1);
  kestu_room* room = kestu_room_create(&def, 1);
  if (room != nullptr) Exercise(room);
  kestu_room_destroy(room);
  return 0;
}
