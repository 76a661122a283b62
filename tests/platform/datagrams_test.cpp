// Tests of the batched datagram set, each run on both backends: every datagram
// handed over once and in order, buffers running out, one wait taking what
// many sockets hold, a socket closed with receives in flight, thousands of
// members; the readiness backend's burst for a socket reported twice; and the
// fall back to readiness where the system refuses completions.
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/datagrams.h"
#include "platform/files.h"
#include "platform/socket.h"

namespace {

plat_sockaddr6 Loopback(uint16_t port) {
  plat_sockaddr6 a{};
  a.family = PLAT_AF_INET6;
  a.port_be = uint16_t(port >> 8 | port << 8);
  a.addr[10] = a.addr[11] = 0xFF;
  a.addr[12] = 127;
  a.addr[15] = 1;
  return a;
}

plat_socket OpenSocket() {
  plat_socket s = plat_socket_udp6();
  EXPECT_NE(s, PLAT_INVALID_SOCKET);
  EXPECT_TRUE(plat_socket_set_dual_stack(s));
  EXPECT_TRUE(plat_socket_bind_any(s, 0));
  EXPECT_TRUE(plat_socket_set_nonblocking(s));
  return s;
}

struct Got {
  uint64_t key;
  std::string bytes;
};

class Datagrams : public testing::TestWithParam<plat_datagrams_backend> {
 protected:
  void SetUp() override { Make(4096); }
  void TearDown() override {
    plat_datagrams_destroy(set_);
    for (plat_socket s : sockets_) plat_socket_close(s);
  }

  void Make(int buffers) {
    plat_datagrams_destroy(set_);
    plat_datagrams_options options;
    options.buffers = buffers;
    options.readiness = GetParam() == PLAT_DATAGRAMS_READINESS;
    set_ = plat_datagrams_create(options);
    ASSERT_NE(set_, nullptr);
    const plat_datagrams_backend got = plat_datagrams_backend_of(set_);
    if (got == GetParam()) return;
    // Readiness is there wherever sockets are: a set asked for it that runs
    // io_uring is a fault. Only io_uring may be missing from a host.
    if (GetParam() == PLAT_DATAGRAMS_READINESS) {
      FAIL() << "asked for readiness, got " << plat_datagrams_backend_name(got);
    }
    GTEST_SKIP() << "io_uring cannot be set up on this host: the io_uring case does not run";
  }

  // A new member under the key; the socket is closed at the end.
  plat_socket Member(uint64_t key) {
    plat_socket s = OpenSocket();
    sockets_.push_back(s);
    ports_.insert(Loopback(plat_socket_local_port(s)).port_be);
    EXPECT_TRUE(plat_datagrams_add(set_, s, key));
    return s;
  }

  void Send(plat_socket to, const std::string& bytes) {
    if (sender_ == PLAT_INVALID_SOCKET) {
      sender_ = OpenSocket();
      sockets_.push_back(sender_);
      ports_.insert(Loopback(plat_socket_local_port(sender_)).port_be);
    }
    plat_sockaddr6 address = Loopback(plat_socket_local_port(to));
    ASSERT_EQ(plat_socket_sendto(sender_, bytes.data(), bytes.size(), &address), long(bytes.size()));
  }

  // A datagram from one of this test's sockets.
  bool Ours(const plat_sockaddr6& from) const { return ports_.count(from.port_be) > 0; }

  // What waits hand over until `count` datagrams came or a wait found none;
  // `most` bounds each wait's.
  std::vector<Got> Collect(size_t count, int most = 4096, std::vector<int>* per_wait = nullptr) {
    std::vector<plat_received> out(static_cast<size_t>(most));
    std::vector<Got> got;
    while (got.size() < count) {
      int n = plat_datagrams_wait(set_, out.data(), most, 1000);
      EXPECT_GE(n, 0);
      if (n <= 0) break;
      if (per_wait != nullptr) per_wait->push_back(n);
      for (int i = 0; i < n; ++i) {
        // Tests beside this one send to ports the system hands out again: only our own sockets' datagrams count.
        if (!Ours(out[size_t(i)].from)) continue;
        got.push_back(Got{out[size_t(i)].key,
                          std::string(reinterpret_cast<const char*>(out[size_t(i)].data), out[size_t(i)].length)});
      }
    }
    return got;
  }

  plat_datagrams* set_ = nullptr;
  plat_socket sender_ = PLAT_INVALID_SOCKET;
  std::vector<plat_socket> sockets_;
  std::set<uint16_t> ports_;  // the local ports of the sockets above
};

std::string BackendName(const testing::TestParamInfo<plat_datagrams_backend>& info) {
  return info.param == PLAT_DATAGRAMS_COMPLETIONS ? "io_uring" : "readiness";
}

INSTANTIATE_TEST_SUITE_P(Backends, Datagrams, testing::Values(PLAT_DATAGRAMS_COMPLETIONS, PLAT_DATAGRAMS_READINESS),
                         BackendName);

TEST_P(Datagrams, EachDatagramComesOnceInOrderWithItsKeyAndSender) {
  plat_socket a = Member(1);
  plat_socket b = Member(2);
  EXPECT_FALSE(plat_datagrams_add(set_, a, 3)) << "a socket is a member once";
  std::vector<plat_received> out(8);
  EXPECT_EQ(plat_datagrams_wait(set_, out.data(), 8, 0), 0) << "nothing arrived";
  for (int i = 0; i < 5; ++i) {
    Send(a, "a" + std::to_string(i));
    Send(b, "b" + std::to_string(i));
  }
  // A send from the set leaves (with the next wait, or at once) and comes back through it.
  plat_sockaddr6 to_b = Loopback(plat_socket_local_port(b));
  ASSERT_EQ(plat_datagrams_send(set_, a, "from a", 6, &to_b), 6);
  std::vector<Got> got = Collect(11);
  ASSERT_EQ(got.size(), 11u);
  std::string of_a, of_b;
  for (const Got& g : got) (g.key == 1 ? of_a : of_b) += g.bytes + " ";
  EXPECT_EQ(of_a, "a0 a1 a2 a3 a4 ");
  EXPECT_EQ(of_b, "b0 b1 b2 b3 b4 from a ");
  EXPECT_EQ(plat_datagrams_wait(set_, out.data(), 8, 50), 0) << "nothing is handed over twice";

  // The sender's address comes with the datagram, and a new key holds from the next wait.
  ASSERT_TRUE(plat_datagrams_rekey(set_, a, 7));
  Send(a, "x");
  ASSERT_EQ(plat_datagrams_wait(set_, out.data(), 8, 1000), 1);
  EXPECT_EQ(out[0].key, 7u);
  EXPECT_EQ(out[0].from.port_be, Loopback(plat_socket_local_port(sender_)).port_be);
  EXPECT_EQ(out[0].from.addr[12], 127);
  EXPECT_EQ(plat_datagrams_counts_of(set_).lost, 0u);
}

TEST_P(Datagrams, RefusesWhatIsNoMember) {
  plat_socket stream = plat_socket_tcp6();
  ASSERT_NE(stream, PLAT_INVALID_SOCKET);
  sockets_.push_back(stream);
  EXPECT_FALSE(plat_datagrams_add(set_, stream, 1)) << "only datagram sockets";
  EXPECT_FALSE(plat_datagrams_add(set_, PLAT_INVALID_SOCKET, 1));
  plat_socket loose = OpenSocket();
  sockets_.push_back(loose);
  EXPECT_FALSE(plat_datagrams_rekey(set_, loose, 2));
  EXPECT_FALSE(plat_datagrams_remove(set_, loose));
}

// A receive that runs out of buffers ends; armed again, it goes on where it
// stopped: nothing is read twice or skipped. A datagram too long to hand over
// is counted, and the next comes.
TEST_P(Datagrams, BuffersRunningOutLoseNothingAndTooLongIsCounted) {
  Make(8);
  plat_socket a = Member(1);
  constexpr int kSent = 40;
  for (int i = 0; i < kSent; ++i) Send(a, std::to_string(i));
  std::vector<int> per_wait;
  std::vector<Got> got = Collect(kSent, 4096, &per_wait);
  ASSERT_EQ(got.size(), size_t(kSent));
  for (int i = 0; i < kSent; ++i) EXPECT_EQ(got[size_t(i)].bytes, std::to_string(i));
  for (int n : per_wait) EXPECT_LE(n, 8) << "a wait hands over at most its buffers";
  if (GetParam() == PLAT_DATAGRAMS_COMPLETIONS) {
    EXPECT_GT(plat_datagrams_counts_of(set_).rearmed, 0u) << "the receive ended and was armed again";
  }

  Send(a, std::string(PLAT_DATAGRAMS_MAX_LENGTH + 1, 'L'));
  Send(a, "after");
  got = Collect(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].bytes, "after");
  EXPECT_EQ(plat_datagrams_counts_of(set_).lost, 1u);
}

// A send the system refuses is counted, whether it failed at once
// (readiness) or in the queue (completions): port 0 is no destination.
TEST_P(Datagrams, RefusedSendsAreCounted) {
  plat_socket a = Member(1);
  const plat_sockaddr6 nowhere = Loopback(0);
  plat_datagrams_send(set_, a, "x", 1, &nowhere);
  plat_datagrams_send(set_, a, "y", 1, &nowhere);
  plat_received out[4];
  EXPECT_EQ(plat_datagrams_wait(set_, out, 4, 50), 0);
  EXPECT_EQ(plat_datagrams_wait(set_, out, 4, 0), 0);
  EXPECT_EQ(plat_datagrams_counts_of(set_).failed_sends, 2u);
}

// A wait's room bounds it: what does not fit comes with the next.
TEST_P(Datagrams, AFullWaitLeavesTheRestForTheNext) {
  plat_socket a = Member(1);
  for (int i = 0; i < 6; ++i) Send(a, std::to_string(i));
  std::vector<int> per_wait;
  std::vector<Got> got = Collect(6, 2, &per_wait);
  ASSERT_EQ(got.size(), 6u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(got[size_t(i)].bytes, std::to_string(i));
  for (int n : per_wait) EXPECT_LE(n, 2);
}

// Datagrams that reached many armed sockets before a wait all come with that
// one wait: none is left behind for a later one (the system may run only a
// few of the waiting receives per call unless asked for more).
TEST_P(Datagrams, OneWaitTakesWhatEverySocketHolds) {
  constexpr int kCount = 300;
  std::vector<plat_socket> members;
  for (int i = 0; i < kCount; ++i) members.push_back(Member(uint64_t(i)));
  std::vector<plat_received> out(4096);
  ASSERT_EQ(plat_datagrams_wait(set_, out.data(), 4096, 0), 0) << "every receive is armed, nothing arrived";
  for (int i = 0; i < kCount; ++i) Send(members[size_t(i)], std::to_string(i));
  EXPECT_EQ(plat_datagrams_wait(set_, out.data(), 4096, 0), kCount);
}

// Removed and closed with datagrams waiting and a receive in flight, a socket
// gives nothing more, also when its descriptor's number goes to a new member.
TEST_P(Datagrams, ASocketClosedWithReceivesInFlightGivesNothingMore) {
  plat_socket a = OpenSocket();
  ASSERT_TRUE(plat_datagrams_add(set_, a, 1));
  plat_socket b = Member(2);
  for (int i = 0; i < 3; ++i) Send(a, "old");
  std::vector<plat_received> out(8);
  // The first wait may take some of a's datagrams; the socket goes before they are read.
  ASSERT_GE(plat_datagrams_wait(set_, out.data(), 1, 0), 0);
  EXPECT_TRUE(plat_datagrams_remove(set_, a));
  EXPECT_FALSE(plat_datagrams_remove(set_, a));
  plat_socket_close(a);
  plat_socket reused = Member(3);
  Send(reused, "new");
  Send(b, "b");
  std::vector<Got> got = Collect(2);
  ASSERT_EQ(got.size(), 2u);
  for (const Got& g : got) {
    EXPECT_NE(g.key, 1u) << "a closed socket's datagram";
    EXPECT_NE(g.bytes, "old");
  }
  EXPECT_EQ(plat_datagrams_wait(set_, out.data(), 8, 50), 0);
}

TEST_P(Datagrams, FourThousandNinetySixSocketsEachGiveTheirDatagram) {
  constexpr int kCount = 4096;
  if (plat_raise_open_file_limit() < kCount + 64) GTEST_SKIP() << "too few descriptors for the sockets";
  std::vector<plat_socket> members;
  for (int i = 0; i < kCount; ++i) members.push_back(Member(uint64_t(i)));
  for (int i = 0; i < kCount; ++i) Send(members[size_t(i)], std::to_string(i));
  std::vector<Got> got = Collect(kCount);
  ASSERT_EQ(got.size(), size_t(kCount));
  std::vector<int> seen(kCount, 0);
  for (const Got& g : got) {
    ASSERT_LT(g.key, uint64_t(kCount));
    EXPECT_EQ(g.bytes, std::to_string(g.key));
    seen[g.key]++;
  }
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(seen[size_t(i)], 1) << "socket " << i;
}

// Readiness reads one datagram of a socket reported alone, which is what
// nearly every report finds; a socket reported by the next wait again held a
// backlog, and that read drains it rather than taking one at a time.
TEST(DatagramsReadiness, ASocketReportedTwiceInARowIsDrained) {
  plat_datagrams_options options;
  options.readiness = true;
  plat_datagrams* set = plat_datagrams_create(options);
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(plat_datagrams_backend_of(set), PLAT_DATAGRAMS_READINESS);
  plat_socket a = OpenSocket();
  plat_socket sender = OpenSocket();
  ASSERT_TRUE(plat_datagrams_add(set, a, 1));
  plat_sockaddr6 to = Loopback(plat_socket_local_port(a));
  for (int i = 0; i < 10; ++i) ASSERT_EQ(plat_socket_sendto(sender, "d", 1, &to), 1);
  std::vector<plat_received> out(64);
  EXPECT_EQ(plat_datagrams_wait(set, out.data(), 64, 1000), 1) << "the first report reads one";
  EXPECT_EQ(plat_datagrams_wait(set, out.data(), 64, 1000), 9) << "the second report drains the socket";
  EXPECT_EQ(plat_datagrams_wait(set, out.data(), 64, 0), 0);
  plat_datagrams_destroy(set);
  plat_socket_close(a);
  plat_socket_close(sender);
}

// The process refuses one system call with the error from now on, as an older
// kernel or a sandbox does: a filter only this process and its children get.
bool Refuse(long call, int error) {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, uint32_t(call), 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (uint32_t(error) & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{uint16_t(sizeof(filter) / sizeof(filter[0])), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// In a child that refuses the call: the set runs on readiness and carries a
// datagram. The exit status says which step failed.
[[noreturn]] void FallBackWhenRefused(long call, int error) {
  if (!Refuse(call, error)) _exit(10);
  plat_datagrams* set = plat_datagrams_create(plat_datagrams_options{});
  if (set == nullptr) _exit(11);
  if (plat_datagrams_backend_of(set) != PLAT_DATAGRAMS_READINESS) _exit(12);
  plat_socket a = OpenSocket();
  plat_socket sender = OpenSocket();
  if (!plat_datagrams_add(set, a, 5)) _exit(13);
  plat_sockaddr6 to = Loopback(plat_socket_local_port(a));
  if (plat_datagrams_send(set, sender, "hello", 5, &to) != 5) _exit(14);
  plat_received out[4];
  if (plat_datagrams_wait(set, out, 4, 1000) != 1 || out[0].key != 5 || out[0].length != 5) _exit(15);
  plat_datagrams_destroy(set);
  _exit(0);
}

TEST(DatagramsFallback, ASystemThatRefusesCompletionsGetsReadiness) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    long call;
    int error;
    const char* what;
  } refusals[] = {
      {SYS_io_uring_setup, ENOSYS, "a kernel without io_uring"},
      {SYS_io_uring_setup, EPERM, "a sandbox that refuses it"},
      {SYS_io_uring_register, EINVAL, "a kernel without provided-buffer rings"},
  };
  for (const auto& r : refusals) {
    EXPECT_EXIT(FallBackWhenRefused(r.call, r.error), testing::ExitedWithCode(0), "") << r.what;
  }
}

}  // namespace
