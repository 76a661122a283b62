// Internal to the transport: the secure server's admission tables (who holds
// which session slot: sources and their sites, the lists of half-open slots
// and of slots with data, the free slots, the rankings by slots held and the
// handshake budget), which net/secure_server.cpp consults as it answers
// handshakes and updates as it opens data, and which tests and the fuzz
// target drive directly, without key work. Their rules and invariants are at
// the top of net/secure_admission.cpp. No call but the check scans the table
// (a resent KSTI is looked for among its source's 256 half-open slots at
// most), and each reads the time it is given, never a clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "net/secure_internal.h"

// ---- Records ----------------------------------------------------------------------------------

// One holder's slots of one kind, oldest (least recently active) first.
struct kestu_secure_slot_list {
  uint32_t count;
  int32_t oldest, newest;
};

// Holders ranked by the slots each holds: one group per count some member
// holds, largest count first, each listing its members.
struct kestu_secure_ranking {
  int32_t top, bottom;  // groups
};

struct kestu_secure_group {
  uint32_t count;
  int32_t first;            // member
  int32_t larger, smaller;  // neighbouring groups; smaller chains the free ones
};

// A source or a site that holds slots: it has a record exactly while it does.
struct kestu_secure_holder {
  uint8_t prefix[16];  // kestu_addr_source or kestu_addr_site
  uint32_t home;       // the index entry its prefix hashes to
  kestu_secure_slot_list half_open, data;
  int32_t group, same_prev, same_next;  // its place in its ranking; same_next chains free records
  int32_t site;                         // a source's site record
  kestu_secure_ranking sources;         // a site's sources
};

// Records by number, found by prefix through an index of open addressing
// under a keyed hash, so that nobody can choose prefixes that collide.
struct kestu_secure_holders {
  kestu_secure_holder records[KESTU_SECURE_SESSION_SLOTS];  // at most one a slot
  int32_t index[KESTU_SECURE_INDEX_ENTRIES];                // record, or -1
  int32_t free_record;                                      // -1: none freed
  uint32_t used;                                            // records ever handed out
};

struct kestu_secure_admission {
  kestu_secure_slot_list half_open, data;  // every slot of each kind
  // Slots in no list, one bit each, so that finding the next free one from
  // the cursor reads words, not slots.
  uint64_t free_slots[KESTU_SECURE_SESSION_SLOTS / 64];
  uint32_t cursor;  // the slot a new handshake tries first
  kestu_secure_holders sources, sites;
  kestu_secure_ranking sites_by_total;
  kestu_secure_group groups[2 * KESTU_SECURE_SESSION_SLOTS];  // a group has a member, a member one group
  int32_t free_group;
  uint32_t groups_used;
  uint8_t hash_key[16];
  // Handshake buckets by site (KESTU_SECURE_BUDGET_ENTRIES), each the time it
  // is full again, in thousandths of a handshake: 0 is full from the start.
  int64_t handshake_budget[KESTU_SECURE_BUDGET_ENTRIES];
};

// ---- The tables -------------------------------------------------------------------------------

// Every slot free, every list, index and ranking empty, every bucket full, a
// fresh hash key.
void kestu_secure_admission_init(kestu_secure_admission* tables);
// Slots in a list.
uint32_t kestu_secure_held(const kestu_secure_server* server);
// Walks every slot, list, record, index entry, ranking and bucket against the
// invariants (for tests and fuzzing: it reads the whole table). True when all
// hold, else false with the first that does not in why (capacity bytes).
bool kestu_secure_admission_check(const kestu_secure_server* server, int64_t now, char* why, size_t capacity);

// What an input changed of tables that passed the walk (the start): each
// slot, record and index entry whose bytes differ from the start's, once, in
// any order (more that did not change do no harm). A fuzz target finds them
// by comparing its server with a copy.
struct kestu_secure_admission_changes {
  const kestu_secure_session* start_slots;  // not owned: KESTU_SECURE_SESSION_SLOTS
  const kestu_secure_admission* start;      // not owned
  std::span<const int32_t> slots, sources, sites, source_entries, site_entries;
};
// The walk's invariants over what changed and what it was or is linked to
// alone, the rest taken to be as the start held it: in the time of the change,
// not of the table. It finds what the walk would but a list or ranking closed
// into a loop apart from its ends. True when all hold, else false with the
// first that does not in why (capacity bytes).
bool kestu_secure_admission_check_changes(const kestu_secure_server* server,
                                          const kestu_secure_admission_changes& changes, int64_t now, char* why,
                                          size_t capacity);

// ---- A handshake, in the order the server asks --------------------------------------------------

// Slots idle past their time leave the lists and count as free; they keep
// their session until a handshake takes them, as the slot reuse rule wants.
void kestu_secure_expire_idle(kestu_secure_server* server, int64_t now);
// The slot of an earlier KSTI with the same handshake message from the same source and port, or -1.
int32_t kestu_secure_repeated_initiation(const kestu_secure_server* server, const uint8_t source[16], uint16_t port_be,
                                         const uint8_t* message);
// Takes a handshake from the bucket of the source's site; false, taking
// nothing and counting the handshake as limited, when the bucket is empty.
bool kestu_secure_budget_take(kestu_secure_server* server, const uint8_t source[16], int64_t now);
// The slot a new handshake from the source takes; -1, counted as full, when
// every slot is held and none may be taken from its holder.
int32_t kestu_secure_slot_for_handshake(kestu_secure_server* server, const uint8_t source[16], int64_t now);
// The handshake was answered into the slot, which the caller took out of its
// lists and gave its session: it keeps the message, source and port, counts
// as its source's newest half-open slot, and the next search starts after it.
void kestu_secure_slot_answered(kestu_secure_server* server, uint32_t index, const uint8_t source[16], uint16_t port_be,
                                const uint8_t* message, int64_t now);

// ---- Slots ------------------------------------------------------------------------------------

// Data was opened on the slot now: it becomes the most recently active with
// data, and a source or site past its cap gives up its least recently active.
void kestu_secure_slot_active(kestu_secure_server* server, uint32_t index, int64_t now);
// Takes the slot out of its lists and wipes it.
void kestu_secure_clear_slot(kestu_secure_server* server, uint32_t index);
