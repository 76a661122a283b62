// The test game server's sessions: logins and characters, HELLO and RESUME,
// and every message of a running session. A game session is bound to the
// secure session it was opened through; a message whose token names another
// secure session's game is ignored, except RESUME, which moves the game to
// the secure session that proves its token.
#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "game/foundation/version.h"
#include "game/room/room.h"
#include "tests/testserver/server_internal.h"

namespace testserver {

namespace {

// Handles every packet that reaches the test game server. handle_packet reads only the first
// message: LOGIN, HELLO, RESUME and directory queries need no game session, while any other type
// reaches on_session_message only when session_of finds the token bound to the sending secure
// session. LOGIN holds a character and issues a one-use ticket; HELLO spends it to open a Session
// in a room, and a transfer issues a new ticket and ends the session. The peers map keeps
// per-secure-session state (clock, named session, character, cached login answer); end_session is
// the shared exit that sweep, kicks, BYE and transfers go through.
constexpr uint64_t kWrongHashMask = 0x00FF00FF00FF00FFull;
// A session must be this long past its HELLO before take_wrong_hash will pick it.
constexpr int64_t kWrongHashAgeMs = 2500;
// A joined session is kicked this long after its joined_ms when kick_reason is zero or more.
constexpr int64_t kKickAfterJoinMs = 1000;
// The silence window opens this long after the first JOIN on the server.
constexpr int64_t kSilenceAfterJoinMs = 1000;

// Flag bits of a LOGIN: create asks for a new character; with create-or-login too, an existing
// name logs in instead of failing with code 3. The upper four bits are passed to make_character
// when creating.
constexpr uint8_t kLoginCreate = 0x01;
constexpr uint8_t kLoginCreateOrLogin = 0x02;

// device_key has already made this entry with try_emplace, so the lookup finds it rather than
// adding one.
DeviceMetrics& device_of(Session* x) { return x->room->devices[x->device_key]; }

// The session's entry in its room's device table, made when there is room for one more text.
std::string device_key(RoomState* room, const std::string& device) {
  std::string key = printable(device);
  auto& devices = room->devices;
  // The shared kOtherDevices entry does not count toward the limit: if kDevicesPerRoom were 4 and
  // the table held four names plus that entry, 5 - 1 = 4 >= 4, so a fifth new text goes to
  // kOtherDevices while a known text keeps its own key.
  if (devices.count(key) == 0 && devices.size() - devices.count(kOtherDevices) >= kDevicesPerRoom) {
    key = kOtherDevices;
  }
  devices.try_emplace(key);
  return key;
}

// ---- Tickets ----------------------------------------------------------------------------------

void drop_ticket(Server* s, std::list<Ticket>::iterator t, bool expired) {
  // Releases the character hold taken in issue_ticket. The map entry is erased through t->token
  // before the list erase, because t is invalid afterwards.
  release_character(s, t->character);
  if (t->transfer) {
    s->transfers_pending -= 1;
    if (expired) s->transfers_expired += 1;
  }
  s->tickets.erase(t->token);
  s->ticket_queue.erase(t);
}

// Tickets are queued in issue order, so at kTicketLimit the oldest is dropped first and counted as
// expired when it was a transfer.
uint64_t issue_ticket(Server* s, uint64_t character, uint32_t room, bool transfer) {
  while (s->tickets.size() >= kTicketLimit) drop_ticket(s, s->ticket_queue.begin(), true);
  uint64_t token = fresh_token();
  while (s->tickets.count(token) > 0) token = fresh_token();
  s->ticket_queue.push_back(Ticket{token, character, room, transfer, s->now});
  // The map keeps a list iterator; std::list iterators stay valid when other nodes are erased, so
  // the two containers stay in step.
  s->tickets.emplace(token, std::prev(s->ticket_queue.end()));
  hold_character(s, character);
  if (transfer) s->transfers_pending += 1;
  return token;
}

// False when the token names no unused ticket; a ticket is good for one HELLO.
bool take_ticket(Server* s, uint64_t token, Ticket* out) {
  auto it = s->tickets.find(token);
  if (it == s->tickets.end()) return false;
  *out = *it->second;
  // The ticket was copied out above because drop_ticket erases the node it->second points to; the
  // ticket's hold is released here, so the caller must take its own hold, as on_hello does.
  drop_ticket(s, it->second, false);
  return true;
}

// An unknown or already spent token does nothing, so a login ticket that HELLO consumed is
// harmless to withdraw later.
void withdraw_ticket(Server* s, uint64_t token) {
  auto it = s->tickets.find(token);
  if (it != s->tickets.end()) drop_ticket(s, it->second, false);
}

void expire_tickets(Server* s) {
  // issued_ms grows along the queue while s->now does not go backwards, so the loop stops at the
  // first ticket still young.
  while (!s->ticket_queue.empty() && s->now - s->ticket_queue.front().issued_ms > kTicketMs) {
    drop_ticket(s, s->ticket_queue.begin(), true);
  }
}

// Only the vocation comes from the character, 0 for a session without one; all other values are
// fixed. echo carries an ACTION's sequence, or 0 when sent after WELCOME.
void send_status(Server* s, Session* session, uint8_t echo) {
  Status st{};
  st.echo = echo;
  const Character* c = character_by_id(s, session->character);
  st.vocation = c != nullptr ? c->vocation : 0;
  st.level = 3;
  st.experience = 1250;
  st.level_start = 1000;
  st.next_level = 2000;
  st.points = 5;  // unspent
  for (int i = 0; i < 8; ++i) st.attributes[i] = uint16_t(10 + i);
  st.hp = st.hp_max = 120;
  st.st = st.st_max = 80;
  st.ma = st.ma_max = 40;
  st.attack_item = 1;
  st.defence_item = 2;
  st.backpack_slots = 8;
  st.items = {1, 2, 7};
  send(s, session, kStatus, status(st));
}

// Clears the holder only when this secure session is the holder, so another session's claim
// survives; the count kept by hold_character/release_character is a separate matter.
void release_character_of(Server* s, uint64_t secure) {
  auto peer = s->peers.find(secure);
  if (peer == s->peers.end() || peer->second.character == 0) return;
  Character* c = character_by_id(s, peer->second.character);
  if (c != nullptr && c->holder == secure) c->holder = 0;
  peer->second.character = 0;
}

// RESYNC and RESUME can ask for the whole snapshot again; a second or more apart.
bool may_restart_snapshot(Server* s, Session* x) {
  // The first call always succeeds; later calls need kSnapshotRestartMs since the last success,
  // and a refused call does not move restart_ms.
  if (x->restarted && s->now - x->restart_ms < kSnapshotRestartMs) return false;
  x->restarted = true;
  x->restart_ms = s->now;
  return true;
}

// The peer names the session no more: its clock takes the session's last word.
void unname_peer(Peer* peer, Session* x) {
  // Only a session that names its peer stops handle_packet from updating the peer clock, so only
  // then does its own last_heard_ms pass to the peer; max keeps the later time.
  if (x->names_peer) peer->last_heard_ms = std::max(peer->last_heard_ms, x->last_heard_ms);
  x->names_peer = false;
  if (peer->session == x->token) peer->session = 0;
}

// Returns null when the token is unknown or its game belongs to another secure session, which
// keeps a token from working from another connection. On success the reply address and last-heard
// time are refreshed, which keeps sweep away.
Session* session_of(Server* s, uint64_t token, const kestu_addr& from) {
  auto it = s->sessions.find(token);
  if (it == s->sessions.end() || it->second->secure != from.session) return nullptr;
  Session* session = it->second.get();
  session->peer = from;
  session->last_heard_ms = s->now;
  return session;
}

// ---- Login and joining ---------------------------------------------------------------------

uint8_t login_code(Server* s, const Login& login, const uint8_t origin[16], Peer* peer, uint64_t secure,
                   Character** out) {
  // Codes in check order: forced config result, 7 wrong protocol, 8 wrong kind, 4 bad name, 3
  // create-only on an existing name, 1 held by another secure session, then make_character's code;
  // 0 means success with *out set.
  if (s->config.login_result > 0) return uint8_t(s->config.login_result);
  if (login.protocol != kProtocol) return 7;
  if (login.kind != 1) return 8;
  if (!name_valid(login.credential)) return 4;
  auto it = s->characters.find(login.credential);
  bool create = (login.flags & kLoginCreate) != 0;
  if (it != s->characters.end()) {
    if (create && (login.flags & kLoginCreateOrLogin) == 0) return 3;
    // The same secure session may log in again to a character it already holds.
    if (it->second.holder != 0 && it->second.holder != secure) return 1;
    *out = &it->second;
  } else {
    // A character that does not exist yet is made for any login, so that
    // clients without a create option can log in to a fresh server.
    Character* made = nullptr;
    uint8_t code = make_character(s, login.credential, create ? uint8_t(login.flags >> 4) : 0, origin, &made);
    if (code != 0) return code;
    *out = made;
  }
  (*out)->holder = secure;
  // Recorded so release_character_of can clear the holder when this peer leaves or logs in again.
  peer->character = (*out)->id;
  return 0;
}

// Answers LOGIN with a LoginResult; on success the result carries a ticket that the following
// HELLO spends to get this character and room.
void on_login(Server* s, const kestu_addr& from, const uint8_t origin[16], const uint8_t* p, size_t n) {
  Login login;
  if (!read_login(p, n, &login)) return;
  Peer& peer = s->peers[from.session];
  peer.last_heard_ms = s->now;
  // A LOGIN resent because the answer was lost gets the same answer.
  if (peer.answered_login && peer.login_nonce == login.nonce) {
    send_to(s, from, 0, kLoginResult, peer.login_answer);
    return;
  }
  // A new LOGIN ends the peer's running game, frees its character and withdraws its unused login
  // ticket, so each peer has at most one live login ticket.
  if (peer.session != 0) {
    auto it = s->sessions.find(peer.session);
    if (it != s->sessions.end()) end_session(s, it->second.get());
  }
  release_character_of(s, from.session);
  withdraw_ticket(s, peer.login_ticket);
  peer.login_ticket = 0;
  Character* c = nullptr;
  uint8_t code = login_code(s, login, origin, &peer, from.session, &c);
  s->counters.logins += 1;
  log_line(s, "LOGIN name=\"%s\" flags=0x%02x result=%u", printable(login.credential).c_str(), login.flags, code);
  LoginResult r{};
  r.nonce = login.nonce;
  r.code = code;
  if (code == 0) {
    r.character_id = c->id;
    // A room outside 1..rooms.size() falls back to 1; with three rooms, a login asking for 0 or 4
    // gets room 1.
    r.room = login.room >= 1 && login.room <= uint32_t(s->rooms.size()) ? login.room : 1;
    r.transfer_token = issue_ticket(s, c->id, r.room, false);
    r.name = c->name;
    peer.login_ticket = r.transfer_token;
  }
  // The cached answer is tied to this nonce; a LOGIN with any other nonce is worked out afresh.
  peer.answered_login = true;
  peer.login_nonce = login.nonce;
  peer.login_answer = login_result(r);
  send_to(s, from, 0, kLoginResult, peer.login_answer);
}

// room_id is 1-based and callers check its range first; the room is full once its members reach
// session_limit.
bool room_full(const Server* s, uint32_t room_id) {
  const RoomState& room = *s->rooms[room_id - 1];
  return room.members.size() >= room.session_limit;
}

void refuse_hello(Server* s, const kestu_addr& from, uint8_t reason) {
  s->counters.refusals += 1;
  log_line(s, "REFUSE reason=%u", reason);
  send_to(s, from, 0, kRefuse, refuse(reason));
}

// Opens a game session for a HELLO, using a login or transfer ticket when one is given.
void on_hello(Server* s, const kestu_addr& from, const uint8_t* p, size_t n) {
  Hello hello;
  if (!read_hello(p, n, &hello)) return;
  Peer& peer = s->peers[from.session];
  peer.last_heard_ms = s->now;
  if (peer.session != 0) {
    auto it = s->sessions.find(peer.session);
    // A HELLO resent before its WELCOME arrived is answered again, not joined twice.
    if (it != s->sessions.end() && it->second->nonce == hello.nonce) {
      Session* again = it->second.get();
      again->peer = from;
      again->last_heard_ms = s->now;
      welcome_message(s, again);
      send_status(s, again, 0);
      return;
    }
  }
  log_line(s, "HELLO device=\"%s\" room=%u", printable(hello.device).c_str(), hello.room);
  // With no_welcome set, HELLO is logged but never answered.
  if (s->config.no_welcome) return;
  if (hello.protocol != kProtocol) return refuse_hello(s, from, 1);
  if (hello.sim != kSim) return refuse_hello(s, from, 2);
  if (s->config.refuse_reason > 0) return refuse_hello(s, from, uint8_t(s->config.refuse_reason));
  const Ticket* ticket = nullptr;
  Ticket held{};
  if (hello.has_transfer_token && take_ticket(s, hello.transfer_token, &held)) {
    ticket = &held;
    if (held.transfer) s->transfers_arrived += 1;
  }
  // Without a valid ticket the session has character 0, unless login_required refuses it with code
  // 5.
  if (ticket == nullptr && s->config.login_required) return refuse_hello(s, from, 5);
  // Only one game per peer is named: the peer's previous game ends before the new one opens.
  if (peer.session != 0) {
    auto it = s->sessions.find(peer.session);
    if (it != s->sessions.end()) end_session(s, it->second.get());
  }
  uint32_t room_id = ticket != nullptr ? ticket->room : hello.room;
  // The ticket's room or the requested one, clamped to room 1 when out of range.
  if (room_id < 1 || room_id > s->rooms.size()) room_id = 1;
  if (room_full(s, room_id)) return refuse_hello(s, from, 3);
  auto session = std::make_unique<Session>();
  Session* x = session.get();
  x->token = fresh_token();
  x->secure = from.session;
  x->peer = from;
  x->nonce = hello.nonce;
  // Player numbers come from a server-wide counter that only rises.
  x->player = s->next_player++;
  x->room = s->rooms[room_id - 1].get();
  x->device = hello.device;
  x->device_key = device_key(x->room, hello.device);
  x->character = ticket != nullptr ? ticket->character : 0;
  // The session's own hold, balanced by release_character in end_session.
  hold_character(s, x->character);
  x->hello_ms = s->now;
  x->last_heard_ms = s->now;
  s->sessions.emplace(x->token, std::move(session));
  x->room->members.push_back(x);
  peer.session = x->token;
  x->names_peer = true;
  s->counters.welcomes += 1;
  log_line(s, "WELCOME player=%u room=%u tick=%" PRIu64, x->player, room_id, room_tick(x->room));
  welcome_message(s, x);
  send_status(s, x, 0);
  // Records after the room's tick at WELCOME are what start_snapshot and later record sending
  // build on.
  x->records_from = room_tick(x->room);
  start_snapshot(s, x);
}

// RESUME with token 0 or an unknown token is refused with code 4; otherwise the game moves to the
// sending secure session and WELCOME and status are sent again.
void on_resume(Server* s, const kestu_addr& from, uint64_t token, const uint8_t* p, size_t n) {
  Resume resume;
  if (!read_resume(p, n, &resume)) return;
  Peer& peer = s->peers[from.session];
  peer.last_heard_ms = s->now;
  auto it = s->sessions.find(token);
  if (token == 0 || it == s->sessions.end()) {
    log_line(s, "RESUME refused");
    send_to(s, from, 0, kRefuse, refuse(4));
    return;
  }
  Session* x = it->second.get();
  // The old peer is unnamed only if it still pointed at this game, so its clock gets the game's
  // last-heard time.
  if (x->secure != from.session) {
    auto old = s->peers.find(x->secure);
    if (old != s->peers.end() && old->second.session == x->token) unname_peer(&old->second, x);
    x->secure = from.session;
  }
  if (peer.session != x->token) {
    // Another game of this secure session keeps it, but no longer the peer's clock.
    auto other = s->sessions.find(peer.session);
    if (other != s->sessions.end()) unname_peer(&peer, other->second.get());
  }
  peer.session = x->token;
  x->names_peer = true;
  x->peer = from;
  x->last_heard_ms = s->now;
  log_line(s, "RESUME player=%u tick=%" PRIu64, x->player, resume.tick);
  welcome_message(s, x);
  send_status(s, x, 0);
  // A client that was still syncing dropped its chunks: it needs them again.
  if (x->snapshot != nullptr && may_restart_snapshot(s, x)) start_snapshot(s, x);
}

// ---- Running -------------------------------------------------------------------------------------

void on_join(Server* s, Session* x) {
  kestu_entity_id entity;
  if (!x->joined) {
    x->joined = true;
    x->joined_ms = s->now;
    s->counters.joins += 1;
    RoomMetrics& m = x->room->metrics;
    double ms = double(s->now - x->hello_ms);
    m.joins += 1;
    m.join_n += 1;
    m.join_ms_max = std::max(m.join_ms_max, ms);
    kestu_hist_add(&m.join_hist, ms * 1000.0);
    device_of(x).joins += 1;
    if (s->config.silence_ms > 0 && !s->silence_armed) {
      s->silence_armed = true;
      s->silence_from = s->now + kSilenceAfterJoinMs;
      s->silence_until = s->silence_from + s->config.silence_ms;
    }
  }
  // No event when the player already has an entity or a JOIN for it is pending, so repeated JOINs
  // queue at most one.
  if (kestu_room_player_entity(x->room->room, x->player, &entity)) return;
  for (const kestu_event& e : x->room->pending_events) {
    if (e.kind == KESTU_EVENT_JOIN && e.value[0] == x->player) return;
  }
  kestu_event join{};
  join.kind = KESTU_EVENT_JOIN;  // at the default spawn
  join.value[0] = x->player;
  x->room->pending_events.push_back(join);
}

// Inputs live in a ring of kInputAhead slots indexed by tick. With now_tick 100, an input for 99
// is late, one for 100 + kInputAhead is dropped, and one for 103 goes to slot 103 % kInputAhead.
void on_inputs(Server* s, Session* x, const uint8_t* p, size_t n) {
  std::vector<Input> inputs;
  if (!read_inputs(p, n, &inputs)) return;
  uint64_t now_tick = room_tick(x->room);
  RoomMetrics& m = x->room->metrics;
  for (const Input& in : inputs) {
    if (in.tick < now_tick) {
      x->late += 1;
      m.inputs_late += 1;
      device_of(x).late_inputs += 1;
      continue;
    }
    if (in.tick >= now_tick + kInputAhead) {
      m.inputs_dropped += 1;
      continue;
    }
    Session::HeldInput& held = x->inputs[in.tick % kInputAhead];
    held = Session::HeldInput{in.tick, true, in};
    m.inputs_held += 1;
  }
  (void)s;
}

// An unknown tick is only logged. At the forced tick, a hash equal to own ^ kWrongHashMask is the
// echo of hash_for's wrong value and counts neither way; any other mismatch fails the run.
void on_hash_report(Server* s, Session* x, const uint8_t* p, size_t n) {
  TickHash report;
  if (!read_hash_report(p, n, &report)) return;
  x->room->metrics.hash_reports += 1;
  device_of(x).hash_reports += 1;
  uint64_t own;
  if (!own_hash(s, x->room, report.tick, &own)) {
    log_line(s, "HASH_REPORT unknown tick=%" PRIu64 " player=%u", report.tick, x->player);
    return;
  }
  if (x->forced_tick != 0 && report.tick == x->forced_tick && report.hash == (own ^ kWrongHashMask)) {
    // The wrong hash sent back by a client that echoes instead of computing.
    log_line(s, "HASH_REPORT mismatch forced tick=%" PRIu64 " player=%u", report.tick, x->player);
  } else if (own == report.hash) {
    s->counters.hash_reports_ok += 1;
    log_line(s, "HASH_REPORT ok tick=%" PRIu64 " client=%016" PRIx64 " server=%016" PRIx64 " player=%u", report.tick,
             report.hash, own, x->player);
  } else {
    s->counters.hash_mismatches += 1;
    x->room->metrics.hash_mismatches += 1;
    device_of(x).hash_mismatches += 1;
    s->failed = true;
    log_line(s, "HASH_REPORT mismatch tick=%" PRIu64 " client=%016" PRIx64 " server=%016" PRIx64 " player=%u",
             report.tick, report.hash, own, x->player);
  }
}

void on_desync(Server* s, Session* x, const uint8_t* p, size_t n) {
  Desync d;
  if (!read_desync(p, n, &d)) return;
  // A DESYNC at the session's forced tick is the expected result of the wrong hash; any other
  // fails the run.
  bool forced = x->forced_tick != 0 && d.tick == x->forced_tick;
  s->counters.desyncs += 1;
  x->room->metrics.desync_reports += 1;
  device_of(x).desync_reports += 1;
  if (forced) {
    s->counters.forced_desyncs += 1;
  } else {
    s->failed = true;
  }
  log_line(s, "DESYNC tick=%" PRIu64 " own=%016" PRIx64 " server=%016" PRIx64 " device=\"%s\"%s", d.tick, d.own,
           d.server, printable(d.device).c_str(), forced ? " forced" : "");
}

void on_transfer_request(Server* s, Session* x, const uint8_t* p, size_t n) {
  uint32_t room;
  if (!read_transfer_request(p, n, &room)) return;
  if (s->config.deny_transfers > 0 || room < 1 || room > s->rooms.size() || room_full(s, room)) {
    // The configured deny reason wins; a bad or full room is denied with reason 1.
    uint8_t reason = s->config.deny_transfers > 0 ? uint8_t(s->config.deny_transfers) : 1;
    s->counters.denials += 1;
    log_line(s, "TRANSFER_DENIED player=%u room=%u reason=%u", x->player, room, reason);
    send(s, x, kTransferDenied, transfer_denied(room, reason));
    return;
  }
  // The ticket takes its hold before end_session releases the session's, so the character is held
  // without a gap.
  uint64_t ticket = issue_ticket(s, x->character, room, true);
  s->counters.transfers += 1;
  x->room->metrics.transfers_out += 1;
  log_line(s, "TRANSFER player=%u room=%u", x->player, room);
  send(s, x, kTransfer, transfer(room, ticket));
  // The character stays held: the client comes back with the ticket.
  end_session(s, x);
}

// ACTION changes nothing on the server; the reply is a status echoing the action's sequence.
void on_action(Server* s, Session* x, const uint8_t* p, size_t n) {
  Action a;
  if (!read_action(p, n, &a)) return;
  s->counters.actions += 1;
  log_line(s, "ACTION player=%u sequence=%u kind=%u value=%u", x->player, a.sequence, a.kind, a.value);
  send_status(s, x, a.sequence);
}

// Reached only for a session that session_of has tied to the sender; unknown types are ignored.
void on_session_message(Server* s, Session* x, const Message& m) {
  switch (m.type) {
    case kInputs:
      on_inputs(s, x, m.payload, m.length);
      break;
    case kHashReport:
      on_hash_report(s, x, m.payload, m.length);
      break;
    case kNack: {
      Range r;
      if (!read_nack(m.payload, m.length, &r)) break;
      s->counters.nacks += 1;
      x->room->metrics.nacks += 1;
      resend_records(s, x, r.first, r.last);
      break;
    }
    case kSnapshotAck: {
      Ack a;
      // An ack for an earlier snapshot id, or one arriving when no snapshot is running, is
      // ignored.
      if (!read_snapshot_ack(m.payload, m.length, &a) || x->snapshot == nullptr || a.id != x->snapshot_id) break;
      snapshot_acked(s, x, a.leading);
      break;
    }
    case kJoin: {
      uint64_t tick;
      // The tick is read only to validate the message.
      if (read_join(m.payload, m.length, &tick)) on_join(s, x);
      break;
    }
    case kPing: {
      Ping ping;
      if (read_ping(m.payload, m.length, &ping)) send(s, x, kPong, pong(ping.time, room_tick(x->room), x->late));
      break;
    }
    case kBye:
      s->counters.byes += 1;
      log_line(s, "BYE player=%u", x->player);
      // BYE frees the character for logins elsewhere; x is freed by end_session and is not used
      // after it.
      release_character_of(s, x->secure);
      end_session(s, x);
      break;
    case kResync:
      if (!may_restart_snapshot(s, x)) {
        s->counters.resyncs_ignored += 1;
        break;
      }
      s->counters.resyncs += 1;
      x->room->metrics.resyncs += 1;
      device_of(x).resyncs += 1;
      log_line(s, "RESYNC player=%u", x->player);
      start_snapshot(s, x);
      break;
    case kDesync:
      on_desync(s, x, m.payload, m.length);
      break;
    case kTransferRequest:
      on_transfer_request(s, x, m.payload, m.length);
      break;
    case kAction:
      on_action(s, x, m.payload, m.length);
      break;
    default:
      break;
  }
}

Bytes directory_payload(const Server* s) {
  std::vector<Room> rooms;
  // Each room is listed with its id, label and current member count.
  for (const auto& r : s->rooms) rooms.push_back(Room{r->id, uint16_t(r->members.size()), r->label});
  return directory(rooms);
}

}  // namespace

// Sent for a new HELLO, a repeated HELLO and every RESUME; server_tick is the room's tick at that
// moment.
void welcome_message(Server* s, Session* x) {
  Welcome w{};
  w.token = x->token;
  w.player = x->player;
  w.room_name = x->room->name;
  w.scene_count = x->room->scene_count;
  w.seed = x->room->seed;
  w.box_limit = x->room->box_limit;
  w.player_limit = x->room->player_limit;
  w.server_tick = room_tick(x->room);
  w.hash_interval = uint8_t(s->config.hash_interval);
  w.room_index = x->room->id;
  w.room_count = uint32_t(s->rooms.size());
  w.server_version = std::string("kestu testserver ") + kestu_version_short();
  send(s, x, kWelcome, welcome(w));
}

void handle_packet(Server* s, const kestu_addr& from, const uint8_t origin[16], const uint8_t* bytes, size_t length) {
  uint64_t token;
  std::vector<Message> messages;
  if (!read_packet(bytes, length, &token, &messages) || messages.empty()) return;
  // A client sends one message per packet; answering more would let one
  // datagram bring back any number of answers.
  s->counters.messages_ignored += messages.size() - 1;
  const Message& m = messages.front();
  Session* x = nullptr;
  // These four types work without a game session; any other type is dropped unless session_of
  // accepts the token.
  if (m.type != kLogin && m.type != kHello && m.type != kResume && m.type != kDirectoryQuery) {
    x = session_of(s, token, from);
  }
  // The peer's clock is kept here, unless it names the session, which keeps it.
  if (x == nullptr || !x->names_peer) s->peers[from.session].last_heard_ms = s->now;
  switch (m.type) {
    case kLogin:
      on_login(s, from, origin, m.payload, m.length);
      break;
    case kHello:
      on_hello(s, from, m.payload, m.length);
      break;
    case kResume:
      on_resume(s, from, token, m.payload, m.length);
      break;
    case kDirectoryQuery:
      s->directory_queries += 1;
      send_to(s, from, 0, kDirectory, directory_payload(s));
      break;
    default: {
      if (x == nullptr) break;
      RoomMetrics& rm = x->room->metrics;
      // The secure layer's overhead is added so bytes_in counts what arrived on the wire.
      rm.bytes_in += length + KESTU_SECURE_OVERHEAD;
      rm.inbox_peak = std::max(rm.inbox_peak, ++rm.inbox);
      on_session_message(s, x, m);
      break;
    }
  }
}

// The single exit for a game: removes it from the room, drops its pending JOIN, queues a LEAVE
// only if the player has an entity, unnames its peer and releases the session's hold. The
// character's holder is cleared only by callers that call release_character_of first.
void end_session(Server* s, Session* x) {
  RoomState* room = x->room;
  auto& members = room->members;
  members.erase(std::remove(members.begin(), members.end(), x), members.end());
  auto& pending = room->pending_events;
  pending.erase(
      std::remove_if(pending.begin(), pending.end(),
                     [&](const kestu_event& e) { return e.kind == KESTU_EVENT_JOIN && e.value[0] == x->player; }),
      pending.end());
  kestu_entity_id entity;
  if (kestu_room_player_entity(room->room, x->player, &entity)) {
    kestu_event leave{};
    leave.kind = KESTU_EVENT_LEAVE;
    leave.value[0] = x->player;
    pending.push_back(leave);
  }
  auto peer = s->peers.find(x->secure);
  if (peer != s->peers.end() && peer->second.session == x->token) unname_peer(&peer->second, x);
  forget_snapshot(s, x);
  release_character(s, x->character);
  // Erased last: this frees the Session, and every step above reads x.
  s->sessions.erase(x->token);
}

// Quiet sessions are collected first because end_session erases from s->sessions, which would
// break the loop over it.
void sweep(Server* s) {
  std::vector<Session*> quiet;
  for (auto& [token, x] : s->sessions) {
    if (s->now - x->last_heard_ms > kQuietMs) quiet.push_back(x.get());
  }
  for (Session* x : quiet) {
    log_line(s, "LOST player=%u", x->player);
    x->room->metrics.dropped += 1;
    release_character_of(s, x->secure);
    end_session(s, x);
  }
  for (auto it = s->peers.begin(); it != s->peers.end();) {
    // A peer is forgotten only when quiet and naming no session, and its character's holder is
    // cleared first.
    if (s->now - it->second.last_heard_ms > kQuietMs && it->second.session == 0) {
      release_character_of(s, it->first);
      it = s->peers.erase(it);
    } else {
      ++it;
    }
  }
  expire_tickets(s);
}

// Each SILENCE line is logged once, when s->now passes its bound.
void timed_switches(Server* s) {
  if (s->silence_armed) {
    if (!s->silence_logged && s->now >= s->silence_from) {
      s->silence_logged = true;
      log_line(s, "SILENCE begin ms=%d", s->config.silence_ms);
    }
    if (!s->silence_end_logged && s->now >= s->silence_until) {
      s->silence_end_logged = true;
      log_line(s, "SILENCE end");
    }
  }
  // A negative kick_reason turns kicking off.
  if (s->config.kick_reason < 0) return;
  std::vector<Session*> due;
  for (auto& [token, x] : s->sessions) {
    // Collected before ending, for the same reason as in sweep; kicked keeps a session from being
    // counted twice.
    if (x->joined && !x->kicked && s->now - x->joined_ms >= kKickAfterJoinMs) due.push_back(x.get());
  }
  for (Session* x : due) {
    x->kicked = true;
    s->counters.kicks += 1;
    x->room->metrics.kicked += 1;
    device_of(x).kicked += 1;
    log_line(s, "KICK player=%u reason=%d", x->player, s->config.kick_reason);
    send(s, x, kKick, kick(uint8_t(s->config.kick_reason)));
    release_character_of(s, x->secure);
    end_session(s, x);
  }
}

// The one wrong HASH goes to a session that has been joined long enough for
// its client to resync (the client allows one RESYNC every 2 s).
// Each session joined long enough gets one wrong HASH.
static bool take_wrong_hash(Server* s, Session* x, uint64_t tick) {
  // A session qualifies only while wrong_hash is on, it has no forced tick yet, it has joined, and
  // kWrongHashAgeMs have passed since its HELLO.
  if (!s->config.wrong_hash || x->forced_tick != 0 || !x->joined || s->now - x->hello_ms < kWrongHashAgeMs) {
    return false;
  }
  x->forced_tick = tick;
  log_line(s, "WRONG_HASH player=%u tick=%" PRIu64, x->player, tick);
  return true;
}

// Takes the true hash for the tick and returns it XORed with kWrongHashMask at most once per
// session; the tick is stored so the reply can be recognised.
uint64_t hash_for(Server* s, Session* x, uint64_t tick, uint64_t hash) {
  return take_wrong_hash(s, x, tick) ? hash ^ kWrongHashMask : hash;
}

}  // namespace testserver
