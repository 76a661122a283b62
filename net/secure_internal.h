// The two sides of the secure transport behind kestu_secure_seal and
// kestu_secure_open (internal).
#pragma once

#include "net/secure.h"

// Writes a KSTD for the packet; returns length + 36.
size_t kestu_secure_seal_data(const uint8_t key[32], uint64_t session_id, uint64_t counter, const void* packet,
                              size_t length, uint8_t* out);

size_t kestu_secure_client_seal(kestu_secure_client* client, const kestu_addr* to, const void* packet,
                                size_t length, uint8_t* out);
size_t kestu_secure_client_open(kestu_secure_client* client, const uint8_t* datagram, size_t length,
                                uint8_t* plaintext, size_t capacity, uint8_t* reply, size_t* reply_length);

size_t kestu_secure_server_seal(kestu_secure_server* server, const kestu_addr* to, const void* packet,
                                size_t length, uint8_t* out);
size_t kestu_secure_server_open(kestu_secure_server* server, kestu_addr* sender, const uint8_t* datagram,
                                size_t length, uint8_t* plaintext, size_t capacity, uint8_t* reply,
                                size_t* reply_length);
