/*
 * Encodes and decodes the test server's UDP wire format. A packet is the magic "KST1", a 64-bit
 * token and then messages of type byte, 16-bit length and payload, all little-endian.
 * Server-to-client payloads are built with Writer at fixed widths, with texts cut to the lengths
 * they allow. Client-to-server payloads are parsed with a bounds-checked Reader whose failure
 * latches, so each parser checks once at the end. PackWriter delta-encodes successive tick records
 * into one capacity-bounded pack.
 */
#include "tests/testserver/wire.h"

#include <cstring>

namespace testserver {

namespace {

// Little-endian reading over one payload; every read is checked against the end.
struct Reader {
  const uint8_t* p;
  const uint8_t* end;
  bool ok = true;
  size_t left() const { return size_t(end - p); }
  // Assembles n bytes low byte first: bytes 0x34 0x12 with n=2 give 0x1234.
  uint64_t le(int n) {
    if (!ok || left() < size_t(n)) {
      ok = false;
      return 0;
    }
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= uint64_t(p[i]) << (8 * i);
    p += n;
    return v;
  }
  uint8_t u8() { return uint8_t(le(1)); }
  uint16_t u16() { return uint16_t(le(2)); }
  uint32_t u32() { return uint32_t(le(4)); }
  uint64_t u64() { return le(8); }
  std::string text(size_t n) {
    if (!ok || left() < n) {
      ok = false;
      return {};
    }
    std::string s(reinterpret_cast<const char*>(p), n);
    p += n;
    return s;
  }
};

constexpr size_t kDeviceMax = 64;
constexpr size_t kCredentialMax = 512;

// Seven bits per byte, low group first, with the high bit set on every byte but the last: 300
// becomes 0xAC 0x02.
void varint(Bytes& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(uint8_t(v | 0x80));
    v >>= 7;
  }
  out.push_back(uint8_t(v));
}

// A head byte carries buttons 0..31 in its low five bits and flags for what follows: 0x80 the
// whole buttons byte (when buttons >= 32), 0x20 stick_x, 0x40 stick_y, each written only when
// nonzero. buttons=3, stick_x=-1, stick_y=0 gives 0x23 then 0xFF.
void input_value(Bytes& out, const kestu_input& in) {
  uint8_t head = uint8_t(in.buttons & 31);
  if (in.stick_x != 0) head |= 0x20;
  if (in.stick_y != 0) head |= 0x40;
  if (in.buttons >= 32) head |= 0x80;
  out.push_back(head);
  if (head & 0x80) out.push_back(in.buttons);
  if (head & 0x20) out.push_back(uint8_t(in.stick_x));
  if (head & 0x40) out.push_back(uint8_t(in.stick_y));
}

// Compares only the input's value, not its player or tick.
bool same_value(const kestu_input& a, const kestu_input& b) {
  return a.buttons == b.buttons && a.stick_x == b.stick_x && a.stick_y == b.stick_y;
}

}  // namespace

Writer& Writer::u8(uint64_t v) {
  bytes.push_back(uint8_t(v));
  return *this;
}
// Each width keeps only the low bytes of v, so a larger value is cut without error.
Writer& Writer::u16(uint64_t v) {
  for (int i = 0; i < 2; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
  return *this;
}
Writer& Writer::u32(uint64_t v) {
  for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
  return *this;
}
Writer& Writer::u64(uint64_t v) {
  for (int i = 0; i < 8; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
  return *this;
}
Writer& Writer::raw(const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  bytes.insert(bytes.end(), b, b + n);
  return *this;
}
// Always writes exactly n bytes: a longer text is cut with no terminator, a shorter one is
// zero-filled.
Writer& Writer::padded(const std::string& text, size_t n) {
  for (size_t i = 0; i < n; ++i) bytes.push_back(i < text.size() ? uint8_t(text[i]) : 0);
  return *this;
}

// ---- Packets ----------------------------------------------------------------------------------

Bytes packet(uint64_t token, uint8_t type, const Bytes& payload) {
  Writer w;
  // Writes one message; the 16-bit length assumes the payload fits in 65535 bytes.
  w.raw("KST1", 4).u64(token).u8(type).u16(payload.size()).raw(payload.data(), payload.size());
  return w.bytes;
}

bool read_packet(const uint8_t* bytes, size_t length, uint64_t* token, std::vector<Message>* messages) {
  messages->clear();
  // Messages hold pointers into bytes, so that buffer must outlive their use.
  if (length < kHeader || memcmp(bytes, "KST1", 4) != 0) return false;
  Reader r{bytes + 4, bytes + length};
  *token = r.u64();
  while (r.left() >= 3) {
    uint8_t type = r.u8();
    uint16_t n = r.u16();
    // A message whose stated length runs past the end stops the scan; the messages before it are
    // kept and the packet still counts as read.
    if (n > r.left()) break;
    messages->push_back(Message{type, r.p, n});
    r.p += n;
  }
  return true;
}

// ---- Server to client --------------------------------------------------------------------------

Bytes welcome(const Welcome& w) {
  Writer o;
  o.u64(w.token).u32(w.player).u32(w.protocol).u32(w.sim);
  // The zero bytes here and below are reserved fields that keep the other fields at their fixed
  // offsets.
  o.padded(w.room_name, 16).u32(w.scene_count).u64(w.seed).u32(w.box_limit).u32(w.player_limit).u32(0);
  o.u64(w.server_tick).u8(0).u8(0).u8(w.hash_interval);
  o.u32(w.room_index).u32(w.room_count).u16(0);
  // The version text is cut to 47 bytes and sent behind its one-byte length.
  size_t n = w.server_version.size() > 47 ? 47 : w.server_version.size();
  o.u8(n).raw(w.server_version.data(), n);
  return o.bytes;
}

Bytes refuse(uint8_t reason) { return Writer().u8(reason).bytes; }

Bytes hash(uint64_t tick, uint64_t room_hash) { return Writer().u64(tick).u64(room_hash).bytes; }

Bytes snapshot(uint64_t id, uint32_t total, uint32_t index, uint32_t count, const uint8_t* data, size_t length) {
  Writer o;
  o.u64(id).u32(total).u32(index).u32(count).raw(data, length);
  return o.bytes;
}

Bytes pong(uint64_t echo, uint64_t server_tick, uint32_t late) {
  return Writer().u64(echo).u64(server_tick).u32(late).bytes;
}

Bytes kick(uint8_t reason) { return Writer().u8(reason).bytes; }

// Two zero bytes sit between the room id and the token.
Bytes transfer(uint32_t room, uint64_t token) { return Writer().u32(room).u16(0).u64(token).bytes; }

Bytes transfer_denied(uint32_t room, uint8_t reason) { return Writer().u32(room).u8(reason).bytes; }

Bytes status(const Status& s) {
  Writer o;
  o.u8(s.echo).u8(s.vocation).u8(0).u16(s.level).u64(s.experience).u64(s.level_start).u64(s.next_level);
  o.u16(s.points);
  for (uint16_t a : s.attributes) o.u16(a);
  o.u16(s.hp).u16(s.hp_max).u16(s.st).u16(s.st_max).u16(s.ma).u16(s.ma_max);
  o.u8(s.attack_item).u8(s.defence_item).u8(s.backpack_slots);
  // At most 16 item bytes are sent, behind their count.
  size_t n = s.items.size() > 16 ? 16 : s.items.size();
  o.u8(n).raw(s.items.data(), n);
  return o.bytes;
}

Bytes login_result(const LoginResult& r) {
  Writer o;
  o.u64(r.nonce).u8(r.code);
  // Only a successful login (code 0) carries the character, token, room and name; any other code
  // is the nonce and code alone.
  if (r.code == 0) {
    size_t n = r.name.size() > 16 ? 16 : r.name.size();
    o.u64(r.character_id).u64(r.transfer_token).u32(r.room).u8(n).raw(r.name.data(), n);
  }
  return o.bytes;
}

Bytes directory(const std::vector<Room>& rooms) {
  size_t n = rooms.size();
  // Each entry is 25 bytes (4 id, 2 players, 3 zero, 16 name) behind a one-byte count, so the list
  // is cut to what fits in one payload and to 255; the first rooms are kept.
  size_t fit = (kPayloadMax - 1) / 25;
  if (n > fit) n = fit;
  if (n > 255) n = 255;
  Writer o;
  o.u8(n);
  for (size_t i = 0; i < n; ++i) o.u32(rooms[i].id).u16(rooms[i].players).u8(0).u8(0).u8(0).padded(rooms[i].name, 16);
  return o.bytes;
}

// ---- Client to server ---------------------------------------------------------------------------

bool read_hello(const uint8_t* p, size_t n, Hello* out) {
  Reader r{p, p + n};
  out->protocol = r.u32();
  out->sim = r.u32();
  out->nonce = r.u64();
  out->room = r.u32();
  size_t length = r.u8();
  // A device length above 64 is refused before any text is read.
  if (length > kDeviceMax) return false;
  out->device = r.text(length);
  // The transfer token is optional: it is read only when at least 8 bytes follow the device; fewer
  // trailing bytes are ignored.
  out->has_transfer_token = r.ok && r.left() >= 8;
  out->transfer_token = out->has_transfer_token ? r.u64() : 0;
  return r.ok;
}

bool read_inputs(const uint8_t* p, size_t n, std::vector<Input>* out) {
  Reader r{p, p + n};
  size_t count = r.u8();
  // One to four inputs of 11 bytes each; out is cleared only after the count passes, and a short
  // payload leaves zero-read inputs in it while returning false.
  if (count < 1 || count > 4) return false;
  out->clear();
  for (size_t i = 0; i < count; ++i) {
    Input in;
    in.tick = r.u64();
    in.buttons = r.u8();
    in.stick_x = int8_t(r.u8());
    in.stick_y = int8_t(r.u8());
    out->push_back(in);
  }
  return r.ok;
}

bool read_hash_report(const uint8_t* p, size_t n, TickHash* out) {
  Reader r{p, p + n};
  out->tick = r.u64();
  out->hash = r.u64();
  return r.ok;
}

bool read_nack(const uint8_t* p, size_t n, Range* out) {
  Reader r{p, p + n};
  out->first = r.u64();
  out->last = r.u64();
  return r.ok;
}

bool read_snapshot_ack(const uint8_t* p, size_t n, Ack* out) {
  Reader r{p, p + n};
  out->id = r.u64();
  out->leading = r.u32();
  return r.ok;
}

bool read_join(const uint8_t* p, size_t n, uint64_t* tick) {
  Reader r{p, p + n};
  *tick = r.u64();
  return r.ok;
}

bool read_ping(const uint8_t* p, size_t n, Ping* out) {
  Reader r{p, p + n};
  out->time = r.u64();
  out->rtt = r.u16();
  return r.ok;
}

bool read_resume(const uint8_t* p, size_t n, Resume* out) {
  Reader r{p, p + n};
  out->tick = r.u64();
  size_t length = r.u8();
  if (length > kDeviceMax) return false;
  out->device = r.text(length);
  return r.ok;
}

bool read_desync(const uint8_t* p, size_t n, Desync* out) {
  Reader r{p, p + n};
  out->tick = r.u64();
  out->own = r.u64();
  out->server = r.u64();
  size_t length = r.u8();
  if (length > kDeviceMax) return false;
  out->device = r.text(length);
  return r.ok;
}

bool read_transfer_request(const uint8_t* p, size_t n, uint32_t* room) {
  Reader r{p, p + n};
  *room = r.u32();
  return r.ok;
}

bool read_action(const uint8_t* p, size_t n, Action* out) {
  Reader r{p, p + n};
  out->sequence = r.u8();
  out->kind = r.u8();
  out->value = r.u8();
  return r.ok;
}

bool read_login(const uint8_t* p, size_t n, Login* out) {
  Reader r{p, p + n};
  out->protocol = r.u32();
  out->nonce = r.u64();
  out->kind = r.u8();
  out->flags = r.u8();
  size_t length = r.u16();
  // The credential has a 16-bit length but is refused above 512 bytes.
  if (length > kCredentialMax) return false;
  out->credential = r.text(length);
  out->room = r.u32();
  return r.ok;
}

// ---- Record packs ---------------------------------------------------------------------------------

bool PackWriter::add(const kestu_record& record) {
  // Records are refused when their counts pass the limits or their tick does not rise above the
  // previous record's.
  if (record.input_count > KESTU_MAX_INPUTS || record.event_count > KESTU_MAX_EVENTS) return false;
  if (has_previous_ && record.tick <= previous_.tick) return false;
  Bytes out;
  // The first record writes its tick whole; later ones write only the gap from the previous tick.
  varint(out, has_previous_ ? record.tick - previous_.tick : record.tick);
  // Form 1: same players and values as before, no input bytes. Form 2: same players, a bitmap of
  // changed inputs followed by their values. Form 4: the full list. Bit 8 marks that events
  // follow.
  uint8_t form = 4;
  if (has_previous_ && record.input_count == previous_.input_count) {
    bool same_players = true;
    bool same_values = true;
    for (int i = 0; i < record.input_count; ++i) {
      same_players = same_players && record.inputs[i].player == previous_.inputs[i].player;
      same_values = same_values && same_value(record.inputs[i], previous_.inputs[i]);
    }
    if (same_players) form = same_values ? 1 : 2;
  }
  out.push_back(uint8_t(form | (record.event_count > 0 ? 8 : 0)));
  // With players 2,5 before as values A,B and now A,C, only input 1 changed: bitmap 0x02, then C's
  // value.
  if (form == 2) {
    Bytes bitmap((record.input_count + 7) / 8, 0);
    Bytes values;
    for (int i = 0; i < record.input_count; ++i) {
      if (same_value(record.inputs[i], previous_.inputs[i])) continue;
      bitmap[size_t(i / 8)] |= uint8_t(1 << (i % 8));
      input_value(values, record.inputs[i]);
    }
    out.insert(out.end(), bitmap.begin(), bitmap.end());
    out.insert(out.end(), values.begin(), values.end());
  } else if (form == 4) {
    varint(out, record.input_count);
    uint32_t before = 0;
    for (int i = 0; i < record.input_count; ++i) {
      // Player ids go as differences from the one before, so ascending ids 2,5,9 are written as
      // 2,3,4.
      varint(out, uint32_t(record.inputs[i].player - before));
      before = record.inputs[i].player;
      input_value(out, record.inputs[i]);
    }
  }
  if (record.event_count > 0) {
    varint(out, record.event_count);
    for (int e = 0; e < record.event_count; ++e) {
      const kestu_event& ev = record.events[e];
      // A 16-bit mask, low byte first, names the nonzero values; only those are written, the first
      // two as varints and the rest as four little-endian bytes.
      uint16_t mask = 0;
      for (int k = 0; k < KESTU_EVENT_VALUES; ++k) {
        if (ev.value[k] != 0) mask = uint16_t(mask | (1 << k));
      }
      out.push_back(ev.kind);
      out.push_back(uint8_t(mask));
      out.push_back(uint8_t(mask >> 8));
      if (mask & 1) varint(out, ev.value[0]);
      if (mask & 2) varint(out, ev.value[1]);
      for (int k = 2; k < KESTU_EVENT_VALUES; ++k) {
        if (!(mask & (1 << k))) continue;
        for (int b = 0; b < 4; ++b) out.push_back(uint8_t(ev.value[k] >> (8 * b)));
      }
    }
  }
  // A record that would overflow the pack is refused with nothing changed, so the next record is
  // still encoded against the last one stored.
  if (bytes_.size() + out.size() > capacity_) return false;
  bytes_.insert(bytes_.end(), out.begin(), out.end());
  previous_ = record;
  has_previous_ = true;
  count_ += 1;
  return true;
}

// Names are 3 to 16 characters, start with an ASCII letter and go on with letters, digits, '_' or
// '-': "1abc" and "ab" are refused.
bool name_valid(const std::string& name) {
  if (name.size() < 3 || name.size() > 16) return false;
  auto letter = [](char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); };
  if (!letter(name[0])) return false;
  for (char ch : name) {
    if (!letter(ch) && !(ch >= '0' && ch <= '9') && ch != '_' && ch != '-') return false;
  }
  return true;
}

}  // namespace testserver
