// The recorder's frame ring and the frames of a recording: the drop rule and
// its counts, the slots kept from one recording to the next of the same size,
// and the end of a recording with frames still queued (each written or counted
// as dropped).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "VarnelSDK.h"
#include "device/camera_device.h"
#include "device/camera_table.h"
#include "sensor/roi_channel.h"
#include "support/sim_fixture.h"
#include "video/avi_file.h"
#include "video/recorder_state.h"
#include "video/recording.h"

namespace {

using kit::FrameRing;

// The first `limit` bytes of a file (all of a small one).
std::vector<uint8_t> ReadFile(const std::string& path, size_t limit = SIZE_MAX) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes;
  for (std::istreambuf_iterator<char> it(in), end; it != end && bytes.size() < limit; ++it) {
    bytes.push_back(static_cast<uint8_t>(*it));
  }
  return bytes;
}

int32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24);
}

// Frames go out in the order they came in, through many rounds of the ring,
// and a frame finds a slot exactly while fewer than kSlots wait.
TEST(FrameRingTest, FramesLeaveInOrderAndTheRingRefusesOnlyWhenFull) {
  FrameRing ring;
  ASSERT_TRUE(ring.Reserve(16));
  EXPECT_EQ(ring.Oldest(), nullptr);
  uint8_t next = 0, expected = 0;
  // Fill to the brim, then take one and add one, for many rounds of positions.
  for (int i = 0; i < FrameRing::kSlots; ++i) {
    uint8_t* slot = ring.FreeSlot();
    ASSERT_NE(slot, nullptr) << i;
    std::memset(slot, next++, 16);
    ring.Publish();
  }
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(ring.Queued(), FrameRing::kSlots);
    EXPECT_EQ(ring.FreeSlot(), nullptr) << "every slot waits";
    const uint8_t* oldest = ring.Oldest();
    ASSERT_NE(oldest, nullptr);
    EXPECT_EQ(oldest[0], expected);
    EXPECT_EQ(oldest[15], expected);
    ++expected;
    ring.Release();
    uint8_t* slot = ring.FreeSlot();
    ASSERT_EQ(slot, oldest) << "the slot just released is the one filled next";
    std::memset(slot, next++, 16);
    ring.Publish();
  }
  // Drain: the rest in order, then nothing.
  while (const uint8_t* oldest = ring.Oldest()) {
    EXPECT_EQ(oldest[0], expected++);
    ring.Release();
  }
  EXPECT_EQ(expected, next);
  EXPECT_EQ(ring.Queued(), 0);
}

TEST(FrameRingTest, ReserveKeepsTheSlotsOfTheSameSizeAndEmptiesTheRing) {
  FrameRing ring;
  EXPECT_EQ(ring.FreeSlot(), nullptr) << "no slots before Reserve";
  ASSERT_TRUE(ring.Reserve(64));
  std::vector<uint8_t*> slots;
  for (int i = 0; i < FrameRing::kSlots; ++i) {
    slots.push_back(ring.FreeSlot());
    ring.Publish();
  }
  ASSERT_TRUE(ring.Reserve(64));
  EXPECT_EQ(ring.Queued(), 0);
  for (int i = 0; i < FrameRing::kSlots; ++i) {
    EXPECT_EQ(ring.FreeSlot(), slots[static_cast<size_t>(i)]) << "same size: the same buffers";
    ring.Publish();
  }
  ASSERT_TRUE(ring.Reserve(128));
  EXPECT_EQ(ring.SlotBytes(), 128);
  EXPECT_NE(ring.FreeSlot(), nullptr);
  EXPECT_FALSE(ring.Reserve(0));
  EXPECT_EQ(ring.SlotBytes(), 0);
  EXPECT_EQ(ring.FreeSlot(), nullptr) << "no buffers after a refused Reserve";
}

// One producer and one consumer at once (the processing and recording
// threads): every frame is taken intact and in order, or counted as refused.
TEST(FrameRingTest, AProducerAndAConsumerLoseNoFrameSilently) {
  constexpr int32_t kBytes = 4096;
  constexpr uint32_t kFrames = 3000;
  FrameRing ring;
  ASSERT_TRUE(ring.Reserve(kBytes));
  std::atomic<bool> done{false};
  uint32_t refused = 0;
  std::thread producer([&] {
    for (uint32_t n = 1; n <= kFrames; ++n) {
      uint8_t* slot = ring.FreeSlot();
      if (slot == nullptr) {
        ++refused;
        continue;
      }
      for (int32_t i = 0; i < kBytes; i += 4) std::memcpy(slot + i, &n, 4);
      ring.Publish();
    }
    done.store(true);
  });
  uint32_t taken = 0, last = 0;
  bool intact = true, ordered = true;
  for (;;) {
    const bool finished = done.load();
    const uint8_t* oldest = ring.Oldest();
    if (oldest == nullptr) {
      if (finished) break;
      std::this_thread::yield();
      continue;
    }
    uint32_t n = 0;
    std::memcpy(&n, oldest, 4);
    for (int32_t i = 0; i < kBytes && intact; i += 4) intact = std::memcmp(oldest + i, &n, 4) == 0;
    ordered = ordered && n > last;
    last = n;
    ++taken;
    ring.Release();
  }
  producer.join();
  EXPECT_TRUE(intact) << "a slot was overwritten while it was read";
  EXPECT_TRUE(ordered);
  EXPECT_EQ(taken + refused, kFrames);
}

// The end of a recording with frames still queued, without threads: a
// channel whose recording thread has queued frames and not yet written them.
class RecorderFinishTest : public testsupport::SimTest {
 protected:
  static constexpr int32_t kWidth = 6, kHeight = 4;

  // A recording of kWidth x kHeight frames open on `path`, as its thread has
  // made it, with nothing written yet.
  void Begin(const std::string& path) {
    channel = kit::CreateRoiChannel(0, 0);
    channel->recorder = std::make_unique<kit::RecorderState>();
    kit::RecorderState& state = *channel->recorder;
    state.width = kWidth;
    state.height = kHeight;
    state.frameBytes = static_cast<int32_t>(kit::CAVIFile::FrameBytes(kWidth, kHeight));
    ASSERT_TRUE(state.ring.Reserve(state.frameBytes));
    state.file = std::make_unique<kit::CAVIFile>();
    ASSERT_TRUE(state.file->Open(path.c_str(), kWidth, kHeight, 10, 1));
    state.finished = false;
    channel->recording.store(true);
  }
  void Feed(int frames) {
    for (int n = 0; n < frames; ++n) {
      std::vector<uint8_t> pixels(kWidth * kHeight * 3, static_cast<uint8_t>(n + 1));
      kit::FrameView frame;
      frame.width = kWidth;
      frame.height = kHeight;
      frame.pixels = pixels.data();
      kit::FeedRecorder(*channel, frame);
    }
  }
  std::unique_ptr<kit::RoiChannel> channel;
};

TEST_F(RecorderFinishTest, QueuedFramesAreWrittenOrCountedAsDroppedWhenTheRecordingEnds) {
  struct Case {
    const char* name;
    int fed;
    bool writeFailedBefore;  // a write failed while recording (a full volume)
    int32_t fileFrames;
    uint64_t dropped;
  };
  const Case cases[] = {
      {"two queued", 2, false, 2, 0},
      {"every slot queued and one refused", FrameRing::kSlots + 1, false, FrameRing::kSlots, 1},
      {"queued after a failed write", FrameRing::kSlots, true, 0, FrameRing::kSlots},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = TempDir() + "/finish.avi";
    Begin(path);
    ASSERT_FALSE(HasFatalFailure());
    Feed(c.fed);
    if (c.writeFailedBefore) channel->recordResult.store(VARNEL_ERR_DISK_SPACE);
    kit::FinishRecording(*channel);
    kit::FinishRecording(*channel);  // once only: nothing more happens
    Feed(1);                         // after the end: not part of the recording
    const kit::RecordingCounts counts = kit::RecorderCounts(*channel);
    EXPECT_EQ(counts.offered, static_cast<uint64_t>(c.fed));
    EXPECT_EQ(counts.written, static_cast<uint64_t>(c.fileFrames));
    EXPECT_EQ(counts.dropped, c.dropped);
    EXPECT_FALSE(channel->recording.load());
    EXPECT_EQ(channel->recorder->ring.Queued(), 0);
    const std::vector<uint8_t> avi = ReadFile(path);
    ASSERT_GE(avi.size(), 2048u);
    EXPECT_EQ(Le32(avi, 140), c.fileFrames) << "stream length";
    EXPECT_EQ(Le32(avi, 4), static_cast<int32_t>(avi.size()) - 8) << "the file is finished";
    if (c.fileFrames > 0) {
      // The frames in the order they came: the first frame's samples are 1.
      EXPECT_EQ(avi[2048 + 8], 1);
    }
  }
}

// Recordings on the virtual camera: the counts add up whether a recording is
// stopped or runs out (Close ends it as Stop does), and a second recording of the same size keeps the slots
// of the first.
class RecordingCountsTest : public testsupport::SimTest {
 protected:
  void TearDown() override {
    VarnelSDK_Close(0);
    SimTest::TearDown();
  }
  kit::RoiChannel* Channel0() {
    kit::CameraDevice* camera = kit::FindCamera(0);
    return camera != nullptr ? camera->Channel(0) : nullptr;
  }
  // Waits until `frames` frames are written.
  bool WaitForWritten(uint64_t frames) {
    return testsupport::WaitUntil([&] { return kit::RecorderCounts(*Channel0()).written >= frames; });
  }
  void ExpectCountsAddUp(const std::string& path) {
    const kit::RecordingCounts counts = kit::RecorderCounts(*Channel0());
    EXPECT_EQ(counts.offered, counts.written + counts.dropped);
    const std::vector<uint8_t> avi = ReadFile(path, 2048);  // the header
    ASSERT_EQ(avi.size(), 2048u);
    EXPECT_EQ(static_cast<uint64_t>(Le32(avi, 140)), counts.written) << "every frame written is in the file";
  }
};

TEST_F(RecordingCountsTest, EveryFrameOfferedIsWrittenOrCountedWhenARecordingEnds) {
  Configure("type=5,fps=100");
  ASSERT_EQ(VarnelSDK_Init(), 1);
  ASSERT_EQ(VarnelSDK_Open(0), 0);
  ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 0), 0);
  const std::string first = TempDir() + "/first.avi";
  ASSERT_EQ(VarnelSDK_SaveAvi(0, first.c_str(), 0, 10), 0);  // 1 GB for the disk guard
  ASSERT_TRUE(WaitForWritten(3));
  const kit::FrameRing& ring = Channel0()->recorder->ring;
  const int32_t slotBytes = ring.SlotBytes();
  EXPECT_EQ(slotBytes, 752 * 3 * 480);
  ASSERT_EQ(VarnelSDK_Stop(0), 0);
  {
    SCOPED_TRACE("stopped");
    ExpectCountsAddUp(first);
  }

  // The next recording runs out; its counts begin at zero (the file holds only
  // its own frames) and add up again.
  ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 0), 0);
  const std::string second = TempDir() + "/second.avi";
  ASSERT_EQ(VarnelSDK_SaveAvi(0, second.c_str(), 0, 1), 0);
  ASSERT_TRUE(testsupport::WaitUntil([] {
    int32_t state = -9;
    VarnelSDK_GetCamParameter(0, 24, &state);
    return state == 0;
  }));
  {
    SCOPED_TRACE("ran out");
    ExpectCountsAddUp(second);
  }
}

TEST_F(RecordingCountsTest, ARecordingOfTheSameSizeAllocatesNoNewSlots) {
  Configure("type=5,fps=100");
  ASSERT_EQ(VarnelSDK_Init(), 1);
  ASSERT_EQ(VarnelSDK_Open(0), 0);
  ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 0), 0);
  std::vector<const uint8_t*> slots[2];
  for (int recording = 0; recording < 2; ++recording) {
    const std::string path = TempDir() + "/same" + std::to_string(recording) + ".avi";
    ASSERT_EQ(VarnelSDK_SaveAvi(0, path.c_str(), 0, 30), 0);
    ASSERT_TRUE(WaitForWritten(1));
    ASSERT_EQ(VarnelSDK_Stop(0), 0);
    // The ring is empty after the end; its slots come out in turn.
    kit::FrameRing& ring = Channel0()->recorder->ring;
    ring.Clear();
    for (int i = 0; i < FrameRing::kSlots; ++i) {
      slots[recording].push_back(ring.FreeSlot());
      ring.Publish();
    }
    ring.Clear();
    ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 0), 0);
  }
  EXPECT_EQ(slots[0], slots[1]);
}

}  // namespace
