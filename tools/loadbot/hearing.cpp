// The server's silence at the end of a run: when any client last heard it,
// and since when there were clients to hear it.
#include <algorithm>

#include "tools/loadbot/loadbot.h"

namespace loadbot {

void hearing_heard(ServerHearing* h, int64_t at) { h->heard_ms = std::max(h->heard_ms, at); }

void hearing_clients(ServerHearing* h, bool any, int64_t now) {
  if (!any) {
    h->clients_since_ms = 0;
  } else if (h->clients_since_ms == 0) {
    h->clients_since_ms = now;
  }
}

ServerHearing hearing_merge(const ServerHearing& a, const ServerHearing& b) {
  ServerHearing m;
  m.heard_ms = std::max(a.heard_ms, b.heard_ms);
  // Both stretches reach to the present, so together they begin at the earlier.
  if (a.clients_since_ms == 0 || b.clients_since_ms == 0) {
    m.clients_since_ms = std::max(a.clients_since_ms, b.clients_since_ms);
  } else {
    m.clients_since_ms = std::min(a.clients_since_ms, b.clients_since_ms);
  }
  return m;
}

int64_t server_silence_ms(const ServerHearing& h, int64_t now, int64_t allowed_ms) {
  if (h.clients_since_ms == 0) return 0;
  // Clients that came lately have not had the time to hear anything.
  const int64_t silence = now - std::max(h.heard_ms, h.clients_since_ms);
  return silence >= kServerSilenceMs + allowed_ms ? silence : 0;
}

int64_t emulated_silence_ms(const Scenario& s) {
  const kestu_impairment& e = s.impairment;
  if (!s.emulate || e.blackout_every_ms <= 0 || e.blackout_len_ms <= 0) return 0;
  return std::min(e.blackout_len_ms, e.blackout_every_ms);
}

}  // namespace loadbot
