// The dispatcher's budget of key-work time and the turns its handshakes take.
#include "tests/testserver/pass_budget.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

#include "net/udp.h"

namespace testserver {

static_assert(kTurnKeyBytes == crypto_shorthash_KEYBYTES);

void KeyWorkBudget::refill(int64_t now_ns) {
  if (!started_) {
    started_ = true;
    last_ns_ = now_ns;
    balance_ns_ = kKeyWorkBurstNs;
    return;
  }
  if (now_ns <= last_ns_) {
    last_ns_ = now_ns;
    return;
  }
  // Past the time that fills the burst from the deepest debt, more wall time adds nothing: no product overflows.
  const int64_t enough = 3 * kKeyWorkBurstNs * 100 / kKeyWorkSharePercent;
  const int64_t elapsed = std::min(now_ns - last_ns_, enough);
  last_ns_ = now_ns;
  balance_ns_ = std::min(balance_ns_ + elapsed * kKeyWorkSharePercent / 100, kKeyWorkBurstNs);
}

void KeyWorkBudget::spend(int64_t ns) {
  balance_ns_ = std::max(balance_ns_ - std::min(std::max<int64_t>(ns, 0), 4 * kKeyWorkBurstNs), -2 * kKeyWorkBurstNs);
}

HandshakeTurns::HandshakeTurns(const uint8_t key[kTurnKeyBytes]) { memcpy(key_, key, kTurnKeyBytes); }

uint32_t HandshakeTurns::bucket_of(const uint8_t address[16]) const {
  uint8_t site[16];
  kestu_addr_site(address, site);
  uint8_t hash[crypto_shorthash_BYTES];
  crypto_shorthash(hash, site, sizeof site, key_);
  uint64_t h = 0;
  memcpy(&h, hash, sizeof h);
  return uint32_t(h % kTurnBuckets);
}

void HandshakeTurns::order(std::span<const uint32_t> buckets, std::vector<uint32_t>* order) {
  struct Place {
    uint32_t round;
    int64_t last_ns;
    uint32_t index;
  };
  std::vector<Place> places(buckets.size());
  for (size_t i = 0; i < buckets.size(); ++i) {
    const uint32_t b = buckets[i];
    places[i] = Place{rounds_[b]++, last_ns_[b], uint32_t(i)};
  }
  for (const uint32_t b : buckets) rounds_[b] = 0;
  // Serving a bucket puts it last, so rounds in the order of the times the
  // pass began with are the order "least recently served first" gives.
  std::sort(places.begin(), places.end(), [](const Place& a, const Place& b) {
    if (a.round != b.round) return a.round < b.round;
    if (a.last_ns != b.last_ns) return a.last_ns < b.last_ns;
    return a.index < b.index;
  });
  order->resize(places.size());
  for (size_t i = 0; i < places.size(); ++i) (*order)[i] = places[i].index;
}

}  // namespace testserver
