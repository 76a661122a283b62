// The test game server's life, its receive loop, its way out and its log.
#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <sodium.h>

#include "net/secure.h"
#include "platform/platform.h"
#include "platform/socket.h"
#include "tests/testserver/server_internal.h"

namespace testserver {

namespace {

// The most datagrams one pass reads: more than the receive buffer holds of
// the smallest, so a pass takes all that waited when it began. The bound only
// ends a pass that a sender as fast as the dispatcher would never let end.
constexpr uint32_t kReceivePassMost = 32768;

uint16_t host_port(const kestu_addr& a) {
  const auto* p = reinterpret_cast<const uint8_t*>(&a.socket_address.port_be);
  return uint16_t(p[0] << 8 | p[1]);
}

// The relay connection whose socket passed the datagram on, or none.
RelayConnection* relay_of(const Server* s, const kestu_addr& from) {
  if (memcmp(from.socket_address.addr, s->self.socket_address.addr, 16) != 0) return nullptr;
  auto it = s->relay_ports.find(host_port(from));
  return it != s->relay_ports.end() ? it->second : nullptr;
}

// A relay player counts as its own address, not as the server's relay socket.
const uint8_t* origin_of(const kestu_addr& from, const RelayConnection* relay) {
  return relay != nullptr ? relay->address : from.socket_address.addr;
}

// Opens one datagram and acts on what the secure layer did with it: the one
// place where a datagram's outcome and the relay connection it came by are
// both known.
kestu_secure_outcome take(Server* s, const kestu_addr& from, RelayConnection* relay, const uint8_t* datagram,
                          size_t n) {
  uint8_t plain[KESTU_UDP_RECV_BUFFER];
  uint8_t reply[KESTU_SECURE_MAX_DATAGRAM];
  const uint8_t* origin = origin_of(from, relay);
  kestu_addr opened = from;
  size_t reply_length = 0;
  kestu_secure_outcome outcome = KESTU_SECURE_IGNORED;
  size_t plain_length = kestu_secure_open_relayed(&s->sealer, &opened, origin, datagram, n, plain, sizeof(plain), reply,
                                                  &reply_length, &outcome);
  if (reply_length > 0 && !muted(s)) kestu_udp_send(&s->udp, &opened, reply, reply_length);
  relay_took(s, relay, outcome, opened.session);
  if (plain_length > 0) {
    s->routed += 1;
    handle_packet(s, opened, origin, plain, plain_length);
  } else if (reply_length == 0 || memcmp(reply, "KSTX", 4) == 0) {
    s->unroutable += 1;
  }
  return outcome;
}

// Reads the socket dry: the datagrams of established sessions are handled as
// they come, a burst per system call, and the handshakes kept for the end of
// the pass, so no player waits behind key work.
void read_dry(Server* s) {
  if (!s->burst) s->burst = std::make_unique<kestu_udp_burst>();
  kestu_udp_burst& burst = *s->burst;
  s->handshakes.clear();
  s->handshake_buckets.clear();
  uint32_t taken = 0;
  // A burst short of its most leaves the socket empty.
  while (taken < kReceivePassMost) {
    const int most = int(std::min<uint32_t>(uint32_t(KESTU_UDP_BURST), kReceivePassMost - taken));
    const int got = kestu_udp_recv_burst(&s->udp, &burst, most);
    if (got <= 0) break;
    for (int i = 0; i < got; ++i) {
      const kestu_addr& from = burst.from[i];
      const uint8_t* datagram = burst.data[i];
      const size_t n = burst.length[i];
      s->max_burst = std::max(s->max_burst, ++taken);
      // Nothing to open; the rest of the burst is read all the same.
      if (n == 0) continue;
      s->counters.datagrams_in += 1;
      // Only datagrams the server's own relay sockets pass on count while UDP is ignored.
      RelayConnection* relay = relay_of(s, from);
      if (s->config.ignore_udp && relay == nullptr) {
        s->counters.datagrams_ignored += 1;
        continue;
      }
      if (n >= KESTU_SECURE_KSTI_SIZE && memcmp(datagram, "KSTI", 4) == 0) {
        // The secure layer reads no more of a handshake than its first bytes.
        WaitingHandshake& w = s->handshakes.emplace_back();
        w.from = from;
        memcpy(w.datagram, datagram, KESTU_SECURE_KSTI_SIZE);
        s->handshake_buckets.push_back(s->turns->bucket_of(origin_of(from, relay)));
        continue;
      }
      take(s, from, relay, datagram, n);
    }
    flush_sends(s);
    if (got < most) break;
  }
}

// The pass's handshakes get key work in turn while the budget lasts; the rest
// are dropped, not kept: their clients send them again.
void answer_handshakes(Server* s) {
  const double ns_per_tick = 1e9 / plat_tick_frequency();
  const HandshakePass pass = run_handshakes(
      s->now * 1000000, s->handshake_buckets, &s->key_work, s->turns.get(), &s->handshake_order, [&](size_t i) {
        const WaitingHandshake& w = s->handshakes[i];
        const uint64_t from_ticks = plat_ticks();
        // Looked up again: the connection may have closed while the pass read on.
        const kestu_secure_outcome outcome = take(s, w.from, relay_of(s, w.from), w.datagram, KESTU_SECURE_KSTI_SIZE);
        const bool key_work = outcome == KESTU_SECURE_HANDSHAKE_NEW || outcome == KESTU_SECURE_HANDSHAKE_FULL ||
                              outcome == KESTU_SECURE_HANDSHAKE_BAD;
        return HandshakeCost{int64_t(double(plat_ticks() - from_ticks) * ns_per_tick), key_work};
      });
  s->counters.handshakes_dropped += pass.dropped;
}

void receive(Server* s) {
  read_dry(s);
  answer_handshakes(s);
}

// A session's datagrams sealed on this thread and not yet sent: they leave
// together, one system call for up to PLAT_SEND_MANY_MAX, when the box fills
// or its thread flushes it.
struct Outbox {
  Server* owner = nullptr;
  size_t count = 0;
  plat_outgoing out[PLAT_SEND_MANY_MAX];
  RoomMetrics* metrics[PLAT_SEND_MANY_MAX];  // whose send_errors a refusal counts against
  uint8_t bytes[PLAT_SEND_MANY_MAX][KESTU_SECURE_MAX_DATAGRAM];
};

Outbox& outbox() {
  static thread_local std::unique_ptr<Outbox> box = std::make_unique<Outbox>();
  return *box;
}

void send_outbox(Outbox* box) {
  Server* s = box->owner;
  s->packets_out.fetch_add(box->count, std::memory_order_relaxed);
  for (size_t at = 0; at < box->count;) {
    const long sent = plat_socket_sendto_many(s->udp.socket, box->out + at, box->count - at);
    if (sent > 0) {
      at += size_t(sent);
      continue;
    }
    // The first refused, as a send of its own would have been: counted, and the rest go on.
    s->send_errors.fetch_add(1, std::memory_order_relaxed);
    box->metrics[at]->send_errors += 1;
    at += 1;
  }
  box->count = 0;
}

// Seals the packet for the peer into this thread's outbox.
void seal_later(Server* s, const kestu_addr& peer, const Bytes& bytes, RoomMetrics* metrics) {
  Outbox& box = outbox();
  if (box.count > 0 && (box.owner != s || box.count == PLAT_SEND_MANY_MAX)) send_outbox(&box);
  box.owner = s;
  const size_t n = kestu_secure_seal(&s->sealer, &peer, bytes.data(), bytes.size(), box.bytes[box.count]);
  if (n == 0) return;
  box.out[box.count] = plat_outgoing{box.bytes[box.count], n, peer.socket_address};
  box.metrics[box.count] = metrics;
  box.count += 1;
}

// False when the system refused the datagram.
bool seal_and_send(Server* s, const kestu_addr& peer, const Bytes& bytes) {
  uint8_t sealed[KESTU_SECURE_MAX_DATAGRAM];
  size_t n = kestu_secure_seal(&s->sealer, &peer, bytes.data(), bytes.size(), sealed);
  if (n == 0) return true;
  s->packets_out.fetch_add(1, std::memory_order_relaxed);
  if (kestu_udp_send(&s->udp, &peer, sealed, n) >= 0) return true;
  s->send_errors.fetch_add(1, std::memory_order_relaxed);
  return false;
}

}  // namespace

// ---- Output -------------------------------------------------------------------------------------

void log_line(Server* s, const char* format, ...) {
  if (!s->config.log) return;
  char line[512];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  s->config.log(line);
}

std::string printable(const std::string& text) {
  std::string out = text;
  for (char& ch : out) {
    if (ch < 0x20 || ch > 0x7E || ch == '"' || ch == '\\') ch = '?';
  }
  return out;
}

uint64_t fresh_token() {
  // A token hands over a session or a character: nobody may guess one.
  uint64_t t = 0;
  while (t == 0) {
    if (!plat_random_bytes(&t, sizeof t)) {
      fputs("kestu_testserver: the system gives no random numbers; no token can be made\n", stderr);
      abort();
    }
  }
  return t;
}

// ---- Sending ---------------------------------------------------------------------------------------

bool muted(const Server* s) { return s->silence_armed && s->now >= s->silence_from && s->now < s->silence_until; }

int send_to(Server* s, const kestu_addr& peer, uint64_t token, uint8_t type, const Bytes& payload) {
  if (muted(s) || payload.size() > kPayloadMax) return 0;
  Bytes bytes = packet(token, type, payload);
  int refused = seal_and_send(s, peer, bytes) ? 0 : 1;
  // A second seal has its own counter, so the client sees the message twice.
  if (s->config.duplicate) refused += seal_and_send(s, peer, bytes) ? 0 : 1;
  return refused;
}

void send(Server* s, Session* session, uint8_t type, const Bytes& payload) {
  // The room's own counters: only its step thread sends to its members while it steps.
  RoomMetrics& m = session->room->metrics;
  m.bytes_out += kHeader + 3 + payload.size() + KESTU_SECURE_OVERHEAD;
  if (muted(s) || payload.size() > kPayloadMax) return;
  Bytes bytes = packet(session->token, type, payload);
  seal_later(s, session->peer, bytes, &m);
  // A second seal has its own counter, so the client sees the message twice.
  if (s->config.duplicate) seal_later(s, session->peer, bytes, &m);
}

void flush_sends(Server* s) {
  Outbox& box = outbox();
  if (box.count > 0 && box.owner == s) send_outbox(&box);
}

// ---- Life ----------------------------------------------------------------------------------------------

Server* create(const Config& config, std::string* error) {
  auto s = std::make_unique<Server>();
  s->config = config;
  s->random.seed(std::random_device{}());
  if (config.rooms < 1 || config.hash_interval < 0 || config.hash_interval > 255) {
    *error = "rooms must be 1 or more and the hash interval 0 to 255";
    return nullptr;
  }
  uint8_t turn_key[kTurnKeyBytes];
  if (!plat_random_bytes(turn_key, sizeof turn_key)) {
    *error = "the system gives no random numbers";
    return nullptr;
  }
  s->turns = std::make_unique<HandshakeTurns>(turn_key);
  uint8_t private_key[32];
  const std::string& text = config.development_key;
  if (config.key == KeyMode::kDevelopment && text.empty()) {
    kestu_key_development(private_key, nullptr);
  } else if (config.key == KeyMode::kDevelopment) {
    if (!kestu_key_development_of(text.data(), text.size(), private_key, nullptr)) {
      *error = "the development key must be 54 printable ASCII characters";
      return nullptr;
    }
  } else {
    uint8_t unused[32];
    kestu_key_generate(private_key, unused);
  }
  s->secure = kestu_secure_server_create(private_key);
  sodium_memzero(private_key, sizeof(private_key));
  if (s->secure == nullptr) {
    *error = "no memory for the session table";
    return nullptr;
  }
  kestu_udp_secure_server(&s->sealer, s->secure);
  if (!open_relay(s.get(), error)) {
    kestu_secure_server_destroy(s->secure);
    return nullptr;
  }
  if (!make_rooms(s.get(), error) || !open_products(s.get(), error)) {
    close_products(s.get());
    free_rooms(s.get());
    close_relay(s.get());
    kestu_udp_close(&s->udp);
    kestu_secure_server_destroy(s->secure);
    return nullptr;
  }
  return s.release();
}

void destroy(Server* s) {
  if (s == nullptr) return;
  finish(s);
  free_rooms(s);
  close_relay(s);
  // Nothing this thread sealed may wait past the server, for a later one at the same address.
  flush_sends(s);
  kestu_udp_close(&s->udp);
  s->sealer.secure_server = nullptr;
  kestu_secure_server_destroy(s->secure);
  delete s;
}

uint16_t port(const Server* s) { return s->port; }

size_t receive_buffer(const Server* s) { return s->receive_buffer; }

std::string receive_buffer_note(size_t granted) {
  if (granted >= kReceiveBuffer) return "";
  char line[256];
  snprintf(line, sizeof line,
           "receive buffer %zu KiB of the %zu KiB asked for: datagrams may be dropped under load; raise "
           "net.core.rmem_max to %zu or run with CAP_NET_ADMIN",
           granted >> 10, kReceiveBuffer >> 10, kReceiveBuffer);
  return line;
}

std::string public_key_text(const Server* s) {
  uint8_t key[32];
  kestu_secure_server_public_key(s->secure, key);
  char text[KESTU_KEY_TEXT_SIZE];
  kestu_key_format(key, text);
  return text;
}

void update(Server* s, int64_t now_ms) {
  if (s->finished) return;
  uint64_t busy_from = plat_ticks();
  s->now = now_ms;
  s->wakeups += 1;
  if (!s->started) {
    s->started = true;
    s->start_ms = now_ms;
    s->last_sweep_ms = now_ms;
  }
  for (auto& r : s->rooms) r->metrics.inbox = 0;
  relay_inbound(s);
  receive(s);
  timed_switches(s);
  flush_sends(s);
  step_due(s);
  resend_snapshots(s);
  if (now_ms - s->last_sweep_ms >= 250) {
    s->last_sweep_ms = now_ms;
    sweep(s);
  }
  flush_sends(s);
  relay_outbound(s);
  s->counters.sessions = s->sessions.size();
  s->counters.relays = s->relays.size();
  s->counters.characters = s->characters.size();
  s->counters.tickets = s->tickets.size();
  write_metrics_when_due(s);
  s->busy_ms += double(plat_ticks() - busy_from) * 1000.0 / plat_tick_frequency();
}

void wait(Server* s, int timeout_ms) {
  std::vector<plat_pollfd> entries;
  entries.push_back(plat_pollfd{s->udp.socket, PLAT_POLL_READ, 0});
  relay_poll_entries(s, &entries);
  plat_socket_poll(entries.data(), entries.size(), timeout_ms);
}

Counters counters(const Server* s) {
  Counters c = s->counters;
  c.packets_out = s->packets_out.load();
  return c;
}

bool failed(const Server* s) { return s->failed; }

void finish(Server* s) {
  if (s->finished) return;
  s->finished = true;
  close_products(s);
}

std::string summary(const Server* s) {
  std::string ticks;
  for (const auto& r : s->rooms) {
    ticks += (ticks.empty() ? "" : ",") + r->label + ":" + std::to_string(room_tick(r.get()));
  }
  const Counters& c = s->counters;
  char rest[160];
  snprintf(rest, sizeof rest, " welcomes=%" PRIu64 " hash_reports_ok=%" PRIu64 " mismatches=%" PRIu64 " joins=%" PRIu64,
           c.welcomes, c.hash_reports_ok, c.hash_mismatches, c.joins);
  std::string dropped;
  if (!s->config.metrics.empty()) dropped = " metrics_dropped=" + std::to_string(c.metrics_dropped);
  return "summary ticks=" + ticks + rest + dropped;
}

}  // namespace testserver
