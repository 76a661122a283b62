// Internal to the transport: the secure server's admission tables (its
// sources, the lists of half-open slots and of slots with data, the free
// slots and the handshake budget), which net/secure_server.cpp consults as it
// answers handshakes and updates as it opens data. Their rules and invariants
// are at the top of net/secure_admission.cpp.
#pragma once

#include <cstdint>

#include "net/secure_internal.h"

// Every slot free, every list and source entry empty, a fresh source key.
void kestu_secure_tables_init(kestu_secure_server* server);

// Slots idle past their time leave the lists and count as free; they keep
// their session until a handshake takes them, as the slot reuse rule wants.
void kestu_secure_expire_idle(kestu_secure_server* server, int64_t now);
// The slot of an earlier KSTI with the same handshake message from the same source and port, or -1.
int32_t kestu_secure_repeated_initiation(const kestu_secure_server* server, const uint8_t source[16], uint16_t port_be,
                                         const uint8_t* message);
// Takes a handshake from the source's bucket; false, taking nothing and counting
// the handshake as limited, when the bucket is empty.
bool kestu_secure_budget_take(kestu_secure_server* server, const uint8_t source[16], int64_t now);
// The slot a new handshake from the source takes; -1, counted as full, when the table is full of live slots.
int32_t kestu_secure_slot_for_handshake(kestu_secure_server* server, const uint8_t source[16], int64_t now);

// Appends the slot as the newest of its list and of its source's.
void kestu_secure_link_slot(kestu_secure_server* server, uint32_t index, uint8_t list);
// Takes the slot out of its lists and wipes it.
void kestu_secure_clear_slot(kestu_secure_server* server, uint32_t index);
// Data was accepted on the slot: it becomes the most recently active, and a
// source past its cap gives up its least recently active slot.
void kestu_secure_slot_active(kestu_secure_server* server, uint32_t index);
