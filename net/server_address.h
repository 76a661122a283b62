// A server's address as a user writes it, "HOST[:PORT]": read one way by the
// client's "--connect" and the load bot's "--gateway". An IPv6 address stands
// in brackets, since its own colons cannot be told from the port's
// ("[::1]:5019"); without them the text is cut at its last colon, so a bare
// ::1 is the host ":" on port 1.
#pragma once

#include <cstddef>
#include <cstdint>

// The port a server listens on unless its address names another.
inline constexpr uint16_t KESTU_DEFAULT_PORT = 5019;

// Splits the text (its first 255 bytes, the longest host a key is pinned
// for) into host and port. Null on success, the host cut to host_size - 1
// bytes; otherwise what is wrong, for a usage error after the option and the
// text ("an IPv6 address needs its closing bracket, as in [::1]:5019"), with
// host and port untouched: an unclosed bracket, anything but ":PORT" after
// the closing one, a port that is not a number from 1 to 65535, no host.
const char* kestu_server_address_split(const char* text, char* host, size_t host_size, uint16_t* port);
