// Arbitrary datagrams through the test server's readers of what clients send:
// the packet framing, then each message's reader by its type. A datagram the
// framing refuses goes to every reader whole, so each is also fed payloads
// that no framing produced. Whatever a reader takes must stay inside the
// bytes it was given.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/testserver/wire.h"

namespace {

using namespace testserver;

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

void ReadAs(uint8_t type, const uint8_t* p, size_t n) {
  switch (type) {
    case kHello: {
      Hello h;
      if (read_hello(p, n, &h)) Check(h.device.size() <= n);
      break;
    }
    case kInputs: {
      std::vector<Input> inputs;
      if (read_inputs(p, n, &inputs)) Check(inputs.size() <= n);
      break;
    }
    case kHashReport: {
      TickHash t;
      read_hash_report(p, n, &t);
      break;
    }
    case kNack: {
      Range r;
      read_nack(p, n, &r);
      break;
    }
    case kSnapshotAck: {
      Ack a;
      read_snapshot_ack(p, n, &a);
      break;
    }
    case kJoin: {
      uint64_t tick;
      read_join(p, n, &tick);
      break;
    }
    case kPing: {
      Ping g;
      read_ping(p, n, &g);
      break;
    }
    case kResume: {
      Resume r;
      if (read_resume(p, n, &r)) Check(r.device.size() <= n);
      break;
    }
    case kDesync: {
      Desync d;
      if (read_desync(p, n, &d)) Check(d.device.size() <= n);
      break;
    }
    case kTransferRequest: {
      uint32_t room;
      read_transfer_request(p, n, &room);
      break;
    }
    case kAction: {
      Action a;
      read_action(p, n, &a);
      break;
    }
    case kLogin: {
      Login l;
      if (read_login(p, n, &l)) Check(l.credential.size() <= n);
      break;
    }
    default:
      break;
  }
}

const uint8_t kTypes[] = {kHello, kInputs, kHashReport, kNack,   kSnapshotAck, kJoin,
                          kPing,  kResume, kDesync,     kAction, kLogin,       kTransferRequest};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint64_t token = 0;
  std::vector<Message> messages;
  if (read_packet(data, size, &token, &messages)) {
    for (const Message& m : messages) {
      Check(m.payload >= data && m.length <= size_t(data + size - m.payload));
      ReadAs(m.type, m.payload, m.length);
    }
    return 0;
  }
  for (uint8_t type : kTypes) ReadAs(type, data, size);
  return 0;
}
