// Tests of the recording stream: its header, image, hashes and end, framing, saving and loading.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "physics/kp.h"
#include "physics/io/recording.h"
#include "physics/world/world.h"
#include "platform/platform.h"
#include "tests/physics/io/recording_checks.h"

using namespace recording_checks;

namespace {

// Points at the running fixture's log vector, because the log callback is a plain function with no
// user data to carry it; CaptureLog dereferences it, so it must be set before the callback is
// installed and the callback cleared before it goes back to null.
std::vector<std::string>* g_log = nullptr;
void CaptureLog(const char* message) { g_log->push_back(message); }

class RecordingTest : public ::testing::Test {
 protected:
  // Points g_log at this fixture's vector before installing the callback, so any message logged
  // during world creation already has somewhere to go; the recording starts with capacity 0 and
  // grows as records are written.
  void SetUp() override {
    g_log = &log;
    kpSetLogCallback(CaptureLog);
    kpWorldDef def = kpDefaultWorldDef();
    worldId = kpCreateWorld(&def);
    world = kpGetWorldFromId(worldId);
    recording = kpCreateRecording(0);
  }
  // Some tests destroy the world themselves, so the world is destroyed only if its id is still
  // valid. The callback is cleared before g_log is reset, keeping CaptureLog from running on a
  // null vector.
  void TearDown() override {
    if (kpWorld_IsValid(worldId)) kpDestroyWorld(worldId);
    kpDestroyRecording(recording);
    kpSetLogCallback(nullptr);
    g_log = nullptr;
  }

  std::vector<std::string> log;
  kpWorldId worldId;
  kpWorld* world;
  kpRecording* recording;
};

// ---- Stream ---------------------------------------------------------------------------------

TEST_F(RecordingTest, EmptyWorldStreamHoldsHeaderImageHashBoundsAndEnd) {
  // The world holds the recording pointer only between start and stop, which the two checks around
  // the stop confirm.
  kpWorld_StartRecording(worldId, recording);
  EXPECT_EQ(world->recording, recording);
  kpWorld_StopRecording(worldId);
  EXPECT_EQ(world->recording, nullptr);

  Stream stream = Walk(recording);
  ASSERT_TRUE(stream.ok);
  // Only the first 24 header bytes are fixed; bytes 24 to 31 hold the image length that Walk
  // reads, and that length is checked separately below.
  const uint8_t header[24] = {0x4B, 0x50, 0x52, 0x43, 0x03, 0x00, 0x0D, 0x00, 0x00, 0x00, 0x00, 0x00,
                              0x00, 0x00, 0x80, 0x3F, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(0, memcmp(stream.header.data(), header, 24));
  // The image sits right after the 32-byte header, and it must equal what kpSerializeWorld writes
  // for the same world.
  std::vector<uint8_t> image(static_cast<const uint8_t*>(kpRecording_GetData(recording)) + 32,
                             static_cast<const uint8_t*>(kpRecording_GetData(recording)) + 32 + stream.imageSize);
  kpRecBuf written = {};
  kpSerializeWorld(world, &written);
  EXPECT_EQ(image, Bytes(written));
  kpRecBufFree(&written);

  // An empty stream has three records: the state hash (4-byte packed world id and an 8-byte hash),
  // a 16-byte bounds record that is all zero for a world with nothing in it, and the end record
  // carrying the world id.
  ASSERT_EQ(stream.records.size(), 3u);
  EXPECT_EQ(stream.records[0].kind, kpRecordStateHash);
  ASSERT_EQ(stream.records[0].payload.size(), 12u);
  EXPECT_EQ(U32At(stream.records[0].payload, 0), PackWorld(worldId));
  EXPECT_EQ(U64At(stream.records[0].payload, 4), 0xCBF29CE484222325ull);
  EXPECT_EQ(stream.records[1].kind, kpRecordBounds);
  EXPECT_EQ(stream.records[1].payload, std::vector<uint8_t>(16, 0));
  EXPECT_EQ(stream.records[2].kind, kpRecordEnd);
  ASSERT_EQ(stream.records[2].payload.size(), 4u);
  EXPECT_EQ(U32At(stream.records[2].payload, 0), PackWorld(worldId));
  // The default world's image is 2453 bytes.
  EXPECT_EQ(stream.imageSize, 2453u);
  // The total is 32 header + 2453 image + (4+12) hash + (4+16) bounds + (4+4) end = 2529.
  EXPECT_EQ(kpRecording_GetSize(recording), 2529);
}

// Steps the body first so that the image holds moving state. After a start, before any stop, the
// stream holds only the first hash. The image rebuilt through kpCreateWorldFromSnapshot must hash
// to that recorded value, as must the live world. The value must also differ from the empty
// world's hash.
TEST_F(RecordingTest, StreamImageRebuildsTheWorldItsFirstHashDescribes) {
  kpBodyDef bodyDef = kpDefaultBodyDef();
  bodyDef.type = kpDynamicBody;
  bodyDef.position = {1.0f, 3.0f};
  kpBodyId body = kpCreateBody(worldId, &bodyDef);
  kpShapeDef shapeDef = kpDefaultShapeDef();
  kpPolygon box = kpMakeBox(0.5f, 0.5f);
  kpCreatePolygonShape(body, &shapeDef, &box);
  for (int i = 0; i < 5; ++i) kpWorld_Step(worldId, 1.0f / 60.0f, 4);

  kpWorld_StartRecording(worldId, recording);
  Stream stream = Walk(recording);
  ASSERT_TRUE(stream.ok);
  ASSERT_EQ(stream.records.size(), 1u);
  const uint8_t* image = static_cast<const uint8_t*>(kpRecording_GetData(recording)) + 32;
  kpWorldId copy = kpCreateWorldFromSnapshot(image, int(stream.imageSize), 1);
  ASSERT_TRUE(kpWorld_IsValid(copy));
  uint64_t recorded = U64At(stream.records[0].payload, 4);
  EXPECT_EQ(recorded, kpHashWorldState(kpGetWorldFromId(copy)));
  EXPECT_EQ(recorded, kpHashWorldState(world));
  EXPECT_NE(recorded, 0xCBF29CE484222325ull);
  kpDestroyWorld(copy);
  kpWorld_StopRecording(worldId);
}

// The second start discards the first session, including its gravity record, so only hash, bounds
// and end remain.
TEST_F(RecordingTest, StartingAgainResetsTheStream) {
  kpWorld_StartRecording(worldId, recording);
  kpWorld_SetGravity(worldId, {0.0f, -5.0f});
  kpWorld_StopRecording(worldId);
  kpWorld_StartRecording(worldId, recording);
  kpWorld_StopRecording(worldId);
  Stream stream = Walk(recording);
  ASSERT_TRUE(stream.ok);
  ASSERT_EQ(stream.records.size(), 3u);
  EXPECT_EQ(stream.records[0].kind, kpRecordStateHash);
}

// A null recording is not attached. A second start while recording keeps the first recording and
// writes nothing into the other one (size stays 0). The extra stop adds no second bounds/end pair,
// so the count stays at three.
TEST_F(RecordingTest, StartIsIgnoredWhenNullOrAlreadyRecording) {
  kpWorld_StartRecording(worldId, nullptr);
  EXPECT_EQ(world->recording, nullptr);
  kpWorld_StartRecording(worldId, recording);
  kpRecording* other = kpCreateRecording(16);
  kpWorld_StartRecording(worldId, other);
  EXPECT_EQ(world->recording, recording);
  EXPECT_EQ(kpRecording_GetSize(other), 0);
  kpDestroyRecording(other);
  kpWorld_StopRecording(worldId);
  kpWorld_StopRecording(worldId);  // a second stop finds nothing to end
  EXPECT_EQ(Walk(recording).records.size(), 3u);
}

// Each record is framed as a kind byte and then a 24-bit little-endian length. Here 300 = 0x00012C
// gives the bytes 2C 01 00, and the stream grows by 4 + 300 = 304.
TEST_F(RecordingTest, PayloadLengthIsFramedInThreeLittleEndianBytes) {
  kpWorld_StartRecording(worldId, recording);
  int before = kpRecording_GetSize(recording);
  std::vector<uint8_t> payload(300, 0xAB);
  kpRecCommitRecord(recording, 7, payload.data(), int(payload.size()));
  const uint8_t* bytes = static_cast<const uint8_t*>(kpRecording_GetData(recording)) + before;
  EXPECT_EQ(bytes[0], 7);
  EXPECT_EQ(bytes[1], 0x2C);
  EXPECT_EQ(bytes[2], 0x01);
  EXPECT_EQ(bytes[3], 0x00);
  EXPECT_EQ(kpRecording_GetSize(recording), before + 304);
}

// A record too long for the 24-bit length is taken back and the stream ends
// there, closed like a stop, so it never carries a wrong length.
TEST_F(RecordingTest, RecordTooLongToFrameClosesTheStream) {
  // 0xFFFFFF is the largest length that fits in three bytes, so that record is kept whole;
  // 0x1000000 needs a fourth byte and is rejected.
  kpWorld_StartRecording(worldId, recording);
  std::vector<uint8_t> largest(0xFFFFFF, 1);
  kpRecCommitRecord(recording, 7, largest.data(), int(largest.size()));
  int afterLargest = kpRecording_GetSize(recording);
  std::vector<uint8_t> tooLong(0x1000000, 2);
  kpRecCommitRecord(recording, 7, tooLong.data(), int(tooLong.size()));

  // The oversized record detaches the recording from the world, so the later gravity change and
  // stop write nothing.
  EXPECT_EQ(world->recording, nullptr);
  kpWorld_SetGravity(worldId, {0.0f, -5.0f});
  kpWorld_StopRecording(worldId);

  Stream stream = Walk(recording);
  ASSERT_TRUE(stream.ok);
  // The four records are: the first hash, the largest record, then the bounds and end added when
  // the stream was closed. The close adds exactly (4+16) + (4+4) = 28 bytes after the largest
  // record.
  ASSERT_EQ(stream.records.size(), 4u);
  EXPECT_EQ(stream.records[1].payload.size(), 0xFFFFFFu);
  EXPECT_EQ(stream.records[2].kind, kpRecordBounds);
  EXPECT_EQ(stream.records[3].kind, kpRecordEnd);
  EXPECT_EQ(kpRecording_GetSize(recording), afterLargest + 20 + 8);

  // A closed stream takes nothing more, even from a writer that still holds it.
  kpRecWrite_WorldSetGravity(recording, worldId, {1.0f, 2.0f});
  EXPECT_EQ(kpRecording_GetSize(recording), afterLargest + 28);
}

// Destroying a world that is still recording closes its stream the same way a stop does, with
// bounds then end.
TEST_F(RecordingTest, DestroyingTheWorldEndsTheStream) {
  kpWorld_StartRecording(worldId, recording);
  kpDestroyWorld(worldId);
  Stream stream = Walk(recording);
  ASSERT_TRUE(stream.ok);
  ASSERT_EQ(stream.records.size(), 3u);
  EXPECT_EQ(stream.records[1].kind, kpRecordBounds);
  EXPECT_EQ(stream.records[2].kind, kpRecordEnd);
}

// The bounds record keeps the union of every world box seen while recording. The ball only falls,
// so only the lower y comes from the final box; lower x and both upper values still come from the
// box at start.
TEST_F(RecordingTest, BoundsJoinEveryWorldBoxSeen) {
  kpBodyDef bodyDef = kpDefaultBodyDef();
  bodyDef.type = kpDynamicBody;
  bodyDef.position = {0.0f, 10.0f};
  kpBodyId body = kpCreateBody(worldId, &bodyDef);
  kpShapeDef shapeDef = kpDefaultShapeDef();
  kpCircle circle = {{0.0f, 0.0f}, 0.5f};
  kpCreateCircleShape(body, &shapeDef, &circle);
  kpAABB start = kpWorld_GetBounds(worldId);

  kpWorld_StartRecording(worldId, recording);
  for (int i = 0; i < 30; ++i) kpWorld_Step(worldId, 1.0f / 60.0f, 4);
  kpAABB end = kpWorld_GetBounds(worldId);
  kpWorld_StopRecording(worldId);

  ASSERT_LT(end.lowerBound.y, start.lowerBound.y);  // the ball fell
  Stream stream = Walk(recording);
  ASSERT_TRUE(stream.ok);
  // The end record is always last, so the bounds record is the one before it.
  const Record& bounds = stream.records[stream.records.size() - 2];
  ASSERT_EQ(bounds.kind, kpRecordBounds);
  EXPECT_EQ(F32At(bounds.payload, 0), start.lowerBound.x);
  EXPECT_EQ(F32At(bounds.payload, 4), end.lowerBound.y);
  EXPECT_EQ(F32At(bounds.payload, 8), start.upperBound.x);
  EXPECT_EQ(F32At(bounds.payload, 12), start.upperBound.y);
}

// ---- Files ----------------------------------------------------------------------------------

class RecordingFileTest : public RecordingTest {
 protected:
  // mkdtemp rewrites the XXXXXX in place, so the pattern buffer holds the real directory name
  // afterwards.
  void SetUp() override {
    RecordingTest::SetUp();
    char pattern[] = "/tmp/kestu_recording_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory = pattern;
  }
  // Removes each file name a test may create before rmdir, which only succeeds on an empty
  // directory; names that were never created simply fail to remove.
  void TearDown() override {
    for (const char* name : {"/stream.kprc", "/stream.kprc.tmp", "/short.kprc", "/magic.kprc"}) {
      remove((directory + name).c_str());
    }
    rmdir(directory.c_str());
    RecordingTest::TearDown();
  }
  // Asserts inside a helper only return from the helper, so a failed write ends WriteFile but not
  // the calling test.
  void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    ASSERT_EQ(fclose(file), 0);
  }
  std::string directory;
};

TEST_F(RecordingFileTest, SavedStreamLoadsBackByteForByte) {
  kpWorld_StartRecording(worldId, recording);
  kpWorld_SetGravity(worldId, {0.0f, -10.0f});
  kpWorld_Step(worldId, 1.0f / 60.0f, 4);
  kpWorld_StopRecording(worldId);

  // The file round trip must keep every byte, so both size and content are compared.
  std::string path = directory + "/stream.kprc";
  ASSERT_TRUE(kpRecording_SaveToFile(recording, path.c_str()));
  kpRecording* loaded = kpCreateRecordingFromFile(path.c_str());
  ASSERT_NE(loaded, nullptr);
  ASSERT_EQ(kpRecording_GetSize(loaded), kpRecording_GetSize(recording));
  EXPECT_EQ(0,
            memcmp(kpRecording_GetData(loaded), kpRecording_GetData(recording), size_t(kpRecording_GetSize(loaded))));
  kpDestroyRecording(loaded);

  // Saving again replaces the file and leaves no temporary behind.
  ASSERT_TRUE(kpRecording_SaveToFile(recording, path.c_str()));
  // Saving goes through a path+".tmp" file; after a successful save, no file is left under that
  // name.
  FILE* temporary = fopen((path + ".tmp").c_str(), "rb");
  EXPECT_EQ(temporary, nullptr);
  if (temporary != nullptr) fclose(temporary);
}

TEST_F(RecordingFileTest, FailedSaveReportsFailure) {
  kpWorld_StartRecording(worldId, recording);
  kpWorld_StopRecording(worldId);
  // A save fails when the parent directory is missing, when the path is null, or when the
  // recording is null.
  EXPECT_FALSE(kpRecording_SaveToFile(recording, (directory + "/missing/stream.kprc").c_str()));
  EXPECT_FALSE(kpRecording_SaveToFile(recording, nullptr));
  EXPECT_FALSE(kpRecording_SaveToFile(nullptr, (directory + "/stream.kprc").c_str()));
  // A target that cannot be replaced: the complete temporary is not renamed
  // over it and does not stay behind.
  std::string taken = directory + "/stream.kprc";
  // A directory sitting at the target path cannot be replaced by a file, so the save fails, and
  // its temporary must not be left behind.
  ASSERT_EQ(mkdir(taken.c_str(), 0700), 0);
  EXPECT_FALSE(kpRecording_SaveToFile(recording, taken.c_str()));
  FILE* temporary = fopen((taken + ".tmp").c_str(), "rb");
  EXPECT_EQ(temporary, nullptr);
  if (temporary != nullptr) fclose(temporary);
  rmdir(taken.c_str());
}

TEST_F(RecordingFileTest, LoadingRefusesShortUnreadableAndForeignFiles) {
  // A 32-byte header with the magic and zeros elsewhere describes an empty image; the copy cut to
  // 31 bytes is shorter than a header.
  std::vector<uint8_t> bytes(32, 0);
  memcpy(bytes.data(), "KPRC", 4);
  WriteFile(directory + "/short.kprc", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 31));
  bytes[3] = 'X';
  WriteFile(directory + "/magic.kprc", bytes);

  // Loading returns null for a null path, a missing file, a directory, a file under 32 bytes, and
  // a file with the wrong fourth magic byte.
  EXPECT_EQ(kpCreateRecordingFromFile(nullptr), nullptr);
  EXPECT_EQ(kpCreateRecordingFromFile((directory + "/absent.kprc").c_str()), nullptr);
  EXPECT_EQ(kpCreateRecordingFromFile(directory.c_str()), nullptr);
  EXPECT_EQ(kpCreateRecordingFromFile((directory + "/short.kprc").c_str()), nullptr);
  EXPECT_EQ(kpCreateRecordingFromFile((directory + "/magic.kprc").c_str()), nullptr);

  // With the magic restored, the same 32 bytes load as a header-only recording.
  bytes[3] = 'C';
  WriteFile(directory + "/magic.kprc", bytes);
  kpRecording* loaded = kpCreateRecordingFromFile((directory + "/magic.kprc").c_str());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(kpRecording_GetSize(loaded), 32);
  kpDestroyRecording(loaded);
}

// ---- Refusals -------------------------------------------------------------------------------

bool Filter(kpShapeId, kpShapeId, void*) { return true; }
bool PreSolve(kpShapeId, kpShapeId, kpManifold*, void*) { return true; }
bool PreContinuous(kpShapeId, kpShapeId, kpVec2, kpVec2, void*) { return true; }

// Each case sets exactly one of the three callbacks. Any one of them is enough to stop recording
// from starting: it prints the refusal, the world stays unattached, and nothing is written to the
// recording.
TEST_F(RecordingTest, CallbacksAReplayCannotReproduceRefuseTheStart) {
  struct Case {
    kpCustomFilterFcn* filter;
    kpPreSolveFcn* preSolve;
    kpPreContinuousFcn* preContinuous;
  };
  for (Case c :
       {Case{Filter, nullptr, nullptr}, Case{nullptr, PreSolve, nullptr}, Case{nullptr, nullptr, PreContinuous}}) {
    kpWorld_SetCustomFilterCallback(worldId, c.filter, nullptr);
    // The same setter installs both pre-solve and pre-continuous, so passing nulls here also
    // clears whatever the previous case set.
    kpWorld_SetPreSolveCallback(worldId, c.preSolve, c.preContinuous, nullptr);
    testing::internal::CaptureStdout();
    kpWorld_StartRecording(worldId, recording);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "kpWorld_StartRecording: preSolve and custom filtering are not supported when recording\n");
    EXPECT_EQ(world->recording, nullptr);
    EXPECT_EQ(kpRecording_GetSize(recording), 0);
  }
}

// While recording, both setters refuse and leave their callbacks null. The pre-solve setter
// reports under the pre-solve name even when only a pre-continuous callback is passed.
TEST_F(RecordingTest, CallbackSettersRefuseWhileRecording) {
  kpWorld_StartRecording(worldId, recording);
  testing::internal::CaptureStdout();
  kpWorld_SetCustomFilterCallback(worldId, Filter, nullptr);
  kpWorld_SetPreSolveCallback(worldId, nullptr, PreContinuous, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "kpWorld_SetCustomFilterCallback: customFilter not supported while recording\n"
            "kpWorld_SetPreSolveCallback: preSolve not supported while recording\n");
  EXPECT_EQ(world->customFilterFcn, nullptr);
  EXPECT_EQ(world->preContinuousFcn, nullptr);
  kpWorld_StopRecording(worldId);
}

// ---- Encodings ------------------------------------------------------------------------------

TEST(RecordEncoding, IdsStringsAndProxiesFollowTheirEncodings) {
  kpRecBuf b = {};
  // A body id is written as a 16-bit generation, a 16-bit world0 and a 32-bit index1, all little
  // endian, so {5, 2, 7} becomes 07 00 02 00 05 00 00 00, matching PackId's field order.
  kpRecW_BODYID(&b, kpBodyId{5, 2, 7});
  kpRecW_WORLDID(&b, kpWorldId{3, 7});  // slot 2, generation 7
  // A string carries a 16-bit length prefix: null is written as 0xFFFF with no characters, and
  // "abc" as 03 00 followed by its bytes.
  kpRecW_STR(&b, nullptr);
  kpRecW_STR(&b, "abc");
  kpShapeProxy proxy = {};
  proxy.count = 9;
  proxy.radius = 1.0f;
  kpRecW_SHAPEPROXY(&b, proxy);
  proxy.count = -1;
  kpRecW_SHAPEPROXY(&b, proxy);
  std::vector<uint8_t> bytes = Bytes(b);
  kpRecBufFree(&b);

  std::vector<uint8_t> expected = {0x07, 0x00, 0x02, 0x00, 0x05, 0x00, 0x00, 0x00,  // body id
                                   0x07, 0x00, 0x03, 0x00,                          // world id
                                   0xFF, 0xFF,                                      // null string
                                   0x03, 0x00, 'a',  'b',  'c'};
  // The first proxy takes a 4-byte count, 64 bytes of points and a 4-byte radius. The second, with
  // no points, takes only the count and radius.
  ASSERT_EQ(bytes.size(), expected.size() + (4 + 64 + 4) + (4 + 4));
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin()));
  EXPECT_EQ(U32At(bytes, expected.size()), 8u);       // clamped to the eight points
  EXPECT_EQ(U32At(bytes, expected.size() + 72), 0u);  // a negative count records none
  EXPECT_EQ(F32At(bytes, expected.size() + 76), 1.0f);
}

TEST(RecordEncoding, LongStringsAreCut) {
  // 0xFFFF marks null, so the longest string that can be recorded is 65534 characters, length
  // 0xFFFE; the 70000 characters are cut to that.
  std::string name(70000, 'n');
  kpRecBuf b = {};
  kpRecW_STR(&b, name.c_str());
  ASSERT_EQ(b.size, 2 + 65534);
  EXPECT_EQ(b.data[0], 0xFE);
  EXPECT_EQ(b.data[1], 0xFF);
  kpRecBufFree(&b);
}

TEST_F(RecordingTest, GravityRecordMatchesItsBytes) {
  kpWorld_StartRecording(worldId, recording);
  int before = kpRecording_GetSize(recording);
  kpWorld_SetGravity(worldId, {0.0f, -10.0f});
  const uint8_t* bytes = static_cast<const uint8_t*>(kpRecording_GetData(recording)) + before;
  // The gravity record is kind 0x06 with length 12: a 4-byte packed world id, left zero here and
  // filled in from PackWorld, then the x and y floats. The last four bytes are -10.0f in little
  // endian.
  uint8_t expected[16] = {0x06, 0x0C, 0x00, 0x00, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0xC1};
  uint32_t id = PackWorld(worldId);
  memcpy(expected + 4, &id, 4);
  ASSERT_EQ(kpRecording_GetSize(recording), before + 16);
  EXPECT_EQ(0, memcmp(bytes, expected, 16));
  // PackWorld puts index1 in the high 16 bits and generation in the low 16, so {1, 1} packs to
  // 0x00010001.
  EXPECT_EQ(PackWorld(kpWorldId{1, 1}), 0x00010001u);
  kpWorld_StopRecording(worldId);
}

}  // namespace
