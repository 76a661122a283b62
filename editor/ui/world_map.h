// The world map's model, apart from its drawing: the Map panel's own state,
// where each room's card and each door's slot stand on screen, and the
// world operations the map and the World panel offer (connecting a door,
// choosing the start and the template). They take the open world.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "editor/checks/problems.h"
#include "editor/editor.h"

// The map's own state, kept for the life of the process (not saved).
struct EdMap {
  float zoom = 1.0f;                       // screen pixels per map unit, 0.3 to 3
  float scrollX = 40.0f, scrollY = 40.0f;  // screen offset of the map origin from the canvas corner
  int dragRoom = -1;                       // the card being dragged
  int connectRoom = -1, connectDoor = -1;  // the slot a connection is dragged from
  int pendingSrcRoom = -1, pendingSrcDoor = -1, pendingDst = -1;  // what the Connect dialog is about
  int menuRoom = -1;                     // what the room menu and the rename and delete dialogs are about
  int choice = -1;                       // Connect: -1 a new door, else an existing door of the destination
  int side = 0;                          // Connect: the wall of a new door
  float originX = 0.0f, originY = 0.0f;  // the canvas's top-left corner in the last frame, screen pixels
  char newBuf[32] = {};
  char renameBuf[32] = {};
  std::string nameError;  // why the New room or Rename dialog refused its name; emptied when one opens
};

inline constexpr float kCardW = 180.0f, kCardH = 90.0f;  // map units

// The counts a room's card shows: "N statics, N objects" over "N doors,
// N mechanisms", each word singular for one.
std::string edCardCounts(const kestu_roomdesc& room);

// One door's slot on its room's card, in screen pixels.
struct EdSlot {
  int room, door;
  float x, y;
  int side;  // the card edge it sits on: 0 bottom (back wall), 1 left, 2 right
};

// The top-left corner of room index's card on screen, for a canvas whose top-left corner is (ox, oy).
void edCardCorner(EdWorld& world, const EdMap& map, int index, float ox, float oy, float& x, float& y);
// The slots of every room that loaded: back-wall doors spread along the
// bottom edge, side doors along their edge, each side in door order.
std::vector<EdSlot> edDoorSlots(EdWorld& world, const EdMap& map, float ox, float oy);
// The top-left corner of a slot's door id label of w by h pixels: beside the
// slot on the outside of its card's edge, so that it never covers the card's
// text.
void edSlotLabelCorner(const EdSlot& s, float w, float h, float& x, float& y);

// Points door srcDoor of room srcRoom at room dst: at a new door there
// (choice -1) placed at its spawn point on wall side and leading back, or at
// its existing door index choice. Each room changes in one undo step; a
// destination with a full door list changes nothing. The outcome goes to
// status; false when nothing changed. A change has the Problems looked at
// afresh: the checks of a room read the doors of the others.
bool edConnect(EdWorld& world, EdProblems& problems, std::string& status, int srcRoom, int srcDoor, int dst, int choice,
               int side);

// Set the world's start (door 0: the spawn point) or its template for new
// rooms, and mark the world for saving.
void edSetWorldStart(EdWorld& world, const std::string& room, uint32_t door);
void edSetWorldTemplate(EdWorld& world, const std::string& room);
