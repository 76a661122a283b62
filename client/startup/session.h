// Opening a session: a net client made, given the login and the relay and,
// with "--emulate", the impairment. The frame loop watches it from then on.
#pragma once

#include <cstdint>

#include "net/netclient.h"

// Flags of a login: 0 logs in, 1 + 16 x vocation creates the character.
uint8_t kestu_login_flags(bool create, int vocation);

// The line printed after "connection failed: ..." when a server trusted
// through the development key never answered: the wire cannot tell a wrong
// key from no server at all, so it names the likely cause. Null after any
// other failure (the server's relay closing the connection among them: the
// relay answered), and after anything was heard.
const char* kestu_session_failure_hint(const kestu_netclient_stats& stats, bool development_key);

// Always returns a net client (null only when it cannot be allocated); its
// failures show later as the state "failed". An empty name sets no login;
// impairment null leaves the network unimpaired. A server trusted through the
// development key is named on standard output ("no key pinned for HOST:PORT:
// using the development key").
kestu_netclient* openSession(const char* host, uint16_t port, uint32_t room, const char* device,
                             const kestu_impairment* impairment, const char* name, bool create, int vocation,
                             int64_t now_ms);
