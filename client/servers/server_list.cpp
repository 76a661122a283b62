/*
 * Pins server keys from two server lists in a fixed order: the built-in list compiled from build
 * settings, then an optional "servers.json" beside the program. Each list is parsed as JSON,
 * rejected whole unless its "format" matches, and each element of "servers" is pinned on its own.
 * Because the file's entries are set after the built-in ones, an entry for the same host and port
 * there replaces the built-in key.
 */
#include "client/servers/server_list.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "game/kestu_game.h"
#include "net/keys.h"
#include "platform/files.h"

#ifndef KESTU_DEMO_SERVER_HOST
#error "the build sets the demonstration server's host"
#endif
#ifndef KESTU_DEMO_SERVER_KEY
#error "the build sets the demonstration server's key"
#endif

// The host and key macros are pasted between the string literals, so the built-in list is fixed
// when the program is built.
const char* const kestu_servers_json =
    "{\n"
    "\t\"format\": \"kestu servers 1\",\n"
    "\t\"servers\": [\n"
    "\t\t{\n"
    "\t\t\t\"name\": \"Demo\",\n"
    "\t\t\t\"host\": \"" KESTU_DEMO_SERVER_HOST
    "\",\n"
    "\t\t\t\"port\": 5019,\n"
    "\t\t\t\"key\": \"" KESTU_DEMO_SERVER_KEY
    "\"\n"
    "\t\t}\n"
    "\t]\n"
    "}\n";

namespace {

constexpr size_t kFileLimit = 16384;
constexpr int64_t kDefaultPort = 5019;

// One element of "servers": true when it was pinned.
bool pin_server(const kestu_json_doc* doc, const kestu_json_value* entry) {
  // A missing or non-integer "port" falls back to 5019.
  int64_t port = kDefaultPort;
  if (!kestu_json_i64(kestu_json_member(doc, entry, "port"), &port)) port = kDefaultPort;
  char host[256];
  // Room for 64 hexadecimal digits and the NUL; a longer "key" string fails the copy and the entry
  // is skipped.
  char key_text[65];
  uint8_t key[32];
  if (!kestu_json_string_copy(kestu_json_member(doc, entry, "host"), host, sizeof host)) return false;
  if (!kestu_json_string_copy(kestu_json_member(doc, entry, "key"), key_text, sizeof key_text)) return false;
  // The key is pinned only once the text parses into its 32 bytes.
  if (!kestu_key_parse(key_text, key)) return false;
  kestu_server_key_set(host, static_cast<uint16_t>(port), key);
  return true;
}

}  // namespace

int loadServerKeysFrom(const char* text, size_t length, const char* source) {
  size_t error = 0;
  // On a parse failure, error holds the byte offset reported in the message.
  kestu_json_doc* doc = kestu_json_parse(text, length, &error);
  if (!doc) {
    std::fprintf(stderr, "%s: not JSON (at byte %zu)\n", source, error);
    return 0;
  }
  const kestu_json_value* root = kestu_json_root(doc);
  int pinned = 0;
  // A list whose format does not match is reported once and pins nothing; the document is still
  // freed below.
  if (!kestu_json_string_is(kestu_json_member(doc, root, "format"), "kestu servers 1")) {
    // A document of another kind pins nothing, even if it has servers.
    std::fprintf(stderr, "%s: not a server list\n", source);
  } else {
    const kestu_json_value* servers = kestu_json_member(doc, root, "servers");
    for (const kestu_json_value* e = kestu_json_first(doc, servers); e; e = kestu_json_next(doc, e)) {
      if (pin_server(doc, e)) {
        ++pinned;
      } else {
        std::fprintf(stderr, "%s: a server without a host or with a bad key is ignored\n", source);
      }
    }
    if (pinned > 0) std::printf("servers: %d from %s\n", pinned, source);
  }
  kestu_json_free(doc);
  return pinned;
}

void kestu_server_keys_load(const char* folder) {
  // The built-in list always loads first, whether or not the file exists.
  loadServerKeysFrom(kestu_servers_json, std::strlen(kestu_servers_json), "the built-in list");
  const std::string path = std::string(folder) + "servers.json";
  plat_file_bytes text;
  // A missing or unreadable file returns without a message; a larger file is cut at 16,384 bytes.
  if (plat_file_read(path.c_str(), kFileLimit, PLAT_READ_CUT_AT_LIMIT, 0, &text) != PLAT_READ_OK) return;
  loadServerKeysFrom(reinterpret_cast<const char*>(text.data.get()), text.size, path.c_str());
}
