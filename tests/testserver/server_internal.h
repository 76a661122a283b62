// Internal to the test game server: its sessions, characters, rooms, relay
// connections and the calls its parts make of each other.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "game/foundation/hist.h"
#include "game/foundation/record.h"
#include "net/kestu_net.h"
#include "platform/files.h"
#include "tests/testserver/pass_budget.h"
#include "tests/testserver/relay_rules.h"
#include "tests/testserver/testserver.h"
#include "tests/testserver/wire.h"

struct kestu_room;

namespace testserver {

inline constexpr int kHistory = 1024;      // records kept for NACK
inline constexpr int kHashHistory = 256;   // own hashes kept for HASH_REPORT
inline constexpr int kInputAhead = 64;     // future input ticks held per session
inline constexpr int64_t kQuietMs = 5000;  // a session or login that hears nothing this long ends
// Snapshot chunks go out at most a window ahead of the client's acknowledgement;
// a round without progress resends the window, waiting twice as long each time.
inline constexpr uint32_t kSnapshotWindow = 64;
inline constexpr int64_t kSnapshotResendMs = 250;
inline constexpr int64_t kSnapshotResendMaxMs = 2000;
// RESYNC, and RESUME while syncing, start a session's snapshot over at most this often.
inline constexpr int64_t kSnapshotRestartMs = 1000;
inline constexpr int kMaxTicksPerUpdate = 10;
// A client sends HELLO at once after LOGIN_RESULT or TRANSFER and every 200 ms
// after: a ticket unused for this long is never coming back.
inline constexpr int64_t kTicketMs = 60000;
// Unused tickets kept at most, one per secure session slot; past it the oldest goes.
inline constexpr size_t kTicketLimit = 16384;
// Device texts a room keeps apart: the metrics tool keeps 2048 room-device
// pairs for 64 rooms. Sessions of any further device are counted together.
inline constexpr size_t kDevicesPerRoom = 32;
inline constexpr char kOtherDevices[] = "other devices";
inline constexpr uint32_t kScenePlayerLimit = 16;  // a scene room's, as the client's offline scene has

struct RoomState;

inline constexpr size_t kNotInFlight = ~size_t(0);

struct Session {
  uint64_t token = 0;
  uint64_t secure = 0;  // the secure session it speaks through
  // Its secure session's peer names it: that peer's clock is then this
  // session's last_heard_ms, handed over when the peer stops naming it.
  bool names_peer = false;
  kestu_addr peer{};
  uint64_t nonce = 0;
  uint32_t player = 0;
  RoomState* room = nullptr;
  std::string device;
  std::string device_key;    // its entry in the room's device table
  uint64_t character = 0;    // 0: none
  uint64_t forced_tick = 0;  // the tick of the wrong HASH this session was sent; 0: none
  int64_t hello_ms = 0;
  int64_t last_heard_ms = 0;

  std::shared_ptr<const Bytes> snapshot;  // while chunks are unacknowledged
  uint64_t snapshot_id = 0;
  uint32_t chunks = 0;
  uint32_t acked = 0;
  uint32_t sent = 0;  // chunks sent at least once
  int64_t snapshot_sent_ms = 0;
  int64_t resend_wait_ms = kSnapshotResendMs;
  size_t in_flight_at = kNotInFlight;  // its place in the server's snapshots_in_flight
  bool restarted = false;              // by RESYNC or RESUME, at restart_ms
  int64_t restart_ms = 0;
  uint64_t records_from = 0;

  bool joined = false;
  int64_t joined_ms = 0;
  uint32_t late = 0;
  struct HeldInput {
    uint64_t tick;
    bool set;
    Input input;
  } inputs[kInputAhead]{};
  bool kicked = false;
};

// The site a character counts against: kestu_addr_site of the address that made it.
using CharacterSite = std::array<uint8_t, 16>;

struct Character {
  uint64_t id = 0;
  std::string name;
  uint8_t vocation = 0;
  uint64_t holder = 0;  // the secure session logged in with it; 0: free
  CharacterSite site{};
  bool recent = false;  // made within the last ten minutes: counts against its site while nothing holds it
  uint32_t holds = 0;   // game sessions and unused tickets that name it
  std::list<Character*>::iterator idle_at;  // its place among the characters nothing holds, while holds is 0
};

struct MadeCharacter {
  uint64_t id;
  int64_t made_ms;
};

// What a transfer token from LOGIN_RESULT or TRANSFER lets its HELLO do.
struct Ticket {
  uint64_t token;
  uint64_t character;
  uint32_t room;
  bool transfer;  // from TRANSFER, not from a login
  int64_t issued_ms;
};

// What a room's metrics line reports: totals since the start, and what the
// present second gathered (reset after each line).
struct RoomMetrics {
  uint64_t late_ticks, joins, bytes_in, bytes_out, inputs_applied, inputs_late, inputs_dropped, inputs_held, nacks,
      hash_reports, hash_mismatches, desync_reports, resyncs, snapshots, snapshot_bytes, dropped, kicked, transfers_out,
      send_errors;
  uint64_t steps;
  double step_ms_sum, step_ms_max, late_ms_max;
  kestu_hist step_hist;
  uint64_t join_n;
  double join_ms_max;
  kestu_hist join_hist;
  uint32_t inbox, inbox_peak;  // messages from the room's sessions in one update
};

// A device text's totals in one room.
struct DeviceMetrics {
  uint64_t joins, hash_reports, hash_mismatches, desync_reports, resyncs, kicked, late_inputs;
};

// What the server knows of one secure session.
struct Peer {
  int64_t last_heard_ms = 0;
  uint64_t session = 0;  // game session token; 0: none
  bool answered_login = false;
  uint64_t login_nonce = 0;
  Bytes login_answer;
  uint64_t character = 0;     // the character it holds; 0: none
  uint64_t login_ticket = 0;  // the ticket of its latest login, withdrawn by the next
};

struct RoomState {
  uint32_t id = 0;
  kestu_room* room = nullptr;
  std::string label;  // "room<ID>": the directory's, the metrics' and the tick log's name
  std::string name;   // the room's own: its scene, or "room<ID>" for a description
  uint32_t scene_count = 0;
  uint64_t seed = 0;
  uint32_t box_limit = 0;
  uint32_t player_limit = 0;   // the room's own, as WELCOME gives it
  uint32_t session_limit = 0;  // sessions admitted at once; a HELLO beyond is refused
  struct Stored {
    uint64_t tick;
    bool valid;
    Bytes bytes;  // version-1 encoding
  };
  std::vector<Stored> history = std::vector<Stored>(kHistory);
  struct OwnHash {
    uint64_t tick;
    uint64_t hash;
    bool valid;
  } hashes[kHashHistory]{};
  std::vector<Session*> members;
  std::vector<kestu_event> pending_events;
  kestu_record record{};  // the tick being stepped
  int step_result = 0;
  bool records_sent = false;  // the step thread stored and sent this tick's record
  uint64_t snapshot_tick = ~0ull;
  std::shared_ptr<const Bytes> snapshot;
  const std::string* description = nullptr;  // the text it was made from; none for a scene

  int64_t step_ns = 0;  // the last step's time, taken by whichever thread stepped it
  RoomMetrics metrics{};
  std::map<std::string, DeviceMetrics> devices;  // at most kDevicesPerRoom texts and kOtherDevices
  plat_append_file log;                          // the tick log
  uint64_t log_checkpoint = ~0ull;               // the tick of the last checkpoint written
};

class StepPool;
// Defined where the pool is, so the server's record needs no more than its name.
struct StepPoolDeleter {
  void operator()(StepPool* pool) const;
};

struct RelayConnection {
  plat_socket tcp = PLAT_INVALID_SOCKET;
  kestu_udp udp;
  uint8_t address[16] = {};  // the peer's
  RelayClocks clocks;        // what keeps it open, and live
  RelayReader in;
  Bytes out;
};

// A handshake a pass read, answered or dropped before the pass ends.
struct WaitingHandshake {
  kestu_addr from;
  uint8_t datagram[KESTU_SECURE_KSTI_SIZE];
};

struct Server {
  Config config;
  kestu_udp udp;                           // plain: the server reads and writes datagrams itself
  std::unique_ptr<kestu_udp_burst> burst;  // what one receive took
  kestu_udp sealer;                        // no socket: holds the secure server for seal and open
  kestu_secure_server* secure = nullptr;
  plat_socket listener = PLAT_INVALID_SOCKET;
  int64_t listener_rest_until_ms = 0;  // descriptors ran out: no accept before then
  uint16_t port = 0;
  size_t receive_buffer = 0;  // the UDP port's, as granted
  kestu_addr self{};          // where the relay delivers: the UDP port on its address, or on loopback
  std::vector<std::unique_ptr<RelayConnection>> relays;
  std::unordered_map<uint16_t, RelayConnection*> relay_ports;  // by the port of its UDP socket
  size_t relay_turn = 0;                  // the relay connection read first in the next pass; turns go round
  int64_t relay_excess_ms = kRelayNever;  // when the relay last looked for sites past their cap
  RelayTakes relay_takes;                 // what each site may still take of a full relay's quiet connections
  RelayKeeping relay_keeping;             // which connection each session keeps

  // The handshakes a pass read and each one's turn: scratch, kept for its room.
  std::vector<WaitingHandshake> handshakes;
  std::vector<uint32_t> handshake_buckets, handshake_order;
  KeyWorkBudget key_work;  // what key work may take of the wall time
  std::unique_ptr<HandshakeTurns> turns;

  std::vector<std::unique_ptr<RoomState>> rooms;
  std::unique_ptr<StepPool, StepPoolDeleter> pool;
  std::unordered_map<uint64_t, std::unique_ptr<Session>> sessions;
  std::vector<Session*> snapshots_in_flight;  // the sessions with snapshot chunks unacknowledged
  std::unordered_map<uint64_t, Peer> peers;
  std::unordered_map<std::string, Character> characters;   // by name; at most config.characters
  std::unordered_map<uint64_t, Character*> character_ids;  // the same, by id
  std::list<Character*> idle_characters;                   // nothing holds them; least recently used first
  std::deque<MadeCharacter> made_queue;                    // the recently made, oldest first
  std::map<CharacterSite, uint32_t> idle_made;             // per site: the recently made ones that nothing holds
  std::list<Ticket> ticket_queue;                          // unused tickets, oldest first
  std::unordered_map<uint64_t, std::list<Ticket>::iterator> tickets;  // the same, by token
  uint64_t transfers_pending = 0, transfers_expired = 0;
  uint64_t next_character = 1000;
  uint32_t next_player = 1;
  std::mt19937_64 random;  // decides which records to drop; never a token

  bool started = false;
  int64_t start_ms = 0;
  int64_t now = 0;
  uint64_t ticks = 0;
  int64_t last_sweep_ms = 0;

  // Switch state.
  bool silence_armed = false;
  int64_t silence_from = 0, silence_until = 0;
  bool silence_logged = false, silence_end_logged = false;

  bool failed = false;
  Counters counters{};
  std::atomic<uint64_t> packets_out{0};  // step threads send too

  // Products.
  plat_append_lines metrics;      // the metrics file, never waited for; closed while a pipe there has no reader
  bool metrics_asked = false;     // opened, or a pipe waiting for its reader
  bool metrics_failed = false;    // a write failed: no more lines
  bool metrics_dropping = false;  // lines have been dropped, and it was said
  int64_t last_metrics_ms = 0;
  bool metrics_written = false;
  bool finished = false;
  double busy_ms = 0;
  uint64_t wakeups = 0, routed = 0, unroutable = 0, directory_queries = 0;
  std::atomic<uint64_t> send_errors{0};  // step threads send too
  uint64_t transfers_arrived = 0;
  uint32_t max_burst = 0;
};

// ---- Output (server.cpp) ------------------------------------------------------------------

void log_line(Server* s, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A client's text with anything unprintable or quoting replaced.
std::string printable(const std::string& text);
// A fresh non-zero token from the system's generator.
uint64_t fresh_token();

// ---- Sending (server.cpp) ------------------------------------------------------------------

bool muted(const Server* s);
// Seals one message in a packet for the peer and sends it (twice when
// duplicating); the number of datagrams the system refused.
int send_to(Server* s, const kestu_addr& peer, uint64_t token, uint8_t type, const Bytes& payload);
// Seals one message for the session; it leaves with the calling thread's next
// flush_sends, or sooner when enough wait.
void send(Server* s, Session* session, uint8_t type, const Bytes& payload);
// Sends what this thread sealed for the server's sessions, in order.
void flush_sends(Server* s);

// ---- Rooms (rooms.cpp) -----------------------------------------------------------------------

bool make_rooms(Server* s, std::string* error);
void free_rooms(Server* s);
void step_due(Server* s);
uint64_t room_tick(const RoomState* room);
void start_snapshot(Server* s, Session* x);
// The client holds the leading chunks: more may go out.
void snapshot_acked(Server* s, Session* x, uint32_t leading);
// The session's snapshot goes out no more: acknowledged, or the session ends.
void forget_snapshot(Server* s, Session* x);
// Resends the window of each snapshot in flight whose wait has passed.
void resend_snapshots(Server* s);
void resend_records(Server* s, Session* x, uint64_t first, uint64_t last);
bool own_hash(const Server* s, const RoomState* room, uint64_t tick, uint64_t* hash);
void welcome_message(Server* s, Session* x);

// ---- Sessions (sessions.cpp) -------------------------------------------------------------------

// origin: the peer's own address, the relay player's when it came through the relay.
void handle_packet(Server* s, const kestu_addr& from, const uint8_t origin[16], const uint8_t* bytes, size_t length);
void end_session(Server* s, Session* x);
void sweep(Server* s);
void timed_switches(Server* s);
// The hash a session is sent for the tick: its own, or once, when the wrong
// hash switch is on, a wrong one.
uint64_t hash_for(Server* s, Session* x, uint64_t tick, uint64_t hash);

// ---- Characters (characters.cpp) ----------------------------------------------------------------

Character* character_by_id(Server* s, uint64_t id);
// A new character for the name, counted against the origin's site: 0 with
// it in out, or 5 ("the server is full") when that site left too many
// behind lately or every character is held. Nothing holds it yet.
uint8_t make_character(Server* s, const std::string& name, uint8_t vocation, const uint8_t origin[16], Character** out);
// A game session or an unused ticket names the character (0 or one forgotten: nothing).
void hold_character(Server* s, uint64_t id);
void release_character(Server* s, uint64_t id);

// ---- Products (products.cpp) --------------------------------------------------------------------

// Opens the tick logs and the metrics file the configuration names; false, with the reason, when one cannot be written.
bool open_products(Server* s, std::string* error);
// The stepped tick's record, then a checkpoint of the tick reached when a hash is given.
void log_tick(Server* s, RoomState* r, const uint64_t* checkpoint);
// A host line and a line per room once a second, and the closing ones.
void write_metrics_when_due(Server* s);
// One line to the metrics file without waiting: dropped and counted when the
// file does not take it now (a pipe with no reader, or full).
void write_metrics_line(Server* s, const std::string& line);
void close_products(Server* s);

// ---- Relay (relay.cpp) ------------------------------------------------------------------------

bool open_relay(Server* s, std::string* error);
void close_relay(Server* s);
// Frames from TCP go out as datagrams to the server's UDP port.
void relay_inbound(Server* s);
// Datagrams from the server go back as frames.
void relay_outbound(Server* s);
// What the secure layer's open did with a datagram the connection passed on: what keeps it open and live. Nothing
// for a datagram no relay connection passed on (null).
void relay_took(Server* s, RelayConnection* relay, kestu_secure_outcome outcome, uint64_t session);
void relay_poll_entries(Server* s, std::vector<plat_pollfd>* entries);

}  // namespace testserver
