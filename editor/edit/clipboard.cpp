// The clipboard text: a canonical room text named "clipboard" holding copies
// of the selected elements, and pasting such a text into a room.
#include <cstring>
#include <memory>

#include "editor/edit/element_edit.h"
#include "editor/edit/element_slots.h"
#include "game/kestu_game.h"

namespace {

constexpr size_t kClipboardTextBytes = 262144;
constexpr Coll kPasteOrder[] = {kCollStatics, kCollDynamics, kCollDoors, kCollRopes, kCollMechanisms, kCollZones};

bool mechIdTaken(const kestu_roomdesc& room, uint32_t id) {
  for (int i = 0; i < room.mechanism_count; ++i) {
    if (room.mechanisms[i].id == id) return true;
  }
  return false;
}

}  // namespace

std::string clipboardText(const kestu_roomdesc& room, const std::vector<Ref>& selection) {
  std::unique_ptr<kestu_roomdesc> clip(new kestu_roomdesc);  // the initialisation below clears every byte
  kestu_roomdesc_init(clip.get(), "clipboard");
  for (Ref r : selection) {
    if (r.coll == kCollSpawn || !refValid(room, r)) continue;
    ElementSlots to = slotsOf(*clip, r.coll);
    if (!to.base || to.full()) continue;  // elements beyond a full collection are dropped
    to.appendCopy(recordOf(room, r));
  }
  std::string text(kClipboardTextBytes, '\0');
  text.resize(kestu_roomdesc_write(clip.get(), text.data(), text.size()));
  return text;
}

std::vector<Ref> clipboardPaste(kestu_roomdesc& room, std::string_view text, float dx, float dy) {
  std::vector<Ref> pasted;
  std::unique_ptr<kestu_roomdesc> clip(new kestu_roomdesc);  // the reader clears every byte first
  if (kestu_roomdesc_read(clip.get(), text.data(), text.size()) == 0) return pasted;
  for (Coll c : kPasteOrder) {
    ElementSlots from = slotsOf(*clip, c), to = slotsOf(room, c);
    for (int i = 0; i < *from.count && !to.full(); ++i) {
      // Ids are taken at the moment each element is appended, so successive
      // doors get ascending ids and a clash with an earlier pasted mechanism counts.
      const uint32_t doorId = nextDoorId(room), mechId = nextMechId(room);
      const bool idClash =
          c == kCollMechanisms && clip->mechanisms[i].id != 0 && mechIdTaken(room, clip->mechanisms[i].id);
      Ref r{c, to.appendCopy(from.at(i))};
      if (c == kCollDoors) room.doors[r.index].id = doorId;
      if (idClash) room.mechanisms[r.index].id = mechId;  // triggers and inputs stay as they were
      elemTranslate(room, r, dx, dy);
      pasted.push_back(r);
    }
  }
  return pasted;
}
