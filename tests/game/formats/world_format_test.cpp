// Tests of the world format: canonical text, layout lookups, errors with their lines and round trips.
#include "game/formats/world_format.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>

namespace {

// Returns a heap-held world set up by kestu_worlddesc_init, so each test starts from the defaults
// the reader and writer share.
std::unique_ptr<kestu_worlddesc> fresh(const char* name = nullptr) {
  auto w = std::make_unique<kestu_worlddesc>();
  kestu_worlddesc_init(w.get(), name);
  return w;
}

// Writes into a 64 KiB buffer and trims it to the returned length. A zero return means the text
// did not fit, as the sizing checks below show, and it fails the calling test.
std::string write(const kestu_worlddesc& w) {
  std::string buf(1 << 16, '\0');
  size_t n = kestu_worlddesc_write(&w, buf.data(), buf.size());
  EXPECT_GT(n, 0u);
  buf.resize(n);
  return buf;
}

struct Outcome {
  size_t result;
  int32_t line;
  std::string message;
};

// Line starts at -1, so the checks on it show that the reader set it. The message buffer holds 128
// bytes.
Outcome parse(kestu_worlddesc* w, const std::string& text) {
  char msg[128];
  int32_t line = -1;
  size_t r = kestu_worlddesc_parse(w, text.data(), text.size(), &line, msg, sizeof msg);
  return {r, line, msg};
}

// Parses into a throwaway world, for tests that only look at the outcome.
Outcome parse(const std::string& text) { return parse(fresh().get(), text); }

TEST(WorldFormat, NameOnlyWorldIsFourLines) {
  auto w = fresh("w");
  const std::string expected = "{\n  \"kestu_world\": 1,\n  \"name\": \"w\"\n}\n";
  // The 38 bytes are the opening brace, the version line, the name line and the closing brace,
  // each ending in a newline.
  EXPECT_EQ(expected.size(), 38u);
  EXPECT_EQ(write(*w), expected);

  // An exact fit is written; one byte less is refused.
  std::string buf(expected.size(), '\0');
  // The returned count is the text length and the writer needs no extra byte for a terminator. So
  // a 38-byte buffer succeeds, and 37 bytes yield 0.
  EXPECT_EQ(kestu_worlddesc_write(w.get(), buf.data(), buf.size()), expected.size());
  EXPECT_EQ(kestu_worlddesc_write(w.get(), buf.data(), buf.size() - 1), 0u);

  // An empty name is not written and reads back as "world".
  w->name[0] = '\0';
  EXPECT_EQ(write(*w), "{\n  \"kestu_world\": 1\n}\n");
  auto back = fresh("other");
  // The reader's result is the number of bytes it took, here the whole text. It also replaces the
  // name "other" that the world held before parsing.
  EXPECT_EQ(parse(back.get(), write(*w)).result, write(*w).size());
  EXPECT_STREQ(back->name, "world");
}

TEST(WorldFormat, FullWorldIsWrittenCanonically) {
  auto w = fresh("Hub \"one\"");
  kestu_text_set(w->notes, sizeof w->notes, "a\\b\tc");
  kestu_text_set(w->start_room, sizeof w->start_room, "hall");
  w->start_door = 4294967295u;
  w->players_per_room = 12;
  kestu_text_set(w->template_room, sizeof w->template_room, "tpl");
  w->layout_count = 2;
  kestu_text_set(w->layout[0].name, 16, "hall");
  w->layout[0].x = 0.1f;
  w->layout[0].y = -3.0f;
  kestu_text_set(w->layout[1].name, 16, "cave");
  w->layout[1].x = 1e9f;
  w->layout[1].y = -0.0f;
  // Shows the writer's fixed key order and its rewrites: a double quote in text becomes a single
  // quote, a backslash a slash and a tab a space. 0.1f prints as 0.1, -3 and -0.0 lose their
  // fraction and sign, and 1e9 prints as 1e+09. Each room sits on its own line inside the editor
  // block.
  EXPECT_EQ(write(*w),
            "{\n"
            "  \"kestu_world\": 1,\n"
            "  \"name\": \"Hub 'one'\",\n"
            "  \"notes\": \"a/b c\",\n"
            "  \"start\": {\"room\": \"hall\", \"door\": 4294967295},\n"
            "  \"rules\": {\"players_per_room\": 12},\n"
            "  \"editor\": {\"template\": \"tpl\", \"rooms\": [\n"
            "    {\"name\": \"hall\", \"pos\": [0.1, -3]},\n"
            "    {\"name\": \"cave\", \"pos\": [1e+09, 0]}\n"
            "  ]}\n"
            "}\n");

  // A start door of 0 leaves only the room; a template alone stands without rooms.
  w->start_door = 0;
  w->layout_count = 0;
  std::string text = write(*w);
  EXPECT_NE(text.find("\"start\": {\"room\": \"hall\"},\n"), std::string::npos);
  EXPECT_NE(text.find("\"editor\": {\"template\": \"tpl\"}\n"), std::string::npos);
}

TEST(WorldFormat, LayoutLookupMatchesWholeNames) {
  auto w = fresh();
  w->layout_count = 2;
  kestu_text_set(w->layout[0].name, 16, "hall");
  kestu_text_set(w->layout[1].name, 16, "hall2");
  // "hall2" is looked up first to show that a name merely starting with "hall" is not taken for
  // it; the "hal" lookup shows that prefixes do not match either.
  EXPECT_EQ(kestu_worlddesc_layout(w.get(), "hall2"), &w->layout[1]);
  EXPECT_EQ(kestu_worlddesc_layout(w.get(), "hall"), &w->layout[0]);
  EXPECT_EQ(kestu_worlddesc_layout(w.get(), "hal"), nullptr);
  EXPECT_EQ(kestu_worlddesc_layout(w.get(), "cave"), nullptr);
  // A room entry has two keys, name and pos. The world's keys follow the writer's order, which
  // puts editor sixth, at index 5. "rooms" names no key table.
  EXPECT_EQ(kestu_worlddesc_keys("room")->count, 2);
  EXPECT_STREQ(kestu_worlddesc_keys("world")->keys[5], "editor");
  EXPECT_EQ(kestu_worlddesc_keys("rooms"), nullptr);
}

TEST(WorldFormat, ReaderTakesEveryField) {
  // The keys appear out of the writer's order, and the values sit at their limits: a 15-character
  // name, and players_per_room at 65535, one below the refused 65536.
  const std::string text =
      "{\"kestu_world\": 1, \"name\": \"abcdefghijklmno\", \"notes\": \"n\",\n"
      " \"start\": {\"door\": 7, \"room\": \"hall\"}, \"rules\": {\"players_per_room\": 65535},\n"
      " \"editor\": {\"rooms\": [{\"pos\": [1.5, 2], \"name\": \"hall\"}], \"template\": \"t\"}}";
  auto w = fresh();
  Outcome o = parse(w.get(), text);
  ASSERT_EQ(o.result, text.size()) << o.message;
  EXPECT_EQ(o.line, 0);
  EXPECT_EQ(o.message, "");
  EXPECT_STREQ(w->name, "abcdefghijklmno");
  EXPECT_STREQ(w->notes, "n");
  EXPECT_STREQ(w->start_room, "hall");
  EXPECT_EQ(w->start_door, 7u);
  EXPECT_EQ(w->players_per_room, 65535u);
  EXPECT_STREQ(w->template_room, "t");
  ASSERT_EQ(w->layout_count, 1);
  EXPECT_STREQ(w->layout[0].name, "hall");
  EXPECT_EQ(w->layout[0].x, 1.5f);
  EXPECT_EQ(w->layout[0].y, 2.0f);
}

// Builds n room entries named r0, r1 and so on, all at the origin, so the names stay distinct and
// only the count can be at fault.
std::string rooms(int n) {
  std::string s;
  for (int i = 0; i < n; ++i)
    s += (i ? ", " : "") + std::string("{\"name\": \"r") + std::to_string(i) + "\", \"pos\": [0, 0]}";
  return s;
}

TEST(WorldFormat, ErrorsCarryMessageAndLine) {
  const std::string head = "{\"kestu_world\": 1,\n";
  struct Case {
    std::string text;
    const char* message;
    int32_t line;
  };
  // Each case pins the reader's message and line. The version must be the integer 1, and 1.0 or
  // "1" reads as missing. The 16-character names shown exceed their limit. A door must be an
  // integer from 0 to 4294967295. Both pos values must fit a float, so 1e99 fails. More than 128
  // rooms, or a repeated room name, is refused.
  const Case cases[] = {
      {"", "not valid JSON", 1},
      {"{\n\"kestu_world\": 1,\n}", "not valid JSON", 3},
      {"\n\n[1]", "the document must be an object", 3},
      {"{}", "\"kestu_world\": 1 is missing", 1},
      {"\n{\"kestu_world\": 1.0}", "\"kestu_world\": 1 is missing", 2},
      {"{\"kestu_world\": \"1\"}", "\"kestu_world\": 1 is missing", 1},
      {"{\"kestu_world\":\n\n 2}", "unsupported world format version", 3},
      {head + "\"x\": 5}", "unknown key", 2},
      {head + "\"x\": true}", "unknown key", 1},
      {head + "\"name\": \"abcdefghijklmnop\"}", "text exceeds its limit", 2},
      {head + "\"name\": 5}", "name", 2},
      {head + "\"name\": null}", "name", 0},
      {head + "\"notes\": \"" + std::string(1024, 'n') + "\"}", "text exceeds its limit", 2},
      {head + "\"start\": \"hall\"}", "start must be {\"room\": NAME, \"door\": ID}", 2},
      {head + "\n \"start\": {}}", "room", 3},
      {head + "\"start\": {\"room\": 3}}", "room", 2},
      {head + "\"start\": {\"room\": \"abcdefghijklmnop\"}}", "text exceeds its limit", 2},
      {head + "\"start\": {\"room\": \"r\", \"door\": -1}}", "door must be an id", 2},
      {head + "\"start\": {\"room\": \"r\", \"door\": 4294967296}}", "door must be an id", 2},
      {head + "\"start\": {\"room\": \"r\", \"door\": 1.5}}", "door must be an id", 2},
      {head + "\"start\": {\"room\": \"r\",\n \"gate\": 1}}", "unknown key", 3},
      {head + "\"rules\": 4}", "rules must be {\"players_per_room\": N}", 2},
      {head + "\"rules\": {\"players_per_room\": 65536}}", "players_per_room must be a number from 0", 2},
      {head + "\"rules\": {\"players_per_room\": -1}}", "players_per_room must be a number from 0", 2},
      {head + "\"rules\": {\"players\": 1}}", "unknown key", 2},
      {head + "\"editor\": []}", "editor", 2},
      {head + "\"editor\": {\"template\": \"abcdefghijklmnop\"}}", "text exceeds its limit", 2},
      {head + "\"editor\": {\"template\": false}}", "template", 0},
      {head + "\"editor\": {\"rooms\": {}}}", "rooms must be an array", 2},
      {head + "\"editor\": {\"rooms\":\n [" + rooms(129) + "]}}", "too many rooms", 3},
      {head + "\"editor\": {\"rooms\": [\n 5]}}", "a room entry is {\"name\": NAME, \"pos\": [X, Y]}", 3},
      {head + "\"editor\": {\"rooms\": [\n {\"pos\": [0, 0]}]}}", "name", 3},
      {head + "\"editor\": {\"rooms\": [{\"name\": \"a\", \"pos\": [0, 0], \"size\": 1}]}}", "unknown key", 2},
      {head + "\"editor\": {\"rooms\": [\n {\"name\": \"a\", \"pos\": [0]}]}}", "pos must be [X, Y]", 3},
      {head + "\"editor\": {\"rooms\": [\n {\"name\": \"a\", \"pos\": [0, 1e99]}]}}", "pos must be [X, Y]", 3},
      {head + "\"editor\": {\"rooms\": [\n {\"name\": \"a\"}]}}", "pos must be [X, Y]", 3},
      {head + "\"editor\": {\"rooms\": [{\"name\": \"a\", \"pos\": [0, 0]},\n {\"name\": \"a\", \"pos\": [1, 1]}]}}",
       "a room is listed twice", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 120));
    Outcome o = parse(c.text);
    // A refusal consumes 0 bytes.
    EXPECT_EQ(o.result, 0u);
    EXPECT_EQ(o.message, c.message);
    EXPECT_EQ(o.line, c.line);
  }
  // 128 rooms is the capacity, and the largest door id an id: not errors.
  Outcome full = parse(head + "\"editor\": {\"rooms\": [" + rooms(128) + "]}}");
  EXPECT_GT(full.result, 0u) << full.message;
  auto w = fresh();
  // Parses into a kept world to show that the largest id is stored, and not merely accepted.
  Outcome largest = parse(w.get(), head + "\"start\": {\"room\": \"r\", \"door\": 4294967295}}");
  EXPECT_GT(largest.result, 0u) << largest.message;
  EXPECT_EQ(w->start_door, 4294967295u);
}

TEST(WorldFormat, MessageIsCutToItsBuffer) {
  auto w = fresh();
  // A five-byte buffer keeps the first four characters of the missing-version message plus its
  // terminator.
  char msg[5];
  int32_t line = -1;
  const char text[] = "{}";
  EXPECT_EQ(kestu_worlddesc_parse(w.get(), text, 2, &line, msg, sizeof msg), 0u);
  EXPECT_STREQ(msg, "\"kes");
  EXPECT_EQ(line, 1);
  // Without a buffer or line the reader still refuses.
  EXPECT_EQ(kestu_worlddesc_parse(w.get(), text, 2, nullptr, nullptr, 0), 0u);
}

// Floats that the reader takes back: finite and below 2^62 in magnitude.
float randomFloat(std::mt19937& rng) {
  // Draws random bit patterns and discards NaN, infinities and magnitudes of 4.6e18 or more. A
  // fresh draw then swaps in an eighth-step value one time in four: rng() % 2001 gives 0 to 2000,
  // and dividing by 8 and subtracting 125 covers -125 to 125. For example, 1001 gives 0.125.
  for (;;) {
    float f = std::bit_cast<float>(static_cast<uint32_t>(rng()));
    if (std::isfinite(f) && std::fabs(f) < 4.6e18f)
      return rng() % 4 ? f : static_cast<float>(rng() % 2001) / 8.0f - 125.0f;
  }
}

void randomText(std::mt19937& rng, char* dst, int size) {
  // The length is drawn from 0 to size+3 and clamped to size-1, the most the field holds with its
  // terminator. Full-length texts therefore come up often: five of the size+4 outcomes hit the
  // cap.
  int n = static_cast<int>(rng() % static_cast<uint32_t>(size + 4));
  if (n >= size) n = size - 1;
  std::string s;
  for (int i = 0; i < n; ++i) {
    // Mostly printable; quotes, backslashes, control bytes and high bytes must all survive the writer.
    uint32_t r = rng() % 40;
    // Of the 40 outcomes, one each gives a quote, a backslash, a tab or the high byte 0xC3, and
    // the other 36 give letters.
    s += r == 0   ? '"'
         : r == 1 ? '\\'
         : r == 2 ? '\t'
         : r == 3 ? static_cast<char>(0xC3)
                  : static_cast<char>('a' + r % 26);
  }
  kestu_text_set(dst, size, s.c_str());
}

TEST(WorldFormat, SeededWorldsRoundTripAsText) {
  std::mt19937 rng(1234);
  auto w = fresh();
  auto back = fresh();
  // Each round re-initialises w but reuses back. The check passes only if parsing leaves nothing
  // from the previous round behind in back, such as extra rooms or an old template.
  for (int round = 0; round < 60; ++round) {
    kestu_worlddesc_init(w.get(), nullptr);
    randomText(rng, w->name, sizeof w->name);
    if (!w->name[0]) kestu_text_set(w->name, sizeof w->name, "w");  // an empty name reads back as "world"
    randomText(rng, w->notes, 64);
    if (rng() % 2) randomText(rng, w->start_room, sizeof w->start_room);
    // The writer leaves out a door of 0, as the full-world test shows, so about one round in three
    // takes that path.
    w->start_door = rng() % 3 ? static_cast<uint32_t>(rng()) : 0;
    w->players_per_room = rng() % 2 ? rng() % 65536 : 0;
    if (rng() % 2) randomText(rng, w->template_room, sizeof w->template_room);
    int count = static_cast<int>(rng() % 6);
    for (int i = 0; i < count; ++i) {
      kestu_world_layout& e = w->layout[w->layout_count];
      randomText(rng, e.name, sizeof e.name);
      // Writes digit i and a terminator at half the name's length, so entry i always ends in the
      // digit i. No two of the at most five names can then match, which the reader would refuse as
      // a room listed twice. The offset is at most 7 within the 16-byte name, so the 8 bytes
      // always fit.
      std::snprintf(e.name + std::strlen(e.name) / 2, 8, "%u", unsigned(i) % 10u);  // keep names distinct
      e.x = randomFloat(rng);
      e.y = randomFloat(rng);
      ++w->layout_count;
    }
    // The writer rewrites quotes, backslashes and tabs, so the struct cannot be compared with what
    // is read back. Instead, the second write must reproduce the first text byte for byte.
    std::string first = write(*w);
    Outcome o = parse(back.get(), first);
    ASSERT_EQ(o.result, first.size()) << o.message << "\n" << first;
    ASSERT_EQ(write(*back), first);
  }
}

TEST(WorldFormat, EveryCutIsRefused) {
  auto w = fresh("cut");
  kestu_text_set(w->start_room, 16, "a");
  w->start_door = 3;
  w->players_per_room = 4;
  w->layout_count = 2;
  kestu_text_set(w->layout[0].name, 16, "a");
  kestu_text_set(w->layout[1].name, 16, "b");
  w->layout[1].x = 12.5f;
  std::string text = write(*w);
  auto back = fresh();
  for (size_t cut = 0; cut < text.size(); ++cut) {
    // A cut is expected to parse only when nothing but whitespace follows it; here that is only
    // the cut just before the final newline.
    bool only_space = text.find_first_not_of(" \t\r\n", cut) == std::string::npos;
    Outcome o = parse(back.get(), text.substr(0, cut));
    EXPECT_EQ(o.result != 0, only_space) << cut;
  }
}

}  // namespace
