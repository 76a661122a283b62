// Sockets: the datagram and stream calls the network transport makes, over
// BSD sockets. Addresses cross this layer as plain bytes so that nothing above
// it includes an OS header. Every failing call records its cause for
// plat_socket_last_error() on the calling thread, as the socket library of the
// original platform does.
#pragma once

#include <cstddef>
#include <cstdint>

using plat_socket = int;
constexpr plat_socket PLAT_INVALID_SOCKET = -1;

// The IPv6 address family value carried in plat_sockaddr6::family.
constexpr uint16_t PLAT_AF_INET6 = 10;

// An IPv6 socket address, laid out as the system's: family, port in network
// byte order, flow information, the 16 address bytes, scope id.
struct plat_sockaddr6 {
  uint16_t family;
  uint16_t port_be;
  uint32_t flowinfo;
  uint8_t addr[16];
  uint32_t scope_id;
};
static_assert(sizeof(plat_sockaddr6) == 28);

// Causes of the last failure, told apart where callers act on them.
enum plat_socket_error {
  PLAT_SOCKET_OK = 0,
  PLAT_SOCKET_WOULD_BLOCK,     // nothing to read now, or the send buffer is full
  PLAT_SOCKET_IN_PROGRESS,     // a non-blocking connect is under way
  PLAT_SOCKET_NO_BUFFER,       // the system ran out of buffer space
  PLAT_SOCKET_NOT_CONNECTED,   // a stream socket has no connection yet
  PLAT_SOCKET_INTERRUPTED,     // a signal arrived during the call
  PLAT_SOCKET_NO_DESCRIPTORS,  // the process or the system has no descriptor left for a new socket
  PLAT_SOCKET_REFUSED,         // nothing listens on the port a stream connected to
  PLAT_SOCKET_OTHER,
};

// ---- Library start ---------------------------------------------------------------

// Starts the socket library; true when it can be used. Idempotent.
[[nodiscard]] bool plat_socket_startup();

// ---- Creation and options ---------------------------------------------------------

plat_socket plat_socket_udp6();
plat_socket plat_socket_tcp6();
void plat_socket_close(plat_socket s);
// Switches IPV6_V6ONLY off so the socket also carries IPv4 (as mapped addresses).
bool plat_socket_set_dual_stack(plat_socket s);
bool plat_socket_set_nonblocking(plat_socket s);
bool plat_socket_set_nodelay(plat_socket s);
// Receive and send time-outs of blocking calls (also bounding a blocking connect).
bool plat_socket_set_timeouts(plat_socket s, uint32_t milliseconds);
// Lets a listening port be bound again at once after its last use.
bool plat_socket_set_reuse_address(plat_socket s);
// Asks for a receive buffer of bytes: past the system's ceiling
// (net.core.rmem_max) where the process has the privilege, else up to that
// ceiling. The bytes granted (the system reports twice what it set, for its
// own bookkeeping, and this halves it); 0 when the socket says nothing.
size_t plat_socket_set_receive_buffer(plat_socket s, size_t bytes);
// Binds to the unspecified IPv6 address and the port (0: any).
[[nodiscard]] bool plat_socket_bind_any(plat_socket s, uint16_t port);
[[nodiscard]] bool plat_socket_bind(plat_socket s, const plat_sockaddr6* address);
// The locally bound port in host order; 0 on failure.
uint16_t plat_socket_local_port(plat_socket s);

// ---- Datagrams ------------------------------------------------------------------

// Byte count sent or received, or -1 (cause in plat_socket_last_error()).
long plat_socket_sendto(plat_socket s, const void* bytes, size_t length, const plat_sockaddr6* to);
long plat_socket_recvfrom(plat_socket s, void* buffer, size_t capacity, plat_sockaddr6* from);

// One datagram's place in a receive of many: the caller's buffer, and what
// the receive wrote.
struct plat_datagram {
  void* buffer;
  size_t capacity;
  size_t length;  // received (a longer datagram is cut to the capacity)
  plat_sockaddr6 from;
};
// Most datagrams one receive of many takes; the rest wait for the next.
constexpr size_t PLAT_RECV_MANY_MAX = 64;
// Takes the datagrams waiting on a non-blocking socket, up to count (at most
// PLAT_RECV_MANY_MAX), with one system call. The number taken, or -1 when none
// was (would-block when none was waiting).
long plat_socket_recvfrom_many(plat_socket s, plat_datagram* datagrams, size_t count);

// One datagram of a send of many.
struct plat_outgoing {
  const void* bytes;
  size_t length;
  plat_sockaddr6 to;
};
// Most datagrams one send of many takes.
constexpr size_t PLAT_SEND_MANY_MAX = 64;
// Sends the datagrams in order, up to count (at most PLAT_SEND_MANY_MAX), with
// one system call. The number sent from the first on, or -1 when the first
// failed (cause in plat_socket_last_error()); send the rest again after it.
long plat_socket_sendto_many(plat_socket s, const plat_outgoing* datagrams, size_t count);

// ---- Streams --------------------------------------------------------------------

[[nodiscard]] bool plat_socket_connect(plat_socket s, const plat_sockaddr6* to);
[[nodiscard]] bool plat_socket_listen(plat_socket s, int backlog);
// A connected socket, or PLAT_INVALID_SOCKET.
plat_socket plat_socket_accept(plat_socket s, plat_sockaddr6* peer);
// A closed peer never raises a signal; the send fails instead.
long plat_socket_send(plat_socket s, const void* bytes, size_t length);
// 0 when the peer closed the connection.
long plat_socket_recv(plat_socket s, void* buffer, size_t capacity);

// ---- Readiness --------------------------------------------------------------------

constexpr short PLAT_POLL_READ = 0x001;
constexpr short PLAT_POLL_WRITE = 0x004;
constexpr short PLAT_POLL_ERROR = 0x008;
constexpr short PLAT_POLL_HANGUP = 0x010;
constexpr short PLAT_POLL_INVALID = 0x020;

// Laid out as the system's poll entry; a negative socket is skipped.
struct plat_pollfd {
  int socket;
  short events;
  short revents;
};

// Number of entries with any readiness, 0 on time-out (a signal counts as a
// time-out), -1 on failure.
int plat_socket_poll(plat_pollfd* entries, size_t count, int timeout_ms);

// ---- Errors -----------------------------------------------------------------------

// The cause of this thread's last failed socket call.
plat_socket_error plat_socket_last_error();
// The system's text for that failure.
const char* plat_socket_last_error_text();

// ---- Address text and name lookup -------------------------------------------------

// Dotted IPv4 text into its four bytes.
[[nodiscard]] bool plat_ipv4_from_text(const char* text, uint8_t out[4]);
// IPv6 text into its sixteen bytes.
[[nodiscard]] bool plat_ipv6_from_text(const char* text, uint8_t out[16]);
// The standard IPv6 text (mapped IPv4 addresses as ::ffff:a.b.c.d); false when
// it does not fit.
[[nodiscard]] bool plat_ipv6_to_text(const uint8_t address[16], char* buffer, size_t capacity);
// Looks a host name up for datagram use, any family, and takes the first
// result that is IPv6 or IPv4 in the resolver's order: returns 6 with 16 bytes
// in out, 4 with the IPv4 bytes in out[0..3], or 0 when nothing fits.
[[nodiscard]] int plat_name_lookup(const char* name, uint8_t out[16]);

// ---- What the system dropped --------------------------------------------------------

// Datagrams the system dropped on their way into this datagram socket since
// it was opened, a full receive buffer above all; -1 when the system does
// not say.
int64_t plat_socket_receive_drops(plat_socket s);
