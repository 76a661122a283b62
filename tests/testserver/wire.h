// The test game server's side of the game protocol: its own packet framing,
// writers for every message a server or gateway sends and readers for every
// message the client side sends, and a record-pack writer. They are written
// from the message tables and the packing rules, not with the library's
// client-side readers and writers, so that one misreading cannot pass on both
// sides. All integers are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "game/foundation/record.h"

namespace testserver {

inline constexpr size_t kPacketMax = 1164;
inline constexpr size_t kHeader = 12;
inline constexpr size_t kPayloadMax = kPacketMax - kHeader - 3;  // 1149
inline constexpr size_t kChunk = 1129;
inline constexpr uint32_t kProtocol = 8;
inline constexpr uint32_t kSim = 21;

enum Type : uint8_t {
  kHello = 1,
  kWelcome = 2,
  kRefuse = 3,
  kRecords = 4,
  kHash = 5,
  kInputs = 6,
  kHashReport = 7,
  kNack = 8,
  kSnapshot = 9,
  kSnapshotAck = 10,
  kJoin = 11,
  kPing = 12,
  kPong = 13,
  kBye = 14,
  kResume = 15,
  kResync = 16,
  kDesync = 17,
  kKick = 18,
  kTransferRequest = 19,
  kTransfer = 20,
  kTransferDenied = 21,
  kNames = 22,
  kStatus = 23,
  kOthers = 24,
  kEvent = 25,
  kAction = 26,
  kDirectoryQuery = 40,
  kDirectory = 41,
  kLogin = 42,
  kLoginResult = 43,
};

using Bytes = std::vector<uint8_t>;

// Little-endian writing into a growing payload.
struct Writer {
  Bytes bytes;
  Writer& u8(uint64_t v);
  Writer& u16(uint64_t v);
  Writer& u32(uint64_t v);
  Writer& u64(uint64_t v);
  Writer& raw(const void* p, size_t n);
  // Exactly n bytes: the text cut or padded with NULs.
  Writer& padded(const std::string& text, size_t n);
};

// ---- Packets ---------------------------------------------------------------------------

// "KST1", the token, one message.
Bytes packet(uint64_t token, uint8_t type, const Bytes& payload);

struct Message {
  uint8_t type;
  const uint8_t* payload;
  size_t length;
};

// The token and the messages of a packet, stopping at one that claims more
// bytes than remain. False for a short packet or another magic.
bool read_packet(const uint8_t* bytes, size_t length, uint64_t* token, std::vector<Message>* messages);

// ---- Server to client ---------------------------------------------------------------------

struct Welcome {
  uint64_t token;
  uint32_t player;
  uint32_t protocol = kProtocol;
  uint32_t sim = kSim;
  std::string room_name;  // NUL-padded to 16 bytes
  uint32_t scene_count;
  uint64_t seed;
  uint32_t box_limit;
  uint32_t player_limit;
  uint64_t server_tick;
  uint8_t hash_interval;
  uint32_t room_index;
  uint32_t room_count;
  std::string server_version;  // at most 47 bytes
};
Bytes welcome(const Welcome& w);
Bytes refuse(uint8_t reason);
Bytes hash(uint64_t tick, uint64_t room_hash);
Bytes snapshot(uint64_t id, uint32_t total, uint32_t index, uint32_t count, const uint8_t* data, size_t length);
Bytes pong(uint64_t echo, uint64_t server_tick, uint32_t late);
Bytes kick(uint8_t reason);
Bytes transfer(uint32_t room, uint64_t token);
Bytes transfer_denied(uint32_t room, uint8_t reason);

struct Status {
  uint8_t echo;
  uint8_t vocation;
  uint16_t level;
  uint64_t experience, level_start, next_level;
  uint16_t points;
  uint16_t attributes[8];
  uint16_t hp, hp_max, st, st_max, ma, ma_max;
  uint8_t attack_item, defence_item, backpack_slots;
  std::vector<uint8_t> items;  // at most 16
};
Bytes status(const Status& s);

struct LoginResult {
  uint64_t nonce;
  uint8_t code;
  uint64_t character_id;  // with code 0
  uint64_t transfer_token;
  uint32_t room;
  std::string name;
};
Bytes login_result(const LoginResult& r);

struct Room {
  uint32_t id;
  uint16_t players;
  std::string name;
};
// As many rooms as fit one message.
Bytes directory(const std::vector<Room>& rooms);

// ---- Client to server ----------------------------------------------------------------------
// Each reader is false for a payload shorter than its fixed part or with a
// count or length out of range; bytes beyond what is listed are ignored.

struct Hello {
  uint32_t protocol, sim;
  uint64_t nonce;
  uint32_t room;
  std::string device;
  bool has_transfer_token;
  uint64_t transfer_token;
};
bool read_hello(const uint8_t* p, size_t n, Hello* out);

struct Input {
  uint64_t tick;
  uint8_t buttons;
  int8_t stick_x, stick_y;
};
bool read_inputs(const uint8_t* p, size_t n, std::vector<Input>* out);

struct TickHash {
  uint64_t tick, hash;
};
bool read_hash_report(const uint8_t* p, size_t n, TickHash* out);

struct Range {
  uint64_t first, last;
};
bool read_nack(const uint8_t* p, size_t n, Range* out);

struct Ack {
  uint64_t id;
  uint32_t leading;
};
bool read_snapshot_ack(const uint8_t* p, size_t n, Ack* out);
bool read_join(const uint8_t* p, size_t n, uint64_t* tick);

struct Ping {
  uint64_t time;
  uint16_t rtt;
};
bool read_ping(const uint8_t* p, size_t n, Ping* out);

struct Resume {
  uint64_t tick;
  std::string device;
};
bool read_resume(const uint8_t* p, size_t n, Resume* out);

struct Desync {
  uint64_t tick, own, server;
  std::string device;
};
bool read_desync(const uint8_t* p, size_t n, Desync* out);
bool read_transfer_request(const uint8_t* p, size_t n, uint32_t* room);

struct Action {
  uint8_t sequence, kind, value;
};
bool read_action(const uint8_t* p, size_t n, Action* out);

struct Login {
  uint32_t protocol;
  uint64_t nonce;
  uint8_t kind, flags;
  std::string credential;
  uint32_t room;
};
bool read_login(const uint8_t* p, size_t n, Login* out);

// ---- Record packs --------------------------------------------------------------------------

// Packs records, each against the one before, into at most capacity bytes.
class PackWriter {
 public:
  explicit PackWriter(size_t capacity) : capacity_(capacity) {}
  // False, and nothing written, when the record is out of its limits, not
  // after the previous tick, or does not fit.
  bool add(const kestu_record& record);
  const Bytes& bytes() const { return bytes_; }
  int count() const { return count_; }

 private:
  size_t capacity_;
  Bytes bytes_;
  kestu_record previous_{};
  bool has_previous_ = false;
  int count_ = 0;
};

// The character-name rule: 3 to 16 characters, a letter, then letters,
// digits, "_" or "-".
bool name_valid(const std::string& name);

}  // namespace testserver
