// A secure server whose admission tables a test drives directly, in the order
// the server consults them, without key work and on a clock of the test's own:
// thousands of sessions cost microseconds, so tests of how a full table is
// shared run in moments. For the few checks that key work belongs to, the same
// server opens real datagrams too, on the transport clock set to the same time.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "game/foundation/encoding.h"
#include "net/kestu_net.h"
#include "net/secure_admission.h"
#include "net/secure_internal.h"

namespace kestu_test {

inline kestu_addr At(const std::string& text, uint16_t port) {
  kestu_addr a{};
  EXPECT_EQ(kestu_addr_resolve(&a, text.c_str(), port), 1) << text;
  return a;
}

class AdmissionTable {
 public:
  struct Session {
    uint64_t id;  // 0: none
    kestu_addr from;
  };

  // budget: handshakes take from their site's bucket; else every one finds it full.
  explicit AdmissionTable(bool budget = false) : budget_(budget) {
    uint8_t priv[KESTU_KEY_SIZE];
    for (size_t i = 0; i < KESTU_KEY_SIZE; ++i) priv[i] = uint8_t(1 + i);
    server_ = kestu_secure_server_create(priv);
    // A fixed key, so that which sites share a bucket is the same every run.
    memset(server_->admission->hash_key, 0x5A, sizeof server_->admission->hash_key);
    kestu_udp_secure_server(&ep_, server_);
    kestu_net_set_time_source(&AdmissionTable::Clock, this);
  }
  ~AdmissionTable() {
    kestu_net_set_time_source(nullptr, nullptr);
    kestu_udp_close(&ep_);
    kestu_secure_server_destroy(server_);
  }
  AdmissionTable(const AdmissionTable&) = delete;
  AdmissionTable& operator=(const AdmissionTable&) = delete;

  int64_t Now() const { return now_ms_; }
  void AdvanceMs(int64_t ms) { now_ms_ += ms; }

  // A handshake from the address as the server admits it, followed by one
  // data datagram when `data`; false when it was refused (its outcome in
  // last_outcome). Each handshake carries a message of its own, unless
  // `message` (below 2^31) names one, to be resent.
  bool Handshake(const kestu_addr& from, Session* out, bool data = true, int message = -1) {
    uint8_t source[16], initiation[48] = {};
    kestu_addr_source(from.socket_address.addr, source);
    const uint32_t m = message >= 0 ? uint32_t(message) : uint32_t(++messages_ | 0x80000000u);
    memcpy(initiation, &m, sizeof m);
    const uint16_t port = from.socket_address.port_be;
    kestu_secure_expire_idle(server_, now_ms_);
    int32_t at = kestu_secure_repeated_initiation(server_, source, port, initiation);
    if (at >= 0) {
      last_outcome = KESTU_SECURE_HANDSHAKE_AGAIN;
    } else {
      if (!budget_) memset(server_->admission->handshake_budget, 0, sizeof server_->admission->handshake_budget);
      if (!kestu_secure_budget_take(server_, source, now_ms_)) {
        last_outcome = KESTU_SECURE_HANDSHAKE_LIMITED;
        return false;
      }
      at = kestu_secure_slot_for_handshake(server_, source, now_ms_);
      if (at < 0) {
        last_outcome = KESTU_SECURE_HANDSHAKE_FULL;
        return false;
      }
      kestu_secure_clear_slot(server_, uint32_t(at));
      server_->slots[at].session_id = (++sessions_ << KESTU_SECURE_SLOT_BITS) | uint64_t(at);
      kestu_secure_slot_answered(server_, uint32_t(at), source, port, initiation, now_ms_);
      last_outcome = KESTU_SECURE_HANDSHAKE_NEW;
    }
    *out = Session{server_->slots[at].session_id, from};
    return !data || Send(out);
  }
  Session Handshake(const kestu_addr& from) {
    Session s{};
    EXPECT_TRUE(Handshake(from, &s)) << "outcome " << last_outcome;
    return s;
  }

  // One data datagram on the session; true when the server still held it.
  bool Send(Session* s) {
    if (!Holds(*s)) return false;
    kestu_secure_slot_active(server_, uint32_t(s->id % KESTU_SECURE_SESSION_SLOTS), now_ms_);
    return true;
  }

  bool Holds(const Session& s) const {
    return s.id != 0 && server_->slots[s.id % KESTU_SECURE_SESSION_SLOTS].session_id == s.id;
  }
  size_t Held(const std::vector<Session>& sessions) const {
    return size_t(std::count_if(sessions.begin(), sessions.end(), [&](const Session& s) { return Holds(s); }));
  }
  uint32_t Held() const { return kestu_secure_held(server_); }

  // Every invariant of the tables: what a slip in the bookkeeping would break
  // long before a user noticed.
  void ExpectConsistent(const char* when) const {
    char why[256] = {};
    EXPECT_TRUE(kestu_secure_admission_check(server_, now_ms_, why, sizeof why)) << when << ": " << why;
  }

  kestu_secure_counters Counters() const {
    kestu_secure_counters c;
    kestu_secure_server_stats(server_, &c);
    return c;
  }

  // What the server's real open does with the datagram from the address.
  kestu_secure_outcome Open(const kestu_addr& from, const uint8_t* d, size_t n, size_t* reply_length = nullptr) {
    uint8_t plain[64], reply[KESTU_SECURE_MAX_DATAGRAM];
    kestu_addr sender = from;
    size_t length = 0;
    auto outcome = kestu_secure_outcome(-1);
    kestu_secure_open_relayed(&ep_, &sender, from.socket_address.addr, d, n, plain, sizeof plain, reply, &length,
                              &outcome);
    if (reply_length != nullptr) *reply_length = length;
    return outcome;
  }

  kestu_secure_server* server() const { return server_; }
  kestu_secure_outcome last_outcome = KESTU_SECURE_IGNORED;

 private:
  static uint64_t Clock(void* self) { return uint64_t(static_cast<AdmissionTable*>(self)->now_ms_) * 1000000ull; }

  bool budget_;
  int64_t now_ms_ = 1000000;
  uint32_t messages_ = 0;
  uint64_t sessions_ = 0;
  kestu_udp ep_;
  kestu_secure_server* server_ = nullptr;
};

// The sessions of many clients behind one holder: one address (IPv4), one
// IPv6 /64, or one IPv6 /48 with each client in a /64 of its own.
enum class Holder { kIpv4Address, kIpv6Network, kIpv6Site };

inline const char* HolderName(Holder h) {
  return h == Holder::kIpv4Address ? "one IPv4 address" : h == Holder::kIpv6Network ? "one IPv6 /64" : "one IPv6 /48";
}

// Client i of holder number n (0 to 255).
inline kestu_addr ClientOf(Holder h, int n, uint32_t i) {
  char text[64];
  if (h == Holder::kIpv4Address) {
    snprintf(text, sizeof text, "10.%d.0.1", n);
  } else if (h == Holder::kIpv6Network) {
    snprintf(text, sizeof text, "2001:db8:%x:1::%x:%x", n, i >> 16, i & 0xFFFF);
  } else {
    snprintf(text, sizeof text, "2001:db8:%x:%x::1", n, i & 0xFFFF);
  }
  return At(text, uint16_t(1024 + (i & 0x7FFF)));
}

}  // namespace kestu_test
