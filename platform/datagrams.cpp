#include "platform/datagrams.h"

#include <liburing.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/readiness.h"
#include "platform/socket_internal.h"

static_assert(sizeof(sockaddr_in6) == sizeof(plat_sockaddr6));

namespace {

// ---- Shared by both backends ----------------------------------------------------

// A member, found by its descriptor. The generation tells a completion meant
// for a removed member (whose descriptor may be a new member's by now) from
// one for the member that holds the descriptor today.
struct Member {
  uint64_t key = 0;
  uint32_t generation = 0;
  bool member = false;
  bool armed = false;          // completions: a receive is in flight
  uint64_t reported_wait = 0;  // readiness: the last wait that reported it, 0 for none
};

constexpr int kMostBuffers = 32768;  // the largest provided-buffer ring the system takes

int buffers_wanted(int asked) {
  int n = 1;
  while (n < asked && n < kMostBuffers) n <<= 1;
  return n;
}

void note_errno(int error) {
  errno = error;
  plat_socket_note_failure();
}

// Only datagram sockets can be members: anything else would end its receive
// at once, and it would be armed again at every wait.
bool is_datagram_socket(plat_socket s) {
  int type = 0;
  socklen_t length = sizeof(type);
  if (getsockopt(s, SOL_SOCKET, SO_TYPE, &type, &length) != 0) {
    plat_socket_note_failure();
    return false;
  }
  if (type != SOCK_DGRAM) {
    note_errno(ENOTSOCK);
    return false;
  }
  return true;
}

plat_sockaddr6 from_system(const void* name, size_t length) {
  plat_sockaddr6 out{};
  // Members are IPv6 sockets that carry IPv4 as mapped addresses: every sender
  // comes as an IPv6 address.
  memcpy(&out, name, length < sizeof(out) ? length : sizeof(out));
  out.family = PLAT_AF_INET6;
  return out;
}

long send_now(plat_socket s, const void* bytes, size_t length, const plat_sockaddr6* to) {
  sockaddr_in6 address;
  memcpy(&address, to, sizeof(address));
  address.sin6_family = AF_INET6;
  long n = sendto(s, bytes, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  if (n < 0) plat_socket_note_failure();
  return n;
}

// ---- Completions ------------------------------------------------------------------

// A completion's user data: what it completes, the member's generation and its
// descriptor (a send: its slot).
enum Kind : uint64_t { kReceive = 1, kSend = 2, kCancel = 3 };
uint64_t user_data(Kind kind, uint32_t generation, uint32_t low) {
  return uint64_t(kind) << 62 | uint64_t(generation & 0x3FFFFFFF) << 32 | low;
}
Kind kind_of(uint64_t data) { return Kind(data >> 62); }
uint32_t generation_of(uint64_t data) { return uint32_t(data >> 32) & 0x3FFFFFFF; }
uint32_t low_of(uint64_t data) { return uint32_t(data); }

// Submissions one wait queues at most before handing them to the system: the
// sends of a busy pass and the receives armed again. A full queue is submitted
// early, so this bounds nothing but the memory.
constexpr unsigned kQueueEntries = 2048;
// Completions the system can hold between waits before it keeps them aside
// (slower, but nothing is lost): a wait's datagrams and sends.
constexpr unsigned kCompletionEntries = 16384;
// Sends queued at once; a send beyond them leaves at once.
constexpr int kSendSlots = 2048;
constexpr uint16_t kBufferGroup = 0;
// A receive writes its header, the sender's address and the datagram.
constexpr size_t kBufferSize = sizeof(io_uring_recvmsg_out) + sizeof(sockaddr_in6) + PLAT_DATAGRAMS_MAX_LENGTH;

struct SendSlot {
  msghdr header;
  iovec part;
  sockaddr_in6 to;
  uint8_t data[PLAT_DATAGRAMS_MAX_LENGTH];
};

}  // namespace

struct plat_datagrams {
  plat_datagrams_backend backend = PLAT_DATAGRAMS_READINESS;
  std::vector<Member> members;  // by descriptor
  int member_count = 0;
  int buffer_count = 0;
  uint8_t* buffers = nullptr;  // buffer_count buffers
  plat_datagrams_counts counts{};

  // Completions.
  io_uring ring{};
  bool ring_open = false;
  bool deferred = false;                  // completions run only when the set waits
  io_uring_buf_ring* provided = nullptr;  // the ring of buffers the receives take from
  size_t provided_bytes = 0;
  std::vector<uint16_t> held;  // buffers handed over by the last wait
  std::vector<int> to_arm;     // descriptors whose receive ended
  std::vector<int> arming;     // to_arm as a wait takes it, kept for its memory
  msghdr receive_header{};     // what a receive takes besides the datagram: the sender's address
  SendSlot* slots = nullptr;
  std::vector<int> free_slots;

  // Readiness.
  plat_readiness* readiness = nullptr;
  std::vector<uint64_t> reports;
  uint64_t waits = 0;
};

namespace {

Member* current_member(plat_datagrams* set, plat_socket s) {
  if (s < 0 || size_t(s) >= set->members.size() || !set->members[size_t(s)].member) return nullptr;
  return &set->members[size_t(s)];
}

uint8_t* buffer_at(plat_datagrams* set, int id) { return set->buffers + size_t(id) * kBufferSize; }

// A submission entry; a full queue is submitted first.
io_uring_sqe* entry(plat_datagrams* set) {
  io_uring_sqe* sqe = io_uring_get_sqe(&set->ring);
  if (sqe == nullptr) {
    io_uring_submit(&set->ring);
    sqe = io_uring_get_sqe(&set->ring);
  }
  return sqe;
}

void give_back(plat_datagrams* set, uint16_t id, int* added) {
  io_uring_buf_ring_add(set->provided, buffer_at(set, id), kBufferSize, id,
                        io_uring_buf_ring_mask(unsigned(set->buffer_count)), *added);
  ++*added;
}

void arm(plat_datagrams* set, int descriptor) {
  Member& m = set->members[size_t(descriptor)];
  io_uring_sqe* sqe = entry(set);
  if (sqe == nullptr) {
    set->to_arm.push_back(descriptor);  // the queue is full even after submitting: next wait
    return;
  }
  io_uring_prep_recvmsg_multishot(sqe, descriptor, &set->receive_header, 0);
  sqe->flags |= IOSQE_BUFFER_SELECT;
  sqe->buf_group = kBufferGroup;
  io_uring_sqe_set_data64(sqe, user_data(kReceive, m.generation, uint32_t(descriptor)));
  m.armed = true;
}

bool open_completions(plat_datagrams* set) {
  io_uring_params params{};
  params.flags = IORING_SETUP_CQSIZE | IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN;
  params.cq_entries = kCompletionEntries;
  // Completions run only when the set waits, so they come in batches; a
  // kernel without that takes the plain ring.
  int result = io_uring_queue_init_params(kQueueEntries, &set->ring, &params);
  if (result == -EINVAL) {
    params = io_uring_params{};
    params.flags = IORING_SETUP_CQSIZE;
    params.cq_entries = kCompletionEntries;
    result = io_uring_queue_init_params(kQueueEntries, &set->ring, &params);
  }
  if (result < 0) return false;
  set->ring_open = true;
  set->deferred = (params.flags & IORING_SETUP_DEFER_TASKRUN) != 0;
  // liburing 2.3 maps no buffer ring of its own: it is mapped here and registered.
  set->provided_bytes = sizeof(io_uring_buf) * size_t(set->buffer_count);
  void* mapped = mmap(nullptr, set->provided_bytes, PROT_READ | PROT_WRITE, MAP_ANONYMOUS | MAP_PRIVATE, -1, 0);
  if (mapped == MAP_FAILED) return false;
  set->provided = static_cast<io_uring_buf_ring*>(mapped);
  io_uring_buf_reg registration{};
  registration.ring_addr = reinterpret_cast<uintptr_t>(mapped);
  registration.ring_entries = unsigned(set->buffer_count);
  registration.bgid = kBufferGroup;
  if (io_uring_register_buf_ring(&set->ring, &registration, 0) != 0) return false;
  io_uring_buf_ring_init(set->provided);
  int added = 0;
  for (int id = 0; id < set->buffer_count; ++id) give_back(set, uint16_t(id), &added);
  io_uring_buf_ring_advance(set->provided, added);
  set->receive_header.msg_namelen = sizeof(sockaddr_in6);
  set->slots = static_cast<SendSlot*>(calloc(kSendSlots, sizeof(SendSlot)));
  if (set->slots == nullptr) return false;
  for (int i = kSendSlots - 1; i >= 0; --i) set->free_slots.push_back(i);
  set->held.reserve(size_t(set->buffer_count));
  return true;
}

void close_completions(plat_datagrams* set) {
  if (set->ring_open) io_uring_queue_exit(&set->ring);
  set->ring_open = false;
  if (set->provided != nullptr) munmap(set->provided, set->provided_bytes);
  set->provided = nullptr;
  free(set->slots);
  set->slots = nullptr;
  set->free_slots.clear();
}

// One receive completion: a datagram handed over (true) or a buffer given
// back; an ended receive of a current member is armed again.
bool take_receive(plat_datagrams* set, const io_uring_cqe* cqe, plat_received* out, int* added) {
  const uint32_t descriptor = low_of(cqe->user_data);
  Member* m = current_member(set, plat_socket(descriptor));
  const bool current = m != nullptr && m->generation == generation_of(cqe->user_data);
  bool handed = false;
  if ((cqe->flags & IORING_CQE_F_BUFFER) != 0) {
    const auto id = uint16_t(cqe->flags >> IORING_CQE_BUFFER_SHIFT);
    io_uring_recvmsg_out* message =
        cqe->res >= 0 ? io_uring_recvmsg_validate(buffer_at(set, id), cqe->res, &set->receive_header) : nullptr;
    if (current && message != nullptr) {
      const unsigned length = message->payloadlen;
      if ((message->flags & MSG_TRUNC) != 0 || length > PLAT_DATAGRAMS_MAX_LENGTH) {
        set->counts.lost++;
      } else {
        out->key = m->key;
        out->data = static_cast<const uint8_t*>(io_uring_recvmsg_payload(message, &set->receive_header));
        out->length = length;
        out->from = from_system(io_uring_recvmsg_name(message), message->namelen);
        set->held.push_back(id);
        handed = true;
      }
    }
    if (!handed) give_back(set, id, added);
  }
  if ((cqe->flags & IORING_CQE_F_MORE) == 0 && current) {
    m->armed = false;
    // Out of buffers, the receive ends with the datagram still in its socket:
    // armed again, it takes that datagram first. A socket that is gone stays unarmed.
    if (cqe->res != -EBADF && cqe->res != -ENOTSOCK) {
      set->to_arm.push_back(int(descriptor));
      set->counts.rearmed++;
    }
  }
  return handed;
}

// Takes the completions there are, up to `capacity` datagrams; the rest stay
// queued for the next wait.
int reap(plat_datagrams* set, plat_received* out, int capacity) {
  int n = 0;
  int added = 0;
  unsigned seen = 0;
  unsigned head;
  io_uring_cqe* cqe;
  io_uring_for_each_cqe(&set->ring, head, cqe) {
    const Kind kind = kind_of(cqe->user_data);
    if (kind == kReceive) {
      if (n == capacity && (cqe->flags & IORING_CQE_F_BUFFER) != 0) break;
      if (take_receive(set, cqe, &out[n], &added)) n++;
    } else if (kind == kSend) {
      if (cqe->res < 0) set->counts.failed_sends++;
      set->free_slots.push_back(int(low_of(cqe->user_data)));
    }
    seen++;
  }
  io_uring_cq_advance(&set->ring, seen);
  if (added > 0) io_uring_buf_ring_advance(set->provided, added);
  return n;
}

int64_t monotonic_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Submits what is queued and runs the receives that have datagrams waiting.
// A deferred ring runs only a few dozen of them per call unless the call
// waits for more completions (the rest would stay for later calls, each
// datagram later by as many waits): asking for as many as the ring holds,
// with no time to wait, runs them all.
int collect(plat_datagrams* set) {
  if (!set->deferred) return io_uring_submit_and_get_events(&set->ring);
  __kernel_timespec none{0, 0};
  io_uring_cqe* first = nullptr;
  int result = io_uring_submit_and_wait_timeout(&set->ring, &first, kCompletionEntries, &none, nullptr);
  return result == -ETIME ? 0 : result;
}

int wait_completions(plat_datagrams* set, plat_received* out, int capacity, int timeout_ms) {
  // What the last wait handed over is read by now: its buffers go back.
  int added = 0;
  for (uint16_t id : set->held) give_back(set, id, &added);
  set->held.clear();
  if (added > 0) io_uring_buf_ring_advance(set->provided, added);
  set->arming.swap(set->to_arm);
  for (int descriptor : set->arming) {
    Member* m = current_member(set, descriptor);
    if (m != nullptr && !m->armed) arm(set, descriptor);
  }
  set->arming.clear();
  if (capacity > set->buffer_count) capacity = set->buffer_count;
  int result = collect(set);
  if (result < 0 && result != -EINTR && result != -EBUSY) {
    note_errno(-result);
    return -1;
  }
  int n = reap(set, out, capacity);
  // Sends completing wake a wait too: it goes on waiting for a datagram until the time is up.
  const int64_t until = monotonic_ms() + timeout_ms;
  for (int64_t left = timeout_ms; n == 0 && left > 0; left = until - monotonic_ms()) {
    __kernel_timespec limit{left / 1000, (left % 1000) * 1000000};
    io_uring_cqe* first = nullptr;
    result = io_uring_submit_and_wait_timeout(&set->ring, &first, 1, &limit, nullptr);
    if (result == -EINTR) return 0;
    if (result < 0 && result != -ETIME) {
      note_errno(-result);
      return -1;
    }
    // Woken by the first, the system ran only a few of the receives waiting by now.
    if (result != -ETIME) collect(set);
    n = reap(set, out, capacity);
    if (result == -ETIME) break;
  }
  return n;
}

long send_completions(plat_datagrams* set, plat_socket s, const void* bytes, size_t length, const plat_sockaddr6* to) {
  if (length > PLAT_DATAGRAMS_MAX_LENGTH || set->free_slots.empty()) return send_now(s, bytes, length, to);
  const int index = set->free_slots.back();
  io_uring_sqe* sqe = entry(set);
  if (sqe == nullptr) return send_now(s, bytes, length, to);
  set->free_slots.pop_back();
  SendSlot& slot = set->slots[index];
  memcpy(slot.data, bytes, length);
  memcpy(&slot.to, to, sizeof(slot.to));
  slot.to.sin6_family = AF_INET6;
  slot.part = iovec{slot.data, length};
  slot.header = msghdr{};
  slot.header.msg_name = &slot.to;
  slot.header.msg_namelen = sizeof(slot.to);
  slot.header.msg_iov = &slot.part;
  slot.header.msg_iovlen = 1;
  io_uring_prep_sendmsg(sqe, s, &slot.header, MSG_NOSIGNAL);
  io_uring_sqe_set_data64(sqe, user_data(kSend, 0, uint32_t(index)));
  return long(length);
}

// ---- Readiness ------------------------------------------------------------------

// Most datagrams a burst takes: a socket reported by two waits in a row
// holds a backlog.
constexpr unsigned kBurst = 64;

// Reads up to `most` datagrams of the socket into the set's buffers from
// `first` on; the count taken (0: none was waiting after all).
int read_socket(plat_datagrams* set, int descriptor, const Member& m, int first, int most, plat_received* out) {
  mmsghdr headers[kBurst];
  iovec parts[kBurst];
  sockaddr_in6 senders[kBurst];
  if (most > int(kBurst)) most = int(kBurst);
  memset(headers, 0, sizeof(mmsghdr) * size_t(most));
  for (int i = 0; i < most; ++i) {
    parts[i] = iovec{buffer_at(set, first + i), PLAT_DATAGRAMS_MAX_LENGTH};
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
    if (n != i) memmove(buffer_at(set, first + n), buffer_at(set, first + i), headers[i].msg_len);
    out[n] = plat_received{m.key, buffer_at(set, first + n), headers[i].msg_len,
                           from_system(&senders[i], headers[i].msg_hdr.msg_namelen)};
    n++;
  }
  return n;
}

int wait_readiness(plat_datagrams* set, plat_received* out, int capacity, int timeout_ms) {
  if (capacity > set->buffer_count) capacity = set->buffer_count;
  const int room = set->member_count + 1;
  if (set->reports.size() < size_t(room)) set->reports.resize(size_t(room));
  int ready = plat_readiness_wait(set->readiness, set->reports.data(), room, timeout_ms);
  if (ready < 0) return -1;
  const uint64_t wait = ++set->waits;
  int n = 0;
  for (int k = 0; k < ready && n < capacity; ++k) {
    const int descriptor = int(set->reports[size_t(k)]);
    Member* m = current_member(set, descriptor);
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

}  // namespace

plat_datagrams* plat_datagrams_create(const plat_datagrams_options& options) {
  auto* set = new (std::nothrow) plat_datagrams();
  if (set == nullptr) return nullptr;
  set->buffer_count = buffers_wanted(options.buffers < 1 ? 1 : options.buffers);
  set->buffers = static_cast<uint8_t*>(malloc(kBufferSize * size_t(set->buffer_count)));
  if (set->buffers == nullptr) {
    delete set;
    return nullptr;
  }
  if (!options.readiness && open_completions(set)) {
    set->backend = PLAT_DATAGRAMS_COMPLETIONS;
    return set;
  }
  close_completions(set);
  set->backend = PLAT_DATAGRAMS_READINESS;
  set->readiness = plat_readiness_create();
  if (set->readiness == nullptr) {
    plat_datagrams_destroy(set);
    return nullptr;
  }
  return set;
}

void plat_datagrams_destroy(plat_datagrams* set) {
  if (set == nullptr) return;
  if (set->ring_open) io_uring_submit(&set->ring);  // queued sends leave rather than never
  close_completions(set);
  plat_readiness_destroy(set->readiness);
  free(set->buffers);
  delete set;
}

plat_datagrams_backend plat_datagrams_backend_of(const plat_datagrams* set) { return set->backend; }

const char* plat_datagrams_backend_name(plat_datagrams_backend backend) {
  return backend == PLAT_DATAGRAMS_COMPLETIONS ? "io_uring" : "readiness";
}

bool plat_datagrams_add(plat_datagrams* set, plat_socket s, uint64_t key) {
  if (s < 0 || current_member(set, s) != nullptr) {
    note_errno(s < 0 ? EBADF : EEXIST);
    return false;
  }
  if (!is_datagram_socket(s)) return false;
  if (set->members.size() <= size_t(s)) set->members.resize(size_t(s) + 1);
  Member& m = set->members[size_t(s)];
  if (set->backend == PLAT_DATAGRAMS_READINESS && !plat_readiness_add(set->readiness, s, uint64_t(s))) return false;
  m.key = key;
  m.generation++;
  m.member = true;
  m.armed = false;
  m.reported_wait = 0;
  set->member_count++;
  if (set->backend == PLAT_DATAGRAMS_COMPLETIONS) arm(set, s);
  return true;
}

bool plat_datagrams_rekey(plat_datagrams* set, plat_socket s, uint64_t key) {
  Member* m = current_member(set, s);
  if (m == nullptr) return false;
  m->key = key;
  return true;
}

bool plat_datagrams_remove(plat_datagrams* set, plat_socket s) {
  Member* m = current_member(set, s);
  if (m == nullptr) return false;
  m->member = false;
  set->member_count--;
  if (set->backend == PLAT_DATAGRAMS_READINESS) return plat_readiness_remove(set->readiness, s);
  if (m->armed) {
    // The receive in flight is cancelled before the caller closes the socket;
    // what it completes meanwhile carries the old generation and is dropped.
    io_uring_sqe* sqe = entry(set);
    if (sqe != nullptr) {
      io_uring_prep_cancel64(sqe, user_data(kReceive, m->generation, uint32_t(s)), 0);
      io_uring_sqe_set_data64(sqe, user_data(kCancel, 0, 0));
    }
    m->armed = false;
  }
  m->generation++;
  // Its queued sends leave now, while the descriptor is still this socket's.
  io_uring_submit(&set->ring);
  return true;
}

long plat_datagrams_send(plat_datagrams* set, plat_socket s, const void* bytes, size_t length,
                         const plat_sockaddr6* to) {
  const long sent = set->backend == PLAT_DATAGRAMS_COMPLETIONS ? send_completions(set, s, bytes, length, to)
                                                               : send_now(s, bytes, length, to);
  if (sent < 0) set->counts.failed_sends++;
  return sent;
}

int plat_datagrams_wait(plat_datagrams* set, plat_received* out, int capacity, int timeout_ms) {
  if (capacity < 1) capacity = 0;
  if (timeout_ms < 0) timeout_ms = 0;
  if (set->backend == PLAT_DATAGRAMS_COMPLETIONS) return wait_completions(set, out, capacity, timeout_ms);
  return wait_readiness(set, out, capacity, timeout_ms);
}

plat_datagrams_counts plat_datagrams_counts_of(const plat_datagrams* set) { return set->counts; }
