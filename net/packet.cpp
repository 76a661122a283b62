/*
 * Builds and parses game packets. kestu_packet_begin writes the magic and the session token into
 * the caller's buffer, and kestu_packet_add then appends messages, each a u8 type and a u16 length
 * followed by the payload. kestu_packet_open checks the magic and reads the token, after which
 * kestu_packet_next walks the messages in order. It also checks character names and maps login
 * result codes to texts.
 */
#include "net/packet.h"

#include <cstring>

#include "game/foundation/encoding.h"

namespace {
constexpr uint8_t kMagic[4] = {'K', 'S', 'T', '1'};

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

void kestu_packet_begin(kestu_packet* packet, uint8_t* buffer, size_t capacity, uint64_t token) {
  packet->buffer = buffer;
  packet->capacity = capacity;
  uint8_t* cursor = buffer;
  memcpy(cursor, kMagic, 4);
  cursor += 4;
  kestu_put_u64(&cursor, token);
  packet->length = KESTU_PACKET_HEADER_SIZE;
}

int kestu_packet_add(kestu_packet* packet, uint8_t type, const void* payload, size_t length) {
  if (length > 65535) return 0;
  // The sum is widened so it cannot wrap. With capacity 1164, a payload of 1149 bytes after the
  // 12-byte header fits exactly.
  if (uint64_t(packet->length) + KESTU_MESSAGE_HEADER_SIZE + length > packet->capacity) return 0;
  uint8_t* cursor = packet->buffer + packet->length;
  kestu_put_u8(&cursor, type);
  kestu_put_u16(&cursor, uint16_t(length));
  if (length > 0) memcpy(cursor, payload, length);
  packet->length += KESTU_MESSAGE_HEADER_SIZE + length;
  return 1;
}

size_t kestu_packet_room(const kestu_packet* packet) {
  // The same limit that add uses: capacity 1164 and length 12 give 1149, while a packet with 3 or
  // fewer bytes free gives 0.
  if (packet->length + KESTU_MESSAGE_HEADER_SIZE < packet->capacity) {
    return packet->capacity - packet->length - KESTU_MESSAGE_HEADER_SIZE;
  }
  return 0;
}

bool kestu_packet_has_messages(const kestu_packet* packet) { return packet->length > KESTU_PACKET_HEADER_SIZE; }

bool kestu_packet_open(kestu_packet_reader* reader, const uint8_t* bytes, size_t length) {
  if (bytes == nullptr || length < KESTU_PACKET_HEADER_SIZE || memcmp(bytes, kMagic, 4) != 0) return false;
  const uint8_t* cursor = bytes + 4;
  reader->token = kestu_get_u64(&cursor);
  reader->cursor = cursor;
  reader->end = bytes + length;
  return true;
}

bool kestu_packet_next(kestu_packet_reader* reader, uint8_t* type, const uint8_t** payload, size_t* length) {
  // One or two trailing bytes are too few for a message header and are ignored.
  if (size_t(reader->end - reader->cursor) < KESTU_MESSAGE_HEADER_SIZE) return false;
  const uint8_t* cursor = reader->cursor;
  uint8_t t = kestu_get_u8(&cursor);
  uint16_t n = kestu_get_u16(&cursor);
  if (size_t(reader->end - cursor) < n) {
    // Jumping to the end makes every later call return false as well.
    reader->cursor = reader->end;
    return false;
  }
  *type = t;
  *payload = cursor;
  *length = n;
  reader->cursor = cursor + n;
  return true;
}

bool kestu_name_valid(const char* text) {
  if (text == nullptr) return false;
  // Reads at most 17 bytes, so an unterminated or overlong text is still bounded, and a result of
  // 17 means too long.
  size_t n = strnlen(text, 17);
  if (n < 3 || n > 16 || !is_letter(text[0])) return false;
  for (size_t i = 1; i < n; ++i) {
    char c = text[i];
    if (!is_letter(c) && !is_digit(c) && c != '_' && c != '-') return false;
  }
  return true;
}

const char* kestu_login_result_text(int code) {
  switch (code) {
    case 0:
      return "logged in";
    case 1:
      return "the character is still logged in elsewhere";
    case 2:
      return "no character with this name";
    case 3:
      return "this name is taken";
    case 4:
      return "a name has 3 to 16 letters, digits, _ or -, and starts with a letter";
    case 5:
      return "the server is full";
    case 6:
      return "this server does not take a login by name";
    case 7:
      return "the server speaks another protocol version";
    case 8:
      return "the server does not know this kind of login";
    case 100:
      return "no answer from the server";
    default:
      return "login failed";
  }
}
