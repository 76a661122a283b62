// Opening a world directory and writing its world file.
#include "editor/app/open_world.h"

#include <algorithm>
#include <cstring>

#include "editor/files/autosave.h"
#include "editor/files/world_io.h"
#include "editor/play/play_mode.h"
#include "game/kestu_game.h"
#include "platform/folders.h"

namespace {

constexpr size_t kReaderMessageBytes = 128;
constexpr char kWorldFileName[] = "world.json";

// The rooms among DIR's entries in ascending byte-wise name order, each
// loaded. Only an extension of exactly ".room" counts: NAME.room~,
// NAME.room.tmp and the autosave folder are not rooms.
std::vector<EdRoom> listRooms(const std::string& dir, const std::vector<plat_folder_entry>& entries) {
  std::vector<EdRoom> rooms;
  for (const plat_folder_entry& e : entries) {
    if (plat_path_extension(e.name) != ".room") continue;
    EdRoom r;
    r.path = plat_path_join(dir, e.name);
    r.name = plat_path_stem(e.name);
    rooms.push_back(std::move(r));
  }
  std::sort(rooms.begin(), rooms.end(), [](const EdRoom& a, const EdRoom& b) { return a.name < b.name; });
  for (EdRoom& r : rooms) edLoadRoom(r);
  return rooms;
}

void readWorldFile(EdWorld& w) {
  std::vector<char> bytes;
  std::string error;
  if (!readFile(w.worldPath, bytes, &error)) {
    // No world file: the defaults stand. One that cannot be read says why.
    if (plat_path_look(w.worldPath.c_str(), false).kind != PLAT_PATH_NONE) w.message = error;
    return;
  }
  int32_t line = 0;
  char message[kReaderMessageBytes] = {};
  if (kestu_worlddesc_parse(&w.desc, bytes.data(), bytes.size(), &line, message, sizeof message) != 0) {
    w.worldFileRead = true;
    w.fileLayoutCount = static_cast<uint32_t>(w.desc.layout_count);
    return;
  }
  w.message = w.worldPath + ":" + std::to_string(line) + ": " + message;
  kestu_worlddesc_init(&w.desc, "world");
}

// The world is replaced: nothing of the old one may stay current or pressed.
void adoptWorld(Editor& ed, EdWorld&& w) {
  if (Document* doc = edDoc(ed.world)) doc->endDrag();
  // Unsaved edits of the old world stay recoverable.
  edAutosave(ed.files, ed.world, ed.status, true);
  // Play must not go on naming a room of the old world.
  if (ed.play.room) edPlayStop(ed.play, ed.status);
  ed.world = std::move(w);
  ed.world.current = -1;
  ed.canvas.selection.clear();
  edResetPress(ed.canvas);
  ed.problems.room = -1;
}

}  // namespace

bool edLoadWorld(Editor& ed, const std::string& dir) {
  std::string error;
  return edLoadWorld(ed, dir, error);
}

bool edLoadWorld(Editor& ed, const std::string& dir, std::string& error) {
  EdWorld w;
  w.dir = dir;
  // The system says why a folder cannot be listed: missing, not a folder, or not ours to read.
  std::vector<plat_folder_entry> entries;
  if (const int why = plat_folder_list(dir.c_str(), &entries); why != 0) {
    error = "cannot read " + dir + ": " + std::strerror(why);
    // A mistyped path must not cost the open world; only an editor that has
    // none yet shows the empty world with the reason.
    if (!ed.world.dir.empty()) return false;
    w.message = error;
    adoptWorld(ed, std::move(w));
    return false;
  }
  w.rooms = listRooms(dir, entries);
  w.worldPath = plat_path_join(dir, kWorldFileName);
  kestu_worlddesc_init(&w.desc, plat_path_name(dir).c_str());
  readWorldFile(w);
  adoptWorld(ed, std::move(w));

  if (ed.world.rooms.empty()) {
    ed.world.message = "no .room files in " + dir;
    return true;
  }
  int start = edStartRoom(ed.world);
  if (ed.world.rooms[start].loaded) {
    ed.world.current = start;
    return true;
  }
  for (size_t i = 0; i < ed.world.rooms.size(); ++i) {
    if (ed.world.rooms[i].loaded) {
      ed.world.current = static_cast<int32_t>(i);
      break;
    }
  }
  return true;
}

bool edSaveWorld(Editor& ed, std::string& error) {
  for (size_t i = 0; i < ed.world.rooms.size(); ++i) {
    float x, y;
    edRoomMapPos(ed.world, static_cast<int>(i), x, y);  // adds the entry a room lacks while there is room
  }
  std::vector<char> text(kWorldTextBytes);
  size_t n = kestu_worlddesc_write(&ed.world.desc, text.data(), text.size());
  if (n == 0) {
    error = "the world file does not fit its buffer";
    return false;
  }
  // Bytes the editor could not read as a world are someone's, never shown:
  // they are not replaced without a copy.
  const bool keep = !ed.world.worldFileRead && plat_path_look(ed.world.worldPath.c_str()).kind == PLAT_PATH_FILE;
  std::string target;
  if (!edWriteReplacing(ed.world.worldPath, text.data(), n, {.backup = keep, .backup_required = keep}, error,
                        &target)) {
    return false;
  }
  if (keep) ed.world.message = "the world file that did not load is kept as " + target + "~";
  ed.world.worldFileRead = true;
  ed.world.dirty = false;
  return true;
}
