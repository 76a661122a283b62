/*
 * Reads the world JSON into a fixed-size kestu_worlddesc and writes it back as canonical text.
 * Parsing clears the record, then Reader::read checks the version and the top-level keys and hands
 * the optional start, rules and editor objects to their own readers. read_editor passes each rooms
 * entry to read_room, which appends to the layout table. Writing emits fields in a fixed order and
 * leaves out any that hold the cleared value, so they read back as that value.
 */
#include "game/formats/world_format.h"

#include <cstring>
#include <iterator>

#include "game/formats/document_read.h"
#include "game/foundation/json_reader.h"
#include "game/formats/json_out.h"

namespace worlddesc {
// Allowed keys per object, checked by known_keys; each array size must match its extern
// declaration in the header.
const char* const kWorldKeys[6] = {"kestu_world", "name", "notes", "start", "rules", "editor"};
const char* const kStartKeys[2] = {"room", "door"};
const char* const kRulesKeys[1] = {"players_per_room"};
const char* const kEditorKeys[2] = {"template", "rooms"};
const char* const kRoomKeys[2] = {"name", "pos"};
}  // namespace worlddesc

namespace {

// Maps each section name that Reader looks up through kestu_worlddesc_keys to its key list; these
// five names are the only ones the reader asks for.
const kestu_key_section kSections[] = {
    {"world", kestu_key_list_of(worlddesc::kWorldKeys)}, {"start", kestu_key_list_of(worlddesc::kStartKeys)},
    {"rules", kestu_key_list_of(worlddesc::kRulesKeys)}, {"editor", kestu_key_list_of(worlddesc::kEditorKeys)},
    {"room", kestu_key_list_of(worlddesc::kRoomKeys)},
};

// The first recorded problem: a fixed message and the byte it points at, or
// no place (null) for a literal, which has no text of its own.
struct Reader : kestu_json_reader {
  using kestu_json_reader::known_keys;
  // Unpacks a kestu_key_list into the base's pointer-and-count form; the using declaration above
  // keeps that base overload visible, since declaring this one would otherwise hide it.
  bool known_keys(const kestu_json_value* object, const kestu_key_list* keys) {
    return known_keys(object, keys->keys, keys->count);
  }

  bool read(kestu_worlddesc* desc);
  bool read_start(kestu_worlddesc* desc, const kestu_json_value* start);
  bool read_rules(kestu_worlddesc* desc, const kestu_json_value* rules);
  bool read_editor(kestu_worlddesc* desc, const kestu_json_value* editor);
  bool read_room(kestu_worlddesc* desc, const kestu_json_value* entry);
};

bool Reader::read(kestu_worlddesc* desc) {
  const kestu_json_value* root = kestu_json_root(doc);
  if (!root || root->kind != KESTU_JSON_OBJECT) return fail("the document must be an object", root);
  int64_t version = 0;
  // The version is checked before the key list, so a document of another version fails on its
  // version, not on keys it may add.
  const kestu_json_value* v = kestu_json_member(doc, root, "kestu_world");
  if (!kestu_json_i64(v, &version)) return fail("\"kestu_world\": 1 is missing", root);
  if (version != 1) return fail("unsupported world format version", v);
  if (!known_keys(root, kestu_worlddesc_keys("world"))) return false;
  if (!text(root, "name", desc->name, sizeof desc->name, nullptr)) return false;
  if (!text(root, "notes", desc->notes, sizeof desc->notes, nullptr)) return false;
  // Each section is optional: an absent member is skipped and its fields keep the values set by
  // kestu_worlddesc_init, while a present one must read fully.
  if (const kestu_json_value* start = kestu_json_member(doc, root, "start"); start && !read_start(desc, start))
    return false;
  if (const kestu_json_value* rules = kestu_json_member(doc, root, "rules"); rules && !read_rules(desc, rules))
    return false;
  if (const kestu_json_value* editor = kestu_json_member(doc, root, "editor"); editor && !read_editor(desc, editor))
    return false;
  return true;
}

bool Reader::read_start(kestu_worlddesc* desc, const kestu_json_value* start) {
  if (start->kind != KESTU_JSON_OBJECT) return fail("start must be {\"room\": NAME, \"door\": ID}", start);
  if (!known_keys(start, kestu_worlddesc_keys("start"))) return false;
  if (!text(start, "room", desc->start_room, sizeof desc->start_room, start)) return false;
  if (const kestu_json_value* door = kestu_json_member(doc, start, "door")) {
    int64_t id = 0;
    // Any value from 0 to UINT32_MAX is taken, but 0 is the no-door value, so an explicit door 0
    // reads the same as none and the writer leaves it out.
    if (!kestu_json_i64(door, &id) || id < 0 || id > UINT32_MAX) return fail("door must be an id", door);
    desc->start_door = static_cast<uint32_t>(id);
  }
  return true;
}

bool Reader::read_rules(kestu_worlddesc* desc, const kestu_json_value* rules) {
  if (rules->kind != KESTU_JSON_OBJECT) return fail("rules must be {\"players_per_room\": N}", rules);
  if (!known_keys(rules, kestu_worlddesc_keys("rules"))) return false;
  if (const kestu_json_value* ppr = kestu_json_member(doc, rules, "players_per_room")) {
    int64_t n = 0;
    // Bounded to 0..65535; as with the door, an explicit 0 equals not set and is dropped on write.
    if (!kestu_json_i64(ppr, &n) || n < 0 || n > 65535) return fail("players_per_room must be a number from 0", ppr);
    desc->players_per_room = static_cast<uint32_t>(n);
  }
  return true;
}

bool Reader::read_editor(kestu_worlddesc* desc, const kestu_json_value* editor) {
  if (editor->kind != KESTU_JSON_OBJECT) return fail("editor", editor);
  if (!known_keys(editor, kestu_worlddesc_keys("editor"))) return false;
  if (!text(editor, "template", desc->template_room, sizeof desc->template_room, nullptr)) return false;
  const kestu_json_value* rooms = kestu_json_member(doc, editor, "rooms");
  if (!rooms) return true;
  if (rooms->kind != KESTU_JSON_ARRAY) return fail("rooms must be an array", rooms);
  // The count is checked before any entry is read: 128 entries pass and 129 fail at once, which
  // keeps read_room's slot inside the table.
  if (rooms->child_count > KESTU_MAX_WORLD_ROOMS) return fail("too many rooms", rooms);
  for (const kestu_json_value* e = kestu_json_first(doc, rooms); e; e = kestu_json_next(doc, e))
    if (!read_room(desc, e)) return false;
  return true;
}

bool Reader::read_room(kestu_worlddesc* desc, const kestu_json_value* entry) {
  if (entry->kind != KESTU_JSON_OBJECT) return fail("a room entry is {\"name\": NAME, \"pos\": [X, Y]}", entry);
  if (!known_keys(entry, kestu_worlddesc_keys("room"))) return false;
  // The capacity check above bounds the count, so this slot exists.
  kestu_world_layout* slot = &desc->layout[desc->layout_count];
  // The name goes into the next free slot before the entry is fully checked; layout_count rises
  // only at the end, so a failing entry stays in memory but is not counted.
  if (!text(entry, "name", slot->name, sizeof slot->name, entry)) return false;
  const kestu_json_value* pos = kestu_json_member(doc, entry, "pos");
  float x = 0.0f, y = 0.0f;
  // pos must be an array of exactly two numbers; a missing pos, [1, 2, 3] or a string coordinate
  // all fail, with the error placed on the room entry rather than on pos.
  if (!pos || pos->kind != KESTU_JSON_ARRAY || pos->child_count != 2 ||
      !kestu_json_f32(kestu_json_at(doc, pos, 0), &x) || !kestu_json_f32(kestu_json_at(doc, pos, 1), &y))
    return fail("pos must be [X, Y]", entry);
  slot->x = x;
  slot->y = y;
  // The duplicate test compares the whole name buffer, bytes after the terminator included; every
  // slot starts zeroed by kestu_worlddesc_init.
  for (int i = 0; i < desc->layout_count; ++i)
    if (std::memcmp(desc->layout[i].name, slot->name, sizeof slot->name) == 0)
      return fail("a room is listed twice", entry);
  ++desc->layout_count;
  return true;
}

}  // namespace

void kestu_worlddesc_init(kestu_worlddesc* desc, const char* name) {
  // Zeroing gives empty strings, start_door 0, players_per_room 0 and an empty layout, the values
  // the writer treats as absent.
  std::memset(desc, 0, sizeof *desc);
  kestu_text_set(desc->name, KESTU_ROOM_NAME_SIZE, name ? name : "world");
}

const kestu_world_layout* kestu_worlddesc_layout(const kestu_worlddesc* desc, const char* room) {
  // A null name gives null. The count is clamped so the loop stays inside the table, and a name of
  // KESTU_ROOM_NAME_SIZE characters or more never matches because the strlen test rejects it.
  if (!room) return nullptr;
  int count = desc->layout_count;
  if (count > KESTU_MAX_WORLD_ROOMS) count = KESTU_MAX_WORLD_ROOMS;
  for (int i = 0; i < count; ++i)
    if (std::strncmp(desc->layout[i].name, room, KESTU_ROOM_NAME_SIZE) == 0 && std::strlen(room) < KESTU_ROOM_NAME_SIZE)
      return &desc->layout[i];
  return nullptr;
}

size_t kestu_worlddesc_parse(kestu_worlddesc* desc, const char* text, size_t length, int32_t* line, char* message,
                             size_t message_size) {
  // Clearing first means a field the text leaves out ends at its cleared value, not at whatever
  // the caller's record held.
  kestu_worlddesc_init(desc, nullptr);
  return document_read::parse<Reader>(text, length, "not valid JSON", "bad world", line, message, message_size,
                                      [desc](Reader& reader) { return reader.read(desc); });
}

const kestu_key_list* kestu_worlddesc_keys(const char* section) {
  return kestu_key_section_find(kSections, static_cast<int>(std::size(kSections)), section);
}

size_t kestu_worlddesc_write(const kestu_worlddesc* desc, char* buffer, size_t capacity) {
  kestu_json_out out(buffer, capacity);
  constexpr size_t kName = KESTU_ROOM_NAME_SIZE - 1;
  // The version comes first, then name, notes, start, rules and editor, each led by a comma and
  // newline only when present; text fields are capped at one less than their buffer size.
  out.raw("{\n  \"kestu_world\": 1");
  if (desc->name[0]) {
    out.raw(",\n  ");
    out.key("name");
    out.text(desc->name, kName);
  }
  if (desc->notes[0]) {
    out.raw(",\n  ");
    out.key("notes");
    out.text(desc->notes, KESTU_NOTES_SIZE - 1);
  }
  if (desc->start_room[0]) {
    out.raw(",\n  ");
    out.key("start");
    out.raw("{");
    out.key("room");
    out.text(desc->start_room, kName);
    // A door is written only inside start, so a record with a door but an empty start_room loses
    // the door.
    if (desc->start_door != 0) {
      out.raw(", ");
      out.key("door");
      out.u64(desc->start_door);
    }
    out.raw("}");
  }
  if (desc->players_per_room > 0) {
    out.raw(",\n  ");
    out.key("rules");
    out.raw("{");
    out.key("players_per_room");
    out.u64(desc->players_per_room);
    out.raw("}");
  }
  // A count outside the table would read beyond it; write what the table holds.
  int count = desc->layout_count < 0 ? 0 : desc->layout_count;
  if (count > KESTU_MAX_WORLD_ROOMS) count = KESTU_MAX_WORLD_ROOMS;
  if (desc->template_room[0] || desc->layout_count != 0) {
    out.raw(",\n  ");
    out.key("editor");
    out.raw("{");
    if (desc->template_room[0]) {
      out.key("template");
      out.text(desc->template_room, kName);
    }
    if (desc->layout_count != 0) {
      if (desc->template_room[0]) out.raw(", ");
      out.key("rooms");
      out.raw("[");
      for (int i = 0; i < count; ++i) {
        const kestu_world_layout& e = desc->layout[i];
        // The first entry follows the bracket on a new line and later ones are led by a comma and
        // newline, so no trailing comma appears.
        out.raw(i == 0 ? "\n    " : ",\n    ");
        out.raw("{");
        out.key("name");
        out.text(e.name, kName);
        out.raw(", ");
        out.key("pos");
        out.pair(e.x, e.y);
        out.raw("}");
      }
      out.raw("\n  ]");
    }
    out.raw("}");
  }
  out.raw("\n}\n");
  return out.result();
}
