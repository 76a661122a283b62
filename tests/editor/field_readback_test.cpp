// Every editable schema row names the value the room format stores under its
// key: a value set through the row's member is written under that key and reads
// back equal, for every element form the row applies to.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <sstream>

#include "editor/schema/field_schema.h"
#include "editor_test_support.h"

namespace {

using edtest::emptyRoom;
using edtest::mech;
using edtest::place;

// Signal and input rows are set to the button's id, so a changed link still points at an emitter
// in the room and the link check on read passes.
constexpr uint32_t kButtonSignal = 2;  // the base room holds lever 1 and button 2

// A named recipe for one element; its name leads the trace of each failing row.
struct Fixture {
  const char* what;
  std::function<Ref(kestu_roomdesc&)> make;  // adds the element to the base room
};

// Every fixture uses the same centre (3, 4) and half extents (1, 0.5).
Ref placed(kestu_roomdesc& room, const char* kind) { return place(room, kind, 3, 4, 1, 0.5f); }

// Plain kinds cover most rows; the variants make conditional rows apply, such as radius on round
// shapes and wait or count on timer and counter relays.
std::vector<Fixture> fixtures() {
  auto simple = [](const char* kind) { return Fixture{kind, [kind](kestu_roomdesc& r) { return placed(r, kind); }}; };
  std::vector<Fixture> list;
  for (const char* kind : {"wall",       "boulder", "segment",   "crate",        "ball",  "door",     "rope",
                           "motor",      "lever",   "plate",     "button",       "gate",  "trapdoor", "counterweight",
                           "trampoline", "belt",    "dispenser", "gravity zone", "water", "wind"}) {
    list.push_back(simple(kind));
  }
  // A stepping platform needs a trigger and a wait of 0; lever 1 of the base room gives it one.
  list.push_back({"stepping-ready platform", [](kestu_roomdesc& r) {
                    Ref p = placed(r, "platform");
                    mech(r, p).trigger = 1;  // a stepping platform needs a trigger and waits for no time
                    mech(r, p).wait = 0;
                    return p;
                  }});
  for (const char* kind : {"motor", "dispenser"}) {
    // Both round variants share the name "round", so a failure trace names the key but not which
    // kind.
    list.push_back({"round", [kind](kestu_roomdesc& r) {
                      Ref m = placed(r, kind);
                      mech(r, m).shape = KESTU_SHAPE_CIRCLE;
                      mech(r, m).half.y = 0;
                      return m;
                    }});
  }
  list.push_back({"timer relay", [](kestu_roomdesc& r) {
                    Ref m = placed(r, "relay");
                    mech(r, m).op = KESTU_RELAY_TIMER;
                    mech(r, m).wait = 15;
                    return m;
                  }});
  list.push_back({"counter relay", [](kestu_roomdesc& r) {
                    Ref m = placed(r, "relay");
                    mech(r, m).op = KESTU_RELAY_COUNTER;
                    return m;
                  }});
  return list;
}

// A fresh room per row keeps each change from leaking into the next check; the lever placed first
// gets signal 1, the button 2.
std::unique_ptr<kestu_roomdesc> baseRoom() {
  auto room = emptyRoom();
  edEmptyRoom(*room, "base");
  placed(*room, "lever");
  placed(*room, "button");
  return room;
}

// The row's widget alone decides which type the member is read as.
template <class T>
T& at(void* p) {
  return *static_cast<T*>(p);
}

// Sets a value the default does not have and the reader accepts on this element.
void change(const Field& f, void* record) {
  void* a = fieldMember(f, record);
  void* b = fieldMember2(f, record);
  switch (f.widget) {
    case kWidgetFloat:
    case kWidgetAngle:
      at<float>(a) += 0.25f;
      break;
    case kWidgetInt:
      at<int32_t>(a) += 1;
      break;
    case kWidgetId:
      at<uint32_t>(a) += 10;
      break;
    case kWidgetDoor:
      at<uint32_t>(a) += 1;
      break;
    case kWidgetWait:
      at<int32_t>(a) += 15;
      break;
    case kWidgetBool:
      at<uint8_t>(a) = 1;
      break;
    case kWidgetText:
    case kWidgetRoom:
      kestu_text_set(static_cast<char*>(a), static_cast<int>(f.member2), "changed");
      break;
    case kWidgetVec2:
      at<float>(a) += 0.25f;
      at<float>(b) += 0.25f;
      break;
    case kWidgetBounds:
      for (int i = 0; i < 4; ++i) static_cast<float*>(a)[i] += 0.25f;
      break;
    case kWidgetShape:
      at<uint8_t>(a) = at<uint8_t>(a) == KESTU_SHAPE_BOX ? KESTU_SHAPE_CIRCLE : KESTU_SHAPE_BOX;
      break;
    case kWidgetSignal:
      at<uint32_t>(a) = kButtonSignal;
      break;
    case kWidgetInputs:
      static_cast<uint32_t*>(a)[0] = kButtonSignal;
      break;
    case kWidgetWaypoints:
      static_cast<float*>(a)[0] += 0.25f;
      break;
    case kWidgetWall:
      // Cycles through the three door sides, 0 to 2.
      at<uint8_t>(a) = static_cast<uint8_t>((at<uint8_t>(a) + 1) % 3);
      break;
    case kWidgetRelayOp:
      // A timer relay becomes hold and any other op becomes or.
      at<uint8_t>(a) = at<uint8_t>(a) == KESTU_RELAY_TIMER ? KESTU_RELAY_HOLD : KESTU_RELAY_OR;
      break;
    case kWidgetOneWay:
      at<uint8_t>(a) = KESTU_ONEWAY_DOWN;
      break;
  }
}

// The bytes the row's value occupies: (offset, length) pairs within the record.
std::vector<std::pair<uint32_t, uint32_t>> valueBytes(const Field& f) {
  switch (f.widget) {
    case kWidgetBool:
    case kWidgetShape:
    case kWidgetWall:
    case kWidgetRelayOp:
    case kWidgetOneWay:
      return {{f.member, 1}};
    case kWidgetText:
    case kWidgetRoom:
      return {{f.member, f.member2}};
    case kWidgetVec2:
      return {{f.member, 4}, {f.member2, 4}};
    case kWidgetBounds:
      return {{f.member, 16}};
    case kWidgetInputs:
      return {{f.member, 4 * KESTU_MAX_RELAY_INPUTS}, {f.member2, 4}};
    case kWidgetWaypoints:
      return {{f.member, 4 * KESTU_MAX_PATH}, {f.member2, 4 * KESTU_MAX_PATH}};
  }
  return {{f.member, 4}};
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) out.push_back(line);
  return out;
}

// The line of the canonical text that holds the row's value.
std::string lineOf(const std::string& text, const Field& f, Ref r) {
  static const char* const kSection[] = {"statics", "dynamics", "doors",  "ropes",  "mechanisms",
                                         "zones",   "",         "limits", "player", "rules"};
  std::vector<std::string> all = lines(text);
  std::string head =
      f.scoll == kSRoom ? std::string("  \"") + f.key + "\": " : std::string("  \"") + kSection[f.scoll] + "\": ";
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].rfind(head, 0) != 0) continue;
    // Element i of a section is on the line after its header plus i, so each element must be
    // written on one line; any other section returns its header line.
    if (f.scoll <= kSZones) return i + 1 + r.index < all.size() ? all[i + 1 + r.index] : "";
    return all[i];
  }
  // An empty result makes the key search fail, so a row written nowhere is reported.
  return "";
}

void checkRow(const Field& f, const char* what, std::unique_ptr<kestu_roomdesc> room, Ref r) {
  SCOPED_TRACE(std::string(what) + ": " + f.key);
  // The value is changed in place, then written, found on its line, read into a fresh room and
  // compared byte for byte.
  change(f, fieldRecord(f.scoll, *room, r));
  const std::string text = edtest::canonicalText(*room);
  EXPECT_NE(lineOf(text, f, r).find(std::string("\"") + f.key + "\": "), std::string::npos) << text;
  auto back = emptyRoom();
  ASSERT_EQ(edtest::readRoom(text, *back), "") << text;
  auto* want = static_cast<unsigned char*>(fieldRecord(f.scoll, *room, r));
  // Reading back is expected to keep elements in their written order, so the same Ref finds the
  // copy.
  auto* got = static_cast<unsigned char*>(fieldRecord(f.scoll, *back, r));
  ASSERT_NE(got, nullptr);
  for (auto [offset, length] : valueBytes(f)) EXPECT_EQ(std::memcmp(want + offset, got + offset, length), 0) << text;
}

TEST(FieldSchema, EveryEditableRowIsWrittenUnderItsKeyAndReadsBack) {
  std::set<const Field*> covered;
  int checks = 0;
  for (const Field& f : schema()) {
    if (f.widget == kWidgetKind) continue;  // shown, not edited
    if (f.scoll >= kSRoom) {
      checkRow(f, "room", baseRoom(), Ref{});
      covered.insert(&f);
      ++checks;
      continue;
    }
    for (const Fixture& fx : fixtures()) {
      auto room = baseRoom();
      Ref r = fx.make(*room);
      // A fixture counts only when its collection maps to the row's section and the row applies to
      // that element's kind, shape and condition.
      if (scollOf(r.coll) != f.scoll || !fieldApplies(f, *room, r)) continue;
      checkRow(f, fx.what, std::move(room), r);
      covered.insert(&f);
      ++checks;
    }
  }
  // Exactly two rows are kind rows; every other row must be reached by some fixture, so a row no
  // fixture applies to fails here.
  EXPECT_EQ(covered.size(), schema().size() - 2);  // all but the two kind rows
  // Guards against fixtures that quietly stop applying and leave rows checked on too few forms.
  EXPECT_GT(checks, 200);
}

}  // namespace
