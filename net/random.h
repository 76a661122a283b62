// Secret random bytes for keys and session ids (internal to the transport).
#pragma once

#include <cstddef>

// Fills buf from the system's random source; when that fails, says so on
// standard error and ends the process, since no key may come from less.
void kestu_random_or_die(void* buf, size_t size);

// Makes sure the crypto library is ready; idempotent and thread-safe.
void kestu_crypto_ready();
