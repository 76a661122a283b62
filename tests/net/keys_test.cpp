// Tests of keys: X25519 public keys, their text form, the development key setting and server key pins.
#include <gtest/gtest.h>

#include <sodium.h>

#include <cstring>
#include <string>

#include "tests/net/net_test_support.h"

namespace {

using kestu_test::Hex;
using kestu_test::ToHex;

// The server key table is process-wide, so it is cleared around every test.
class ServerKeyTable : public ::testing::Test {
 protected:
  void SetUp() override { kestu_server_key_reset(); }
  void TearDown() override { kestu_server_key_reset(); }

  // Returns the key a connection to host:port would use, as 64 hex characters.
  static std::string Lookup(const char* host, uint16_t port) {
    uint8_t key[32];
    kestu_server_key(host, port, key);
    return ToHex(key, 32);
  }
  static void Set(const char* host, uint16_t port, uint8_t fill) {
    uint8_t key[32];
    memset(key, fill, 32);
    kestu_server_key_set(host, port, key);
  }
  static std::string Filled(uint8_t fill) {
    uint8_t key[32];
    memset(key, fill, 32);
    return ToHex(key, 32);
  }
  // The private-key pointer may be null; only the public half is written.
  static std::string DevelopmentPublic() {
    uint8_t pub[32];
    kestu_key_development(nullptr, pub);
    return ToHex(pub, 32);
  }
};

TEST(Keys, PublicKeysFollowTheX25519StandardVector) {
  // A fixed private key with its known public key; any change in the curve computation shows up
  // here.
  std::vector<uint8_t> priv = Hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  uint8_t pub[32];
  kestu_key_public(priv.data(), pub);
  EXPECT_EQ(ToHex(pub, 32), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");

  uint8_t a_priv[32], a_pub[32], b_priv[32], b_pub[32];
  // Two fresh pairs: their private halves must differ, and each public half must equal the one
  // derived from its private key.
  kestu_key_generate(a_priv, a_pub);
  kestu_key_generate(b_priv, b_pub);
  EXPECT_NE(ToHex(a_priv, 32), ToHex(b_priv, 32));
  uint8_t derived[32];
  kestu_key_public(a_priv, derived);
  EXPECT_EQ(ToHex(derived, 32), ToHex(a_pub, 32));
}

TEST(Keys, TextFormRoundTripsAndRefusesBadText) {
  uint8_t key[32];
  // i * 37 + 5, cut to a byte, spreads the values over both nibbles; for example, i = 1 gives 42,
  // written "2a".
  for (int i = 0; i < 32; ++i) key[i] = uint8_t(i * 37 + 5);
  char text[KESTU_KEY_TEXT_SIZE];
  kestu_key_format(key, text);
  EXPECT_EQ(strlen(text), 64u);
  EXPECT_EQ(std::string(text), ToHex(key, 32)) << "lower case, high nibble first";
  uint8_t back[32];
  ASSERT_EQ(kestu_key_parse(text, back), 1);
  EXPECT_EQ(memcmp(back, key, 32), 0);

  // Upper-case hex parses to the same bytes.
  std::string upper = text;
  for (char& c : upper) c = char(toupper(c));
  ASSERT_EQ(kestu_key_parse(upper.c_str(), back), 1);
  EXPECT_EQ(memcmp(back, key, 32), 0);

  std::string good(text);
  // 63 characters, 65 characters, a non-hex first digit and the empty string all return 0.
  for (const std::string& bad : {good.substr(0, 63), good + "0", "g" + good.substr(1), std::string()}) {
    EXPECT_EQ(kestu_key_parse(bad.c_str(), back), 0) << bad;
  }
  EXPECT_EQ(kestu_key_parse(nullptr, back), 0);
}

// The development key's text is 54 printable ASCII characters: the ends of
// the printable range count, a byte on either side of it does not.
TEST(Keys, DevelopmentTextIsFiftyFourPrintableCharacters) {
  const struct {
    size_t length;
    char odd;  // one character of the text
    bool valid;
  } cases[] = {
      {54, ' ', true}, {54, '~', true}, {54, '\x1f', false}, {54, '\x7f', false}, {53, 'k', false}, {55, 'k', false},
  };
  for (const auto& c : cases) {
    // 54 (or 53, 55) 'k' characters with the one at index 20 replaced, so only the length and that
    // byte vary.
    std::string text(c.length, 'k');
    text[20] = c.odd;
    EXPECT_EQ(kestu_key_development_text_valid(text.data(), text.size()), c.valid)
        << c.length << " with " << int(c.odd);
  }
}

// A text that is no development key says how long it is and how many of its
// bytes are not printable ASCII; the text is shown with every such byte (and a
// backslash, which would make the rest ambiguous) escaped.
TEST(Keys, ATextThatIsNoDevelopmentKeySaysWhyAndIsShownSafely) {
  const std::string kMust = ", not 54 printable ASCII characters";
  std::string tabbed(54, 'k');
  tabbed[20] = '\t';
  const struct {
    std::string text;
    std::string problem;
    std::string shown;
  } cases[] = {
      {"short", "5 characters" + kMust, "short"},
      {"", "0 characters" + kMust, ""},
      {"k", "1 character" + kMust, "k"},
      {tabbed, "54 characters (1 not printable ASCII)" + kMust, std::string(20, 'k') + "\\x09" + std::string(33, 'k')},
      {"a\\b\x1b[2J\xc3\xa9", "9 characters (3 not printable ASCII)" + kMust, "a\\\\b\\x1b[2J\\xc3\\xa9"},
      {std::string(54, '~'), "", std::string(54, '~')},
  };
  // In the fifth case, the 9 bytes a, backslash, b, ESC, [, 2, J, 0xC3, 0xA9 hold 3 that are not
  // printable ASCII. The backslash is printable and is not counted, but is shown doubled; each
  // counted byte is shown as a backslash-x escape with two hex digits. A valid text gives an empty
  // problem.
  for (const auto& c : cases) {
    EXPECT_EQ(kestu_key_development_text_problem(c.text.data(), c.text.size()), c.problem) << c.shown;
    EXPECT_EQ(kestu_key_text_shown(c.text.data(), c.text.size()), c.shown);
  }
}

TEST(Keys, DevelopmentKeyComesFromItsTextSetting) {
  uint8_t priv[32], pub[32], derived[32];
  // The development public key is the one derived from its private key.
  kestu_key_development(priv, pub);
  kestu_key_public(priv, derived);
  EXPECT_EQ(memcmp(pub, derived, 32), 0);

  const char text[] = "kestu development servers: local testing only, no use!";
  uint8_t hashed[32];
  // The private key is the 32-byte libsodium generic hash of the text's 54 characters, without the
  // array's terminating zero.
  crypto_generichash(hashed, 32, reinterpret_cast<const uint8_t*>(text), 54, nullptr, 0);
  EXPECT_EQ(memcmp(hashed, priv, 32), 0) << "the default text is the setting every program shares";

  const char other[] = "another development text of exactly fifty-four bytes..";
  ASSERT_EQ(strlen(other), 54u);
  // A length of 53 is refused even though the first 53 characters are printable; a tab is refused
  // as not printable.
  EXPECT_FALSE(kestu_key_set_development_text(other, 53));
  EXPECT_FALSE(kestu_key_set_development_text("tab\there, fifty-four bytes long.....................", 54));
  // An accepted text changes which private key kestu_key_development returns.
  ASSERT_TRUE(kestu_key_set_development_text(other, 54));
  uint8_t other_priv[32];
  kestu_key_development(other_priv, nullptr);
  crypto_generichash(hashed, 32, reinterpret_cast<const uint8_t*>(other), 54, nullptr, 0);
  EXPECT_EQ(memcmp(hashed, other_priv, 32), 0);
  // Restores the default text, so later tests in the process see the shared setting.
  ASSERT_TRUE(kestu_key_set_development_text(text, 54));

  uint8_t of_priv[32], of_pub[32];
  ASSERT_TRUE(kestu_key_development_of(other, 54, of_priv, of_pub)) << "a given text, whatever the setting";
  EXPECT_EQ(memcmp(of_priv, other_priv, 32), 0);
  kestu_key_public(of_priv, derived);
  EXPECT_EQ(memcmp(of_pub, derived, 32), 0);
  // 0xAB is a marker showing that the refused call leaves the output untouched.
  memset(of_priv, 0xAB, 32);
  EXPECT_FALSE(kestu_key_development_of(other, 55, of_priv, nullptr));
  EXPECT_EQ(of_priv[0], 0xAB) << "nothing written for a bad text";
}

TEST_F(ServerKeyTable, PinsByExactHostAndPortAndFallsBackToTheDefault) {
  // Lookup order: a pin for the exact host and port, then a default set with a null host, then the
  // development public key.
  EXPECT_EQ(Lookup("unknown.example", 5019), DevelopmentPublic()) << "no default set: the development key";
  EXPECT_EQ(Lookup(nullptr, 5019), DevelopmentPublic());

  Set("A", 5019, 1);
  Set("A", 5019, 2);
  Set("A", 5020, 3);
  EXPECT_EQ(Lookup("A", 5019), Filled(2)) << "the later key replaces the entry";
  EXPECT_EQ(Lookup("A", 5020), Filled(3));
  EXPECT_EQ(Lookup("a", 5019), DevelopmentPublic()) << "host text is case-sensitive";

  // A null host sets the default; the port is not part of that match, since port 1 finds it too.
  Set(nullptr, 0, 9);
  EXPECT_EQ(Lookup("unknown.example", 5019), Filled(9));
  EXPECT_EQ(Lookup(nullptr, 1), Filled(9));
  // A pin still wins over the default.
  EXPECT_EQ(Lookup("A", 5019), Filled(2));
}

TEST_F(ServerKeyTable, TellsWhenAServerIsTrustedThroughTheDevelopmentKey) {
  // True when the key that would be used for host:port is the development key.
  EXPECT_TRUE(kestu_server_key_is_development("127.0.0.1", 5019)) << "nothing pinned, no default set";
  Set("127.0.0.1", 5019, 1);
  EXPECT_FALSE(kestu_server_key_is_development("127.0.0.1", 5019));
  EXPECT_TRUE(kestu_server_key_is_development("127.0.0.1", 5020));

  uint8_t development[32];
  kestu_key_development(nullptr, development);
  // An explicit default equal to the development key also counts.
  kestu_server_key_set(nullptr, 0, development);
  EXPECT_TRUE(kestu_server_key_is_development("localhost", 5019)) << "a default that is the development key";
  Set(nullptr, 0, 9);
  EXPECT_FALSE(kestu_server_key_is_development("localhost", 5019));

  // A new text after the first lookup: the default follows it.
  kestu_server_key_reset();
  // The first lookup after the reset, made under the default text.
  const std::string before = Lookup("x", 1);
  const char text[] = "kestu development servers: local testing only, no use!";
  const char other[] = "another development text of exactly fifty-four bytes..";
  ASSERT_TRUE(kestu_key_set_development_text(other, 54));
  // With no default set, lookups follow the new text instead of the key seen before.
  EXPECT_EQ(Lookup("x", 1), DevelopmentPublic());
  EXPECT_NE(Lookup("x", 1), before);
  EXPECT_TRUE(kestu_server_key_is_development("x", 1));
  Set(nullptr, 0, 9);
  ASSERT_TRUE(kestu_key_set_development_text(text, 54));
  EXPECT_EQ(Lookup("x", 1), Filled(9)) << "a default that was set stays";
}

// With a default of 0xEE and every entry filled, a new host is dropped and looks up the default,
// while existing pins can still change.
TEST_F(ServerKeyTable, AFullTableOrOverlongHostIsIgnored) {
  Set(nullptr, 0, 0xEE);
  for (int i = 0; i < KESTU_SERVER_KEY_ENTRIES; ++i) Set(("host" + std::to_string(i)).c_str(), 1, uint8_t(i));
  Set("host33", 1, 0x77);
  EXPECT_EQ(Lookup("host33", 1), Filled(0xEE));
  EXPECT_EQ(Lookup("host31", 1), Filled(31));
  Set("host31", 1, 0x55);
  EXPECT_EQ(Lookup("host31", 1), Filled(0x55)) << "a pinned host can still be updated when full";

  kestu_server_key_reset();
  Set(nullptr, 0, 0xEE);
  std::string longest(255, 'h'), too_long(256, 'h');
  // A 255-character host is pinned; a 256-character one is ignored and falls back to the default.
  Set(longest.c_str(), 1, 1);
  Set(too_long.c_str(), 1, 2);
  EXPECT_EQ(Lookup(longest.c_str(), 1), Filled(1));
  EXPECT_EQ(Lookup(too_long.c_str(), 1), Filled(0xEE));
}

TEST_F(ServerKeyTable, FirstLookupsFromTwoThreadsAgree) {
  struct Probe {
    uint8_t key[32];
  } probes[2];
  // Right after the reset, both threads make the table's first lookups at the same time; each must
  // get the development key.
  auto run = [](void* p) { kestu_server_key("x", 1, static_cast<Probe*>(p)->key); };
  plat_thread t[2];
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(plat_thread_start(&t[i], run, &probes[i]));
  for (int i = 0; i < 2; ++i) plat_thread_join(&t[i]);
  EXPECT_EQ(ToHex(probes[0].key, 32), DevelopmentPublic());
  EXPECT_EQ(ToHex(probes[1].key, 32), DevelopmentPublic());
}

}  // namespace
