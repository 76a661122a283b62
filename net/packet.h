// The game packet: "KST1", a u64 session token, then typed messages back to
// back (u8 type, u16 payload length, payload; little-endian). Everything the
// client side and a game server or gateway say to each other travels in one.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t KESTU_PROTOCOL_VERSION = 8;
constexpr size_t KESTU_PACKET_HEADER_SIZE = 12;
constexpr size_t KESTU_MESSAGE_HEADER_SIZE = 3;
// Every packet the client side sends holds one message and fits this.
constexpr size_t KESTU_PACKET_MAX_SIZE = 1164;
// Snapshot data one SNAPSHOT message carries in a packet of the largest size.
constexpr size_t KESTU_SNAPSHOT_CHUNK_SIZE =
    KESTU_PACKET_MAX_SIZE - KESTU_PACKET_HEADER_SIZE - KESTU_MESSAGE_HEADER_SIZE - 20;
static_assert(KESTU_SNAPSHOT_CHUNK_SIZE == 1129);

enum kestu_message_type : uint8_t {
  KESTU_MSG_HELLO = 1,
  KESTU_MSG_WELCOME = 2,
  KESTU_MSG_REFUSE = 3,
  KESTU_MSG_RECORDS = 4,
  KESTU_MSG_HASH = 5,
  KESTU_MSG_INPUTS = 6,
  KESTU_MSG_HASH_REPORT = 7,
  KESTU_MSG_NACK = 8,
  KESTU_MSG_SNAPSHOT = 9,
  KESTU_MSG_SNAPSHOT_ACK = 10,
  KESTU_MSG_JOIN = 11,
  KESTU_MSG_PING = 12,
  KESTU_MSG_PONG = 13,
  KESTU_MSG_BYE = 14,
  KESTU_MSG_RESUME = 15,
  KESTU_MSG_RESYNC = 16,
  KESTU_MSG_DESYNC = 17,
  KESTU_MSG_KICK = 18,
  KESTU_MSG_TRANSFER_REQUEST = 19,
  KESTU_MSG_TRANSFER = 20,
  KESTU_MSG_TRANSFER_DENIED = 21,
  KESTU_MSG_NAMES = 22,
  KESTU_MSG_STATUS = 23,
  KESTU_MSG_OTHERS = 24,
  KESTU_MSG_EVENT = 25,
  KESTU_MSG_ACTION = 26,
  KESTU_MSG_DIRECTORY_QUERY = 40,
  KESTU_MSG_DIRECTORY = 41,
  KESTU_MSG_LOGIN = 42,
  KESTU_MSG_LOGIN_RESULT = 43,
};

// Writer.
struct kestu_packet {
  uint8_t* buffer;
  size_t capacity;
  size_t length;
};

// Reader: the session token comes from the header.
struct kestu_packet_reader {
  const uint8_t* cursor;
  const uint8_t* end;
  uint64_t token;
};

// ---- Writing ---------------------------------------------------------------------

// Writes the magic and the token; the capacity must be at least 12.
void kestu_packet_begin(kestu_packet* packet, uint8_t* buffer, size_t capacity, uint64_t token);
// Appends one message; 0 (packet unchanged) when the payload exceeds 65535
// bytes or does not fit.
[[nodiscard]] int kestu_packet_add(kestu_packet* packet, uint8_t type, const void* payload, size_t length);
// Payload bytes one more message could carry.
size_t kestu_packet_room(const kestu_packet* packet);
bool kestu_packet_has_messages(const kestu_packet* packet);

// ---- Reading ---------------------------------------------------------------------

// False below 12 bytes or with another magic.
[[nodiscard]] bool kestu_packet_open(kestu_packet_reader* reader, const uint8_t* bytes, size_t length);
// The next message; false at the end, or when a message claims more bytes than
// remain (the rest of the packet is then dropped).
[[nodiscard]] bool kestu_packet_next(kestu_packet_reader* reader, uint8_t* type, const uint8_t** payload,
                                     size_t* length);

// ---- Names and texts ---------------------------------------------------------------

// 3 to 16 characters: an ASCII letter, then letters, digits, "_" or "-".
bool kestu_name_valid(const char* text);
// The text of a LOGIN_RESULT code (and 100, set by the client on time-out).
const char* kestu_login_result_text(int code);
