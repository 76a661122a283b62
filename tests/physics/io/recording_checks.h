// Test-side reading of recording streams: the header, the image length and
// the records with their kinds and payloads, plus the id packing the records
// use.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "physics/kp.h"
#include "physics/io/recording.h"

namespace recording_checks {

struct Record {
  uint8_t kind;
  std::vector<uint8_t> payload;
};

struct Stream {
  bool ok = false;
  std::vector<uint8_t> header;
  uint64_t imageSize = 0;
  std::vector<Record> records;
};

inline uint32_t U32At(const std::vector<uint8_t>& bytes, size_t offset) {
  uint32_t v;
  memcpy(&v, bytes.data() + offset, 4);
  return v;
}

inline uint64_t U64At(const std::vector<uint8_t>& bytes, size_t offset) {
  uint64_t v;
  memcpy(&v, bytes.data() + offset, 8);
  return v;
}

inline float F32At(const std::vector<uint8_t>& bytes, size_t offset) {
  float v;
  memcpy(&v, bytes.data() + offset, 4);
  return v;
}

// Walks header, image and records; ok only when every record's length stays
// inside the stream and the stream ends exactly after the last record.
inline Stream Walk(const void* data, int size) {
  Stream stream;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  if (size < 32) return stream;
  stream.header.assign(bytes, bytes + 32);
  stream.imageSize = U64At(stream.header, 24);
  uint64_t offset = 32 + stream.imageSize;
  if (offset > uint64_t(size)) return stream;
  while (offset < uint64_t(size)) {
    if (offset + 4 > uint64_t(size)) return stream;
    uint32_t length =
        uint32_t(bytes[offset + 1]) | uint32_t(bytes[offset + 2]) << 8 | uint32_t(bytes[offset + 3]) << 16;
    if (offset + 4 + length > uint64_t(size)) return stream;
    stream.records.push_back({bytes[offset], std::vector<uint8_t>(bytes + offset + 4, bytes + offset + 4 + length)});
    offset += 4 + length;
  }
  stream.ok = true;
  return stream;
}

inline Stream Walk(const kpRecording* recording) {
  return Walk(kpRecording_GetData(recording), kpRecording_GetSize(recording));
}

inline std::vector<uint8_t> Bytes(const kpRecBuf& buffer) { return {buffer.data, buffer.data + buffer.size}; }

inline uint32_t PackWorld(kpWorldId id) { return uint32_t(id.index1) << 16 | id.generation; }

template <typename Id>
inline uint64_t PackId(Id id) {
  return uint64_t(uint32_t(id.index1)) << 32 | uint64_t(id.world0) << 16 | id.generation;
}

}  // namespace recording_checks
