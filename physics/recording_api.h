// Recordings: every engine call made on a world, captured as one byte stream
// ("KPRC", version 3). The stream holds a 32-byte header, the world's snapshot
// image at the start, one record per call that changes or queries the world,
// the light state hash after every step and two closing records. The engine
// only writes streams; it never reads records back.
//
// The caller owns a recording; a world only points at the recording attached
// to it. One recording serves one world at a time: stop before destroying it.
#pragma once

#include "physics/id.h"

typedef struct kpRecording kpRecording;

// ---- Recordings -------------------------------------------------------------------------

// An empty recording with room for `capacity` bytes (65536 when 0 or less).
kpRecording* kpCreateRecording(int capacity);
// Null does nothing. The recording must not be attached to a world.
void kpDestroyRecording(kpRecording* recording);
const void* kpRecording_GetData(const kpRecording* recording);
int kpRecording_GetSize(const kpRecording* recording);

// ---- Files --------------------------------------------------------------------------------

// Writes the stream to `path` through a temporary file in the same folder that
// replaces the target only when every byte reached the disk; false on any
// failure (the target is then left as it was).
[[nodiscard]] bool kpRecording_SaveToFile(const kpRecording* recording, const char* path);
// A recording holding the file's bytes; null when the file cannot be read, is
// shorter than the 32-byte header or does not start with "KPRC".
[[nodiscard]] kpRecording* kpCreateRecordingFromFile(const char* path);

// ---- Attaching to a world ---------------------------------------------------------------

// Resets the recording and writes the header, the world's image and its state
// hash, then attaches it. Does nothing while the world steps, for a null
// recording or when the world already records. Refused with a message on
// standard output when the world has a pre-solve, pre-continuous or custom
// filter callback, which a replay could not reproduce.
void kpWorld_StartRecording(kpWorldId worldId, kpRecording* recording);
// Writes the bounds and end records and detaches the recording, which keeps
// its bytes. Does nothing while the world steps or when it does not record.
void kpWorld_StopRecording(kpWorldId worldId);
