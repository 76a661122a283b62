// The net client's lockstep: the record ring filled from RECORDS, the
// arrival-skew estimate behind the playout target, paced stepping of the room,
// the hash ring checked against the server's HASH, and the gap rules that ask
// for missing records (NACK) or a fresh snapshot (RESYNC).
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "game/foundation/encoding.h"
#include "game/room/room.h"
#include "net/client/netclient_internal.h"
#include "net/recpack.h"
#include "platform/platform.h"

namespace {

// The length of one 60 Hz tick in ms.
constexpr double kMsPerTick = 16.666666;
// The percentile and the playout target are not computed until 8 skew samples are held.
constexpr int kSkewMinimum = 8;
// The least spacing between NACKs, as a last_nack.elapsed bound.
constexpr int64_t kNackEveryMs = 100;
// The least spacing between RESYNCs, shared by the far-behind rule and the desync rule.
constexpr int64_t kResyncEveryMs = 2000;
// JOIN is resent at this spacing until the room holds the player's entity.
constexpr int64_t kJoinEveryMs = 500;
// A room more than 500 ticks behind the newest known tick asks for a snapshot instead of NACKing.
constexpr uint64_t kFarBehind = 500;
// A NACK covers at most 128 ticks: t through t + 127.
constexpr uint64_t kNackSpan = 127;

struct Nack {
  uint64_t first, last;
};

int write_nack(kestu_packet* packet, const void* context) {
  const auto* n = static_cast<const Nack*>(context);
  return kestu_packet_add_nack(packet, n->first, n->last);
}

struct HashReport {
  uint64_t tick, hash;
};

int write_hash_report(kestu_packet* packet, const void* context) {
  const auto* h = static_cast<const HashReport*>(context);
  return kestu_packet_add_hash_report(packet, h->tick, h->hash);
}

struct Desync {
  uint64_t tick, own, server;
  // Carried so the writer can append the client's device text.
  const kestu_netclient* c;
};

int write_desync(kestu_packet* packet, const void* context) {
  const auto* d = static_cast<const Desync*>(context);
  return kestu_packet_add_desync(packet, d->tick, d->own, d->server, d->c->device, d->c->device_length);
}

int write_resync(kestu_packet* packet, const void*) { return kestu_packet_add_resync(packet); }

int write_join(kestu_packet* packet, const void* context) {
  return kestu_packet_add_join(packet, *static_cast<const uint64_t*>(context));
}

void send_resync(kestu_netclient* c) {
  kestu_net_send(c, write_resync, nullptr);
  c->last_resync.at(c->present);
}

// ---- Playout target ---------------------------------------------------------------------------

void take_skew_sample(kestu_netclient* c, uint64_t newest_in_message) {
  // The first sample with records only sets the reference arrival. Later samples are measured
  // against it.
  if (!c->skew_reference_set) {
    c->skew_reference_set = true;
    c->skew_reference_ms = c->present;
    c->skew_reference_tick = newest_in_message;
    return;
  }
  // The reference survives transfers and start-overs, so the tick difference
  // can be negative.
  int64_t ticks = int64_t(newest_in_message - c->skew_reference_tick);
  // The sample is wall time since the reference minus the time the newer ticks should have taken.
  // A message 100 ms after the reference that carries a tick 5 newer gives 100 - 83.3 = 16.7 ms.
  double sample = double(c->present - c->skew_reference_ms) - double(ticks) * kMsPerTick;
  c->skew_samples[c->skew_next] = float(sample);
  c->skew_next = (c->skew_next + 1) % KESTU_NET_SKEW_SAMPLES;
  if (c->skew_count < KESTU_NET_SKEW_SAMPLES) c->skew_count += 1;
  if (c->skew_count < kSkewMinimum) return;
  float sorted[KESTU_NET_SKEW_SAMPLES];
  std::copy(c->skew_samples, c->skew_samples + c->skew_count, sorted);
  std::sort(sorted, sorted + c->skew_count);
  // The 95th-percentile sample minus the smallest one. Subtracting the minimum removes the
  // constant offset of the reference, leaving only the spread of arrivals.
  float skew = sorted[c->skew_count * 95 / 100] - sorted[0];
  c->jitter = c->jitter == 0.0f ? skew : 0.1f * skew + 0.9f * c->jitter;
  // The target in ticks is the whole ticks of smoothed jitter plus 2, clamped to 1..30. A jitter
  // of 40 ms gives trunc(2.4) + 2 = 4.
  double target = std::trunc(double(c->jitter) / kMsPerTick) + 2.0;
  c->target = int32_t(std::clamp(target, 1.0, 30.0));
  // The reference moves to this arrival each time the sample ring wraps once it is full, so the
  // samples stay measured against a recent arrival.
  if (c->skew_count == KESTU_NET_SKEW_SAMPLES && c->skew_next == 0) {
    c->skew_reference_ms = c->present;
    c->skew_reference_tick = newest_in_message;
  }
}

// ---- Gaps and hashes ------------------------------------------------------------------------------

void handle_gap(kestu_netclient* c) {
  uint64_t t = kestu_net_room_tick(c);
  uint64_t newest = c->newest;
  // Nothing is missing while the room has reached the newest known tick.
  if (t >= newest) return;
  // Far behind, records are not NACKed. A RESYNC goes out at most once per kResyncEveryMs, and
  // every call still counts a stall.
  if (t + kFarBehind < newest) {
    if (c->last_resync.elapsed(c->present, kResyncEveryMs)) {
      send_resync(c);
      c->stats.far_resyncs += 1;
    }
    c->stats.stalls += 1;
    return;
  }
  if (!c->last_nack.elapsed(c->present, kNackEveryMs)) return;
  // The range runs from the room's tick up to the tick before the newest. With t 1000 and newest
  // 1050 it is 1000..1049, and with newest 2000 it is 1000..1127.
  Nack nack{t, std::min(t + kNackSpan, newest - 1)};
  if (nack.last >= t) {
    kestu_net_send(c, write_nack, &nack);
    c->stats.nacks += 1;
    c->last_nack.at(c->present);
  }
  c->stats.stalls += 1;
}

// Waits until the room has reached the server's tick. The server hash is compared only when the
// own ring entry still holds that exact tick. Either way the pending HASH is then dropped, so a
// tick that has already left the ring goes unchecked.
void check_server_hash(kestu_netclient* c) {
  if (!c->server_hash_pending) return;
  uint64_t tick = kestu_room_tick(c->room);
  if (tick < c->server_hash_tick) return;
  const kestu_net_hash_entry& own = c->hashes[c->server_hash_tick % KESTU_NET_RING];
  if (own.valid && own.tick == c->server_hash_tick) {
    c->stats.hash_checks += 1;
    if (own.hash != c->server_hash) {
      c->stats.mismatches += 1;
      fprintf(stderr, "DESYNC at tick %llu: own %016llx server %016llx; reporting and resyncing\n",
              (unsigned long long)own.tick, (unsigned long long)own.hash, (unsigned long long)c->server_hash);
      fflush(stderr);
      Desync d{own.tick, own.hash, c->server_hash, c};
      // DESYNC is sent on every mismatch, but the RESYNC that follows it is rate-limited.
      kestu_net_send(c, write_desync, &d);
      if (c->last_resync.elapsed(c->present, kResyncEveryMs)) {
        send_resync(c);
        c->stats.resyncs += 1;
      }
    }
  }
  c->server_hash_pending = false;
}

// ---- Stepping --------------------------------------------------------------------------------------

// Ready records from the room's tick on: present and holding exactly their tick.
int ready_run(const kestu_netclient* c) {
  uint64_t t = kestu_room_tick(c->room);
  int run = 0;
  // A run never counts past KESTU_NET_MAX_RUN slots, even when more are ready.
  while (run < KESTU_NET_MAX_RUN) {
    const kestu_net_record_slot& slot = c->ring[(t + uint64_t(run)) % KESTU_NET_RING];
    if (!slot.present || slot.tick != t + uint64_t(run)) break;
    ++run;
  }
  return run;
}

int paced_steps(kestu_netclient* c, int run) {
  // The wall time since the previous call, converted into ticks. The first call earns nothing.
  double elapsed = c->last_paced.set ? double(c->present - c->last_paced.ms) * 60.0 / 1000.0 : 0.0;
  c->last_paced.at(c->present);
  double rate = 1.0;
  // With target 4: a run over 16 steps four times as fast, 6..16 steps 1.1 times as fast, under 4
  // steps 0.9 times as fast, and 4 or 5 steps at the normal rate.
  if (run > c->target + 12) {
    rate = 4.0;
  } else if (run > c->target + 1) {
    rate = 1.1;
  } else if (run < c->target) {
    rate = 0.9;
  }
  c->accumulator += rate * elapsed;
  double whole = std::floor(c->accumulator);
  if (whole <= 0.0) return 0;
  // The accumulator never holds more than two ticks of credit.
  c->accumulator = std::min(2.0, c->accumulator - whole);
  // With no ready records, the earned ticks are still taken from the accumulator and counted as an
  // underrun.
  if (run == 0) {
    c->stats.underruns += 1;
    return 0;
  }
  // Never more steps than there are ready records.
  return whole < double(run) ? int(whole) : run;
}

// One step; false ends stepping for this update.
bool step_once(kestu_netclient* c) {
  uint64_t t = kestu_room_tick(c->room);
  kestu_net_record_slot& slot = c->ring[t % KESTU_NET_RING];
  // The slot is missing, or it holds another tick: a gap, so stepping stops and the gap rules act.
  if (!slot.present || slot.tick != t) {
    handle_gap(c);
    return false;
  }
  static thread_local kestu_record record;
  size_t used = kestu_record_read(&record, kestu_net_slot_bytes(c, t), slot.length);
  // The slot is freed before the step. A record that fails to decode is gone, so the next pass
  // finds a gap and NACKs it.
  slot.present = false;
  if (used == 0) return false;
  uint64_t start = plat_ticks();
  int result = kestu_room_step(c->room, &record);
  uint64_t spent = plat_ticks() - start;
  // A failed room step fails the whole client.
  if (result != 0) {
    kestu_net_fail(c, KESTU_NET_TEXT_STEP);
    return false;
  }
  c->stats.step_time += spent;
  if (spent > c->stats.longest_step) c->stats.longest_step = spent;
  c->stats.steps += 1;
  uint64_t tick = kestu_room_tick(c->room);
  uint64_t hash = kestu_room_hash(c->room);
  // The own hash is filed under the tick after the step, which is the tick a server HASH names.
  c->hashes[tick % KESTU_NET_RING] = kestu_net_hash_entry{tick, hash, true};
  // A hash_interval of 0 sends no HASH reports.
  if (c->hash_interval != 0 && tick % c->hash_interval == 0) {
    HashReport report{tick, hash};
    kestu_net_send(c, write_hash_report, &report);
  }
  check_server_hash(c);
  // Stops once a step or a send has moved the client out of RUNNING.
  return c->state == KESTU_NET_RUNNING;
}

void join_work(kestu_netclient* c) {
  kestu_entity_id entity;
  // Once the room holds the player's entity, no more JOINs are sent.
  if (kestu_room_player_entity(c->room, c->player, &entity)) return;
  if (!c->last_join.elapsed(c->present, kJoinEveryMs)) return;
  uint64_t tick = kestu_room_tick(c->room);
  kestu_net_send(c, write_join, &tick);
  c->last_join.at(c->present);
  // Setting sent_join lets running_work start input work.
  c->sent_join = true;
}

}  // namespace

// 0 when there is no room.
uint64_t kestu_net_room_tick(const kestu_netclient* c) { return c->room != nullptr ? kestu_room_tick(c->room) : 0; }

uint64_t kestu_net_server_estimate(const kestu_netclient* c) {
  // The time since the newest tick was learnt, plus half the round trip, in whole ms and never
  // below 0. With newest 1000 heard 50 ms ago and rtt 40, since is 70 and the estimate is 1000 +
  // 4200 / 1000 = 1004.
  int64_t since = c->present + int64_t(std::trunc(0.5 * double(c->rtt))) - c->newest_known_ms;
  if (since < 0) since = 0;
  return c->newest + uint64_t(since) * 60 / 1000;
}

void kestu_net_clear_rings(kestu_netclient* c) {
  for (kestu_net_record_slot& slot : c->ring) slot.present = false;
  for (kestu_net_hash_entry& h : c->hashes) h = kestu_net_hash_entry{};
  c->server_hash_pending = false;
}

void kestu_net_on_records(kestu_netclient* c, const uint8_t* payload, size_t length) {
  static thread_local kestu_record record;
  static thread_local kestu_record back;
  kestu_recpack_reader reader;
  kestu_recpack_open(&reader, payload, length);
  bool any = false;
  uint64_t largest = 0;
  uint8_t encoded[KESTU_NET_RECORD_SLOT_BYTES];
  while (kestu_recpack_next(&reader, &record)) {
    // Each record is encoded and then decoded again. Records that fail either way are skipped, and
    // the encoded bytes are what the slot stores.
    size_t n = kestu_record_write(&record, encoded, sizeof(encoded));
    if (n == 0 || kestu_record_read(&back, encoded, n) == 0) continue;
    uint64_t tick = back.tick;
    if (!any || tick > largest) largest = tick;
    any = true;
    // newest rises even for ticks the room has already stepped.
    if (tick > c->newest) c->newest = tick;
    if (c->room != nullptr && tick < kestu_room_tick(c->room)) continue;
    kestu_net_record_slot& slot = c->ring[tick % KESTU_NET_RING];
    // The first copy of a tick wins, and duplicates are ignored.
    if (slot.present && slot.tick == tick) continue;
    slot.tick = tick;
    slot.length = uint16_t(n);
    slot.present = true;
    memcpy(kestu_net_slot_bytes(c, tick), encoded, n);
  }
  // Only messages with at least one usable record refresh the newest-tick time and feed the skew
  // estimate, using the largest tick they carried.
  if (!any) return;
  c->newest_known_ms = c->present;
  take_skew_sample(c, largest);
}

void kestu_net_on_hash(kestu_netclient* c, const uint8_t* payload, size_t length) {
  kestu_msg_hash h;
  if (!kestu_msg_read_hash(payload, length, &h)) return;
  // Only the latest HASH is kept. A new one replaces one that has not been checked yet.
  c->server_hash_pending = true;
  c->server_hash_tick = h.tick;
  c->server_hash = h.room_hash;
}

void kestu_net_running_work(kestu_netclient* c, int step_limit) {
  int run = ready_run(c);
  if (run > c->longest_run) c->longest_run = run;
  if (run == 0) handle_gap(c);
  // Without playout, or before catching up, the whole ready run is stepped at once.
  int steps = c->playout && c->caught_up ? paced_steps(c, run) : run;
  // A positive step_limit caps the steps, a negative one stops stepping, and 0 adds no cap.
  if (step_limit > 0) steps = std::min(steps, step_limit);
  if (step_limit < 0) steps = 0;
  for (int i = 0; i < steps; ++i) {
    if (!step_once(c)) break;
  }
  if (c->state != KESTU_NET_RUNNING) return;
  // Caught up once the backlog the snapshot came with is stepped. Waiting for
  // the newest tick itself never ends on a lossy network: a record near the
  // head is nearly always missing and a round trip away.
  uint64_t tick = kestu_room_tick(c->room);
  // With newest 1000 and a backlog ending at 900, the client is caught up once the room reaches
  // tick 898.
  if (!c->caught_up && (tick + 2 >= c->newest || tick + 2 >= c->backlog_end)) {
    c->caught_up = true;
    c->stats.join = c->present - c->first_update.ms;
  }
  // Joining waits for catching up, and inputs wait for a JOIN. PING and actions run on every
  // running update.
  if (c->caught_up) join_work(c);
  if (c->sent_join) kestu_net_input_work(c);
  kestu_net_ping_work(c);
  kestu_net_action_work(c);
}

void kestu_netclient_corrupt(kestu_netclient* c) {
  if (c->room == nullptr) return;
  kestu_entity_info first;
  // Moves the first entity the room lists by 0.001. It does nothing when there is no room or no
  // entity.
  if (kestu_room_entities(c->room, &first, 1) >= 1) kestu_room_perturb(c->room, first.id, 0.001f);
}
