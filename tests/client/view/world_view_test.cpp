/*
 * Tests the world view's parts one at a time and then whole frames. The parts are the pose
 * smoother's blending between ticks, the camera's placing, following, keeping the own character in
 * view and clamping to room bounds, player fill indices, label scale and ghost darts launched by a
 * shot. The global operator new is replaced so that each allocation is counted while `counting` is
 * set; a test resets `allocations`, raises the flag, draws and lowers it again. Scene builds a
 * floor room, joins player 1 and steps it, and Frame fills a view frame for that player.
 * NullRenderer drops every call so frames run without a window.
 */
#include "client/view/world_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>

#include "game/kestu_game.h"
#include "tests/game/room/room_fixture.h"

// Allocations are counted while a test asks for it: a world-view frame must
// make none.
namespace {
// Every replaced operator new reads this flag; both are atomic so a count from any thread is not a
// data race.
std::atomic<bool> counting{false};
std::atomic<int> allocations{0};
}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// A zero-size request is turned into one byte so it still gets a distinct non-null pointer, and
// failure throws bad_alloc as the standard form does.
void* operator new(std::size_t size) {
  if (counting) ++allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// Every replaced new takes its memory from malloc or aligned_alloc, so every delete form hands it
// back to free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
// aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up: 10
// bytes at alignment 64 becomes (10 + 63) / 64 * 64 = 64.
void* operator new(std::size_t size, std::align_val_t align) {
  if (counting) ++allocations;
  const std::size_t a = static_cast<std::size_t>(align);
  if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
  throw std::bad_alloc();
}
// The nothrow form is counted too and returns null on failure instead of throwing.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (counting) ++allocations;
  return std::malloc(size ? size : 1);
}
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using room_fixture::Room;
using room_fixture::Tick;

struct ViewDeleter {
  void operator()(kestu_world_view* v) const { kestu_world_view_destroy(v); }
};
using View = std::unique_ptr<kestu_world_view, ViewDeleter>;

// Draws nothing and keeps nothing.
class NullRenderer final : public kestu_renderer {
 public:
  void set_color(kestu_color) override {}
  void set_blend(kestu_blend) override {}
  void set_scale(float, float) override {}
  void clear() override {}
  void line(float, float, float, float) override {}
  void lines(const kpVec2*, int) override {}
  void fill_rect(kestu_rect) override {}
  void geometry(const kestu_vertex*, int, const int*, int) override {}
  void debug_text(float, float, const char*) override {}
};

// A box with the identity rotation (cosine 1, sine 0), so only the position matters to the
// smoother.
kestu_entity_info Entity(uint32_t id, float x, float y) {
  kestu_entity_info e{};
  e.id = id;
  e.kind = KESTU_ENTITY_BOX;
  e.position = {x, y};
  e.rotation = {1.0f, 0.0f};
  return e;
}

// Nanoseconds, the unit of now_ns and of smoother_update's time.
constexpr uint64_t kSecond = 1000000000;

// ---- Pose history ----

TEST(Smoother, BlendsWithinTheTickButNotATeleport) {
  struct Case {
    float to_x;
    float expected_x;  // halfway through the tick
  };
  // Moves of 1 and 4.9 m in one tick are blended halfway, but 6 m is drawn at once at its end, as
  // a teleport.
  for (const Case c : {Case{1.0f, 0.5f}, Case{4.9f, 2.45f}, Case{6.0f, 6.0f}}) {
    auto h = std::make_unique<smoother>();
    smoother_clear(h.get());
    kestu_entity_info e = Entity(5, 0.0f, 0.0f);
    smoother_update(h.get(), 1, &e, 1, kSecond);
    e.position.x = c.to_x;
    smoother_update(h.get(), 2, &e, 1, 2 * kSecond);
    float x, y, cs, sn;
    // kSecond / 120 is half of the one-tick interval of 1/60 s after the update at 2 s, hence
    // expected_x is half the move.
    smootherPose(h.get(), &e, 2 * kSecond + kSecond / 120, &x, &y, &cs, &sn);
    EXPECT_NEAR(x, c.expected_x, 1e-4f) << c.to_x;
  }
}

// After a transfer the tick goes back: the interval is one tick, and an
// entity of the new room in an old entity's slot is not blended with it.
TEST(Smoother, ARewoundTickBlendsNothingOfTheOldRoom) {
  auto h = std::make_unique<smoother>();
  smoother_clear(h.get());
  kestu_entity_info old_room = Entity(0x00010003, 0.0f, 0.0f);
  smoother_update(h.get(), 500, &old_room, 1, kSecond);
  // The low 16 bits (slot 3) match the old entity's and the high bits differ.
  kestu_entity_info new_room = Entity(0x00020003, 2.0f, 0.0f);  // same slot, another generation
  smoother_update(h.get(), 40, &new_room, 1, 2 * kSecond);
  // The tick fell from 500 to 40, so the interval falls back to a single tick instead of a
  // negative count.
  EXPECT_FLOAT_EQ(h->interval, 1.0f / 60.0f);
  float x, y, c, s;
  smootherPose(h.get(), &new_room, 2 * kSecond, &x, &y, &c, &s);
  EXPECT_EQ(x, 2.0f);
}

TEST(Smoother, IntervalFollowsTheTicksAdvancedUpToATenthAndSkipsSlotsBeyondTheHistory) {
  auto h = std::make_unique<smoother>();
  smoother_clear(h.get());
  // The second id lies past the KESTU_ROOM_SLOTS slots the history keeps, so it has no pose to
  // blend from.
  kestu_entity_info e[2] = {Entity(1, 0.0f, 0.0f), Entity(KESTU_ROOM_SLOTS + 1, 9.0f, 9.0f)};
  smoother_update(h.get(), 10, e, 2, kSecond);
  smoother_update(h.get(), 13, e, 2, kSecond);
  EXPECT_FLOAT_EQ(h->interval, 3.0f / 60.0f);
  // From 13 to 40 is 27 ticks, 0.45 s, capped at 0.1 s.
  smoother_update(h.get(), 40, e, 2, kSecond);
  EXPECT_FLOAT_EQ(h->interval, 0.1f);
  float x, y, c, s;
  smootherPose(h.get(), &e[1], kSecond, &x, &y, &c, &s);
  EXPECT_EQ(x, 9.0f) << "an entity without a slot of its own is drawn where it is";
}

// ---- Camera ----

TEST(ViewCamera, PlacesThenFollowsAndMapsTheCentreToTheMiddle) {
  kestu_view_camera cam;
  // The first update places the camera on the target. The scale is 720 / 20 = 36 px a metre, so
  // the view is zoom metres high, and the origin puts the camera point at the screen centre (640,
  // 360) with y growing upwards.
  kestu_camera c = kestu_view_camera_update(&cam, true, 4.0f, 8.0f, nullptr, 20.0f, 1280.0f, 720.0f, 0.016f);
  EXPECT_EQ(cam.x, 4.0f);
  EXPECT_EQ(cam.y, 8.0f);
  EXPECT_FLOAT_EQ(c.scale_x, 36.0f);
  EXPECT_FLOAT_EQ(c.origin_x, 640.0f - 4.0f * 36.0f);
  EXPECT_FLOAT_EQ(c.origin_y, 360.0f + 8.0f * 36.0f);
  // Following closes 1 - exp(-6 dt) of the gap: with dt 0.1 that is 1 - exp(-0.6) of the 10 m.
  kestu_view_camera_update(&cam, true, 14.0f, 8.0f, nullptr, 20.0f, 1280.0f, 720.0f, 0.1f);
  EXPECT_NEAR(cam.x, 4.0f + 10.0f * (1.0f - std::exp(-0.6f)), 1e-5f);
  kestu_view_camera_update(&cam, false, 99.0f, 99.0f, nullptr, 20.0f, 1280.0f, 720.0f, 0.1f);
  EXPECT_NEAR(cam.x, 4.0f + 10.0f * (1.0f - std::exp(-0.6f)), 1e-5f) << "no target: the camera stays";
}

// A camera lagging behind a fall, at the closest zoom, moves just enough to
// show the character and a metre around it.
TEST(ViewCamera, KeepsTheOwnCharacterInViewAtEveryZoom) {
  EXPECT_EQ(kestu_view_camera_lift(30.0f), 3.0f);
  EXPECT_EQ(kestu_view_camera_lift(5.0f), 1.25f);
  struct Case {
    float zoom;
    float from_y, own_y;
    float y;
  };
  // Zoom 5 shows 2.5 m above and below the centre; less the 1 m margin, the centre may sit at most
  // 1.5 m from the character.
  const Case cases[] = {
      {5.0f, 10.0f, 0.0f, 1.5f},    // below the view: up to 2.5 - 1 m above it
      {5.0f, -10.0f, 0.0f, -1.5f},  // above the view
      {30.0f, 10.0f, 0.0f, 10.0f},  // already in view: unchanged
  };
  for (const Case& k : cases) {
    kestu_view_camera cam;
    cam.x = 0.0f;
    cam.y = k.from_y;
    kestu_view_camera_keep(&cam, 0.0f, k.own_y, 1.0f, k.zoom, 1280.0f, 720.0f);
    EXPECT_FLOAT_EQ(cam.y, k.y) << k.zoom << " " << k.from_y;
  }
  kestu_view_camera far;
  far.x = 40.0f;
  kestu_view_camera_keep(&far, 0.0f, 5.0f, 1.0f, 5.0f, 1280.0f, 720.0f);
  // At zoom 5 the scale is 144 px a metre, so half the width is 4.44 m; less the margin the camera
  // comes in from 40 to 3.44.
  EXPECT_FLOAT_EQ(far.x, 1280.0f / 144.0f / 2.0f - 1.0f) << "sideways too";
}

TEST(ViewCamera, KeepsTheViewInsideTheRoomBounds) {
  auto desc = std::make_unique<kestu_roomdesc>();
  kestu_roomdesc_init(desc.get(), "bounds");
  struct Case {
    float left, right;
    float target_x, target_y;
    float x, y;
  };
  // Zoom 20 at 1280x720: the view is 35.56 m wide and 20 m high.
  const float half_w = 1280.0f / 36.0f / 2.0f;
  const Case cases[] = {
      {-50.0f, 50.0f, -49.0f, -8.0f, -50.0f + half_w, 0.0f},  // left wall, floor
      {-50.0f, 50.0f, 49.0f, 30.0f, 50.0f - half_w, 30.0f},   // right wall, no ceiling
      {-5.0f, 15.0f, -3.0f, 5.0f, 5.0f, 5.0f},                // narrower than the view: centred
  };
  for (const Case& k : cases) {
    desc->bounds[0] = k.left;
    desc->bounds[1] = -10.0f;
    desc->bounds[2] = k.right;
    desc->bounds[3] = 40.0f;
    kestu_view_camera cam;
    // With a fresh camera the update places rather than follows, so the clamp alone sets the
    // result; the narrow room is centred at (-5 + 15) / 2 = 5.
    kestu_view_camera_update(&cam, true, k.target_x, k.target_y, desc.get(), 20.0f, 1280.0f, 720.0f, 0.0f);
    EXPECT_NEAR(cam.x, k.x, 1e-4f) << k.target_x;
    EXPECT_NEAR(cam.y, k.y, 1e-4f) << k.target_y;
  }
}

TEST(ViewColours, PlayerFillsAndLabelScale) {
  const int expected[8] = {4, 1, 6, 3, 0, 5, 2, 7};
  // Ids 1 to 8 land on every fill index 0 to 7 once, in a mixed order.
  for (uint32_t id = 1; id <= 8; ++id) EXPECT_EQ(kestu_player_fill_index(id), expected[id - 1]) << id;
  EXPECT_EQ(kestu_label_scale(720.0f), 1.0f);
  EXPECT_EQ(kestu_label_scale(1080.0f), 2.0f);
}

// ---- Frames on a room ----

struct Scene {
  Room room;
  View view{kestu_world_view_create()};
  NullRenderer renderer;
  kestu_character aim{};

  // The floor box spans y -2 to 0 and x -30 to 30. Extra statics are appended after it, so each
  // must begin with a comma. Player 1 joins on tick 0 and then 30 idle ticks pass before any
  // frame.
  explicit Scene(const std::string& statics) {
    room = room_fixture::DescRoom(
        "{\"kestu_room\": 2, \"name\": \"range\", \"spawn\": [0, 1.2], \"bounds\": [-40, -10, 40, 40], "
        "\"statics\": [{\"shape\": \"box\", \"pos\": [0, -1], \"half\": [30, 1]}" +
        statics + "]}");
    Tick join(0);
    join.Join(1).Input(1, 0);
    room_fixture::Step(room.get(), join);
    room_fixture::StepIdle(room.get(), 30);
    kestu_character_init(&aim);
  }

  // door -1 and fired decide what the frame adds; aim points to the scene's own character so a
  // test can steer it.
  kestu_view_frame Frame(uint64_t now_ns, bool fired) {
    kestu_view_frame f{};
    f.room = room.get();
    f.own_player = 1;
    f.now_ns = now_ns;
    f.dt = 0.016f;
    f.zoom = 30.0f;
    f.width = 1280.0f;
    f.height = 720.0f;
    f.aim = &aim;
    f.fired = fired;
    f.door = -1;
    return f;
  }
};

int ActiveGhosts(const kestu_world_view* view) {
  int n = 0;
  for (const kestu_ghost& g : view->ghosts) n += g.active;
  return n;
}

TEST(GhostDarts, AShotLaunchesOneUnlessAWallStandsInTheWayAndItExpires) {
  struct Case {
    const char* statics;
    int ghosts;
  };
  // The second case puts a wall from x 0.8 to 1.0 and y -1 to 3 just right of the spawn, across
  // the shot's path.
  const Case cases[] = {{"", 1}, {", {\"shape\": \"box\", \"pos\": [0.9, 1], \"half\": [0.1, 2]}", 0}};
  for (const Case& c : cases) {
    Scene s(c.statics);
    // Full right on the stick, so the ghost flies along +x.
    s.aim.aim_x = 127;
    kestu_view_frame first = s.Frame(kSecond, false);
    kestu_world_view_draw(s.view.get(), &s.renderer, &first);
    kestu_view_frame fire = s.Frame(kSecond + 16000000, true);
    kestu_world_view_draw(s.view.get(), &s.renderer, &fire);
    EXPECT_EQ(ActiveGhosts(s.view.get()), c.ghosts) << c.statics;
    if (!c.ghosts) continue;
    EXPECT_FLOAT_EQ(s.view->ghosts[0].vx, 24.0f);
    // One second is 60 ticks, past the 45 a ghost without a hit lives.
    kestu_view_frame late = s.Frame(kSecond + 16000000 + kSecond, false);  // 60 ticks later
    kestu_world_view_draw(s.view.get(), &s.renderer, &late);
    EXPECT_EQ(ActiveGhosts(s.view.get()), 0) << "an unbound ghost lives 45 ticks";
  }
}

TEST(WorldView, AFrameAllocatesNothingAndFollowsTheOwnCharacter) {
  Scene s("");
  kestu_view_frame f = s.Frame(kSecond, false);
  // This first frame is drawn before counting begins, so only later frames must allocate nothing.
  kestu_world_view_draw(s.view.get(), &s.renderer, &f);
  allocations = 0;
  counting = true;
  for (int i = 1; i <= 10; ++i) {
    room_fixture::StepIdle(s.room.get(), 1);
    // About 1/60 s apart, with a shot on the fifth frame so a ghost launch is among the counted
    // frames.
    f = s.Frame(kSecond + uint64_t(i) * 16666667, i == 5);
    kestu_world_view_draw(s.view.get(), &s.renderer, &f);
  }
  counting = false;
  EXPECT_EQ(allocations, 0);
  EXPECT_TRUE(s.view->own_drawn);
  EXPECT_NEAR(s.view->camera.x, s.view->own_x, 0.01f);
  // At zoom 30 the lift is 3 m and the half height 15 m, so the floor bound -10 keeps the centre
  // at 5 or above.
  EXPECT_NEAR(s.view->camera.y, std::max(s.view->own_y + 3.0f, -10.0f + 30.0f / 2.0f), 0.01f)
      << "3 m above the character, the room's floor at the bottom of the view at the lowest";
}

}  // namespace
