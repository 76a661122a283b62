// The completions backend: io_uring receives that stay armed and take
// datagrams into a ring of provided buffers, and sends queued to leave with
// the next wait.
#include <liburing.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <time.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/datagrams_internal.h"

namespace {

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

}  // namespace

struct plat_datagrams_send_slot {
  msghdr header;
  iovec part;
  sockaddr_in6 to;
  uint8_t data[PLAT_DATAGRAMS_MAX_LENGTH];
};

namespace {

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
  io_uring_buf_ring_add(set->provided, plat_datagrams_buffer(set, id), PLAT_DATAGRAMS_BUFFER_SIZE, id,
                        io_uring_buf_ring_mask(unsigned(set->buffer_count)), *added);
  ++*added;
}

}  // namespace

void plat_datagrams_arm(plat_datagrams* set, int descriptor) {
  plat_datagrams_member& m = set->members[size_t(descriptor)];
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

bool plat_datagrams_open_completions(plat_datagrams* set) {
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
  set->slots = static_cast<plat_datagrams_send_slot*>(calloc(kSendSlots, sizeof(plat_datagrams_send_slot)));
  if (set->slots == nullptr) return false;
  for (int i = kSendSlots - 1; i >= 0; --i) set->free_slots.push_back(i);
  set->held.reserve(size_t(set->buffer_count));
  return true;
}

void plat_datagrams_close_completions(plat_datagrams* set) {
  if (set->ring_open) io_uring_queue_exit(&set->ring);
  set->ring_open = false;
  if (set->provided != nullptr) munmap(set->provided, set->provided_bytes);
  set->provided = nullptr;
  free(set->slots);
  set->slots = nullptr;
  set->free_slots.clear();
}

void plat_datagrams_flush_completions(plat_datagrams* set) {
  if (set->ring_open) io_uring_submit(&set->ring);
}

void plat_datagrams_remove_completions(plat_datagrams* set, plat_socket s, plat_datagrams_member* m) {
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
}

namespace {

// One receive completion: a datagram handed over (true) or a buffer given
// back; an ended receive of a current member is armed again.
bool take_receive(plat_datagrams* set, const io_uring_cqe* cqe, plat_received* out, int* added) {
  const uint32_t descriptor = low_of(cqe->user_data);
  plat_datagrams_member* m = plat_datagrams_current(set, plat_socket(descriptor));
  const bool current = m != nullptr && m->generation == generation_of(cqe->user_data);
  bool handed = false;
  if ((cqe->flags & IORING_CQE_F_BUFFER) != 0) {
    const auto id = uint16_t(cqe->flags >> IORING_CQE_BUFFER_SHIFT);
    io_uring_recvmsg_out* message =
        cqe->res >= 0 ? io_uring_recvmsg_validate(plat_datagrams_buffer(set, id), cqe->res, &set->receive_header)
                      : nullptr;
    if (current && message != nullptr) {
      const unsigned length = message->payloadlen;
      if ((message->flags & MSG_TRUNC) != 0 || length > PLAT_DATAGRAMS_MAX_LENGTH) {
        set->counts.lost++;
      } else {
        out->key = m->key;
        out->data = static_cast<const uint8_t*>(io_uring_recvmsg_payload(message, &set->receive_header));
        out->length = length;
        out->from = plat_datagrams_from_system(io_uring_recvmsg_name(message), message->namelen);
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

}  // namespace

int plat_datagrams_wait_completions(plat_datagrams* set, plat_received* out, int capacity, int timeout_ms) {
  // What the last wait handed over is read by now: its buffers go back.
  int added = 0;
  for (uint16_t id : set->held) give_back(set, id, &added);
  set->held.clear();
  if (added > 0) io_uring_buf_ring_advance(set->provided, added);
  set->arming.swap(set->to_arm);
  for (int descriptor : set->arming) {
    plat_datagrams_member* m = plat_datagrams_current(set, descriptor);
    if (m != nullptr && !m->armed) plat_datagrams_arm(set, descriptor);
  }
  set->arming.clear();
  if (capacity > set->buffer_count) capacity = set->buffer_count;
  int result = collect(set);
  if (result < 0 && result != -EINTR && result != -EBUSY) {
    plat_datagrams_note_errno(-result);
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
      plat_datagrams_note_errno(-result);
      return -1;
    }
    // Woken by the first, the system ran only a few of the receives waiting by now.
    if (result != -ETIME) collect(set);
    n = reap(set, out, capacity);
    if (result == -ETIME) break;
  }
  return n;
}

long plat_datagrams_send_completions(plat_datagrams* set, plat_socket s, const void* bytes, size_t length,
                                     const plat_sockaddr6* to) {
  if (length > PLAT_DATAGRAMS_MAX_LENGTH || set->free_slots.empty())
    return plat_datagrams_send_now(s, bytes, length, to);
  const int index = set->free_slots.back();
  io_uring_sqe* sqe = entry(set);
  if (sqe == nullptr) return plat_datagrams_send_now(s, bytes, length, to);
  set->free_slots.pop_back();
  plat_datagrams_send_slot& slot = set->slots[index];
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
