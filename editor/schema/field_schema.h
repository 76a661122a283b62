// The field schema: one table of every editable value of a room description,
// with its key in the room format, label, widget, where it lives, the kinds and
// condition under which it applies, range, step and tooltip. The inspector and
// the room panel walk it instead of hand-coding a form per element kind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "editor/model/element.h"

// ---- Sections ----
// 0..5 are the element collections of the same number.
enum SColl : int32_t {
  kSStatics = 0,
  kSDynamics = 1,
  kSDoors = 2,
  kSRopes = 3,
  kSMechanisms = 4,
  kSZones = 5,
  kSRoom = 6,    // record: the room description
  kSLimits = 7,  // record: the room description
  kSPlayer = 8,  // record: the room's player tuning
  kSRules = 9,   // record: the room's object rules
};

// The section of a collection: the same number for 0..5, else zones (the spawn
// point's one value is the room section's "spawn" row).
SColl scollOf(Coll c);

// ---- Rows ----
enum FieldWidget : int32_t {
  kWidgetFloat = 0,
  kWidgetInt = 1,
  kWidgetId = 2,
  kWidgetBool = 3,
  kWidgetText = 4,    // member2: capacity in bytes, terminator included
  kWidgetVec2 = 5,    // member: x, member2: y
  kWidgetBounds = 6,  // four floats from member
  kWidgetAngle = 7,   // radians, shown in degrees
  kWidgetWait = 8,    // ticks, shown in seconds
  kWidgetShape = 9,
  kWidgetKind = 10,  // member: the kind byte, member2: the shape byte ("round")
  kWidgetSignal = 11,
  kWidgetInputs = 12,     // member: the inputs, member2: their count
  kWidgetWaypoints = 13,  // member: the x values, member2: the y values (count: path_count)
  kWidgetRoom = 14,       // member2: capacity in bytes
  kWidgetDoor = 15,
  kWidgetWall = 16,
  kWidgetRelayOp = 17,
  kWidgetOneWay = 18,
};

// When a row applies to an element; codes above 8 count as always.
enum FieldCond : int32_t {
  kCondAlways = 0,
  kCondBox = 1,  // box shape and not a relay
  kCondCircle = 2,
  kCondSegment = 3,
  kCondNotSegment = 4,
  kCondEmits = 5,
  kCondNoEmit = 6,
  kCondCountable = 7,  // not a relay, or a counter relay
  kCondNotRelay = 8,
};

struct Field {
  SColl scoll;
  const char* key;  // the value's key in the room format
  const char* label;
  int32_t widget;     // FieldWidget
  uint32_t member;    // byte offset of the value in the section's record
  uint32_t member2;   // byte offset of the second part, or a text capacity
  uint32_t kindMask;  // 0, or bit k: applies to mechanism or zone kind k
  int32_t cond;       // FieldCond
  float min, max, step;
  const char* help;  // empty for none
};

// The 91 rows in the order the inspector shows them; built on first use, kept for the program's life.
const std::vector<Field>& schema();

// Whether the row is shown for the element. A reference the room does not hold
// counts as an element of no shape and no kind.
bool fieldApplies(const Field& f, const kestu_roomdesc& room, Ref r);

// The record a row of section s reads from: element r of the collection for
// sections 0..5 (null when the room does not hold it), the room description,
// its player tuning or its object rules.
void* fieldRecord(SColl s, kestu_roomdesc& room, Ref r);
// The row's value in a record, and the second part of a two-part value.
inline void* fieldMember(const Field& f, void* record) { return static_cast<unsigned char*>(record) + f.member; }
inline void* fieldMember2(const Field& f, void* record) { return static_cast<unsigned char*>(record) + f.member2; }

// ---- Units the inspector shows ----
inline constexpr float kDegreesPerRadian = 57.2957763671875f;
float angleToDegrees(float radians);
float degreesToAngle(float degrees);
float waitSeconds(int32_t ticks);     // ticks / 60
int32_t waitTicks(float seconds);     // seconds × 60 + 0.5, cut to a whole tick
std::string waitText(int32_t ticks);  // "%.2f s"
