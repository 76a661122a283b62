// The Inspector's widgets on a directly driven Dear ImGui context: their undo
// steps, the units they show and store, the combos' values and choices.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "editor/app/composition.h"
#include "editor/ui/inspector.h"
#include "editor/ui/shell.h"
#include "editor_test_support.h"
#include "gui_driver.h"
#include "world_fixture.h"

namespace {

using edtest::editorWith;
using edtest::emptyRoom;
using edtest::GuiDriver;
using edtest::mech;
using edtest::place;

const Field& row(SColl s, const std::string& key) {
  for (const Field& f : schema()) {
    if (f.scoll == s && key == f.key) return f;
  }
  ADD_FAILURE() << "no row " << key;
  return schema()[0];
}

// Draws one row of element r of the editor's current room.
auto widgetOf(Editor& ed, const Field& f, Ref r) {
  // Both the editor and the field are captured by reference, so they must outlive every frame that
  // calls the lambda. The document and the record are looked up again on each call, so the widget
  // draws whatever the room holds after an undo or an earlier edit.
  return [&ed, &f, r] {
    Document& doc = *edDoc(ed.world);
    fieldWidget(ed.world, doc, f, r.coll, fieldRecord(f.scoll, doc.room, r));
  };
}

TEST(Inspector, AFloatDraggedOverFramesIsOneUndoStepAndAClickNone) {
  auto room = emptyRoom();
  const Ref wall = place(*room, "wall", 0.0f, 0.0f);
  auto ed = editorWith(*room);
  Document& doc = *edDoc(ed->world);
  // The starting value is kept so the drag's change and the undo's restore can both be checked
  // against it.
  const float before = doc.room.statics[0].friction;
  GuiDriver gui;
  auto body = widgetOf(*ed, row(kSStatics, "friction"), wall);
  // This first frame only lays the widget out, so that itemCentre has a rectangle to aim the press
  // at.
  gui.frame(body);
  gui.mouse = gui.itemCentre();
  gui.down[0] = true;
  gui.frame(body);
  // Ten moves of 5 pixels make the 50 pixels checked below. The document reports a drag in
  // progress on every frame while the button is held.
  for (int i = 0; i < 10; ++i) {
    gui.mouse.x += 5.0f;
    gui.frame(body);
    EXPECT_TRUE(doc.dragging);
  }
  gui.down[0] = false;
  // Releasing ends the drag, and the whole run of frames leaves exactly one undo step.
  gui.frame(body);
  EXPECT_FALSE(doc.dragging);
  EXPECT_EQ(doc.undo.size(), 1u);
  EXPECT_FLOAT_EQ(doc.room.statics[0].friction, before + 0.5f);  // 50 pixels at 0.01 per pixel
  EXPECT_TRUE(doc.dirty);

  gui.pause(body);
  gui.click(body, gui.itemCentre());
  gui.frame(body);
  EXPECT_FALSE(doc.dragging);
  EXPECT_EQ(doc.undo.size(), 1u) << "a click is no step";

  // Undoing the one step restores the starting value and marks the document clean again.
  doc.doUndo();
  EXPECT_FLOAT_EQ(doc.room.statics[0].friction, before);
  EXPECT_FALSE(doc.dirty);
}

TEST(Inspector, AnglesShowInDegreesAndWaitsInSeconds) {
  auto room = emptyRoom();
  const Ref lever = place(*room, "lever", 0.0f, 0.0f);
  // 1.57079637f is the float nearest pi/2, which the widget shows as 90.0 degrees. Ninety ticks
  // show as 1.50 s, at the 60 ticks per second that the next test's arithmetic uses.
  mech(*room, lever).angle = 1.57079637f;
  mech(*room, lever).wait = 90;
  auto ed = editorWith(*room);
  GuiDriver gui;
  gui.frame(widgetOf(*ed, row(kSMechanisms, "angle"), lever));
  EXPECT_NE(gui.text.find("90.0 deg"), std::string::npos) << gui.text;
  gui.frame(widgetOf(*ed, row(kSMechanisms, "wait"), lever));
  EXPECT_NE(gui.text.find("1.50 s"), std::string::npos) << gui.text;
}

TEST(Inspector, TypedSecondsStoreTheNearestTickInOneStep) {
  auto room = emptyRoom();
  const Ref lever = place(*room, "lever", 0.0f, 0.0f);
  auto ed = editorWith(*room);
  Document& doc = *edDoc(ed->world);
  GuiDriver gui;
  auto body = widgetOf(*ed, row(kSMechanisms, "wait"), lever);
  gui.frame(body);
  gui.ctrl = true;  // Ctrl+click types into a drag field
  gui.click(body, gui.itemCentre());
  gui.ctrl = false;
  // The typed text arrives in this frame, and the following frame lets the field apply it to the
  // record.
  gui.frame(body, "0.51");
  gui.frame(body);
  EXPECT_EQ(doc.room.mechanisms[0].wait, 31);  // 0.51 × 60 = 30.6
  // A click far below the widget takes the focus from the field. That ends the edit and closes its
  // undo step.
  gui.click(body, ImVec2(480.0f, 850.0f));     // leave the field
  EXPECT_FALSE(doc.dragging);
  EXPECT_EQ(doc.undo.size(), 1u);
}

TEST(Inspector, ASpellOfTypingIsOneUndoStep) {
  auto room = emptyRoom();
  const Ref door = place(*room, "door", 0.0f, 0.0f);
  auto ed = editorWith(*room);
  Document& doc = *edDoc(ed->world);
  GuiDriver gui;
  auto body = widgetOf(*ed, row(kSDoors, "note"), door);
  gui.frame(body);
  gui.click(body, gui.itemCentre());
  // Typing spread over two frames still counts as one edit. The document keeps reporting a drag
  // while the field is active, so both frames fold into a single step.
  gui.frame(body, "ab");
  gui.frame(body, "c");
  EXPECT_STREQ(doc.room.doors[0].note, "abc");
  EXPECT_TRUE(doc.dragging);
  gui.click(body, ImVec2(480.0f, 850.0f));
  EXPECT_FALSE(doc.dragging);
  EXPECT_EQ(doc.undo.size(), 1u);
  doc.doUndo();
  // One undo removes the whole spell of typing and brings back the empty note.
  EXPECT_STREQ(doc.room.doors[0].note, "");
}

// The panel shows what the file will hold: the writer's replacements are made
// as the keys are typed, so a typed room stays clean once saved and read back.
TEST(Inspector, TextFieldsTakeTheWritersReplacementsAsTyped) {
  auto room = emptyRoom();
  const Ref door = place(*room, "door", 0.0f, 0.0f);
  auto ed = editorWith(*room);
  Document& doc = *edDoc(ed->world);
  // Each case holds a pointer into the editor's own room buffer, so the checks read exactly what
  // the widget wrote.
  const struct {
    const char* key;
    SColl section;
    Ref ref;
    char* field;
  } cases[] = {
      {"notes", kSRoom, Ref{}, doc.room.notes},  // multi-line
      {"note", kSDoors, door, doc.room.doors[0].note},
  };
  for (const auto& c : cases) {
    GuiDriver gui;
    const Field& f = row(c.section, c.key);
    auto body = [&] { fieldWidget(ed->world, doc, f, c.ref.coll, fieldRecord(f.scoll, doc.room, c.ref)); };
    gui.frame(body);
    gui.click(body, gui.itemCentre());
    // The input holds a line break, a double quote, a backslash and a tab. The expected strings
    // below show the results: a quote becomes an apostrophe, a backslash becomes a slash and the
    // tab is dropped. The break becomes a space in the multi-line notes and is dropped in the
    // one-line door note.
    gui.frame(body, "a\nb\"c\\d\t");
    gui.frame(body);
    const std::string typed = c.section == kSRoom ? "a b'c/d" : "ab'c/d";  // one line drops the line break
    EXPECT_EQ(std::string(c.field), typed) << c.key;
    EXPECT_NE(gui.text.find(typed), std::string::npos) << c.key << " shows " << gui.text;
  }
  auto back = emptyRoom();
  // readRoom returns an empty string on success. Otherwise the assertion stops the test and prints
  // the reader's message.
  ASSERT_EQ(edtest::readRoom(edtest::canonicalText(doc.room), *back), "");
  EXPECT_STREQ(back->notes, doc.room.notes) << "the file holds what the panel shows";
  EXPECT_STREQ(back->doors[0].note, doc.room.doors[0].note);
}

// The combos store the value of the entry chosen, in one step, and change the
// element as the kind of value needs.
TEST(Inspector, CombosStoreTheChosenEntry) {
  // entry is the index in the combo's menu that gets picked. holds checks the room the editor ends
  // up with.
  const struct {
    const char* what;
    const char* kind;
    SColl section;
    const char* key;
    int entry;
    std::function<bool(const kestu_roomdesc&)> holds;
  } cases[] = {
      {"one way in menu order", "wall", kSStatics, "one_way", 2,
       [](const kestu_roomdesc& r) { return r.statics[0].one_way == KESTU_ONEWAY_DOWN; }},
      {"wall", "door", kSDoors, "side", 2, [](const kestu_roomdesc& r) { return r.doors[0].side == 2; }},
      {"relay operation", "relay", kSMechanisms, "op", 7,
       [](const kestu_roomdesc& r) { return r.mechanisms[0].op == KESTU_RELAY_COUNTER; }},
      {"segment into box", "segment", kSStatics, "shape", 0,
       [](const kestu_roomdesc& r) {
         const kestu_static_desc& s = r.statics[0];
         return s.shape == KESTU_SHAPE_BOX && s.pos.x == 3.0f && s.pos.y == 2.0f && s.half.x == 3.0f &&
                s.half.y == 0.25f;
       }},
  };
  for (const auto& c : cases) {
    auto room = emptyRoom();
    const Ref r = place(*room, c.kind, 0.0f, 0.0f);
    // These writes go to statics[0] for every kind, but only the segment case reads them back, as
    // the box centred on the midpoint (3, 2).
    room->statics[0].pos = kpVec2{0.0f, 0.0f};  // a segment from (0, 0) to (6, 4)
    room->statics[0].half = kpVec2{6.0f, 4.0f};
    auto ed = editorWith(*room);
    Document& doc = *edDoc(ed->world);
    GuiDriver gui;
    // choose opens the combo and picks the entry at that index across the frames it needs.
    gui.choose(widgetOf(*ed, row(c.section, c.key), r), c.entry);
    EXPECT_TRUE(c.holds(doc.room)) << c.what;
    EXPECT_EQ(doc.undo.size(), 1u) << c.what;
  }
}

TEST(Inspector, ShapeConversionsKeepOnePositionAndOnePairOfExtents) {
  const struct {
    uint8_t from, to;
    kpVec2 pos, half, wantPos, wantHalf;
  } cases[] = {
      {KESTU_SHAPE_SEGMENT, KESTU_SHAPE_BOX, {0, 0}, {6, 4}, {3, 2}, {3, 0.25f}},
      {KESTU_SHAPE_SEGMENT, KESTU_SHAPE_CIRCLE, {0, 0}, {6, 4}, {3, 2}, {3, 0}},
      {KESTU_SHAPE_SEGMENT, KESTU_SHAPE_CIRCLE, {0, 0}, {0.2f, 4}, {0.1f, 2}, {0.25f, 0}},
      {KESTU_SHAPE_BOX, KESTU_SHAPE_CIRCLE, {1, 1}, {2, 1}, {1, 1}, {2, 0}},
      {KESTU_SHAPE_CIRCLE, KESTU_SHAPE_BOX, {1, 1}, {2, 0}, {1, 1}, {2, 2}},
      {KESTU_SHAPE_BOX, KESTU_SHAPE_SEGMENT, {1, 1}, {2, 1}, {1, 1}, {3, 1}},
  };
  // The cases trace a few conversions. A segment from (0, 0) to (6, 4) is centred on its midpoint
  // (3, 2). The narrow segment to (0.2, 4) gives radius 0.25, not the 0.1 of half its x span. A
  // circle of radius 2 becomes a box with half extents (2, 2).
  for (const auto& c : cases) {
    uint8_t shape = c.from;
    kpVec2 pos = c.pos, half = c.half;
    // convertShape rewrites the shape, position and extents in place, and the expectations read
    // those same variables.
    convertShape(shape, pos, half, c.to);
    EXPECT_EQ(shape, c.to);
    EXPECT_FLOAT_EQ(pos.x, c.wantPos.x) << int(c.from) << "->" << int(c.to);
    EXPECT_FLOAT_EQ(pos.y, c.wantPos.y) << int(c.from) << "->" << int(c.to);
    EXPECT_FLOAT_EQ(half.x, c.wantHalf.x) << int(c.from) << "->" << int(c.to);
    EXPECT_FLOAT_EQ(half.y, c.wantHalf.y) << int(c.from) << "->" << int(c.to);
  }
}

// What the signal combos offer: triggers may be none; a relay's inputs may
// not, nor the relay itself; only emitters are listed.
TEST(Inspector, SignalChoices) {
  auto room = emptyRoom();
  place(*room, "lever", 0.0f, 0.0f);
  const Ref gate = place(*room, "gate", 4.0f, 0.0f);
  const Ref relay = place(*room, "relay", 8.0f, 0.0f);
  auto ed = editorWith(*room);
  // The ids are read from the editor's copy of the room, because that copy is what the combos
  // list.
  const uint32_t leverId = ed->world.rooms[0].doc.room.mechanisms[0].id;
  const uint32_t relayId = ed->world.rooms[0].doc.room.mechanisms[relay.index].id;
  ASSERT_NE(leverId, relayId);
  GuiDriver gui;

  // lists opens the combo and keeps the text of the frame with the popup open. It then clicks
  // away, so the next combo starts closed.
  auto lists = [&](const Field& f, Ref r) {
    auto body = widgetOf(*ed, f, r);
    gui.frame(body);
    gui.click(body, gui.itemCentre());
    gui.frame(body);
    const std::string shown = gui.text;
    gui.click(body, ImVec2(480.0f, 850.0f));  // close it again
    return shown;
  };
  const std::string trigger = lists(row(kSMechanisms, "trigger"), gate);
  EXPECT_NE(trigger.find("none"), std::string::npos) << trigger;
  // Each choice is shown as the emitter's id, two spaces, then its kind.
  EXPECT_NE(trigger.find(std::to_string(leverId) + "  lever"), std::string::npos) << trigger;
  EXPECT_EQ(trigger.find("gate"), std::string::npos) << "a gate emits nothing: " << trigger;

  // The combo of a relay's first input, as the inputs widget draws it.
  auto firstInput = [&] {
    Document& doc = *edDoc(ed->world);
    kestu_mech_desc& m = doc.room.mechanisms[relay.index];
    // With false and the relay's own id passed here, the combo lists neither "none" nor the relay
    // itself, as the checks below require.
    pickSignal(doc, "#1", m.inputs[0], false, m.id);
  };
  gui.frame(firstInput);
  gui.click(firstInput, gui.itemCentre());
  gui.frame(firstInput);
  EXPECT_EQ(gui.text.find("none"), std::string::npos) << gui.text;
  EXPECT_EQ(gui.text.find(std::to_string(relayId) + "  relay"), std::string::npos) << gui.text;
  EXPECT_NE(gui.text.find(std::to_string(leverId) + "  lever"), std::string::npos) << gui.text;
}

TEST(Inspector, TheInputListKeepsOneInputAndHoldsAtMostEight) {
  auto room = emptyRoom();
  place(*room, "lever", 0.0f, 0.0f);
  const Ref relay = place(*room, "relay", 8.0f, 0.0f);
  auto ed = editorWith(*room);
  Document& doc = *edDoc(ed->world);
  kestu_mech_desc& m = doc.room.mechanisms[relay.index];
  // Starting from one input, seven additions reach the limit of eight.
  m.input_count = 1;
  GuiDriver gui;
  auto body = widgetOf(*ed, row(kSMechanisms, "inputs"), relay);
  // Each click adds one input and one undo step. The frame before each click lays out the list
  // again, so itemCentre finds the "add input" item in its new place.
  for (int i = 0; i < 7; ++i) {
    gui.frame(body);  // the last item is "add input", one row lower each time
    gui.click(body, gui.itemCentre());
  }
  gui.frame(body);
  EXPECT_EQ(m.input_count, 8);
  EXPECT_EQ(doc.undo.size(), 7u);
  // At eight inputs the "add input" item is no longer drawn.
  EXPECT_EQ(gui.text.find("add input"), std::string::npos);
  EXPECT_NE(gui.text.find("#8"), std::string::npos);
}

TEST(Inspector, ADoorIntoAnUnknownRoomOffersNothing) {
  auto room = emptyRoom();
  const Ref door = place(*room, "door", 0.0f, 0.0f);
  // kestu_text_set writes the target name within KESTU_ROOM_NAME_SIZE. No room of that name exists
  // in this world.
  kestu_text_set(room->doors[0].to, KESTU_ROOM_NAME_SIZE, "nowhere");
  auto ed = editorWith(*room);
  GuiDriver gui;
  auto body = widgetOf(*ed, row(kSDoors, "door"), door);
  gui.frame(body);
  gui.click(body, gui.itemCentre());
  gui.frame(body);
  EXPECT_NE(gui.text.find("unknown room"), std::string::npos) << gui.text;
}

TEST(Inspector, AStaleSelectionIsClearedNotShown) {
  auto room = emptyRoom();
  auto ed = editorWith(*room);
  // The room is empty, so a selection of dynamic element 3 points at nothing.
  ed->canvas.selection = {{kCollDynamics, 3}};
  GuiDriver gui;
  gui.frame([&] {
    // The panel is drawn inside a tab bar, as the shell draws it.
    if (ImGui::BeginTabBar("tabs")) {
      edInspectorPanel(ed->world, ed->canvas, ed->view, ed->windows, ed->status);
      ImGui::EndTabBar();
    }
  });
  EXPECT_TRUE(ed->canvas.selection.empty());
}

// The Room panel marks each tuning value that differs from the default.
TEST(RoomPanel, TuningValuesOffTheDefaultAreMarked) {
  auto room = emptyRoom();
  room->tuning.run_speed += 1.0f;
  // A NaN compares unequal to every value, so the density counts as changed whatever its default
  // is.
  room->tuning.density = std::nanf("");
  room->tuning.coyote_ticks += 1;
  auto ed = editorWith(*room);
  ed->windows.showRoomPanel = true;
  GuiDriver gui;
  auto body = [&] {
    if (!ImGui::BeginTabBar("tabs")) return;
    // The "player tuning" header, open: its state lives under the tab's id.
    ImGui::GetStateStorage()->SetInt(ImHashStr("player tuning", 0, ImGui::GetID("Room")), 1);
    edRoomPanel(ed->world, ed->windows);
    ImGui::EndTabBar();
  };
  gui.frame(body);
  gui.frame(body);
  // Each changed value's label carries a trailing " *".
  for (const char* label : {"run speed", "density", "coyote ticks"}) {
    EXPECT_NE(gui.text.find(std::string(label) + " *"), std::string::npos) << label << "\n" << gui.text;
  }
  // These values were left at their defaults and must show no mark.
  for (const char* label : {"air speed", "radius", "jump height"}) {
    EXPECT_EQ(gui.text.find(std::string(label) + " *"), std::string::npos) << label << "\n" << gui.text;
  }
}

}  // namespace
