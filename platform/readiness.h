// Readiness of many sockets at once: a set that the system keeps between
// waits (epoll), so that one wait costs what is ready rather than what is
// watched, and one thread can wait on thousands of sockets. Members are
// level-triggered: a socket that still holds data is reported again by the
// next wait, so a reader can take one datagram per report and never read a
// socket that is empty. Each member carries a key of the caller's, which the
// wait hands back. Failures record their cause for plat_socket_last_error().
#pragma once

#include <cstdint>

#include "platform/socket.h"

struct plat_readiness;

// ---- Set life -----------------------------------------------------------------

// A new, empty set; null when the system gives none.
[[nodiscard]] plat_readiness* plat_readiness_create();
// Frees the set; its sockets stay open. Null is allowed.
void plat_readiness_destroy(plat_readiness* set);

// ---- Members ------------------------------------------------------------------

// Watches the socket for data (errors and hang-ups are reported as well) under
// the key. False when it is already a member or cannot be watched.
[[nodiscard]] bool plat_readiness_add(plat_readiness* set, plat_socket s, uint64_t key);
// A member's reports carry the new key from now on. False when it is no member.
[[nodiscard]] bool plat_readiness_rekey(plat_readiness* set, plat_socket s, uint64_t key);
// Stops watching the socket: call it before the socket closes, since a closed
// descriptor's number may be reused. False when it was no member.
bool plat_readiness_remove(plat_readiness* set, plat_socket s);

// ---- Waiting ------------------------------------------------------------------

// Waits up to timeout_ms (0: only looks) until any member is ready and writes
// the keys of up to `capacity` ready members, each once: with room for every
// member, a member that still holds data after its read is in the very next
// wait's keys. The count, 0 on time-out (a signal counts as a time-out), -1 on
// failure.
int plat_readiness_wait(plat_readiness* set, uint64_t* keys, int capacity, int timeout_ms);
