/*
 * Builds a tick log in memory by running a room and recording what happens. A header is written
 * first from the room's definition; then the room text and save, if given, each as a chunk. Then,
 * for each tick, the bench bots fill a record, which is encoded as a chunk and applied with a room
 * step. A hash checkpoint of the room comes before the record of any tick that is a multiple of
 * checkpoint_every, and one more after the loop if the final tick is such a multiple.
 */
#include "ticklog_fixture.h"

#include <cstring>
#include <memory>

#include "game/foundation/record.h"
#include "game/foundation/tick_log.h"
#include "game/foundation/version.h"
#include "game/room/room.h"
#include "tools/roomtool/bench_bots.h"

namespace {

// Grows the log by the chunk head plus the payload, and writes the chunk in place at the old end.
void AppendChunk(std::vector<uint8_t>* log, uint8_t type, const void* payload, size_t length) {
  const size_t at = log->size();
  log->resize(at + length + KESTU_LOG_CHUNK_HEAD_BYTES);
  kestu_log_write_chunk(type, payload, length, log->data() + at, log->size() - at);
}

// Appends the room's current tick and hash as a fixed-size hash chunk.
void AppendCheckpoint(std::vector<uint8_t>* log, const kestu_room* room) {
  const size_t at = log->size();
  log->resize(at + KESTU_LOG_HASH_CHUNK_BYTES);
  kestu_log_write_hash(kestu_room_tick(room), kestu_room_hash(room), log->data() + at, KESTU_LOG_HASH_CHUNK_BYTES);
}

}  // namespace

std::vector<uint8_t> WriteTicklog(const TicklogSpec& spec, std::string* error) {
  kestu_log_header header{};
  header.sim_version = KESTU_SIM_VERSION;
  kestu_roomdef& def = header.def;
  // The header is zero-filled and at most KESTU_ROOM_NAME_BYTES - 1 characters are copied, so the
  // name keeps its terminating zero.
  spec.scene.copy(def.name, KESTU_ROOM_NAME_BYTES - 1);
  def.count = spec.count;
  def.seed = spec.seed;
  def.box_limit = spec.box_limit;
  def.player_limit = spec.player_limit;
  if (!spec.text.empty()) {
    def.text = spec.text.data();
    def.text_length = uint32_t(spec.text.size());
  }
  if (!spec.save.empty()) {
    def.save = spec.save.data();
    def.save_length = uint32_t(spec.save.size());
  }
  // destroy is tied to the room, so the early returns below free it.
  std::unique_ptr<kestu_room, void (*)(kestu_room*)> room(kestu_room_create(&def, spec.workers), kestu_room_destroy);
  if (room == nullptr) {
    *error = "the room does not build";
    return {};
  }
  // A description's room is named inside it; the header carries that name.
  std::memcpy(def.name, kestu_room_def(room.get())->name, KESTU_ROOM_NAME_BYTES);
  header.first_tick = kestu_room_tick(room.get());
  std::vector<uint8_t> log(KESTU_LOG_HEADER_ROOM);
  log.resize(kestu_log_write_header(&header, log.data(), log.size()));
  if (!spec.text.empty()) AppendChunk(&log, KESTU_LOG_ROOM_TEXT, spec.text.data(), spec.text.size());
  if (!spec.save.empty()) AppendChunk(&log, KESTU_LOG_SAVE_TEXT, spec.save.data(), spec.save.size());

  auto bots = std::make_unique<kestu_bench_bots>();
  kestu_bench_bots_init(bots.get(), spec.bot_seed, spec.players);
  auto record = std::make_unique<kestu_record>();
  std::vector<uint8_t> encoded(KESTU_RECORD_MAX_BYTES);
  // A zero or negative checkpoint_every means no checkpoints.
  const uint64_t every = uint64_t(spec.checkpoint_every > 0 ? spec.checkpoint_every : 0);
  for (int32_t n = 0; n < spec.ticks; ++n) {
    const uint64_t tick = kestu_room_tick(room.get());
    // With every = 30 and a room at tick 0, checkpoints come at ticks 0, 30 and so on, each
    // holding the state before that tick's record.
    if (every > 0 && tick % every == 0) AppendCheckpoint(&log, room.get());
    // The bots count their joins from their own first tick.
    kestu_bench_bots_record(bots.get(), uint64_t(n), record.get());
    record->tick = tick;
    AppendChunk(&log, KESTU_LOG_RECORD, encoded.data(),
                kestu_record_write(record.get(), encoded.data(), encoded.size()));
    // A failed step discards the whole log and returns it empty.
    if (kestu_room_step(room.get(), record.get()) != KESTU_STEP_OK) {
      *error = "step failed at tick " + std::to_string(tick);
      return {};
    }
  }
  // The state after the last step gets a checkpoint too, when its tick is a multiple.
  if (every > 0 && kestu_room_tick(room.get()) % every == 0) AppendCheckpoint(&log, room.get());
  return log;
}
