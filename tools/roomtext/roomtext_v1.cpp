/*
 * Parses the version-1 text form of a room into a kestu_roomdesc, one line at a time. The parse
 * loop cuts the text at each newline, and splitLine breaks each line into at most twelve
 * blank-separated fields plus an optional "#" comment. The first line with fields must pass
 * firstLine; every later one goes to Reader::dispatch, which picks a handler by keyword. The
 * handler fills the description and sets note_to and element_note, which placeComment then uses to
 * route that line's comment to the new element or to the room notes. The first problem returns 0
 * through fail, keeping whatever the earlier lines gave.
 */
#include "tools/roomtext/roomtext_v1.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "game/foundation/number_text.h"

namespace {

// A line with more fields than this is refused as a whole; the longest form, a dyn box with all
// its options, has 9.
constexpr int kMaxFields = 12;
// Both note limits keep one byte of their buffer for the terminating NUL.
constexpr size_t kElementNoteMax = KESTU_NOTE_SIZE - 1;
constexpr size_t kRoomNotesMax = KESTU_NOTES_SIZE - 1;
// Caps both a given segment count and one derived from the length.
constexpr int kMaxRopeSegments = 64;
constexpr float kRopeLengthMin = 0.5f;  // exclusive
constexpr float kRopeLengthMax = 200.0f;

// Defaults for what a static or dyn line leaves out; an optional field that is given replaces
// them.
constexpr float kStaticFriction = 0.6f;
constexpr float kDynamicDensity = 1.0f;
constexpr float kDynamicFriction = 0.5f;
constexpr float kDynamicGravityScale = 1.0f;

constexpr const char* kEmpty = "empty: the first line must be: kestu room 1";
constexpr const char* kBadFirstLine = "the first line must be: kestu room 1";
constexpr const char* kUnsupported = "unsupported room format version (this parser reads version 1)";
constexpr const char* kTooManyFields = "too many fields";
constexpr const char* kUnknownKeyword = "unknown keyword";
constexpr const char* kStaticNumbers = "static box|circle|segment NUMBERS";
constexpr const char* kStaticForms =
    "static box X Y HW HH [ANGLE] [FRICTION] | circle X Y R [FRICTION] | segment X1 Y1 X2 Y2 [FRICTION]";
constexpr const char* kDynNumbers = "dyn box|circle NUMBERS";
constexpr const char* kDynForms = "dyn box X Y HW HH [ANGLE] [DENSITY] [FRICTION] | circle X Y R [DENSITY] [FRICTION]";
constexpr const char* kDoorForm = "door ID X Y HW HH DEST_ROOM DEST_DOOR";
constexpr const char* kRopeForm = "rope X Y LENGTH [SEGMENTS] (length 0.5..200)";

// A pointer and length into the caller's text, not NUL-terminated; is compares the length first,
// so "dy" never matches "dyn".
struct Span {
  const char* p = nullptr;
  size_t n = 0;

  bool is(const char* word) const { return std::strlen(word) == n && std::memcmp(p, word, n) == 0; }
};

// Where the comment of a line goes once the line has been taken.
enum class NoteTo { Drop, Room, Element };

// The fields point into the parsed text and are valid only while it is.
struct Line {
  Span fields[kMaxFields];
  int count = 0;
  bool too_many = false;
  Span comment;  // empty when the line has none
};

// Counting '\r' as blank lets CRLF line endings leave no '\r' on a line's last field.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// A field ends at a blank or '#', so "x#note" gives field "x" and comment "note". For "dyn box 1 2
// 0.5 0.5  # crate " this gives 6 fields and comment "crate".
Line splitLine(const char* p, size_t n) {
  Line line;
  size_t i = 0;
  while (i < n) {
    while (i < n && isBlank(p[i])) ++i;
    if (i == n) break;
    if (p[i] == '#') {
      // The comment's text starts after the spaces and tabs that follow "#"
      // and ends before the blanks that end the line.
      size_t from = i + 1;
      while (from < n && (p[from] == ' ' || p[from] == '\t')) ++from;
      size_t to = n;
      while (to > from && isBlank(p[to - 1])) --to;
      line.comment = Span{p + from, to - from};
      break;
    }
    size_t start = i;
    while (i < n && !isBlank(p[i]) && p[i] != '#') ++i;
    // Checked before storing, so exactly 12 fields pass and only a 13th sets too_many.
    if (line.count == kMaxFields) {
      line.too_many = true;
      break;
    }
    line.fields[line.count++] = Span{p + start, i - start};
  }
  return line;
}

// Texts stop at a NUL byte, as every text of the record does.
Span untilNul(Span s) { return s.n == 0 ? s : Span{s.p, strnlen(s.p, s.n)}; }

// Copies at most size - 1 bytes and zero-fills the rest, so the buffer is always terminated and
// keeps nothing from before.
void setText(char* dst, size_t size, Span src) {
  src = untilNul(src);
  size_t n = src.n < size - 1 ? src.n : size - 1;
  if (n > 0) std::memcpy(dst, src.p, n);
  std::memset(dst + n, 0, size - n);
}

// Appends to the room notes after one space, cutting at kRoomNotesMax; notes "a" and text "b" give
// "a b".
void addRoomNote(kestu_roomdesc* desc, Span text) {
  text = untilNul(text);
  if (text.n == 0) return;
  size_t length = strnlen(desc->notes, kRoomNotesMax);
  // The space is only added while there is room for it; on a full buffer room is 0 and nothing
  // more is copied.
  if (length > 0 && length < kRoomNotesMax) desc->notes[length++] = ' ';
  size_t room = kRoomNotesMax - length;
  size_t n = text.n < room ? text.n : room;
  std::memcpy(desc->notes + length, text.p, n);
  desc->notes[length + n] = '\0';
}

// The parsers take the span's length, so fields need no terminator.
bool number(Span s, float* value) { return kestu_parse_float(s.p, s.n, value); }
bool integer(Span s, int64_t* value) { return kestu_parse_int(s.p, s.n, value); }

// Door ids are u32 fields: a larger value would wrap into another door's id.
bool doorInteger(Span s, uint32_t* value) {
  int64_t v;
  // Range checked in 64 bits before narrowing, so 4294967296 is refused rather than becoming 0.
  if (!integer(s, &v) || v < 0 || v > int64_t(UINT32_MAX)) return false;
  *value = uint32_t(v);
  return true;
}

// The fields of a "static" or "dyn" line after its shape word, as numbers.
bool numbersAfterShape(const Line& line, float* values) {
  // Every field after the shape word must be a number, even before the count is checked against a
  // form; values needs count - 2 slots, and callers pass kMaxFields.
  for (int i = 2; i < line.count; ++i) {
    if (!number(line.fields[i], &values[i - 2])) return false;
  }
  return true;
}

// element_note points into the note buffer of the element the current line stored, or is null.
struct Reader {
  kestu_roomdesc* desc;
  NoteTo note_to = NoteTo::Drop;
  char* element_note = nullptr;

  const char* settings(const Line& line);
  const char* player(const Line& line);
  const char* rule(const Line& line);
  const char* staticShape(const Line& line);
  const char* dynamic(const Line& line);
  const char* door(const Line& line);
  const char* rope(const Line& line);

  // Routing is reset first, so a line that fails, or a handler that sets nothing, as player does,
  // has its comment dropped.
  const char* dispatch(const Line& line) {
    note_to = NoteTo::Drop;
    element_note = nullptr;
    const Span& keyword = line.fields[0];
    if (keyword.is("name") || keyword.is("gravity") || keyword.is("limits") || keyword.is("spawn") ||
        keyword.is("bounds"))
      return settings(line);
    if (keyword.is("player")) return player(line);
    if (keyword.is("rule")) return rule(line);
    if (keyword.is("static")) return staticShape(line);
    if (keyword.is("dyn")) return dynamic(line);
    if (keyword.is("door")) return door(line);
    if (keyword.is("rope")) return rope(line);
    return kUnknownKeyword;
  }

  // An element's comment that fits its note goes there; a longer one goes to the room notes whole
  // rather than being cut.
  void placeComment(Span comment) {
    if (note_to == NoteTo::Room) {
      addRoomNote(desc, comment);
    } else if (note_to == NoteTo::Element) {
      comment = untilNul(comment);
      if (comment.n <= kElementNoteMax) {
        setText(element_note, KESTU_NOTE_SIZE, comment);
      } else {
        addRoomNote(desc, comment);
      }
    }
  }
};

// note_to is set before any check, but a failing line never reaches placeComment.
const char* Reader::settings(const Line& line) {
  const Span& keyword = line.fields[0];
  note_to = NoteTo::Room;
  if (keyword.is("name")) {
    if (line.count != 2) return "name NAME";
    setText(desc->name, KESTU_ROOM_NAME_SIZE, line.fields[1]);
    return nullptr;
  }
  if (keyword.is("gravity")) {
    if (line.count != 2 || !number(line.fields[1], &desc->gravity)) return "gravity GY";
    return nullptr;
  }
  if (keyword.is("limits")) {
    int64_t players, bodies;
    if (line.count != 3 || !integer(line.fields[1], &players) || !integer(line.fields[2], &bodies))
      return "limits MAX_PLAYERS MAX_BODIES";
    // Narrowed as they stand: values out of range are the description
    // reader's to refuse when the converted room is read back.
    desc->players = int32_t(players);
    desc->bodies = int32_t(bodies);
    return nullptr;
  }
  if (keyword.is("spawn")) {
    float x, y;
    if (line.count != 3 || !number(line.fields[1], &x) || !number(line.fields[2], &y)) return "spawn X Y";
    desc->spawn = kpVec2{x, y};
    return nullptr;
  }
  // Only "bounds" is left here, as dispatch sends just the five settings keywords.
  float bounds[4];
  if (line.count != 5) return "bounds X1 Y1 X2 Y2";
  for (int i = 0; i < 4; ++i) {
    if (!number(line.fields[i + 1], &bounds[i])) return "bounds X1 Y1 X2 Y2";
  }
  // Copied only once all four numbers read, so a bad one leaves the earlier bounds as they were.
  std::memcpy(desc->bounds, bounds, sizeof bounds);
  return nullptr;
}

// Float tuning keys are looked up in a table of member pointers; coyote_ticks is the one integer
// key.
const char* Reader::player(const Line& line) {
  struct Key {
    const char* name;
    float kestu_player_tuning::*field;
  };
  static constexpr Key kKeys[] = {
      {"radius", &kestu_player_tuning::radius},         {"half", &kestu_player_tuning::half},
      {"density", &kestu_player_tuning::density},       {"run_speed", &kestu_player_tuning::run_speed},
      {"air_speed", &kestu_player_tuning::air_speed},   {"ground_accel", &kestu_player_tuning::ground_accel},
      {"air_accel", &kestu_player_tuning::air_accel},   {"jump_height", &kestu_player_tuning::jump_height},
      {"rope_climb", &kestu_player_tuning::rope_climb}, {"rope_swing", &kestu_player_tuning::rope_swing},
  };
  if (line.count != 3) return "player KEY VALUE";
  const Span& key = line.fields[1];
  if (key.is("coyote_ticks")) {
    int64_t ticks;
    if (!integer(line.fields[2], &ticks)) return "player coyote_ticks TICKS";
    // Narrowed as it stands, like the limits.
    desc->tuning.coyote_ticks = int32_t(ticks);
    return nullptr;
  }
  for (const Key& k : kKeys) {
    if (!key.is(k.name)) continue;
    if (!number(line.fields[2], &(desc->tuning.*k.field))) return "player KEY VALUE: bad number";
    return nullptr;
  }
  return "unknown player key";
}

// The value is read as an integer before the key is known, so an unknown key with a non-integer
// value reports "bad integer".
const char* Reader::rule(const Line& line) {
  if (line.count != 3) return "rule KEY VALUE";
  const Span& key = line.fields[1];
  if (key.is("spawn_size")) {
    if (!number(line.fields[2], &desc->rules.spawn_size)) return "rule spawn_size: bad number";
    return nullptr;
  }
  int64_t value;
  if (!integer(line.fields[2], &value)) return "rule KEY VALUE: bad integer";
  if (key.is("spawn_budget")) {
    desc->rules.spawn_budget = int32_t(value);
  } else if (key.is("spawn_cooldown")) {
    desc->rules.spawn_cooldown = int32_t(value);
  } else {
    return "unknown rule key";
  }
  note_to = NoteTo::Room;
  return nullptr;
}

// The static count is checked first, and all values are read before the shape word picks a form.
// For "static circle 0 0 2" count is 5, the radius 2 lands in half.x and friction stays 0.6.
const char* Reader::staticShape(const Line& line) {
  if (desc->static_count >= KESTU_MAX_STATICS) return "too many statics";
  float v[kMaxFields];
  if (line.count < 2 || !numbersAfterShape(line, v)) return kStaticNumbers;
  const Span& shape = line.fields[1];
  kestu_static_desc s;
  // Zeroing leaves an omitted angle at 0 and the note empty.
  std::memset(&s, 0, sizeof s);
  s.friction = kStaticFriction;
  if (shape.is("box") && line.count >= 6 && line.count <= 8) {
    s.shape = KESTU_SHAPE_BOX;
    s.pos = kpVec2{v[0], v[1]};
    s.half = kpVec2{v[2], v[3]};
    if (line.count > 6) s.angle = v[4];
    if (line.count > 7) s.friction = v[5];
  } else if (shape.is("circle") && line.count >= 5 && line.count <= 6) {
    s.shape = KESTU_SHAPE_CIRCLE;
    s.pos = kpVec2{v[0], v[1]};
    // A circle keeps its radius in half.x.
    s.half = kpVec2{v[2], 0.0f};
    if (line.count > 5) s.friction = v[3];
  } else if (shape.is("segment") && line.count >= 6 && line.count <= 7) {
    s.shape = KESTU_SHAPE_SEGMENT;
    s.pos = kpVec2{v[0], v[1]};
    // A segment keeps its second end point in half.
    s.half = kpVec2{v[2], v[3]};
    if (line.count > 6) s.friction = v[4];
  } else {
    return kStaticForms;
  }
  // element_note points at the stored copy, not at the local s, so the comment lands in the
  // description.
  kestu_static_desc& stored = desc->statics[desc->static_count++];
  stored = s;
  note_to = NoteTo::Element;
  element_note = stored.note;
  return nullptr;
}

// Same checks and order as staticShape, with up to three optional values; the line's comment goes
// to the room notes.
const char* Reader::dynamic(const Line& line) {
  if (desc->dynamic_count >= KESTU_MAX_DYNAMICS) return "too many dynamics";
  float v[kMaxFields];
  if (line.count < 2 || !numbersAfterShape(line, v)) return kDynNumbers;
  const Span& shape = line.fields[1];
  kestu_dynamic_desc d;
  std::memset(&d, 0, sizeof d);
  d.density = kDynamicDensity;
  d.friction = kDynamicFriction;
  d.gravity_scale = kDynamicGravityScale;
  if (shape.is("box") && line.count >= 6 && line.count <= 9) {
    d.shape = KESTU_SHAPE_BOX;
    d.pos = kpVec2{v[0], v[1]};
    d.half = kpVec2{v[2], v[3]};
    if (line.count > 6) d.angle = v[4];
    if (line.count > 7) d.density = v[5];
    if (line.count > 8) d.friction = v[6];
  } else if (shape.is("circle") && line.count >= 5 && line.count <= 7) {
    d.shape = KESTU_SHAPE_CIRCLE;
    d.pos = kpVec2{v[0], v[1]};
    d.half = kpVec2{v[2], 0.0f};
    if (line.count > 5) d.density = v[3];
    if (line.count > 6) d.friction = v[4];
  } else {
    return kDynForms;
  }
  desc->dynamics[desc->dynamic_count++] = d;
  note_to = NoteTo::Room;
  return nullptr;
}

// Fields 2 to 5 are position and half sizes, 1 and 7 the door ids, and 6 the destination room
// name, cut by setText.
const char* Reader::door(const Line& line) {
  if (desc->door_count >= KESTU_MAX_DOORS) return "too many doors";
  if (line.count != 8) return kDoorForm;
  kestu_door_desc d;
  std::memset(&d, 0, sizeof d);
  float v[4];
  for (int i = 0; i < 4; ++i) {
    if (!number(line.fields[i + 2], &v[i])) return kDoorForm;
  }
  if (!doorInteger(line.fields[1], &d.id) || !doorInteger(line.fields[7], &d.door)) return kDoorForm;
  d.pos = kpVec2{v[0], v[1]};
  d.half = kpVec2{v[2], v[3]};
  setText(d.to, KESTU_ROOM_NAME_SIZE, line.fields[6]);
  kestu_door_desc& stored = desc->doors[desc->door_count++];
  stored = d;
  note_to = NoteTo::Element;
  element_note = stored.note;
  return nullptr;
}

const char* Reader::rope(const Line& line) {
  if (desc->rope_count >= KESTU_MAX_ROPES) return "too many ropes";
  float x, y, length;
  if (line.count < 4 || line.count > 5 || !number(line.fields[1], &x) || !number(line.fields[2], &y) ||
      !number(line.fields[3], &length))
    return kRopeForm;
  // The range comes first: deriving a count from a length of up to 2^62
  // would overflow the conversion.
  if (!(length > kRopeLengthMin && length <= kRopeLengthMax)) return kRopeForm;
  // A length of 10 derives int32_t(20.5), 20 segments; 40 derives 80 and is refused; 0.6 derives
  // 1, which is raised to 2 below.
  int32_t segments;
  if (line.count == 5) {
    int64_t given;
    if (!integer(line.fields[4], &given) || given <= 0) return "rope: SEGMENTS must be a positive integer";
    if (given > kMaxRopeSegments) return "rope: too many segments";
    segments = int32_t(given);
  } else {
    // NOLINTNEXTLINE(bugprone-incorrect-roundings): the format rounds by adding a half and truncating
    segments = int32_t(length * 2.0f + 0.5f);
    if (segments > kMaxRopeSegments) return "rope: too many segments";
  }
  // Raises both a given 1 and a short derived count to 2.
  if (segments < 2) segments = 2;
  kestu_rope_desc& stored = desc->ropes[desc->rope_count++];
  // The slot is zeroed so its note starts empty.
  std::memset(&stored, 0, sizeof stored);
  stored.pos = kpVec2{x, y};
  stored.length = length;
  stored.segments = segments;
  note_to = NoteTo::Element;
  element_note = stored.note;
  return nullptr;
}

// The first line: "kestu", "room" and the version, which must be 1.
const char* firstLine(const Line& line) {
  int64_t version;
  if (line.count != 3 || !line.fields[0].is("kestu") || !line.fields[1].is("room") ||
      !integer(line.fields[2], &version))
    return kBadFirstLine;
  return version == 1 ? nullptr : kUnsupported;
}

// Always returns 0 so callers can return it directly; "%s" keeps a '%' in the text from being read
// as a format.
size_t fail(int32_t* line, char* message, size_t message_size, int32_t at, const char* text) {
  if (line) *line = at;
  if (message && message_size > 0) std::snprintf(message, message_size, "%s", text);
  return 0;
}

}  // namespace

// Only the first 10 bytes are compared, so "kestu roomy" also passes.
bool kestu_roomtext_v1_is(const char* text, size_t length) {
  return length >= 10 && std::memcmp(text, "kestu room", 10) == 0;
}

size_t kestu_roomtext_v1_parse(kestu_roomdesc* desc, const char* text, size_t length, int32_t* line, char* message,
                               size_t message_size) {
  // Initialised before any check, so even a failed parse leaves a defined description.
  kestu_roomdesc_init(desc, "room");
  if (line) *line = 0;
  if (message && message_size > 0) message[0] = '\0';
  if (length == 0) return fail(line, message, message_size, 0, kEmpty);

  Reader reader{desc};
  bool started = false;
  int32_t line_no = 0;
  size_t at = 0;
  while (at < length) {
    // memchr is bounded by length; a last line with no newline ends at length.
    const char* lf = static_cast<const char*>(std::memchr(text + at, '\n', length - at));
    size_t end = lf ? size_t(lf - text) : length;
    // The line number stops at INT32_MAX instead of overflowing.
    if (line_no < INT32_MAX) ++line_no;
    Line fields = splitLine(text + at, end - at);
    // After the last line at can pass length by one, which ends the loop; a trailing newline adds
    // no empty line.
    at = end + 1;

    if (fields.too_many) return fail(line, message, message_size, line_no, kTooManyFields);
    // Blank and comment-only lines are taken even before the first line, and a comment's text goes
    // to the room notes.
    if (fields.count == 0) {
      addRoomNote(desc, fields.comment);
      continue;
    }
    if (!started) {
      if (const char* problem = firstLine(fields)) return fail(line, message, message_size, line_no, problem);
      started = true;
      continue;
    }
    if (const char* problem = reader.dispatch(fields)) return fail(line, message, message_size, line_no, problem);
    reader.placeComment(fields.comment);
  }
  if (!started) return fail(line, message, message_size, 0, kEmpty);
  // Nonzero, as a length of 0 was refused above.
  return length;
}
