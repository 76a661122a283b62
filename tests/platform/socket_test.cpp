// Tests of the platform sockets: address text, non-blocking receive, a closed peer, the receive buffer's
// size and the drops a full one makes.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/socket.h"

namespace {

plat_sockaddr6 Loopback(uint16_t port) {
  plat_sockaddr6 a{};
  a.family = PLAT_AF_INET6;
  a.port_be = uint16_t(port >> 8 | port << 8);
  uint8_t v4[4];
  EXPECT_TRUE(plat_ipv4_from_text("127.0.0.1", v4));
  a.addr[10] = a.addr[11] = 0xFF;
  memcpy(a.addr + 12, v4, 4);
  return a;
}

TEST(Socket, AddressTextRoundTripsWithMappedIpv4) {
  uint8_t a[16];
  ASSERT_TRUE(plat_ipv6_from_text("::ffff:10.1.2.3", a));
  char text[64];
  ASSERT_TRUE(plat_ipv6_to_text(a, text, sizeof(text)));
  EXPECT_STREQ(text, "::ffff:10.1.2.3");
  EXPECT_FALSE(plat_ipv6_from_text("1.2.3.4", a));
  uint8_t v4[4];
  EXPECT_FALSE(plat_ipv4_from_text("::1", v4));
  EXPECT_FALSE(plat_ipv6_to_text(a, text, 4)) << "a buffer too small fails";
}

TEST(Socket, EmptyNonBlockingReceiveIsWouldBlock) {
  plat_socket s = plat_socket_udp6();
  ASSERT_NE(s, PLAT_INVALID_SOCKET);
  ASSERT_TRUE(plat_socket_set_dual_stack(s));
  ASSERT_TRUE(plat_socket_bind_any(s, 0));
  ASSERT_TRUE(plat_socket_set_nonblocking(s));
  uint16_t port = plat_socket_local_port(s);
  EXPECT_NE(port, 0);
  uint8_t buf[16];
  plat_sockaddr6 from;
  EXPECT_EQ(plat_socket_recvfrom(s, buf, sizeof(buf), &from), -1);
  EXPECT_EQ(plat_socket_last_error(), PLAT_SOCKET_WOULD_BLOCK);

  // An IPv4 sender reaches the dual-stack socket and shows as a mapped address.
  plat_sockaddr6 to = Loopback(port);
  ASSERT_EQ(plat_socket_sendto(s, "hi", 2, &to), 2);
  plat_pollfd entry{s, PLAT_POLL_READ, 0};
  ASSERT_EQ(plat_socket_poll(&entry, 1, 2000), 1);
  ASSERT_EQ(plat_socket_recvfrom(s, buf, sizeof(buf), &from), 2);
  EXPECT_EQ(from.addr[10], 0xFF);
  EXPECT_EQ(from.addr[12], 127);
  EXPECT_EQ(from.port_be, to.port_be);
  plat_socket_close(s);
}

// A send of many goes out in order and stops at the first the system refuses
// (here one too long for a datagram), which the caller steps past.
TEST(Socket, SendOfManyStopsAtTheFirstRefused) {
  plat_socket s = plat_socket_udp6();
  ASSERT_NE(s, PLAT_INVALID_SOCKET);
  ASSERT_TRUE(plat_socket_set_dual_stack(s));
  ASSERT_TRUE(plat_socket_bind_any(s, 0));
  ASSERT_TRUE(plat_socket_set_nonblocking(s));
  const plat_sockaddr6 to = Loopback(plat_socket_local_port(s));
  static const std::string huge(70000, 'x');
  const plat_outgoing out[] = {{"one", 3, to}, {huge.data(), huge.size(), to}, {"three", 5, to}, {"four", 4, to}};
  EXPECT_EQ(plat_socket_sendto_many(s, out, 4), 1);
  EXPECT_EQ(plat_socket_sendto_many(s, out + 1, 3), -1);
  EXPECT_EQ(plat_socket_sendto_many(s, out + 2, 2), 2);
  for (const char* expected : {"one", "three", "four"}) {
    plat_pollfd entry{s, PLAT_POLL_READ, 0};
    ASSERT_EQ(plat_socket_poll(&entry, 1, 2000), 1);
    char buf[16] = {};
    plat_sockaddr6 from;
    ASSERT_EQ(plat_socket_recvfrom(s, buf, sizeof(buf) - 1, &from), long(strlen(expected)));
    EXPECT_STREQ(buf, expected);
  }
  plat_socket_close(s);
}

TEST(Socket, StreamToAClosedPeerFailsWithoutASignal) {
  plat_socket listener = plat_socket_tcp6();
  ASSERT_TRUE(plat_socket_set_dual_stack(listener));
  ASSERT_TRUE(plat_socket_set_reuse_address(listener));
  ASSERT_TRUE(plat_socket_bind_any(listener, 0));
  ASSERT_TRUE(plat_socket_listen(listener, 1));
  plat_socket client = plat_socket_tcp6();
  ASSERT_TRUE(plat_socket_set_timeouts(client, 1000));
  plat_sockaddr6 to = Loopback(plat_socket_local_port(listener));
  ASSERT_TRUE(plat_socket_connect(client, &to));
  ASSERT_TRUE(plat_socket_set_nodelay(client));
  plat_socket server = plat_socket_accept(listener, nullptr);
  ASSERT_NE(server, PLAT_INVALID_SOCKET);
  ASSERT_EQ(plat_socket_send(client, "abc", 3), 3);
  char buf[8];
  ASSERT_EQ(plat_socket_recv(server, buf, sizeof(buf)), 3);
  plat_socket_close(server);
  ASSERT_EQ(plat_socket_recv(client, buf, sizeof(buf)), 0) << "a closed peer reads as 0";
  // The first send may still be taken; a later one must fail, and no SIGPIPE ends the test.
  long sent = 0;
  for (int i = 0; i < 10 && sent >= 0; ++i) sent = plat_socket_send(client, "more", 4);
  EXPECT_EQ(sent, -1);
  EXPECT_EQ(plat_socket_last_error(), PLAT_SOCKET_OTHER);
  EXPECT_NE(std::string(plat_socket_last_error_text()), "");
  plat_socket_close(client);
  plat_socket_close(listener);
}

}  // namespace

namespace {

// Datagrams that find the receive buffer full are counted by the system and
// read back here; a socket nobody floods shows none.
TEST(Socket, ReceiveDropsCountWhatAFullBufferTurnedAway) {
  plat_socket quiet = plat_socket_udp6();
  plat_socket flooded = plat_socket_udp6();
  ASSERT_NE(quiet, PLAT_INVALID_SOCKET);
  ASSERT_NE(flooded, PLAT_INVALID_SOCKET);
  for (plat_socket s : {quiet, flooded}) {
    ASSERT_TRUE(plat_socket_set_dual_stack(s));
    ASSERT_TRUE(plat_socket_bind_any(s, 0));
    ASSERT_TRUE(plat_socket_set_nonblocking(s));
  }
  const int smallest = 1;
  ASSERT_EQ(setsockopt(flooded, SOL_SOCKET, SO_RCVBUF, &smallest, sizeof smallest), 0);
  EXPECT_EQ(plat_socket_receive_drops(quiet), 0);
  EXPECT_EQ(plat_socket_receive_drops(flooded), 0);

  const plat_sockaddr6 to = Loopback(plat_socket_local_port(flooded));
  const std::string datagram(1000, 'x');
  for (int i = 0; i < 200; ++i) plat_socket_sendto(quiet, datagram.data(), datagram.size(), &to);
  EXPECT_GT(plat_socket_receive_drops(flooded), 0);
  EXPECT_EQ(plat_socket_receive_drops(quiet), 0);
  plat_socket_close(quiet);
  plat_socket_close(flooded);
  EXPECT_EQ(plat_socket_receive_drops(PLAT_INVALID_SOCKET), -1);
}

// The system's ceiling on a receive buffer that is not forced.
size_t ReceiveCeiling() {
  FILE* f = fopen("/proc/sys/net/core/rmem_max", "r");
  unsigned long long ceiling = 0;
  if (f != nullptr) {
    if (fscanf(f, "%llu", &ceiling) != 1) ceiling = 0;
    fclose(f);
  }
  return size_t(ceiling);
}

// Without CAP_NET_ADMIN the buffer cannot be forced past the ceiling.
void DropNetAdmin() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (syscall(SYS_capget, &header, data) != 0) return;
  data[CAP_NET_ADMIN / 32].effective &= ~(1u << (CAP_NET_ADMIN % 32));
  if (syscall(SYS_capset, &header, data) != 0) _exit(3);
}

// The size granted is what the socket holds (the system reports it doubled);
// without the privilege the ask is cut to the ceiling rather than refused.
TEST(Socket, ReceiveBufferIsForcedWherePrivilegedAndElseCutToTheCeiling) {
  constexpr size_t kSmall = 64 << 10, kLarge = 8 << 20;
  plat_socket s = plat_socket_udp6();
  ASSERT_NE(s, PLAT_INVALID_SOCKET);
  EXPECT_EQ(plat_socket_set_receive_buffer(s, kSmall), kSmall);
  const size_t large = plat_socket_set_receive_buffer(s, kLarge);
  EXPECT_GE(large, std::min(kLarge, ReceiveCeiling()));
  EXPECT_LE(large, kLarge);
  plat_socket_close(s);
  EXPECT_EQ(plat_socket_set_receive_buffer(PLAT_INVALID_SOCKET, kSmall), 0u);

  const size_t ceiling = ReceiveCeiling();
  if (ceiling == 0 || ceiling >= kLarge) GTEST_SKIP() << "no ceiling below the ask on this host";
  EXPECT_EXIT(
      {
        DropNetAdmin();
        plat_socket u = plat_socket_udp6();
        _exit(plat_socket_set_receive_buffer(u, kLarge) == ceiling ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
