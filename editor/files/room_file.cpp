// One room's file: loading, saving, the empty room and the room name rule.
#include <cstring>
#include <memory>

#include "editor/files/world_io.h"
#include "game/kestu_game.h"

namespace {

// Size of the buffer the parser's error message is written into.
constexpr size_t kReaderMessageBytes = 128;

// Appends a box without checking capacity, so the room must have a free static slot. The record is
// zeroed first so unset fields and padding hold no stale bytes.
void addWall(kestu_roomdesc& room, float x, float y, float hx, float hy, const char* note) {
  kestu_static_desc& s = room.statics[room.static_count++];
  std::memset(&s, 0, sizeof s);
  s.shape = KESTU_SHAPE_BOX;
  s.pos = kpVec2{x, y};
  s.half = kpVec2{hx, hy};
  s.friction = 0.6f;
  kestu_text_set(s.note, KESTU_NOTE_SIZE, note);
}

}  // namespace

// The room is zeroed before parsing, and a parse failure reports PATH:LINE: MESSAGE; a read
// failure leaves room untouched.
bool edReadRoomFile(const std::string& path, kestu_roomdesc& room, std::string& error) {
  std::vector<char> bytes;
  if (!readFile(path, bytes, &error)) return false;
  std::memset(&room, 0, sizeof room);
  int32_t line = 0;
  char message[kReaderMessageBytes] = {};
  if (kestu_roomdesc_parse(&room, bytes.data(), bytes.size(), &line, message, sizeof message) == 0) {
    error = path + ":" + std::to_string(line) + ": " + message;
    return false;
  }
  return true;
}

bool edLoadRoom(EdRoom& r) {
  r.loaded = false;
  r.error.clear();
  // Parsed into a scratch record: a failed parse leaves it partly filled.
  auto room = std::make_unique<kestu_roomdesc>();
  if (!edReadRoomFile(r.path, *room, r.error)) return false;
  // The document is reset only on success, so a failed load keeps the old document but marks the
  // room not loaded.
  r.doc.reset(*room);
  r.loaded = true;
  return true;
}

bool edSaveRoom(EdRoom& r, std::string& error, EdRefusal* refusal) {
  if (refusal) *refusal = EdRefusal::none;
  std::vector<char> text(kRoomTextBytes);
  size_t n = kestu_roomdesc_write(&r.doc.room, text.data(), text.size());
  if (n == 0) {
    error = "the room does not fit the writer's buffer";
    return false;
  }
  // Read back as the room tool would: a file it refuses is never written.
  auto back = std::make_unique<kestu_roomdesc>();
  kestu_roomdesc_refusal why;
  if (!kestu_roomdesc_accept(back.get(), text.data(), n, &why)) {
    // A negative mechanism index means the reader itself refused the text; otherwise that
    // mechanism is named with its reason.
    const bool reader = why.mechanism < 0;
    if (refusal) *refusal = reader ? EdRefusal::wouldNotLoad : EdRefusal::mechanism;
    error =
        reader ? "the room tool would not load it" : "mechanism " + std::to_string(why.mechanism) + ": " + why.message;
    return false;
  }
  // The old file is backed up on replacement, and the document counts as saved only after the
  // write succeeds.
  if (!edWriteReplacing(r.path, text.data(), n, {.backup = true}, error)) return false;
  r.doc.markSaved();
  return true;
}

// Builds a room with spawn at (0, 2), a floor whose top is y 0 (centre -1, half height 1) spanning
// x -30 to 30, and walls at x -30 and 30 reaching y -2 to 14.
void edEmptyRoom(kestu_roomdesc& room, const std::string& name) {
  kestu_roomdesc_init(&room, name.c_str());
  room.players = 8;
  room.bodies = 400;
  room.spawn = kpVec2{0.0f, 2.0f};
  room.bounds[0] = -45.0f;
  room.bounds[1] = -15.0f;
  room.bounds[2] = 45.0f;
  room.bounds[3] = 60.0f;
  addWall(room, 0.0f, -1.0f, 30.0f, 1.0f, "floor");
  addWall(room, -30.0f, 6.0f, 1.0f, 8.0f, "left wall");
  addWall(room, 30.0f, 6.0f, 1.0f, 8.0f, "right wall");
}

bool edRoomNameValid(const std::string& name) {
  // Accepts 1 to KESTU_ROOM_NAME_SIZE - 1 bytes, each a lowercase ASCII letter, digit, hyphen or
  // underscore.
  if (name.empty() || name.size() > KESTU_ROOM_NAME_SIZE - 1) return false;
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) return false;
  }
  return true;
}
