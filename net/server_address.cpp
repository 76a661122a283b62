/*
 * Splits "HOST[:PORT]" text into a host and a port. A bracketed IPv6 host is split at its closing
 * bracket, and any other text at its last colon. Success gives null; failure gives a message and
 * leaves host and port untouched.
 */
#include "net/server_address.h"

#include <cstdio>
#include <cstring>

#include "game/foundation/option_number.h"
#include "net/keys.h"

const char* kestu_server_address_split(const char* text, char* host, size_t host_size, uint16_t* port) {
  char copy[KESTU_SERVER_HOST_MAX + 1];
  // The work is done on a copy cut to KESTU_SERVER_HOST_MAX bytes, so the caller's text stays
  // intact while brackets and colons are overwritten with terminators.
  std::snprintf(copy, sizeof copy, "%s", text);
  char* name = copy;
  const char* port_text = nullptr;
  if (copy[0] == '[') {
    // An IPv6 address holds colons of its own: only the brackets tell it from its port.
    char* close = std::strchr(copy, ']');
    if (close == nullptr) return "an IPv6 address needs its closing bracket, as in [::1]:5019";
    *close = '\0';
    name = copy + 1;
    if (close[1] == ':') {
      port_text = close + 2;
    } else if (close[1] != '\0') {
      return "only :PORT may follow the closing bracket";
    }
  } else if (char* colon = std::strrchr(copy, ':')) {
    *colon = '\0';
    port_text = colon + 1;
  }
  // With no port written the default stands, so "localhost" gives port 5019, while "localhost:"
  // fails because its empty port is no number.
  int64_t named = KESTU_DEFAULT_PORT;
  if (port_text != nullptr && !kestu_number_int(port_text, 1, 65535, &named))
    return "the port must be a number from 1 to 65535";
  if (name[0] == '\0') return "names no host";
  *port = static_cast<uint16_t>(named);
  std::snprintf(host, host_size, "%s", name);
  return nullptr;
}
