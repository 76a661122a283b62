// Query records: each query builds its record in a private buffer, because
// queries may run on several threads at once, and appends it to the stream
// in one piece under the recording's mutex.
#include <cstdint>
#include <cstring>

#include "physics/recording.h"

void kpRecQueryBegin(kpRecQuery* query, void* userContext) {
  query->userContext = userContext;
  query->buffer = {};
  query->countOffset = 0;
  query->count = 0;
}

int kpRecReserveU32(kpRecBuf* buffer) {
  int offset = buffer->size;
  kpRecW_U32(buffer, 0);
  return offset;
}

void kpRecPatchU32(kpRecBuf* buffer, int offset, uint32_t value) {
  if (offset < 0 || int64_t(offset) + 4 > buffer->size) return;
  memcpy(buffer->data + offset, &value, 4);
}

void kpRecQueryCommit(kpRecording* recording, uint8_t kind, kpRecQuery* query) {
  // A builder that passed 2 GiB lost bytes; like any record too long to
  // frame, it closes the stream.
  int length = query->buffer.overflowed ? INT32_MAX : query->buffer.size;
  kpRecCommitRecord(recording, kind, query->buffer.data, length);
  kpRecBufFree(&query->buffer);
}
