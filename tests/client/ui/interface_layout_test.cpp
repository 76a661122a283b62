// Everything the client writes over the world, laid out at the window sizes
// players use, checked on the recorded text rectangles: no text over another,
// none across a button's or panel's border, none past the dark background it
// sits on or past the window; and no button or panel across another.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "client/ui/gameui.h"
#include "client/ui/login_screen.h"
#include "client/ui/overlay.h"
#include "draw/sdl/recording_renderer.h"
#include "net/netclient.h"

namespace {

struct Box {
  float x0, y0, x1, y1;
  bool Overlaps(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
  bool Holds(const Box& o, float margin) const {
    return o.x0 >= x0 + margin && o.x1 <= x1 - margin && o.y0 >= y0 + margin && o.y1 <= y1 - margin;
  }
};

struct Text {
  Box box;
  std::string text;
  size_t order;
};
struct Fill {
  Box box;
  kestu_rgba color;
  size_t order;
};

// What the recorded calls put on screen.
struct Screen {
  std::vector<Text> texts;
  std::vector<Fill> fills;
  std::vector<Fill> borders;  // closed rectangle outlines, in their colour

  explicit Screen(const kestu_recording_renderer& r) {
    for (size_t i = 0; i < r.calls.size(); ++i) {
      const kestu_render_call& c = r.calls[i];
      if (c.op == kestu_render_op::debug_text && !c.text.empty()) {
        const float x = c.points[0].x * c.scale.x, y = c.points[0].y * c.scale.y;
        texts.push_back(
            {{x, y, x + static_cast<float>(c.text.size()) * 8.0f * c.scale.x, y + 8.0f * c.scale.y}, c.text, i});
      } else if (c.op == kestu_render_op::fill_rect) {
        const kpVec2 p = c.points[0], size = c.points[1];
        fills.push_back({{p.x, p.y, p.x + size.x, p.y + size.y}, c.color, i});
      } else if (c.op == kestu_render_op::lines && c.points.size() == 5) {
        const auto [lo_x, hi_x] = std::minmax({c.points[0].x, c.points[1].x, c.points[2].x});
        const auto [lo_y, hi_y] = std::minmax({c.points[0].y, c.points[1].y, c.points[2].y});
        borders.push_back({{lo_x, lo_y, hi_x, hi_y}, c.color, i});
      }
    }
  }

  // Hidden under a nearly opaque box drawn later (a panel over the display).
  bool Covered(const Text& t) const {
    for (const Fill& f : fills)
      if (f.order > t.order && f.color.a >= 229 && f.box.Overlaps(t.box)) return true;
    return false;
  }

  // The order of the last nearly opaque box drawn under the text: what was
  // drawn before it no longer shows there.
  size_t Base(const Text& t) const {
    size_t base = 0;
    for (const Fill& f : fills)
      if (f.order < t.order && f.color.a >= 229 && f.box.Overlaps(t.box)) base = std::max(base, f.order);
    return base;
  }

  void Check(float width, float height, const std::string& where) const {
    const Box window = {0.0f, 0.0f, width, height};
    std::vector<const Text*> shown;
    for (const Text& t : texts)
      if (!Covered(t)) shown.push_back(&t);
    ASSERT_FALSE(shown.empty()) << where;
    for (const Text* t : shown) {
      EXPECT_TRUE(window.Holds(t->box, 0.0f)) << where << ": \"" << t->text << "\" leaves the window";
      const size_t base = Base(*t);
      for (const Fill& border : borders) {
        const Box& b = border.box;
        const bool crosses = border.order > base && b.Overlaps(t->box) && !b.Holds(t->box, 1.0f);
        EXPECT_FALSE(crosses) << where << ": \"" << t->text << "\" touches or crosses a border at " << b.x0 << ","
                              << b.y0;
      }
      for (const Fill& f : fills) {
        const bool dark_background =
            f.order >= base && f.order < t->order && f.color.r == 0 && f.color.g == 0 && f.color.b == 0;
        if (dark_background && f.box.Overlaps(t->box)) {
          EXPECT_TRUE(f.box.Holds(t->box, 0.0f)) << where << ": \"" << t->text << "\" runs past its background";
        }
      }
    }
    // Buttons and panels lie side by side or one inside the other, never across.
    for (size_t i = 0; i < borders.size(); ++i) {
      for (size_t j = i + 1; j < borders.size(); ++j) {
        const Box &a = borders[i].box, &b = borders[j].box;
        const bool across = a.Overlaps(b) && !a.Holds(b, 0.0f) && !b.Holds(a, 0.0f);
        EXPECT_FALSE(across) << where << ": borders at " << a.x0 << "," << a.y0 << " and " << b.x0 << "," << b.y0
                             << " cross";
      }
    }
    for (size_t i = 0; i < shown.size(); ++i)
      for (size_t j = i + 1; j < shown.size(); ++j)
        EXPECT_FALSE(shown[i]->box.Overlaps(shown[j]->box))
            << where << ": \"" << shown[i]->text << "\" overlaps \"" << shown[j]->text << "\"";
  }
};

kestu_game_status LongStatus() {
  kestu_game_status s{};
  s.vocation = 1;  // Berserker, the longest title
  s.fighting = 1;
  s.level = 3;
  s.experience = 1250;
  s.level_start_experience = 1000;
  s.next_level_experience = 2000;
  s.attribute_points = 5;
  for (int a = 0; a < 8; ++a) s.attributes[a] = static_cast<uint16_t>(10 + a);
  s.hp = s.hp_max = 120;
  s.st = s.st_max = 80;
  s.ma = s.ma_max = 40;
  s.attack_item = 1;   // Test sword
  s.defence_item = 3;  // Test shield
  s.backpack_slots = 8;
  s.item_count = 3;
  s.items[0] = 1;
  s.items[1] = 2;
  s.items[2] = 3;
  return s;
}

constexpr float kSizes[][2] = {{800, 600}, {1280, 720}, {1600, 1000}, {1920, 1080}};

std::string Where(const char* what, float w, float h) {
  return std::string(what) + " at " + std::to_string(int(w)) + "x" + std::to_string(int(h));
}

// The session's interface in the frame loop's order, the network overlay last.
void DrawSession(kestu_renderer* r, float w, float h, const gameui_state& ui, bool network) {
  const kestu_game_status status = LongStatus();
  kestu_netclient_stats stats{};
  stats.state = KESTU_NET_RUNNING;
  stats.player = 2;
  stats.room_index = 1;
  stats.room_count = 2;
  stats.tick = 123456;
  stats.server_estimate = 123458;
  stats.rtt = 16.0f;
  std::snprintf(stats.server_version, sizeof stats.server_version, "kestu testserver 0.2.0 build 458");
  kestu_predict_stats prediction{};
  prediction.pending = 5;
  prediction.bodies = 19;
  prediction.average_rebase_us = 249.0f;
  prediction.longest_rebase_us = 698.0f;
  const kestu_camera camera = {24.0f, 24.0f, w / 2.0f, h / 2.0f};
  kestu_overlay_frame frame{};
  frame.online = true;
  frame.stats = &stats;
  frame.prediction = &prediction;
  frame.prediction_on = true;
  frame.camera = &camera;
  frame.own_name = "Tester";
  frame.show_network = network;
  frame.now_ns = 5000000000ull;
  frame.running_since_ns = 1000000000ull;
  frame.fps = 60.0f;
  frame.ms_per_frame = 16.7f;
  frame.width = w;
  frame.height = h;
  kestu_overlay_rates rates{};
  kestu_overlay_draw(r, &frame);
  gameui_hud(r, w, h, &status);
  if (ui.panel) gameui_panel(r, w, h, &status);
  gameui_menu(r, w, h, &ui);
  kestu_draw_network(r, &frame, &rates);
}

// The display with, in turn, the character panel, the menu and the network
// overlay, which is drawn over everything.
TEST(InterfaceLayout, TheSessionInterfaceAtEverySize) {
  struct Case {
    const char* what;
    gameui_state ui;
    bool network;
  };
  const Case cases[] = {{"panel", {1, 0, 0, 0}, false}, {"menu", {0, 1, 0, 0}, false}, {"overlay", {0, 0, 0, 0}, true}};
  for (const Case& c : cases) {
    for (const auto& size : kSizes) {
      kestu_recording_renderer r;
      DrawSession(&r, size[0], size[1], c.ui, c.network);
      const Screen screen(r);
      const std::string where = Where(c.what, size[0], size[1]);
      screen.Check(size[0], size[1], where);
      if (!c.network) continue;
      const Text& last = screen.texts.back();
      const bool overlay_row = last.text.rfind("client ", 0) == 0 || last.text.rfind("  ", 0) == 0;
      EXPECT_TRUE(overlay_row) << where << ": the overlay's last row is the last text drawn, not \"" << last.text
                               << "\"";
    }
  }
}

TEST(InterfaceLayout, TheLoginScreenAtEverySize) {
  kestu_login_screen login{};
  kestu_login_open(&login, "Tester", "a name has 3 to 16 letters, digits, _ or -, and starts with a letter", 0);
  for (const auto& size : kSizes) {
    kestu_recording_renderer r;
    loginDraw(&r, &login, "game.example.org:5019", 0, size[0], size[1]);
    Screen(r).Check(size[0], size[1], Where("login", size[0], size[1]));
  }
}

}  // namespace
