/*
 * Encodes client messages into packets and decodes server payloads into plain structs. Each writer
 * builds its payload in a stack Payload through the kestu_put_* helpers and returns
 * kestu_packet_add's result; writers taking a text check its length first, so the fixed buffer is
 * never overrun. Each reader compares the length with the message's fixed minimum, reads the fixed
 * fields without further checks, then checks every length-prefixed or optional part against what
 * is left. Optional trailing fields are recognised only by how many bytes remain after the fixed
 * part.
 */
#include "net/messages.h"

#include <cstring>

#include "game/foundation/encoding.h"
#include "game/foundation/version.h"

namespace {

// A payload under construction in a frame-local buffer large enough for any
// client message (LOGIN with a 512-byte credential is the largest).
struct Payload {
  // 600 bytes covers the largest writer, LOGIN at 4+8+1+1+2+512+4 = 532 bytes; the cursor is not
  // checked against the end here, so the writers' length checks are what keep it inside.
  uint8_t bytes[600];
  uint8_t* cursor = bytes;
  size_t length() const { return size_t(cursor - bytes); }
  void put_bytes(const void* p, size_t n) {
    // Skipping a zero-length copy keeps a null pointer for an empty text away from memcpy.
    if (n > 0) memcpy(cursor, p, n);
    cursor += n;
  }
};

int add(kestu_packet* packet, uint8_t type, const Payload& p) {
  return kestu_packet_add(packet, type, p.bytes, p.length());
}

// Reading over one payload. The fixed part of a message is covered by its
// minimum length; every variable part is checked against left() first.
struct Reader {
  // end is one past the payload; left() is what each variable part is checked against before it is
  // read.
  const uint8_t* cursor;
  const uint8_t* end;
  size_t left() const { return size_t(end - cursor); }
  uint8_t u8() { return kestu_get_u8(&cursor); }
  uint16_t u16() { return kestu_get_u16(&cursor); }
  uint32_t u32() { return kestu_get_u32(&cursor); }
  uint64_t u64() { return kestu_get_u64(&cursor); }
  float f32() { return kestu_get_f32(&cursor); }
  // Copies n bytes into a text of capacity n + 1 and terminates it.
  void text(char* out, size_t n) {
    // The caller must already have checked n against left() and against the capacity of out.
    memcpy(out, cursor, n);
    out[n] = 0;
    cursor += n;
  }
};

}  // namespace

int kestu_packet_add_hello(kestu_packet* packet, const kestu_msg_hello* hello) {
  // The 64-byte limit keeps the length within its one-byte prefix. The payload is 21 bytes plus
  // the device, and 8 more when a transfer token is held.
  if (hello->device_length > KESTU_DEVICE_TEXT_MAX) return 0;
  Payload p;
  kestu_put_u32(&p.cursor, KESTU_PROTOCOL_VERSION);
  kestu_put_u32(&p.cursor, KESTU_SIM_VERSION);
  kestu_put_u64(&p.cursor, hello->nonce);
  kestu_put_u32(&p.cursor, hello->room_id);
  kestu_put_u8(&p.cursor, uint8_t(hello->device_length));
  p.put_bytes(hello->device, hello->device_length);
  if (hello->has_transfer_token) kestu_put_u64(&p.cursor, hello->transfer_token);
  return add(packet, KESTU_MSG_HELLO, p);
}

int kestu_packet_add_inputs(kestu_packet* packet, const kestu_msg_input* inputs, int count) {
  // Each input takes 11 bytes after the count byte, so four make 45; the casts keep the stick's
  // two's-complement bits, e.g. -1 goes out as 0xFF.
  if (count < 1 || count > KESTU_INPUTS_PER_MESSAGE) return 0;
  Payload p;
  kestu_put_u8(&p.cursor, uint8_t(count));
  for (int i = 0; i < count; ++i) {
    kestu_put_u64(&p.cursor, inputs[i].tick);
    kestu_put_u8(&p.cursor, inputs[i].buttons);
    kestu_put_u8(&p.cursor, uint8_t(inputs[i].stick_x));
    kestu_put_u8(&p.cursor, uint8_t(inputs[i].stick_y));
  }
  return add(packet, KESTU_MSG_INPUTS, p);
}

int kestu_packet_add_hash_report(kestu_packet* packet, uint64_t tick, uint64_t room_hash) {
  Payload p;
  kestu_put_u64(&p.cursor, tick);
  kestu_put_u64(&p.cursor, room_hash);
  return add(packet, KESTU_MSG_HASH_REPORT, p);
}

int kestu_packet_add_nack(kestu_packet* packet, uint64_t first_missing, uint64_t last_asked) {
  Payload p;
  kestu_put_u64(&p.cursor, first_missing);
  kestu_put_u64(&p.cursor, last_asked);
  return add(packet, KESTU_MSG_NACK, p);
}

int kestu_packet_add_snapshot_ack(kestu_packet* packet, uint64_t snapshot_id, uint32_t chunks_held) {
  Payload p;
  kestu_put_u64(&p.cursor, snapshot_id);
  kestu_put_u32(&p.cursor, chunks_held);
  return add(packet, KESTU_MSG_SNAPSHOT_ACK, p);
}

int kestu_packet_add_join(kestu_packet* packet, uint64_t room_tick) {
  Payload p;
  kestu_put_u64(&p.cursor, room_tick);
  return add(packet, KESTU_MSG_JOIN, p);
}

int kestu_packet_add_ping(kestu_packet* packet, uint64_t client_time_ms, uint32_t round_trip_ms) {
  Payload p;
  kestu_put_u64(&p.cursor, client_time_ms);
  // Clamped to the u16 field, e.g. 70000 goes out as 65535.
  kestu_put_u16(&p.cursor, round_trip_ms > 65535 ? uint16_t(65535) : uint16_t(round_trip_ms));
  return add(packet, KESTU_MSG_PING, p);
}

uint32_t kestu_ping_round_trip(float round_trip_ms) {
  // The negated >= test is false for NaN as well as for negatives, so both give 0; other values
  // are truncated, e.g. 12.9 gives 12.
  if (!(round_trip_ms >= 0.0f)) return 0;
  if (round_trip_ms > 65535.0f) return 65535;
  return uint32_t(round_trip_ms);
}

int kestu_packet_add_bye(kestu_packet* packet) { return kestu_packet_add(packet, KESTU_MSG_BYE, nullptr, 0); }

int kestu_packet_add_resume(kestu_packet* packet, uint64_t room_tick, const char* device, size_t device_length) {
  if (device_length > KESTU_DEVICE_TEXT_MAX) return 0;
  Payload p;
  // Room tick, a one-byte device length and the device: 9 bytes plus the text.
  kestu_put_u64(&p.cursor, room_tick);
  kestu_put_u8(&p.cursor, uint8_t(device_length));
  p.put_bytes(device, device_length);
  return add(packet, KESTU_MSG_RESUME, p);
}

int kestu_packet_add_resync(kestu_packet* packet) { return kestu_packet_add(packet, KESTU_MSG_RESYNC, nullptr, 0); }

int kestu_packet_add_desync(kestu_packet* packet, uint64_t tick, uint64_t own_hash, uint64_t server_hash,
                            const char* device, size_t device_length) {
  if (device_length > KESTU_DEVICE_TEXT_MAX) return 0;
  Payload p;
  // Tick, both hashes and the length-prefixed device: 25 bytes plus the text.
  kestu_put_u64(&p.cursor, tick);
  kestu_put_u64(&p.cursor, own_hash);
  kestu_put_u64(&p.cursor, server_hash);
  kestu_put_u8(&p.cursor, uint8_t(device_length));
  p.put_bytes(device, device_length);
  return add(packet, KESTU_MSG_DESYNC, p);
}

int kestu_packet_add_transfer_request(kestu_packet* packet, uint32_t room_id) {
  Payload p;
  kestu_put_u32(&p.cursor, room_id);
  return add(packet, KESTU_MSG_TRANSFER_REQUEST, p);
}

int kestu_packet_add_action(kestu_packet* packet, uint8_t sequence, uint8_t kind, uint8_t value) {
  // Three fixed bytes, so no Payload is needed.
  const uint8_t payload[3] = {sequence, kind, value};
  return kestu_packet_add(packet, KESTU_MSG_ACTION, payload, 3);
}

int kestu_packet_add_directory_query(kestu_packet* packet) {
  return kestu_packet_add(packet, KESTU_MSG_DIRECTORY_QUERY, nullptr, 0);
}

int kestu_packet_add_login(kestu_packet* packet, const kestu_msg_login* login) {
  // 512 fits the u16 length prefix. The room id follows the credential, so a reader has to take
  // the length before it can find the room.
  if (login->credential_length > KESTU_CREDENTIAL_MAX) return 0;
  Payload p;
  kestu_put_u32(&p.cursor, KESTU_PROTOCOL_VERSION);
  kestu_put_u64(&p.cursor, login->nonce);
  kestu_put_u8(&p.cursor, login->kind);
  kestu_put_u8(&p.cursor, login->flags);
  kestu_put_u16(&p.cursor, uint16_t(login->credential_length));
  p.put_bytes(login->credential, login->credential_length);
  kestu_put_u32(&p.cursor, login->room_id);
  return add(packet, KESTU_MSG_LOGIN, p);
}

bool kestu_msg_read_welcome(const uint8_t* payload, size_t length, kestu_msg_welcome* out) {
  if (length < KESTU_WELCOME_MIN) return false;
  // Zeroing first leaves the optional parts absent unless sent: has_room_index false and
  // server_version empty.
  memset(out, 0, sizeof(*out));
  // The minimum of 71 is the fixed part: 8+4+4+4+16+4+8+4+4+4+8+1+1+1.
  Reader r{payload, payload + length};
  out->token = r.u64();
  out->player_id = r.u32();
  out->protocol_version = r.u32();
  out->sim_version = r.u32();
  // The 16 name bytes go into a 17-byte field, so the name stays terminated even when all 16 are
  // used.
  r.text(out->room_name, 16);
  out->scene_count = r.u32();
  out->seed = r.u64();
  out->box_limit = r.u32();
  out->player_limit = r.u32();
  out->room_head_spare = r.u32();
  out->server_tick = r.u64();
  out->spare[0] = r.u8();
  out->spare[1] = r.u8();
  out->hash_interval = r.u8();
  // The index block is 10 bytes (4+4+2) and is read only when at least 10 remain; with 1 to 9
  // left, the first of them is taken as the version length instead.
  if (r.left() > 9) {
    out->has_room_index = true;
    out->room_index = r.u32();
    out->room_count = r.u32();
    out->spare_u16 = r.u16();
  }
  if (r.left() > 0) {
    size_t n = r.u8();
    // A version over 47 bytes or longer than the rest is skipped, leaving it empty.
    if (n <= KESTU_SERVER_VERSION_MAX && n <= r.left()) r.text(out->server_version, n);
  }
  return true;
}

bool kestu_msg_read_refuse(const uint8_t* payload, size_t length, uint8_t* reason) {
  if (length < KESTU_REFUSE_MIN) return false;
  *reason = payload[0];
  return true;
}

bool kestu_msg_read_hash(const uint8_t* payload, size_t length, kestu_msg_hash* out) {
  if (length < KESTU_HASH_MIN) return false;
  Reader r{payload, payload + length};
  out->tick = r.u64();
  out->room_hash = r.u64();
  return true;
}

bool kestu_msg_read_snapshot(const uint8_t* payload, size_t length, kestu_msg_snapshot* out) {
  if (length < KESTU_SNAPSHOT_MIN) return false;
  Reader r{payload, payload + length};
  out->snapshot_id = r.u64();
  out->total_bytes = r.u32();
  out->chunk_index = r.u32();
  out->chunk_count = r.u32();
  // data borrows the caller's payload and is valid only while that buffer is; everything after the
  // 20-byte head is chunk data.
  out->data = r.cursor;
  out->data_length = r.left();
  return true;
}

bool kestu_msg_read_pong(const uint8_t* payload, size_t length, kestu_msg_pong* out) {
  if (length < KESTU_PONG_MIN) return false;
  Reader r{payload, payload + length};
  out->client_time_ms = r.u64();
  out->server_tick = r.u64();
  // The late-input count is an optional 4-byte tail after the 16-byte minimum; when absent it
  // reads as 0.
  out->has_late_inputs = r.left() >= 4;
  out->late_inputs = out->has_late_inputs ? r.u32() : 0;
  return true;
}

// Never fails: an empty payload gives has_reason false and reason 0.
bool kestu_msg_read_kick(const uint8_t* payload, size_t length, bool* has_reason, uint8_t* reason) {
  *has_reason = length >= 1;
  *reason = length >= 1 ? payload[0] : 0;
  return true;
}

bool kestu_msg_read_transfer(const uint8_t* payload, size_t length, kestu_msg_transfer* out) {
  if (length < KESTU_TRANSFER_MIN) return false;
  Reader r{payload, payload + length};
  // Room id, spare and token: 4+2+8 = 14 bytes, exactly the minimum.
  out->room_id = r.u32();
  out->spare = r.u16();
  out->transfer_token = r.u64();
  return true;
}

bool kestu_msg_read_transfer_denied(const uint8_t* payload, size_t length, kestu_msg_transfer_denied* out) {
  if (length < KESTU_TRANSFER_DENIED_MIN) return false;
  Reader r{payload, payload + length};
  out->room_id = r.u32();
  out->reason = r.u8();
  return true;
}

int kestu_msg_read_names(const uint8_t* payload, size_t length, kestu_msg_name* out, int capacity) {
  if (length < KESTU_NAMES_MIN) return -1;
  Reader r{payload, payload + length};
  // The count byte is the sender's claim: fewer entries may be read, and out beyond the returned
  // count is left untouched.
  int n = r.u8();
  int count = 0;
  for (int i = 0; i < n && count < capacity; ++i) {
    // An entry needs at least 5 bytes, its id and its length byte, before any name.
    if (r.left() < 5) break;
    uint32_t id = r.u32();
    size_t name_length = r.u8();
    // A name over 16 bytes or cut short ends the reading; entries already read are kept and
    // counted.
    if (name_length > KESTU_CHARACTER_NAME_MAX || name_length > r.left()) break;
    out[count].player_id = id;
    r.text(out[count].name, name_length);
    ++count;
  }
  return count;
}

bool kestu_msg_read_status(const uint8_t* payload, size_t length, kestu_msg_status* out) {
  if (length < KESTU_STATUS_MIN) return false;
  Reader r{payload, payload + length};
  // Decoding into a local copy leaves out unchanged when the item list is rejected.
  kestu_msg_status s{};
  // The fixed part through item_count is 3+2+24+2+16+12+4 = 63 bytes, the minimum.
  s.action_echo = r.u8();
  s.vocation = r.u8();
  s.fighting = r.u8();
  s.level = r.u16();
  s.experience = r.u64();
  s.level_start_experience = r.u64();
  s.next_level_experience = r.u64();
  s.attribute_points = r.u16();
  for (uint16_t& a : s.attributes) a = r.u16();
  s.hp = r.u16();
  s.hp_max = r.u16();
  s.st = r.u16();
  s.st_max = r.u16();
  s.ma = r.u16();
  s.ma_max = r.u16();
  s.attack_item = r.u8();
  s.defence_item = r.u8();
  s.backpack_slots = r.u8();
  s.item_count = r.u8();
  // item_count is checked against both the 16-slot array and the bytes left, so a count of 20, or
  // a list cut short, fails.
  if (s.item_count > KESTU_STATUS_ITEMS_MAX || s.item_count > r.left()) return false;
  for (int i = 0; i < s.item_count; ++i) s.items[i] = r.u8();
  *out = s;
  return true;
}

int kestu_msg_read_others(const uint8_t* payload, size_t length, kestu_msg_other* out, int capacity) {
  if (length < KESTU_OTHERS_MIN) return -1;
  Reader r{payload, payload + length};
  int n = r.u8();
  int count = 0;
  // Each entry is 13 bytes (4+2+2+2+1+1+1); a 27-byte payload, 1+2*13, yields at most 2 entries
  // whatever the count byte says.
  for (int i = 0; i < n && count < capacity && r.left() >= 13; ++i) {
    kestu_msg_other& o = out[count++];
    o.player_id = r.u32();
    o.health = r.u16();
    o.health_max = r.u16();
    o.spare = r.u16();
    o.monster_kind = r.u8();
    o.spare_bytes[0] = r.u8();
    o.spare_bytes[1] = r.u8();
  }
  return count;
}

bool kestu_msg_read_event(const uint8_t* payload, size_t length, kestu_msg_event* out) {
  if (length < KESTU_EVENT_MIN) return false;
  Reader r{payload, payload + length};
  // Kind, value, subject, amount and two floats: 1+4+4+2+4+4 = 19 bytes, exactly the minimum.
  out->kind = r.u8();
  out->value = r.u32();
  out->subject = r.u32();
  out->amount = r.u16();
  out->x = r.f32();
  out->y = r.f32();
  return true;
}

bool kestu_msg_read_login_result(const uint8_t* payload, size_t length, kestu_msg_login_result* out) {
  if (length < KESTU_LOGIN_RESULT_MIN) return false;
  // Zeroed first, so has_details is false and the details stay empty unless they are read.
  memset(out, 0, sizeof(*out));
  Reader r{payload, payload + length};
  out->nonce = r.u64();
  out->code = r.u8();
  // Details are read only for code 0 and at least 30 bytes (9+8+8+4+1); with any other code, extra
  // bytes go unread.
  if (out->code == 0 && length >= KESTU_LOGIN_RESULT_DETAILS_MIN) {
    out->has_details = true;
    out->character_id = r.u64();
    out->transfer_token = r.u64();
    out->room_id = r.u32();
    size_t n = r.u8();
    // A name over 16 bytes or longer than the rest stays empty.
    if (n <= KESTU_CHARACTER_NAME_MAX && n <= r.left()) r.text(out->name, n);
  }
  return true;
}

const char* kestu_refuse_text(uint8_t reason) {
  // Any reason not listed falls back to plain "rejected".
  switch (reason) {
    case 1:
      return "rejected: protocol version";
    case 2:
      return "rejected: sim version";
    case 3:
      return "rejected: room full";
    case 5:
      return "this server needs a login";
    default:
      return "rejected";
  }
}

const char* kestu_kick_text(bool has_reason, uint8_t reason) {
  if (!has_reason) return "kicked";
  // With no reason byte, or a reason not listed, the text is plain "kicked".
  switch (reason) {
    case 1:
      return "kicked: too slow to keep up";
    case 2:
      return "the server is shutting down";
    case 3:
      return "this character logged in from somewhere else";
    default:
      return "kicked";
  }
}
