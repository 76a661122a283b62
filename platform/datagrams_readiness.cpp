// The readiness backend: a wait asks platform/readiness.h which members hold
// datagrams and reads each, one for a socket reported alone and a burst for
// one reported by two waits in a row.
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include "platform/datagrams_internal.h"
#include "platform/readiness.h"

namespace {

// Most datagrams a burst takes: a socket reported by two waits in a row
// holds a backlog.
constexpr unsigned kBurst = 64;

// Reads up to `most` datagrams of the socket into the set's buffers from
// `first` on; the count taken (0: none was waiting after all).
int read_socket(plat_datagrams* set, int descriptor, const plat_datagrams_member& m, int first, int most,
                plat_received* out) {
  mmsghdr headers[kBurst];
  iovec parts[kBurst];
  sockaddr_in6 senders[kBurst];
  if (most > int(kBurst)) most = int(kBurst);
  memset(headers, 0, sizeof(mmsghdr) * size_t(most));
  for (int i = 0; i < most; ++i) {
    parts[i] = iovec{plat_datagrams_buffer(set, first + i), PLAT_DATAGRAMS_MAX_LENGTH};
    headers[i].msg_hdr.msg_name = &senders[i];
    headers[i].msg_hdr.msg_namelen = sizeof(senders[i]);
    headers[i].msg_hdr.msg_iov = &parts[i];
    headers[i].msg_hdr.msg_iovlen = 1;
  }
  int got;
  if (most == 1) {
    // One datagram asks the system for no second look, which would find the socket empty.
    socklen_t name_length = sizeof(senders[0]);
    long length = recvfrom(descriptor, parts[0].iov_base, PLAT_DATAGRAMS_MAX_LENGTH, MSG_DONTWAIT | MSG_TRUNC,
                           reinterpret_cast<sockaddr*>(&senders[0]), &name_length);
    got = length < 0 ? -1 : 1;
    if (got == 1) {
      headers[0].msg_len = unsigned(length);
      headers[0].msg_hdr.msg_namelen = name_length;
      headers[0].msg_hdr.msg_flags = size_t(length) > PLAT_DATAGRAMS_MAX_LENGTH ? MSG_TRUNC : 0;
    }
  } else {
    got = recvmmsg(descriptor, headers, unsigned(most), MSG_DONTWAIT, nullptr);
  }
  if (got < 0) return 0;  // an error or nothing after all: the next report says more
  int n = 0;
  for (int i = 0; i < got; ++i) {
    if ((headers[i].msg_hdr.msg_flags & MSG_TRUNC) != 0) {
      set->counts.lost++;
      continue;
    }
    // Kept datagrams close up, so the buffers stay in order.
    if (n != i)
      memmove(plat_datagrams_buffer(set, first + n), plat_datagrams_buffer(set, first + i), headers[i].msg_len);
    out[n] = plat_received{m.key, plat_datagrams_buffer(set, first + n), headers[i].msg_len,
                           plat_datagrams_from_system(&senders[i], headers[i].msg_hdr.msg_namelen)};
    n++;
  }
  return n;
}

}  // namespace

int plat_datagrams_wait_readiness(plat_datagrams* set, plat_received* out, int capacity, int timeout_ms) {
  if (capacity > set->buffer_count) capacity = set->buffer_count;
  const int room = set->member_count + 1;
  if (set->reports.size() < size_t(room)) set->reports.resize(size_t(room));
  int ready = plat_readiness_wait(set->readiness, set->reports.data(), room, timeout_ms);
  if (ready < 0) return -1;
  const uint64_t wait = ++set->waits;
  int n = 0;
  for (int k = 0; k < ready && n < capacity; ++k) {
    const int descriptor = int(set->reports[size_t(k)]);
    plat_datagrams_member* m = plat_datagrams_current(set, descriptor);
    if (m == nullptr) continue;
    // A socket reported again still held datagrams after its read: it takes a burst.
    const bool again = m->reported_wait != 0 && m->reported_wait + 1 == wait;
    const int most = again ? int(kBurst) : 1;
    m->reported_wait = wait;
    const int left = capacity - n;
    n += read_socket(set, descriptor, *m, n, most < left ? most : left, out + n);
  }
  return n;
}
