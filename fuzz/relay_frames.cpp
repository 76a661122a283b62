// The relay's frame reader over arbitrary byte streams cut into arbitrary
// reads: whatever the cuts, it takes the same frames as a reading of the whole
// stream at once, stops at the same frame too long to hold, and keeps only
// the unfinished start of the next frame, timed from the read its first byte
// came in.
//
// Input: byte 0 names how many cut lengths follow (0 to 15; none: one read),
// each read taking the next length plus 1 in turn; the rest is the stream.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/testserver/relay_rules.h"

namespace {

using testserver::kRelayFrameHeader;
using testserver::kRelayFrameMax;

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

struct Frame {
  uint16_t port;
  std::vector<uint8_t> datagram;
  bool operator==(const Frame& o) const { return port == o.port && datagram == o.datagram; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t cut_count = data[0] % 16;
  if (size < 1 + cut_count) return 0;
  const uint8_t* cuts = data + 1;
  const uint8_t* stream = data + 1 + cut_count;
  const size_t length = size - 1 - cut_count;

  // The whole stream at once.
  std::vector<Frame> expected;
  size_t at = 0;
  bool too_long = false;
  while (length - at >= kRelayFrameHeader) {
    const size_t whole = kRelayFrameHeader + size_t(stream[at + 2] | stream[at + 3] << 8);
    if (whole > kRelayFrameMax) {
      too_long = true;
      break;
    }
    if (length - at < whole) break;
    expected.push_back(
        Frame{uint16_t(stream[at] | stream[at + 1] << 8), {stream + at + kRelayFrameHeader, stream + at + whole}});
    at += whole;
  }

  // The same in reads; read k comes at time k.
  auto* reader = new testserver::RelayReader;
  std::vector<Frame> taken;
  std::vector<size_t> read_of(length);  // the read each byte came in
  bool ok = true;
  size_t from = 0;
  for (size_t k = 0; from < length && ok; ++k) {
    const size_t n = cut_count == 0 ? length : std::min(length - from, size_t(cuts[k % cut_count]) + 1);
    for (size_t i = from; i < from + n; ++i) read_of[i] = k;
    ok = reader->feed(stream + from, n, int64_t(k), [&](uint16_t port, const uint8_t* datagram, size_t bytes) {
      // A frame is read where it lies: in the bytes of this read, or whole in the reader's own buffer.
      const bool in_read = datagram >= stream + from && datagram + bytes <= stream + from + n;
      const bool in_held = datagram >= reader->held && datagram + bytes <= reader->held + kRelayFrameMax;
      Check(in_read || in_held);
      taken.push_back(Frame{port, {datagram, datagram + bytes}});
    });
    Check(reader->fill < kRelayFrameMax);
    from += n;
  }

  Check(ok == !too_long);
  Check(taken == expected);
  if (ok) {
    // What is held is exactly the unfinished rest, begun at the read of its first byte.
    Check(reader->fill == length - at);
    Check(memcmp(reader->held, stream + at, reader->fill) == 0);
    if (reader->fill > 0) Check(reader->frame_started_ms == int64_t(read_of[at]));
  }
  delete reader;
  return 0;
}
