/*
 * Keeps the process's key state and converts keys to and from text. One static table behind one
 * mutex holds the development key text, up to 32 pinned host-and-port keys and the default server
 * key; the functions ending in _locked assume the caller already holds that mutex. The default key
 * is derived lazily from the development text on first lookup and flagged as such, so a later
 * change of text makes it be derived again, while a default set explicitly stays. The deriving
 * paths go through kestu_crypto_ready, which starts libsodium once.
 */
#include "net/keys.h"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "net/random.h"
#include "platform/platform.h"
#include "game/foundation/plural.h"

namespace {

// Used until kestu_key_set_development_text replaces it; the assert keeps it exactly 54 bytes
// without its NUL, because the hash reads that fixed count.
constexpr char kDefaultDevelopmentText[] = "kestu development servers: local testing only, no use!";
static_assert(sizeof(kDefaultDevelopmentText) - 1 == KESTU_DEVELOPMENT_KEY_TEXT_SIZE);

// One pinned key: host is NUL-terminated, at most 255 bytes, and is matched byte for byte together
// with the exact port.
struct ServerKeyEntry {
  char host[KESTU_SERVER_HOST_MAX + 1];
  uint16_t port;
  uint8_t key[KESTU_KEY_SIZE];
  bool in_use;
};

// development_text holds no NUL and is read only while development_text_set is true.
struct ServerKeyTable {
  std::mutex lock;
  char development_text[KESTU_DEVELOPMENT_KEY_TEXT_SIZE];
  bool development_text_set = false;
  ServerKeyEntry entries[KESTU_SERVER_KEY_ENTRIES];
  uint8_t default_key[KESTU_KEY_SIZE];
  bool default_set = false;
  bool default_from_text = false;  // taken from the development text, not set
};

ServerKeyTable& table() {
  static ServerKeyTable t;
  return t;
}

// The bytes a development key text is made of, a space to a tilde.
bool printable_ascii(char c) { return c >= 0x20 && c <= 0x7E; }

// One hexadecimal digit of either case to its value, e.g. 'B' to 11; -1 for anything else, which
// makes kestu_key_parse fail.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text must be valid.
void development_pair_of(const char* text, uint8_t* private_key, uint8_t* public_key) {
  kestu_crypto_ready();
  uint8_t secret[KESTU_KEY_SIZE];
  // Hashes exactly 54 bytes, not up to a NUL, into a 32-byte BLAKE2b digest that is the X25519
  // private key; the public key is its base-point product, and the local secret is wiped whichever
  // outputs were asked for.
  crypto_generichash(secret, sizeof(secret), reinterpret_cast<const unsigned char*>(text),
                     KESTU_DEVELOPMENT_KEY_TEXT_SIZE, nullptr, 0);
  if (public_key != nullptr) crypto_scalarmult_curve25519_base(public_key, secret);
  if (private_key != nullptr) memcpy(private_key, secret, sizeof(secret));
  sodium_memzero(secret, sizeof(secret));
}

// Caller holds the table lock.
void development_pair_locked(uint8_t* private_key, uint8_t* public_key) {
  ServerKeyTable& t = table();
  development_pair_of(t.development_text_set ? t.development_text : kDefaultDevelopmentText, private_key, public_key);
}

// Caller holds the table lock.
const uint8_t* default_key_locked() {
  ServerKeyTable& t = table();
  // A lookup with no explicit default derives the development public key and marks it as
  // text-derived, so a new development text can drop it.
  if (!t.default_set) {
    development_pair_locked(nullptr, t.default_key);
    t.default_set = true;
    t.default_from_text = true;
  }
  return t.default_key;
}

// Caller holds the table lock. The pinned entry of host and port, or null.
const ServerKeyEntry* pinned_locked(const char* host, uint16_t port) {
  if (host == nullptr) return nullptr;
  for (const ServerKeyEntry& e : table().entries) {
    if (e.in_use && e.port == port && strcmp(e.host, host) == 0) return &e;
  }
  return nullptr;
}

}  // namespace

void kestu_crypto_ready() {
  static std::once_flag once;
  // call_once makes concurrent first callers wait on a single sodium_init; if it fails no key can
  // be derived, so the process aborts.
  std::call_once(once, [] {
    if (sodium_init() < 0) {
      fputs("kestu: the crypto library cannot start\n", stderr);
      abort();
    }
  });
}

void kestu_random_or_die(void* buf, size_t size) {
  if (!plat_random_bytes(buf, size)) {
    fputs("kestu: the system gives no random numbers; no key can be made\n", stderr);
    abort();
  }
}

void kestu_key_generate(uint8_t private_key[KESTU_KEY_SIZE], uint8_t public_key[KESTU_KEY_SIZE]) {
  kestu_random_or_die(private_key, KESTU_KEY_SIZE);
  kestu_key_public(private_key, public_key);
}

void kestu_key_public(const uint8_t private_key[KESTU_KEY_SIZE], uint8_t public_key[KESTU_KEY_SIZE]) {
  kestu_crypto_ready();
  crypto_scalarmult_curve25519_base(public_key, private_key);
}

void kestu_key_development(uint8_t* private_key, uint8_t* public_key) {
  kestu_crypto_ready();
  // Holding the lock keeps the text from being replaced between choosing it and hashing it.
  std::lock_guard<std::mutex> guard(table().lock);
  development_pair_locked(private_key, public_key);
}

bool kestu_key_development_text_valid(const char* text, size_t length) {
  if (text == nullptr || length != KESTU_DEVELOPMENT_KEY_TEXT_SIZE) return false;
  for (size_t i = 0; i < length; ++i) {
    if (!printable_ascii(text[i])) return false;
  }
  return true;
}

std::string kestu_key_development_text_problem(const char* text, size_t length) {
  if (kestu_key_development_text_valid(text, length)) return {};
  size_t odd = 0;
  // Counts bytes outside space to tilde, e.g. 5 bytes with one tab give "5 characters (1 not
  // printable ASCII), not 54 printable ASCII characters".
  for (size_t i = 0; i < length; ++i) odd += printable_ascii(text[i]) ? 0 : 1;
  std::string problem = std::to_string(length) + " " + kestu_plural(int64_t(length), "character", "characters");
  if (odd > 0) problem += " (" + std::to_string(odd) + " not printable ASCII)";
  return problem + ", not " + std::to_string(KESTU_DEVELOPMENT_KEY_TEXT_SIZE) + " printable ASCII characters";
}

std::string kestu_key_text_shown(const char* text, size_t length) {
  std::string shown;
  for (size_t i = 0; i < length; ++i) {
    // Doubling backslashes keeps escapes unambiguous: byte 0x1b shows as \x1b, while the four
    // typed characters \x1b show as \\x1b.
    if (text[i] == '\\') {
      shown += "\\\\";
    } else if (printable_ascii(text[i])) {
      shown += text[i];
    } else {
      char escaped[5];
      snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(text[i]));
      shown += escaped;
    }
  }
  return shown;
}

bool kestu_key_set_development_text(const char* text, size_t length) {
  if (!kestu_key_development_text_valid(text, length)) return false;
  ServerKeyTable& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  // Only the 54 bytes are stored, with no NUL.
  memcpy(t.development_text, text, length);
  t.development_text_set = true;
  // Only a text-derived default is forgotten, so the next lookup derives it from the new text; an
  // explicit default is kept.
  if (t.default_from_text) t.default_set = t.default_from_text = false;
  return true;
}

bool kestu_key_development_of(const char* text, size_t length, uint8_t* private_key, uint8_t* public_key) {
  if (!kestu_key_development_text_valid(text, length)) return false;
  // Needs no table lock: it reads neither the stored text nor the table.
  development_pair_of(text, private_key, public_key);
  return true;
}

void kestu_key_format(const uint8_t key[KESTU_KEY_SIZE], char text[KESTU_KEY_TEXT_SIZE]) {
  static const char digits[] = "0123456789abcdef";
  for (size_t i = 0; i < KESTU_KEY_SIZE; ++i) {
    text[2 * i] = digits[key[i] >> 4];
    text[2 * i + 1] = digits[key[i] & 15];
  }
  text[64] = 0;
}

int kestu_key_parse(const char* text, uint8_t key[KESTU_KEY_SIZE]) {
  // Bounding strnlen at 65 rejects longer texts too: 65 or more characters measure 65, not 64.
  if (text == nullptr || strnlen(text, KESTU_KEY_TEXT_SIZE) != KESTU_KEY_TEXT_SIZE - 1) return 0;
  for (size_t i = 0; i < KESTU_KEY_SIZE; ++i) {
    int hi = hex_value(text[2 * i]);
    int lo = hex_value(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return 0;
    key[i] = uint8_t(hi << 4 | lo);
  }
  return 1;
}

void kestu_server_key_set(const char* host, uint16_t port, const uint8_t public_key[KESTU_KEY_SIZE]) {
  ServerKeyTable& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  if (host == nullptr) {
    // An explicit default clears default_from_text, so a later change of development text leaves
    // it alone.
    memcpy(t.default_key, public_key, KESTU_KEY_SIZE);
    t.default_set = true;
    t.default_from_text = false;
    return;
  }
  // Bounded at 256 so an over-long host is found without reading all of it, then silently dropped.
  size_t length = strnlen(host, KESTU_SERVER_HOST_MAX + 1);
  if (length > KESTU_SERVER_HOST_MAX) return;
  // A host and port already pinned get the new key in place instead of a second slot.
  for (ServerKeyEntry& e : t.entries) {
    if (e.in_use && e.port == port && strcmp(e.host, host) == 0) {
      memcpy(e.key, public_key, KESTU_KEY_SIZE);
      return;
    }
  }
  // Otherwise the first free slot; with all 32 in use the key is dropped without notice.
  for (ServerKeyEntry& e : t.entries) {
    if (!e.in_use) {
      memcpy(e.host, host, length + 1);
      e.port = port;
      memcpy(e.key, public_key, KESTU_KEY_SIZE);
      e.in_use = true;
      return;
    }
  }
}

void kestu_server_key(const char* host, uint16_t port, uint8_t public_key[KESTU_KEY_SIZE]) {
  ServerKeyTable& t = table();
  kestu_crypto_ready();
  std::lock_guard<std::mutex> guard(t.lock);
  const ServerKeyEntry* pinned = pinned_locked(host, port);
  memcpy(public_key, pinned != nullptr ? pinned->key : default_key_locked(), KESTU_KEY_SIZE);
}

bool kestu_server_key_is_development(const char* host, uint16_t port) {
  ServerKeyTable& t = table();
  kestu_crypto_ready();
  std::lock_guard<std::mutex> guard(t.lock);
  // Compares the default with the current text's development public key, so an explicit default
  // equal to it also counts as development.
  if (pinned_locked(host, port) != nullptr) return false;
  uint8_t development[KESTU_KEY_SIZE];
  development_pair_locked(nullptr, development);
  return memcmp(default_key_locked(), development, KESTU_KEY_SIZE) == 0;
}

void kestu_server_key_reset() {
  ServerKeyTable& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  // Value-initialising clears in_use and host in every slot; the development text setting is kept.
  for (ServerKeyEntry& e : t.entries) e = ServerKeyEntry{};
  sodium_memzero(t.default_key, sizeof(t.default_key));
  t.default_set = t.default_from_text = false;
}
