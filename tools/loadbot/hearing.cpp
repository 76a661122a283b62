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

namespace {

// A client waiting for an answer asks again at least this often (ms): the
// thin and the simulating clients' resends of LOGIN and RESUME.
constexpr int64_t kAskAgainMs = 300;
// Beyond this (ms), a loss explains any silence.
constexpr int64_t kLongestAllowanceMs = 3600000;

int64_t floor_div(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0); }

// The delay a surviving datagram is handed over with, at the least or the
// most: a delay of 0 or less hands it over at once.
int64_t delay_ms(const kestu_impairment& e, int sign) {
  const int64_t jitter = e.jitter_ms > 0 ? e.jitter_ms : 0;
  return std::max<int64_t>(0, int64_t(e.latency_ms) + sign * jitter);
}

}  // namespace

int64_t blackouts_heard_ms(const kestu_impairment& e, int64_t from, int64_t to) {
  if (to <= from || e.blackout_every_ms <= 0 || e.blackout_len_ms <= 0) return 0;
  const int64_t period = e.blackout_every_ms;
  // Heard, a blackout at the start of each period begins once what came in
  // before it (the least delay) is out, and ends with the first datagram after
  // it (the most delay).
  const int64_t start = delay_ms(e, -1);
  const int64_t width = std::min<int64_t>(e.blackout_len_ms, period) + delay_ms(e, +1) - start;
  if (width >= period) return to - from;
  // Blacked-out time from the first window's start up to t, one window a period.
  auto covered = [&](int64_t t) {
    const int64_t periods = floor_div(t - start, period);
    return periods * width + std::min(t - start - periods * period, width);
  };
  return covered(to) - covered(from);
}

int64_t unheard_allowance_ms(const kestu_impairment* e) {
  if (e == nullptr) return kUnheardAtEndMs;
  // A question or its answer lost, in a million.
  const int64_t kept = 1000 - std::clamp<int64_t>(e->loss_permille, 0, 1000);
  const double lost = double(1000000 - kept * kept) / 1e6;
  int64_t allowance = kUnheardAtEndMs;
  if (lost > 0) {
    // Questions until all of them going unanswered is a chance in 10000.
    double all_lost = 1;
    int64_t asked = 0;
    while (all_lost >= 1e-4) {
      if (lost >= 1 || asked * kAskAgainMs > kLongestAllowanceMs) return INT64_MAX;
      all_lost *= lost;
      asked++;
    }
    allowance = std::max(allowance, asked * kAskAgainMs);
  }
  return allowance + 2 * delay_ms(*e, +1);
}

bool unheard_at_end(int64_t now, int64_t quiet_since, const kestu_impairment* emulated) {
  const int64_t silence = now - quiet_since;
  const int64_t excused = emulated != nullptr ? blackouts_heard_ms(*emulated, quiet_since, now) : 0;
  const int64_t allowance = unheard_allowance_ms(emulated);
  return allowance != INT64_MAX && silence - excused > allowance;
}

std::string silence_text(int64_t ms) { return std::to_string((ms + 500) / 1000) + " s"; }

int64_t server_silence_ms(const ServerHearing& h, int64_t now, const kestu_impairment* emulated) {
  if (h.clients_since_ms == 0) return 0;
  // Clients that came lately have not had the time to hear anything.
  const int64_t since = std::max(h.heard_ms, h.clients_since_ms);
  const int64_t silence = now - since;
  // A blackout excuses only the silence it made, where it made it.
  const int64_t excused = emulated != nullptr ? blackouts_heard_ms(*emulated, since, now) : 0;
  return silence - excused >= kServerSilenceMs ? silence : 0;
}

}  // namespace loadbot
