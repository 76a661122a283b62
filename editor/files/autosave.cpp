// Writing, listing, reading back and discarding autosaves.
#include "editor/files/autosave.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "editor/files/room_list.h"
#include "editor/files/world_files.h"
#include "game/kestu_game.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kReaderMessageBytes = 128;
constexpr char kAutosaveFolder[] = ".autosave";

// The number of autosaves written.
int autosavePass(Editor& ed) {
  bool any = false;
  for (const EdRoom& r : ed.world.rooms) any = any || (r.loaded && r.doc.dirty);
  if (!any) return 0;
  const std::string dir = autosaveDir(ed);
  std::error_code ec;
  fs::create_directories(dir, ec);
  std::vector<char> text(kRoomTextBytes);
  std::string error;
  int written = 0;
  for (const EdRoom& r : ed.world.rooms) {
    if (!r.loaded || !r.doc.dirty) continue;
    const size_t n = kestu_roomdesc_write(&r.doc.room, text.data(), text.size());
    if (n == 0) continue;
    // Through a temporary file: a write cut short keeps the previous autosave.
    if (edWriteReplacing((fs::path(dir) / (r.name + ".room")).string(), text.data(), n, false, error)) ++written;
  }
  return written;
}

}  // namespace

std::string autosaveDir(const Editor& ed) { return (fs::path(ed.world.dir) / kAutosaveFolder).string(); }

void edAutosave(Editor& ed) {
  const int written = autosavePass(ed);
  if (written > 0) {
    ed.status = "autosaved " + std::to_string(written) + " modified room(s) to .autosave (File > Recover)";
  }
}

void edAutosaveQuietly(Editor& ed) { autosavePass(ed); }

void edAutosaveTimer(Editor& ed, uint64_t nowNs, bool unattended) {
  if (nowNs < ed.lastAutosaveNs || nowNs - ed.lastAutosaveNs <= kAutosaveEveryNs) return;
  ed.lastAutosaveNs = nowNs;
  if (!unattended) edAutosave(ed);
}

std::vector<EdAutosave> edListAutosaves(const Editor& ed) {
  std::vector<EdAutosave> list;
  std::error_code ec;
  for (fs::directory_iterator it(autosaveDir(ed), ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    if (p.extension() != ".room") continue;
    EdAutosave a;
    a.name = p.stem().string();
    a.path = p.string();
    std::error_code rec, aec;
    const auto roomTime = fs::last_write_time(fs::path(ed.world.dir) / (a.name + ".room"), rec);
    const auto autosaveTime = fs::last_write_time(p, aec);
    a.newer = rec ? true : !aec && roomTime < autosaveTime;
    list.push_back(std::move(a));
  }
  std::sort(list.begin(), list.end(), [](const EdAutosave& a, const EdAutosave& b) { return a.name < b.name; });
  return list;
}

bool edRecoverAutosave(Editor& ed, const EdAutosave& autosave, std::string& error) {
  std::vector<char> bytes;
  if (!readFile(autosave.path, bytes)) {
    error = "cannot read " + autosave.path;
    return false;
  }
  auto parsed = std::make_unique<kestu_roomdesc>();
  std::memset(parsed.get(), 0, sizeof *parsed);
  int32_t line = 0;
  char message[kReaderMessageBytes] = {};
  if (kestu_roomdesc_parse(parsed.get(), bytes.data(), bytes.size(), &line, message, sizeof message) == 0) {
    error = autosave.path + ":" + std::to_string(line) + ": " + message;
    return false;
  }
  int index = edRoomIndexByName(ed, autosave.name);
  if (index >= 0) {
    EdRoom& r = ed.world.rooms[index];
    r.doc.beginEdit();
    std::memcpy(&r.doc.room, parsed.get(), sizeof r.doc.room);
    r.doc.changed();
    r.loaded = true;
    r.error.clear();
  } else {
    EdRoom r;
    r.name = autosave.name;
    r.path = (fs::path(ed.world.dir) / (autosave.name + ".room")).string();
    r.loaded = true;
    r.doc.reset(*parsed);
    r.doc.beginEdit();
    r.doc.changed();
    index = edInsertRoom(ed, std::move(r));
    Document& doc = ed.world.rooms[index].doc;
    std::memcpy(&doc.room, parsed.get(), sizeof doc.room);
    doc.changed();
  }
  ed.problemsRoom = -1;
  edSelectRoom(ed, index);
  return true;
}

void edDiscardAutosaves(Editor& ed) {
  std::error_code ec;
  fs::remove_all(autosaveDir(ed), ec);
}
