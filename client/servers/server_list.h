// Server keys the client pins before it talks to any server: a built-in list
// and an optional "servers.json" beside the program ("kestu servers 1"). The
// secure transport then accepts a pinned server only when it proves it holds
// that key; a later entry for the same host and port replaces the earlier one.
#pragma once

#include <cstddef>

// The built-in list: one server whose host and key are build settings.
extern const char* const kestu_servers_json;

// Reads one server list and pins every server with a string host and a key of
// 64 hexadecimal digits. Problems are reported on standard error under the
// source name and the list's other servers still count; "servers: N from
// SOURCE" follows on standard output when any was pinned. Returns N.
int loadServerKeysFrom(const char* text, size_t length, const char* source);

// The built-in list, then "servers.json" in the folder (silently skipped when
// missing; at most 16,384 bytes are read).
void kestu_server_keys_load(const char* folder);
