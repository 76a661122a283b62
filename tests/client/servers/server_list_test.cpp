/*
 * Checks how a JSON server list pins keys to host and port pairs. loadServerKeysFrom parses text
 * under a label, prints a count to stdout and one line per problem to stderr.
 * kestu_server_keys_load reads servers.json from a folder. pinned() reads back whatever key is
 * held for a host and port now, so comparing it with a value taken before loading shows whether
 * anything was pinned. The fixture resets the pinned keys before and after each test, so no test
 * sees another's servers.
 */
#include "client/servers/server_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "net/keys.h"

namespace {

// The second half of kKeyA is upper case; the tests expect it back in lower case through lower().
constexpr const char* kKeyA = "00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF";
constexpr const char* kKeyB = "ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100";

std::string pinned(const char* host, uint16_t port) {
  uint8_t key[32];
  kestu_server_key(host, port, key);
  // 64 key characters plus the terminating null.
  char text[65];
  kestu_key_format(key, text);
  return text;
}

std::string lower(std::string s) {
  // The cast to unsigned char keeps tolower defined for bytes above 127, which are negative as
  // plain char.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

struct Loaded {
  int count;
  std::string out, err;
};

Loaded load(const std::string& text) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int count = loadServerKeysFrom(text.data(), text.size(), "list.json");
  return {count, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
}

class ServerListTest : public ::testing::Test {
 protected:
  void SetUp() override { kestu_server_key_reset(); }
  void TearDown() override { kestu_server_key_reset(); }
};

TEST_F(ServerListTest, PinsEveryGoodServerAndNamesTheBadOnes) {
  // Taken before loading, this is the value any host that is not pinned reads back.
  const std::string unpinned = pinned("a.example", 5019);
  const Loaded run =
      load(std::string("{\"format\": \"kestu servers 1\", \"servers\": [\n") + "{\"host\": \"a.example\", \"key\": \"" +
           kKeyA + "\"},\n" + "{\"host\": \"b.example\", \"port\": 70001, \"key\": \"" + kKeyB + "\"},\n" +
           "{\"host\": \"c.example\", \"port\": 7000},\n" + "{\"host\": \"d.example\", \"port\": \"x\", \"key\": \"" +
           kKeyB + "\", \"name\": 5}]}");
  // Only c.example is dropped, for having no key, with one line on stderr. b's oversized port and
  // d's non-numeric port and numeric name do not drop them.
  EXPECT_EQ(run.count, 3);
  EXPECT_EQ(run.out, "servers: 3 from list.json\n");
  EXPECT_EQ(run.err, "list.json: a server without a host or with a bad key is ignored\n");
  EXPECT_EQ(pinned("a.example", 5019), lower(kKeyA));
  // 70001 % 65536 = 4465, the port b.example ends up pinned on.
  EXPECT_EQ(pinned("b.example", 70001 % 65536), kKeyB);
  // d's port "x" falls back to the default 5019, and its stray "name" is ignored.
  EXPECT_EQ(pinned("d.example", 5019), kKeyB);
  EXPECT_EQ(pinned("c.example", 7000), unpinned);
}

TEST_F(ServerListTest, DocumentsThatAreNotServerListsPinNothing) {
  const std::string unpinned = pinned("a.example", 5019);
  const std::string server = std::string("{\"host\": \"a.example\", \"key\": \"") + kKeyA + "\"}";
  struct Case {
    std::string text;
    std::string err;
  };
  // The first text is 29 bytes long, so byte 29 is where the input runs out. Format 2 and a bare
  // array are not server lists, and a list with no servers or an empty one loads nothing and says
  // nothing. A numeric host and a 63-character key each cost one ignored-server line.
  const Case cases[] = {
      {"{\"format\": \"kestu servers 1\",", "list.json: not JSON (at byte 29)\n"},
      {"{\"format\": \"kestu servers 2\", \"servers\": [" + server + "]}", "list.json: not a server list\n"},
      {"[" + server + "]", "list.json: not a server list\n"},
      {"{\"format\": \"kestu servers 1\"}", ""},
      {"{\"format\": \"kestu servers 1\", \"servers\": []}", ""},
      {"{\"format\": \"kestu servers 1\", \"servers\": [{\"host\": 1, \"key\": \"" + std::string(kKeyA) + "\"}," +
           "{\"host\": \"a.example\", \"key\": \"" + std::string(kKeyA, 63) + "\"}]}",
       "list.json: a server without a host or with a bad key is ignored\n"
       "list.json: a server without a host or with a bad key is ignored\n"},
  };
  for (const Case& c : cases) {
    const Loaded run = load(c.text);
    EXPECT_EQ(run.count, 0) << c.text;
    EXPECT_EQ(run.out, "") << c.text;
    EXPECT_EQ(run.err, c.err) << c.text;
    // a.example stays unpinned in every case, even the last, whose second server names it with a
    // key one character short.
    EXPECT_EQ(pinned("a.example", 5019), unpinned) << c.text;
  }
}

// A host keeps its first 255 characters and a key its first 64, so a
// longer one is cut rather than refused.
TEST_F(ServerListTest, LongHostsAndKeysAreCutToTheirLimit) {
  const std::string host(255, 'h');
  // The host is 255 'h' plus "xyz" and is cut back to the 255 'h'. The key is kKeyB plus "0", 65
  // characters, and is cut to its first 64, which are kKeyB.
  const Loaded run = load(std::string("{\"format\": \"kestu servers 1\", \"servers\": [{\"host\": \"") + host +
                          "xyz\", \"key\": \"" + kKeyB + "0\"}]}");
  EXPECT_EQ(run.count, 1) << run.err;
  EXPECT_EQ(pinned(host.c_str(), 5019), kKeyB);
}

// "servers.json" is read to 16,384 bytes: a list that ends there pins its
// servers, one byte more is cut and is no JSON.
TEST_F(ServerListTest, TheFileIsReadToItsLimit) {
  char pattern[] = "/tmp/kestu_servers_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = std::string(pattern) + "/";
  const std::string head = std::string("{\"format\": \"kestu servers 1\", \"servers\": [{\"host\": \"far.example\", ") +
                           "\"key\": \"" + kKeyB + "\"}]";
  for (const size_t size : {size_t{16384}, size_t{16385}}) {
    // Reset inside the loop, so the 16385-byte run cannot pass on the pin left by the 16384-byte
    // run.
    kestu_server_key_reset();
    // Writes exactly size bytes. At 16385 the closing brace is byte 16384 and falls past the read
    // limit, so the error points at that offset.
    std::ofstream(folder + "servers.json", std::ios::binary) << head << std::string(size - head.size() - 1, ' ') << "}";
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    kestu_server_keys_load(folder.c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    if (size == 16384) {
      EXPECT_EQ(pinned("far.example", 5019), kKeyB) << err;
      EXPECT_EQ(err, "");
    } else {
      EXPECT_NE(pinned("far.example", 5019), kKeyB);
      EXPECT_EQ(err, folder + "servers.json: not JSON (at byte 16384)\n");
    }
  }
  std::remove((folder + "servers.json").c_str());
  rmdir(pattern);
}

TEST_F(ServerListTest, AnObjectOfServersIsReadLikeAnArrayAndLaterEntriesWin) {
  // When servers is an object, its members are read in order. Both name host h on the default
  // port, so y's key overwrites x's, yet both count toward the 2.
  const Loaded run =
      load(std::string("{\"format\": \"kestu servers 1\", \"servers\": {") + "\"x\": {\"host\": \"h\", \"key\": \"" +
           kKeyA + "\"}, \"y\": {\"host\": \"h\", \"key\": \"" + kKeyB + "\"}}}");
  EXPECT_EQ(run.count, 2);
  EXPECT_EQ(pinned("h", 5019), kKeyB);
}

TEST_F(ServerListTest, TheBuiltInListPinsOneServerThatIsNotLoopback) {
  const Loaded run = load(kestu_servers_json);
  EXPECT_EQ(run.count, 1);
  EXPECT_EQ(run.err, "");
  testing::internal::CaptureStdout();
  loadServerKeysFrom(kestu_servers_json, std::strlen(kestu_servers_json), "the built-in list");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "servers: 1 from the built-in list\n");
  EXPECT_EQ(pinned("127.0.0.1", 5019), pinned("unlisted.example", 5019));
}

}  // namespace
