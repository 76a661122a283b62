#include "client/startup/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/kestu_game.h"

namespace {

using Args = std::vector<std::string>;

int read(Args args, kestu_client_options* options, std::string* out = nullptr, std::string* err = nullptr) {
  args.insert(args.begin(), "kestu_client");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int status = kestu_client_options_read(static_cast<int>(args.size()), argv.data(), options);
  const std::string o = testing::internal::GetCapturedStdout();
  const std::string e = testing::internal::GetCapturedStderr();
  if (out) *out = o;
  if (err) *err = e;
  return status;
}

struct Want {
  bool connect = false;
  const char* host = "";
  uint16_t port = 5019;
  bool character = false;
  bool create = false;
  int vocation = 0;
  const char* scene = "pile";
  int32_t count = 300;
  float zoom = 30.0f;
  bool emulate = false;
  kestu_impairment impairment = {};
  bool predict = true;
};

TEST(OptionsTest, ArgumentListsGiveTheseOptions) {
  struct Case {
    Args args;
    Want want;
  };
  const Case cases[] = {
      {{}, {}},
      {{"--zoom", "2"}, {.zoom = 5.0f}},
      {{"--zoom", "12.5", "--zoom", "40"}, {.zoom = 40.0f}},
      {{"--scene", "abcdefghijklmnopqrs", "--n", "50"}, {.scene = "abcdefghijklmno", .count = 50}},
      {{"--emulate", "50:10"}, {}},
      {{"--emulate", "50:10:20"}, {.emulate = true, .impairment = {50, 10, 20, 0, 0, 1}}},
      {{"--emulate", "1:2:3:4:5"}, {.emulate = true, .impairment = {1, 2, 3, 4, 5, 1}}},
      {{"--connect", "example.net:6000", "--character", "Tester"},
       {.connect = true, .host = "example.net", .port = 6000, .character = true}},
      {{"--create", "--connect", "h:6000", "--vocation", "ranger", "--character", "Tester"},
       {.connect = true, .host = "h", .port = 6000, .character = true, .create = true, .vocation = 4}},
      {{"--connect", "[::1]:5020"}, {.connect = true, .host = "::1", .port = 5020}},
      {{"--connect", "[::1]"}, {.connect = true, .host = "::1"}},
      {{"--connect", "h:70000"}, {.connect = true, .host = "h", .port = 70000 % 65536}},
      {{"--character", "Tester"}, {.character = true}},
      {{"--scene", "mixed", "--connect"}, {.scene = "mixed"}},
      {{"--emulate-x", "3", "--predict", "0"}, {.predict = false}},
      {{"--predict", "7"}, {}},
  };
  for (const Case& c : cases) {
    kestu_client_options o;
    std::string label;
    for (const std::string& a : c.args) label += a + " ";
    ASSERT_EQ(read(c.args, &o), -1) << label;
    EXPECT_EQ(o.connect, c.want.connect) << label;
    if (c.want.connect) {
      EXPECT_EQ(o.host, c.want.host) << label;
      EXPECT_EQ(o.port, c.want.port) << label;
    }
    EXPECT_EQ(o.has_character, c.want.character) << label;
    EXPECT_EQ(o.create, c.want.create) << label;
    EXPECT_EQ(o.vocation, c.want.vocation) << label;
    EXPECT_EQ(o.scene, c.want.scene) << label;
    EXPECT_EQ(o.count, c.want.count) << label;
    EXPECT_EQ(o.zoom, c.want.zoom) << label;
    EXPECT_EQ(o.predict, c.want.predict) << label;
    EXPECT_EQ(o.emulate, c.want.emulate) << label;
    const kestu_impairment& i = o.impairment;
    const kestu_impairment& w = c.want.impairment;
    EXPECT_EQ(std::vector<int64_t>({i.latency_ms, i.jitter_ms, i.loss_permille, i.blackout_every_ms, i.blackout_len_ms,
                                    static_cast<int64_t>(i.seed)}),
              std::vector<int64_t>({w.latency_ms, w.jitter_ms, w.loss_permille, w.blackout_every_ms, w.blackout_len_ms,
                                    static_cast<int64_t>(w.seed)}))
        << label;
  }
}

TEST(OptionsTest, TextsForTheServerAndTheDevice) {
  kestu_client_options o;
  std::string out;
  ASSERT_EQ(read({"--connect", "[::1]:6000", "--seed", "18446744073709551615"}, &o, &out), -1);
  EXPECT_EQ(out, std::string(kestu_version_full()) + "  client\n");
  EXPECT_EQ(o.server_text, "::1:6000");
  EXPECT_EQ(o.device, "windows sdl client 0.2.0 build 458");
  EXPECT_EQ(o.seed, 18446744073709551615ull);
}

TEST(OptionsTest, VersionAndUnknownVocationEndTheProgram) {
  kestu_client_options o;
  std::string out;
  std::string err;
  EXPECT_EQ(read({"--zoom", "--version"}, &o, &out, &err), 0);
  EXPECT_EQ(out, std::string(kestu_version_full()) + "\n");
  EXPECT_EQ(read({"--vocation", "wizard", "--vocation", "bard"}, &o, &out, &err), 2);
  EXPECT_EQ(err, "--vocation bard: unknown\n");
}

}  // namespace
