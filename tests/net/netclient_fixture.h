// A net client against a scripted peer on a fake clock: the client's own
// milliseconds and the transport clock move together, starting at 1 ms (0
// means "never" to the client's timers). Packets come from the message
// tables, written out here byte by byte.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/room/room.h"
#include "tests/net/scripted_peer.h"

namespace kestu_test {

inline Bytes WelcomePayload(uint64_t token, uint32_t player, uint64_t server_tick, uint8_t interval = 60,
                            uint32_t sim = 21, bool index = true) {
  ByteBuilder b;
  b.u64(token).u32(player).u32(8).u32(sim).text("pile").zeros(12).u32(10).u64(1).u32(0).u32(0).u32(0);
  b.u64(server_tick).u8(0).u8(0).u8(interval);
  if (index) b.u32(1).u32(2).u16(0).u8(4).text("test");
  return b.bytes;
}

inline Bytes SnapshotPayload(uint64_t id, uint32_t total, uint32_t index, uint32_t count, const Bytes& data) {
  return ByteBuilder().u64(id).u32(total).u32(index).u32(count).raw(data).bytes;
}

inline Bytes LoginResultPayload(uint64_t nonce, uint8_t code, uint64_t transfer_token = 0, uint32_t room = 1) {
  ByteBuilder b;
  b.u64(nonce).u8(code);
  if (code == 0) b.u64(1000).u64(transfer_token).u32(room).u8(6).text("Tester");
  return b.bytes;
}

// Empty records for ticks first..last in one pack, skipping those listed:
// the first record absolute with no inputs (form 4, count 0), every later one
// its tick difference and form 1.
inline Bytes EmptyRecords(uint64_t first, uint64_t last, std::vector<uint64_t> skip = {}) {
  Bytes out;
  auto varint = [&](uint64_t v) {
    while (v >= 0x80) {
      out.push_back(uint8_t(v | 0x80));
      v >>= 7;
    }
    out.push_back(uint8_t(v));
  };
  bool any = false;
  uint64_t previous = 0;
  for (uint64_t t = first; t <= last; ++t) {
    if (std::find(skip.begin(), skip.end(), t) != skip.end()) continue;
    if (!any) {
      varint(t);
      out.push_back(0x04);
      out.push_back(0x00);
    } else {
      varint(t - previous);
      out.push_back(0x01);
    }
    any = true;
    previous = t;
  }
  return out;
}

// The snapshot of a small scene room stepped with empty records to a tick.
inline Bytes RoomSnapshotAt(uint64_t tick) {
  kestu_roomdef def{};
  memcpy(def.name, "pile", 4);
  def.count = 10;
  def.seed = 1;
  kestu_room* room = kestu_room_create(&def, 1);
  static kestu_record record;
  for (uint64_t t = 0; t < tick; ++t) {
    record = kestu_record{};
    record.tick = t;
    kestu_room_step(room, &record);
  }
  Bytes out(size_t(kestu_room_snapshot(room, nullptr, 0)));
  kestu_room_snapshot(room, out.data(), out.size());
  kestu_room_destroy(room);
  return out;
}

class NetClientTest : public ::testing::Test {
 protected:
  void TearDown() override { kestu_netclient_destroy(c); }

  void Make(const char* login = nullptr, uint8_t flags = 0) {
    c = kestu_netclient_create("127.0.0.1", peer.port(), 1, 1, 1, "scripted test");
    if (login != nullptr) kestu_netclient_set_login(c, 1, flags, login, strlen(login));
  }

  // One update at the client time t.
  void At(int64_t t) {
    now = t;
    clock.ns = uint64_t(1000 + t) * 1000000ull;
    kestu_netclient_update(c, now, 0);
  }
  void After(int64_t ms) { At(now + ms); }

  // The first update sends the handshake (holding the message), the peer
  // answers, the second update lets the held message out.
  std::vector<SentMessage> Connect() {
    At(now);
    peer.Take();
    At(now);
    return peer.Take();
  }

  kestu_netclient_stats Stats() const {
    kestu_netclient_stats s;
    kestu_netclient_stats_get(&s, c);
    return s;
  }

  // Welcomed and given a snapshot at the tick: running with a room there.
  void StartRunning(uint64_t tick, uint8_t interval = 60, uint64_t token = 77, uint32_t player = 5) {
    Connect();
    peer.Send(c, KESTU_MSG_WELCOME, WelcomePayload(token, player, tick, interval));
    After(1);
    SendSnapshot(tick);
    After(1);
    after_start = peer.Take();
    ASSERT_EQ(Stats().state, KESTU_NET_RUNNING);
    ASSERT_EQ(Stats().tick, tick);
  }

  // Every chunk of the room's snapshot at the tick.
  void SendSnapshot(uint64_t tick) {
    Bytes snap = RoomSnapshotAt(tick);
    uint32_t count = uint32_t((snap.size() + 1128) / 1129);
    for (uint32_t i = 0; i < count; ++i) {
      size_t at = size_t(i) * 1129;
      Bytes chunk(snap.begin() + long(at), snap.begin() + long(std::min(snap.size(), at + 1129)));
      peer.Send(c, KESTU_MSG_SNAPSHOT, SnapshotPayload(tick, uint32_t(snap.size()), i, count, chunk));
    }
  }

  FakeClock clock;
  ScriptedPeer peer;
  std::vector<SentMessage> after_start;  // what the client sent in the update that restored
  kestu_netclient* c = nullptr;
  int64_t now = 1;
};

}  // namespace kestu_test
