/*
 * Called once per entity with its drawn position and the label scale. For players it draws a
 * health bar over any other player the net client knows, and a name tag in a dark box above the
 * head. The name comes from the own name, the monster's definition or the net client's player
 * name, and the tag is skipped when that name is empty.
 */
#include <cstdio>

#include "client/ui/gameui.h"
#include "client/ui/text.h"
#include "client/view/world_view.h"
#include "game/kestu_game.h"
#include "net/netclient.h"

namespace {

constexpr kestu_color kOwnLine = {1.0f, 1.0f, 1.0f, 1.0f};
constexpr kestu_color kTagBox = {0.0f, 0.0f, 0.0f, 0.45f};
constexpr kestu_color kOtherTag = {0.8f, 0.86f, 0.95f, 1.0f};
constexpr float kPlayerHead = 0.9f;        // metres above the centre without a capsule
constexpr float kTagAboveCapsule = 0.25f;  // name tag over the head
constexpr float kTagAbovePlain = 1.15f;

float player_head(const kestu_entity_info* info) {
  // A capsule's top lies the sum of its two extents above the centre; other shapes use the fixed
  // height.
  return info->shape == KESTU_VIEW_CAPSULE ? info->extent_x + info->extent_y : kPlayerHead;
}

}  // namespace

void kestu_view_player_labels(kestu_renderer* renderer, const kestu_camera* camera, const kestu_view_frame* frame,
                              const kestu_entity_info* info, float x, float y, float scale) {
  // Names and health come from the net client, so without one nothing is drawn.
  if (!frame->net || info->kind != KESTU_ENTITY_PLAYER) return;
  const uint32_t player = info->tag;
  const bool own = player == frame->own_player;
  const float head = player_head(info);
  kestu_game_other other;
  const bool known = kestu_netclient_game_other(frame->net, player, &other);
  if (known && !own) {
    const kpVec2 at = kestu_camera_point(camera, x, y + head + 0.12f);
    // The bar sits 0.12 m over the head and spans 1.2 m, turned into pixels by the camera's
    // horizontal scale.
    gameui_bar(renderer, at.x, at.y - 2.0f, 1.2f * camera->scale_x, other.health, other.health_max);
  }
  const char* name = nullptr;
  if (own) {
    name = frame->own_name;
  } else if (known && other.monster_kind && kestu_monster(other.monster_kind)) {
    name = kestu_monster(other.monster_kind)->name;
  } else {
    name = kestu_netclient_player_name(frame->net, player);
  }
  if (!name || !*name) return;
  const float above = info->shape == KESTU_VIEW_CAPSULE ? head + kTagAboveCapsule : kTagAbovePlain;
  const kpVec2 at = kestu_camera_point(camera, x, y + above);
  const float w = kestu_text_width(name, scale);
  const float h = 8.0f * scale;
  // The box pads the text by 3 px on each side. The text's top is one glyph height (8 px times
  // scale) above the anchor, so its bottom rests on the anchor.
  kestu_rect_fill(renderer, {at.x - w / 2.0f - 3.0f, at.y - h - 3.0f, w + 6.0f, h + 6.0f}, kTagBox);
  kestu_text_centred(renderer, at.x, at.y - h, scale, own ? kOwnLine : kOtherTag, name);
}
