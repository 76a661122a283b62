#include "editor/program/round_trip.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "editor/app/composition.h"
#include "editor/app/open_world.h"
#include "editor/files/world_io.h"
#include "editor/program/options.h"
#include "game/kestu_game.h"

namespace {

// Writes one line of the report on standard error after the program's name.
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
  std::fprintf(stderr, "%s: ", kEditorProgram);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}

// The verdict on a file whose bytes differ from its canonical text: whether
// that text reads back to exactly the loaded room.
const char* verdict(const kestu_roomdesc& loaded, const std::vector<char>& canonical) {
  auto back = std::make_unique<kestu_roomdesc>();
  std::memset(back.get(), 0, sizeof *back);
  const bool whole =
      kestu_roomdesc_read(back.get(), canonical.data(), canonical.size()) == canonical.size() && !canonical.empty();
  // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison): the reader zero-fills first, so bytes follow values
  return whole && std::memcmp(back.get(), &loaded, sizeof loaded) == 0 ? "not in the canonical form" : "LOSSY";
}

int textProblem(const EdRoom& room) {
  std::vector<char> file;
  readFile(room.path, file);
  std::vector<char> text(kRoomTextBytes);
  text.resize(kestu_roomdesc_write(&room.doc.room, text.data(), text.size()));
  if (file != text) {
    say("%s: does not round-trip (%zu bytes in, %zu out): %s\n", room.path.c_str(), file.size(), text.size(),
        verdict(room.doc.room, text));
    return 1;
  }
  // The question the room tool and the save ask of the same text.
  auto back = std::make_unique<kestu_roomdesc>();
  kestu_roomdesc_refusal why;
  if (kestu_roomdesc_accept(back.get(), text.data(), text.size(), &why)) return 0;
  if (why.mechanism < 0) {
    say("%s:%d: %s\n", room.path.c_str(), why.line, why.message);
  } else {
    say("%s: mechanism %d: %s\n", room.path.c_str(), why.mechanism, why.message);
  }
  return 1;
}

// Doors name rooms by the file, the room tool by the name inside: the two must agree.
int nameProblem(const EdRoom& room) {
  const std::string inside = edFieldText(room.doc.room.name, sizeof room.doc.room.name);
  if (inside == room.name) return 0;
  say("%s: the room's name '%s' differs from its file name '%s'\n", room.path.c_str(), inside.c_str(),
      room.name.c_str());
  return 1;
}

int examine(const EdRoom& room) {
  if (!room.loaded) {
    say("%s\n", room.error.c_str());
    return 1;
  }
  return textProblem(room) + nameProblem(room);
}

}  // namespace

int edRoundTripCheck(const std::string& dir) {
  auto ed = std::make_unique<Editor>();
  std::string unlisted;
  if (!edLoadWorld(*ed, dir, unlisted)) {
    say("%s\n", unlisted.c_str());
    return 1;
  }
  // A world of no rooms proves nothing, as the room tool's world check says.
  if (ed->world.rooms.empty()) {
    say("%s: no *.room files\n", dir.c_str());
    return 1;
  }
  int problems = 0;
  for (const EdRoom& room : ed->world.rooms) problems += examine(room);
  std::printf("%s: %zu rooms, %d problems\n", dir.c_str(), ed->world.rooms.size(), problems);
  return problems > 0 ? 1 : 0;
}
