// The message vocabulary of the game protocol: writers for every message the
// client side sends (each added to a packet) and readers for every message a
// game server or gateway sends, as far as the client side reads them. All
// integers are little-endian. A server message shorter than its minimum is
// refused (the reader returns false); bytes beyond what is listed are ignored.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/packet.h"

constexpr size_t KESTU_DEVICE_TEXT_MAX = 64;
constexpr size_t KESTU_CREDENTIAL_MAX = 512;
constexpr int KESTU_INPUTS_PER_MESSAGE = 4;
constexpr size_t KESTU_CHARACTER_NAME_MAX = 16;
constexpr size_t KESTU_SERVER_VERSION_MAX = 47;
constexpr int KESTU_STATUS_ITEMS_MAX = 16;

// LOGIN kinds and flags.
constexpr uint8_t KESTU_LOGIN_BY_NAME = 1;
constexpr uint8_t KESTU_LOGIN_CREATE = 0x01;
// The vocation of a character to create sits in bits 4 to 7 of the flags.
constexpr uint8_t kestu_login_create_flags(uint8_t vocation) { return uint8_t(vocation * 16 + 1); }

// Smallest payloads the client side reads.
constexpr size_t KESTU_WELCOME_MIN = 71;
constexpr size_t KESTU_REFUSE_MIN = 1;
constexpr size_t KESTU_HASH_MIN = 16;
constexpr size_t KESTU_SNAPSHOT_MIN = 20;
constexpr size_t KESTU_PONG_MIN = 16;
constexpr size_t KESTU_TRANSFER_MIN = 14;
constexpr size_t KESTU_TRANSFER_DENIED_MIN = 5;
constexpr size_t KESTU_NAMES_MIN = 1;
constexpr size_t KESTU_STATUS_MIN = 63;
constexpr size_t KESTU_OTHERS_MIN = 1;
constexpr size_t KESTU_EVENT_MIN = 19;
constexpr size_t KESTU_LOGIN_RESULT_MIN = 9;
constexpr size_t KESTU_LOGIN_RESULT_DETAILS_MIN = 30;

// ---- Client to server ----------------------------------------------------------------

// Texts are given with their lengths and are not NUL-terminated on the wire.
struct kestu_msg_hello {
  uint64_t nonce;
  uint32_t room_id;
  const char* device;  // at most 64 bytes
  size_t device_length;
  bool has_transfer_token;  // only while the client holds one
  uint64_t transfer_token;
};

struct kestu_msg_input {
  uint64_t tick;
  uint8_t buttons;
  int8_t stick_x;
  int8_t stick_y;
};

struct kestu_msg_login {
  uint64_t nonce;
  uint8_t kind;
  uint8_t flags;
  const uint8_t* credential;  // at most 512 bytes
  size_t credential_length;
  uint32_t room_id;
};

// Each adds one message; 0 (packet unchanged) when it does not fit, or when a
// text, a credential or an input count is out of its range.
[[nodiscard]] int kestu_packet_add_hello(kestu_packet* packet, const kestu_msg_hello* hello);
// The newest count (1 to 4) queued inputs, oldest first.
[[nodiscard]] int kestu_packet_add_inputs(kestu_packet* packet, const kestu_msg_input* inputs, int count);
[[nodiscard]] int kestu_packet_add_hash_report(kestu_packet* packet, uint64_t tick, uint64_t room_hash);
[[nodiscard]] int kestu_packet_add_nack(kestu_packet* packet, uint64_t first_missing, uint64_t last_asked);
[[nodiscard]] int kestu_packet_add_snapshot_ack(kestu_packet* packet, uint64_t snapshot_id, uint32_t chunks_held);
[[nodiscard]] int kestu_packet_add_join(kestu_packet* packet, uint64_t room_tick);
// A round-trip time above 65534 ms is sent as 65535.
[[nodiscard]] int kestu_packet_add_ping(kestu_packet* packet, uint64_t client_time_ms, uint32_t round_trip_ms);
// A measured round trip in ms as PING carries it: a negative or unmeasurable
// one (NaN, a forged echo from the future) is 0, a long one 65535.
uint32_t kestu_ping_round_trip(float round_trip_ms);
[[nodiscard]] int kestu_packet_add_bye(kestu_packet* packet);
[[nodiscard]] int kestu_packet_add_resume(kestu_packet* packet, uint64_t room_tick, const char* device,
                                          size_t device_length);
[[nodiscard]] int kestu_packet_add_resync(kestu_packet* packet);
[[nodiscard]] int kestu_packet_add_desync(kestu_packet* packet, uint64_t tick, uint64_t own_hash, uint64_t server_hash,
                                          const char* device, size_t device_length);
[[nodiscard]] int kestu_packet_add_transfer_request(kestu_packet* packet, uint32_t room_id);
[[nodiscard]] int kestu_packet_add_action(kestu_packet* packet, uint8_t sequence, uint8_t kind, uint8_t value);
[[nodiscard]] int kestu_packet_add_directory_query(kestu_packet* packet);
[[nodiscard]] int kestu_packet_add_login(kestu_packet* packet, const kestu_msg_login* login);

// ---- Server to client ----------------------------------------------------------------

struct kestu_msg_welcome {
  uint64_t token;
  uint32_t player_id;
  uint32_t protocol_version;  // the caller checks 8
  uint32_t sim_version;       // the caller checks 21
  // The room head.
  char room_name[17];  // NUL-padded on the wire; always terminated here
  uint32_t scene_count;
  uint64_t seed;
  uint32_t box_limit;
  uint32_t player_limit;
  uint32_t room_head_spare;
  uint64_t server_tick;
  uint8_t spare[2];
  uint8_t hash_interval;  // ticks between hash reports; 0: none
  bool has_room_index;
  uint32_t room_index;
  uint32_t room_count;
  uint16_t spare_u16;
  char server_version[KESTU_SERVER_VERSION_MAX + 1];  // empty when absent
};

struct kestu_msg_hash {
  uint64_t tick;
  uint64_t room_hash;
};

struct kestu_msg_snapshot {
  uint64_t snapshot_id;  // the snapshot's tick
  uint32_t total_bytes;
  uint32_t chunk_index;  // the data belongs at chunk_index * 1129
  uint32_t chunk_count;
  const uint8_t* data;  // points into the payload
  size_t data_length;
};

struct kestu_msg_pong {
  uint64_t client_time_ms;
  uint64_t server_tick;
  bool has_late_inputs;
  uint32_t late_inputs;
};

struct kestu_msg_transfer {
  uint32_t room_id;
  uint16_t spare;
  uint64_t transfer_token;
};

struct kestu_msg_transfer_denied {
  uint32_t room_id;
  uint8_t reason;
};

struct kestu_msg_name {
  uint32_t player_id;
  char name[KESTU_CHARACTER_NAME_MAX + 1];
};

struct kestu_msg_status {
  uint8_t action_echo;
  uint8_t vocation;  // 0 none, 1 to 4
  uint8_t fighting;
  uint16_t level;
  uint64_t experience;
  uint64_t level_start_experience;
  uint64_t next_level_experience;
  uint16_t attribute_points;
  uint16_t attributes[8];  // life, constitution, arcane, strength, speed, intelligence, dexterity, luck
  uint16_t hp, hp_max, st, st_max, ma, ma_max;
  uint8_t attack_item;
  uint8_t defence_item;
  uint8_t backpack_slots;
  uint8_t item_count;
  uint8_t items[KESTU_STATUS_ITEMS_MAX];
};

struct kestu_msg_other {
  uint32_t player_id;
  uint16_t health;
  uint16_t health_max;
  uint16_t spare;
  uint8_t monster_kind;  // 0 for a player
  uint8_t spare_bytes[2];
};

struct kestu_msg_event {
  uint8_t kind;
  uint32_t value;
  uint32_t subject;
  uint16_t amount;
  float x, y;
};

struct kestu_msg_login_result {
  uint64_t nonce;
  uint8_t code;
  bool has_details;  // code 0 with at least 30 bytes
  uint64_t character_id;
  uint64_t transfer_token;
  uint32_t room_id;
  char name[KESTU_CHARACTER_NAME_MAX + 1];  // empty when over 16 bytes or cut short
};

[[nodiscard]] bool kestu_msg_read_welcome(const uint8_t* payload, size_t length, kestu_msg_welcome* out);
[[nodiscard]] bool kestu_msg_read_refuse(const uint8_t* payload, size_t length, uint8_t* reason);
[[nodiscard]] bool kestu_msg_read_hash(const uint8_t* payload, size_t length, kestu_msg_hash* out);
[[nodiscard]] bool kestu_msg_read_snapshot(const uint8_t* payload, size_t length, kestu_msg_snapshot* out);
[[nodiscard]] bool kestu_msg_read_pong(const uint8_t* payload, size_t length, kestu_msg_pong* out);
// Always succeeds; has_reason is false for an empty payload.
bool kestu_msg_read_kick(const uint8_t* payload, size_t length, bool* has_reason, uint8_t* reason);
[[nodiscard]] bool kestu_msg_read_transfer(const uint8_t* payload, size_t length, kestu_msg_transfer* out);
[[nodiscard]] bool kestu_msg_read_transfer_denied(const uint8_t* payload, size_t length,
                                                  kestu_msg_transfer_denied* out);
// Fills up to capacity entries; reading stops at an entry that is cut short or
// whose name is over 16 bytes. The count read, or -1 below the minimum.
[[nodiscard]] int kestu_msg_read_names(const uint8_t* payload, size_t length, kestu_msg_name* out, int capacity);
// False below the minimum, with more than 16 items, or when the items are cut short.
[[nodiscard]] bool kestu_msg_read_status(const uint8_t* payload, size_t length, kestu_msg_status* out);
// Fills up to capacity entries; reading stops when fewer than 13 bytes remain.
// The count read, or -1 below the minimum.
[[nodiscard]] int kestu_msg_read_others(const uint8_t* payload, size_t length, kestu_msg_other* out, int capacity);
[[nodiscard]] bool kestu_msg_read_event(const uint8_t* payload, size_t length, kestu_msg_event* out);
[[nodiscard]] bool kestu_msg_read_login_result(const uint8_t* payload, size_t length, kestu_msg_login_result* out);

// Texts shown for REFUSE reasons and KICK reasons (none: has_reason false).
const char* kestu_refuse_text(uint8_t reason);
const char* kestu_kick_text(bool has_reason, uint8_t reason);
