/*
 * Implements the socket layer over BSD sockets with IPv6 sockets only: each socket it creates is
 * AF_INET6 with close-on-exec, and IPv4 peers appear as mapped addresses. Addresses go in through
 * to_system and come out through from_system, which turns an IPv4 result into its mapped form.
 * Each failing call copies errno into a thread-local at once, and plat_socket_last_error and its
 * text read that copy later, so calls in between do not disturb it. The static asserts tie the
 * portable constants and layouts to the system's, which lets poll entries pass through by cast.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "platform/socket_internal.h"

static_assert(AF_INET6 == PLAT_AF_INET6);
static_assert(sizeof(sockaddr_in6) == sizeof(plat_sockaddr6));
static_assert(sizeof(pollfd) == sizeof(plat_pollfd));
static_assert(POLLIN == PLAT_POLL_READ && POLLOUT == PLAT_POLL_WRITE && POLLERR == PLAT_POLL_ERROR &&
              POLLHUP == PLAT_POLL_HANGUP && POLLNVAL == PLAT_POLL_INVALID);

namespace {

// Only failing calls write it, so it holds the cause of this thread's most recent failure until
// the next one; 0 means none yet.
thread_local int t_last_errno = 0;

void note_failure() { t_last_errno = errno; }

sockaddr_in6 to_system(const plat_sockaddr6* a) {
  sockaddr_in6 s;
  // Zero-filled first so fields not set below are 0; the family is always AF_INET6, whatever
  // a->family holds.
  memset(&s, 0, sizeof(s));
  s.sin6_family = AF_INET6;
  s.sin6_port = a->port_be;
  s.sin6_flowinfo = a->flowinfo;
  memcpy(&s.sin6_addr, a->addr, 16);
  s.sin6_scope_id = a->scope_id;
  return s;
}

void from_system(const sockaddr_storage& ss, plat_sockaddr6* out) {
  memset(out, 0, sizeof(*out));
  out->family = PLAT_AF_INET6;
  // Any other family leaves the address all zero, with only the family set.
  if (ss.ss_family == AF_INET6) {
    const auto& s = reinterpret_cast<const sockaddr_in6&>(ss);
    out->port_be = s.sin6_port;
    out->flowinfo = s.sin6_flowinfo;
    memcpy(out->addr, &s.sin6_addr, 16);
    out->scope_id = s.sin6_scope_id;
  } else if (ss.ss_family == AF_INET) {
    const auto& s = reinterpret_cast<const sockaddr_in&>(ss);
    out->port_be = s.sin_port;
    out->addr[10] = 0xFF;
    out->addr[11] = 0xFF;
    memcpy(out->addr + 12, &s.sin_addr, 4);
  }
}

bool set_int_option(plat_socket s, int level, int name, int value) {
  if (setsockopt(s, level, name, &value, sizeof(value)) != 0) {
    note_failure();
    return false;
  }
  return true;
}

plat_socket make_socket(int type) {
  // SOCK_CLOEXEC keeps the descriptor from passing into any program this process execs.
  int s = socket(AF_INET6, type | SOCK_CLOEXEC, 0);
  if (s < 0) note_failure();
  return s;
}

}  // namespace

void plat_socket_note_failure() { note_failure(); }

bool plat_socket_startup() { return true; }

plat_socket plat_socket_udp6() { return make_socket(SOCK_DGRAM); }
plat_socket plat_socket_tcp6() { return make_socket(SOCK_STREAM); }

void plat_socket_close(plat_socket s) {
  // Negative handles, PLAT_INVALID_SOCKET among them, are ignored.
  if (s >= 0) close(s);
}

bool plat_socket_set_dual_stack(plat_socket s) { return set_int_option(s, IPPROTO_IPV6, IPV6_V6ONLY, 0); }

bool plat_socket_set_nonblocking(plat_socket s) {
  // The current flags are read first so that adding O_NONBLOCK keeps the rest.
  int flags = fcntl(s, F_GETFL, 0);
  if (flags < 0 || fcntl(s, F_SETFL, flags | O_NONBLOCK) != 0) {
    note_failure();
    return false;
  }
  return true;
}

bool plat_socket_set_nodelay(plat_socket s) { return set_int_option(s, IPPROTO_TCP, TCP_NODELAY, 1); }

bool plat_socket_set_timeouts(plat_socket s, uint32_t milliseconds) {
  timeval tv;
  tv.tv_sec = time_t(milliseconds / 1000);
  // Example: 2500 ms becomes 2 s and 500000 us. The same value goes to receive and send; if the
  // first setting fails the second is not tried.
  tv.tv_usec = suseconds_t(milliseconds % 1000) * 1000;
  if (setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv)) != 0 ||
      setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv)) != 0) {
    note_failure();
    return false;
  }
  return true;
}

bool plat_socket_set_reuse_address(plat_socket s) { return set_int_option(s, SOL_SOCKET, SO_REUSEADDR, 1); }

size_t plat_socket_set_receive_buffer(plat_socket s, size_t bytes) {
  // Capped at half of INT32_MAX so that twice the value, which the system reports, still fits in
  // an int.
  const int asked = int(std::min<size_t>(bytes, size_t(INT32_MAX / 2)));
  // The forced form ignores the ceiling but needs CAP_NET_ADMIN; the plain one
  // is cut to the ceiling without a word.
  if (!set_int_option(s, SOL_SOCKET, SO_RCVBUFFORCE, asked)) set_int_option(s, SOL_SOCKET, SO_RCVBUF, asked);
  int reported = 0;
  socklen_t length = sizeof(reported);
  // The size is read back because either call may have been cut or failed; if both failed, the
  // socket's existing size is what is reported. Example: a grant of 4 MiB reads back as 8 MiB and
  // returns 4 MiB.
  if (getsockopt(s, SOL_SOCKET, SO_RCVBUF, &reported, &length) != 0 || reported <= 0) {
    note_failure();
    return 0;
  }
  return size_t(reported) / 2;
}

bool plat_socket_bind_any(plat_socket s, uint16_t port) {
  plat_sockaddr6 a;
  memset(&a, 0, sizeof(a));
  a.family = PLAT_AF_INET6;
  // The zeroed address is the unspecified one (::); the port goes in network order, and 0 lets the
  // system pick one, readable later through plat_socket_local_port.
  a.port_be = htons(port);
  return plat_socket_bind(s, &a);
}

bool plat_socket_bind(plat_socket s, const plat_sockaddr6* address) {
  sockaddr_in6 sa = to_system(address);
  if (bind(s, reinterpret_cast<const sockaddr*>(&sa), sizeof(sa)) != 0) {
    note_failure();
    return false;
  }
  return true;
}

uint16_t plat_socket_local_port(plat_socket s) {
  sockaddr_storage ss;
  socklen_t len = sizeof(ss);
  // sockaddr_storage fits any family the socket reports; from_system turns it into the IPv6 form
  // before the port is put back into host order.
  if (getsockname(s, reinterpret_cast<sockaddr*>(&ss), &len) != 0) {
    note_failure();
    return 0;
  }
  plat_sockaddr6 a;
  from_system(ss, &a);
  return ntohs(a.port_be);
}

long plat_socket_sendto(plat_socket s, const void* bytes, size_t length, const plat_sockaddr6* to) {
  sockaddr_in6 sa = to_system(to);
  // MSG_NOSIGNAL: a send to a closed peer fails with an error instead of raising SIGPIPE.
  ssize_t n = sendto(s, bytes, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&sa), sizeof(sa));
  if (n < 0) note_failure();
  return long(n);
}

long plat_socket_recvfrom(plat_socket s, void* buffer, size_t capacity, plat_sockaddr6* from) {
  sockaddr_storage ss;
  socklen_t len = sizeof(ss);
  // Zeroed so that a sender address the call does not fill comes out all zero from from_system.
  memset(&ss, 0, sizeof(ss));
  ssize_t n = recvfrom(s, buffer, capacity, 0, reinterpret_cast<sockaddr*>(&ss), &len);
  if (n < 0) {
    note_failure();
    return -1;
  }
  if (from != nullptr) from_system(ss, from);
  return long(n);
}

long plat_socket_recvfrom_many(plat_socket s, plat_datagram* datagrams, size_t count) {
  // Larger counts are cut, because the header, vector and sender arrays below are on the stack
  // with room for PLAT_RECV_MANY_MAX entries only.
  if (count > PLAT_RECV_MANY_MAX) count = PLAT_RECV_MANY_MAX;
  // The socket is IPv6 and carries IPv4 as mapped addresses: every sender fits.
  mmsghdr headers[PLAT_RECV_MANY_MAX];
  iovec parts[PLAT_RECV_MANY_MAX];
  sockaddr_in6 senders[PLAT_RECV_MANY_MAX];
  // Only the first count headers are cleared and filled; recvmmsg reads no more than count.
  memset(headers, 0, sizeof(mmsghdr) * count);
  for (size_t i = 0; i < count; ++i) {
    parts[i] = iovec{datagrams[i].buffer, datagrams[i].capacity};
    headers[i].msg_hdr.msg_name = &senders[i];
    headers[i].msg_hdr.msg_namelen = sizeof(senders[i]);
    headers[i].msg_hdr.msg_iov = &parts[i];
    headers[i].msg_hdr.msg_iovlen = 1;
  }
  // MSG_DONTWAIT keeps this call from waiting even on a blocking socket; with nothing waiting it
  // fails and the cause reads as would-block.
  int n = recvmmsg(s, headers, unsigned(count), MSG_DONTWAIT, nullptr);
  if (n < 0) {
    note_failure();
    return -1;
  }
  for (int i = 0; i < n; ++i) {
    sockaddr_storage ss;
    memset(&ss, 0, sizeof(ss));
    // The system rewrites msg_namelen with the sender's real length; copying at most that into
    // zeroed storage lets from_system read the family and fields as they arrived.
    memcpy(&ss, &senders[i], headers[i].msg_hdr.msg_namelen < sizeof(ss) ? headers[i].msg_hdr.msg_namelen : sizeof(ss));
    from_system(ss, &datagrams[i].from);
    // msg_len counts the bytes placed in the buffer, so a datagram longer than capacity shows as
    // capacity.
    datagrams[i].length = headers[i].msg_len;
  }
  return n;
}

long plat_socket_sendto_many(plat_socket s, const plat_outgoing* datagrams, size_t count) {
  if (count > PLAT_SEND_MANY_MAX) count = PLAT_SEND_MANY_MAX;
  mmsghdr headers[PLAT_SEND_MANY_MAX];
  iovec parts[PLAT_SEND_MANY_MAX];
  sockaddr_in6 receivers[PLAT_SEND_MANY_MAX];
  memset(headers, 0, sizeof(mmsghdr) * count);
  for (size_t i = 0; i < count; ++i) {
    // Each receiver address gets its own slot, since every header points at its entry until
    // sendmmsg returns.
    receivers[i] = to_system(&datagrams[i].to);
    parts[i] = iovec{const_cast<void*>(datagrams[i].bytes), datagrams[i].length};
    headers[i].msg_hdr.msg_name = &receivers[i];
    headers[i].msg_hdr.msg_namelen = sizeof(receivers[i]);
    headers[i].msg_hdr.msg_iov = &parts[i];
    headers[i].msg_hdr.msg_iovlen = 1;
  }
  // sendmmsg stops at the first datagram that fails after any went out and returns how many did;
  // -1 only when the first failed.
  int n = sendmmsg(s, headers, unsigned(count), MSG_NOSIGNAL);
  if (n < 0) note_failure();
  return n;
}

bool plat_socket_connect(plat_socket s, const plat_sockaddr6* to) {
  sockaddr_in6 sa = to_system(to);
  if (connect(s, reinterpret_cast<const sockaddr*>(&sa), sizeof(sa)) != 0) {
    note_failure();
    return false;
  }
  return true;
}

bool plat_socket_listen(plat_socket s, int backlog) {
  if (listen(s, backlog) != 0) {
    note_failure();
    return false;
  }
  return true;
}

plat_socket plat_socket_accept(plat_socket s, plat_sockaddr6* peer) {
  sockaddr_storage ss;
  socklen_t len = sizeof(ss);
  memset(&ss, 0, sizeof(ss));
  // accept4 sets close-on-exec on the new socket in the same call that accepts it.
  int c = accept4(s, reinterpret_cast<sockaddr*>(&ss), &len, SOCK_CLOEXEC);
  if (c < 0) {
    note_failure();
    return PLAT_INVALID_SOCKET;
  }
  if (peer != nullptr) from_system(ss, peer);
  return c;
}

long plat_socket_send(plat_socket s, const void* bytes, size_t length) {
  ssize_t n = send(s, bytes, length, MSG_NOSIGNAL);
  if (n < 0) note_failure();
  return long(n);
}

long plat_socket_recv(plat_socket s, void* buffer, size_t capacity) {
  ssize_t n = recv(s, buffer, capacity, 0);
  if (n < 0) note_failure();
  return long(n);
}

int plat_socket_poll(plat_pollfd* entries, size_t count, int timeout_ms) {
  int n = poll(reinterpret_cast<pollfd*>(entries), nfds_t(count), timeout_ms);
  if (n < 0) {
    note_failure();
    // An interrupted poll reports no ready entries, as a time-out would; the recorded cause still
    // reads as interrupted.
    return errno == EINTR ? 0 : -1;
  }
  return n;
}

plat_socket_error plat_socket_last_error() {
  switch (t_last_errno) {
    case 0:
      return PLAT_SOCKET_OK;
    // The guard keeps out a duplicate case label where EWOULDBLOCK and EAGAIN share a value.
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
      return PLAT_SOCKET_WOULD_BLOCK;
    case EINPROGRESS:
      return PLAT_SOCKET_IN_PROGRESS;
    case ENOBUFS:
      return PLAT_SOCKET_NO_BUFFER;
    case ENOTCONN:
      return PLAT_SOCKET_NOT_CONNECTED;
    case EINTR:
      return PLAT_SOCKET_INTERRUPTED;
    case EMFILE:
    case ENFILE:
      return PLAT_SOCKET_NO_DESCRIPTORS;
    case ECONNREFUSED:
      return PLAT_SOCKET_REFUSED;
    default:
      return PLAT_SOCKET_OTHER;
  }
}

// strerror of the saved errno, so the text matches the last failure even after other calls changed
// errno.
const char* plat_socket_last_error_text() { return strerror(t_last_errno); }

bool plat_ipv4_from_text(const char* text, uint8_t out[4]) {
  // inet_pton returns 1 only for a valid address; 0 or -1 make the call false.
  return text != nullptr && inet_pton(AF_INET, text, out) == 1;
}

bool plat_ipv6_from_text(const char* text, uint8_t out[16]) {
  return text != nullptr && inet_pton(AF_INET6, text, out) == 1;
}

bool plat_ipv6_to_text(const uint8_t address[16], char* buffer, size_t capacity) {
  return inet_ntop(AF_INET6, address, buffer, socklen_t(capacity)) != nullptr;
}

int plat_name_lookup(const char* name, uint8_t out[16]) {
  if (name == nullptr) return 0;
  addrinfo hints;
  memset(&hints, 0, sizeof(hints));
  hints.ai_family = AF_UNSPEC;
  // SOCK_DGRAM keeps the results to one entry per address rather than one per socket type.
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &list) != 0) return 0;
  int found = 0;
  // The loop ends at the first IPv6 or IPv4 entry; for IPv4 only out[0..3] is written, and when
  // the lookup fails out is untouched.
  for (addrinfo* it = list; it != nullptr && found == 0; it = it->ai_next) {
    if (it->ai_family == AF_INET6 && it->ai_addr != nullptr) {
      memcpy(out, &reinterpret_cast<const sockaddr_in6*>(it->ai_addr)->sin6_addr, 16);
      found = 6;
    } else if (it->ai_family == AF_INET && it->ai_addr != nullptr) {
      memcpy(out, &reinterpret_cast<const sockaddr_in*>(it->ai_addr)->sin_addr, 4);
      found = 4;
    }
  }
  freeaddrinfo(list);
  return found;
}

// The system keeps the count per socket and shows it in the last column of
// its table of datagram sockets, on the line of the socket's inode: a dual
// stack socket stands in the IPv6 table.
int64_t plat_socket_receive_drops(plat_socket s) {
  struct stat st;
  // Only a socket has an inode a table row can match; anything else returns -1 without reading a
  // file.
  if (fstat(s, &st) != 0 || !S_ISSOCK(st.st_mode)) return -1;
  // The IPv6 table comes first, since a dual stack socket stands there; the IPv4 table is tried
  // after.
  for (const char* table : {"/proc/net/udp6", "/proc/net/udp"}) {
    plat_file_bytes bytes;
    // Far more than any table this process makes; a cut one is searched as far as it goes.
    if (plat_file_read(table, uint64_t(64) << 20, PLAT_READ_CUT_AT_LIMIT, 1, &bytes) != PLAT_READ_OK) continue;
    const char* text = reinterpret_cast<const char*>(bytes.data.get());
    for (const char* line = text; line < text + bytes.size;) {
      const char* end = static_cast<const char*>(std::memchr(line, '\n', size_t(text + bytes.size - line)));
      if (end == nullptr) end = text + bytes.size;
      // sl, local and remote address, st, queues, timer, retransmits, uid,
      // timeout, inode, ref, pointer, drops.
      unsigned long long inode = 0, drops = 0;
      char row[512];
      // A row longer than 511 bytes is cut to that before parsing.
      const size_t length = std::min(size_t(end - line), sizeof row - 1);
      std::memcpy(row, line, length);
      row[length] = '\0';
      // The header row has words where numbers are expected, so it fails the count of 2 and is
      // passed over; a row counts only when its inode equals the one fstat gave.
      if (std::sscanf(row, "%*s %*s %*s %*s %*s %*s %*s %*s %*s %llu %*s %*s %llu", &inode, &drops) == 2 &&
          inode == (unsigned long long)st.st_ino) {
        return int64_t(drops);
      }
      // After a last line with no newline, line moves past the end and the loop stops.
      line = end + 1;
    }
  }
  // Neither table could be read or held a row with the socket's inode.
  return -1;
}
