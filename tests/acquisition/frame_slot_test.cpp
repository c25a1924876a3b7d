// The hand-over between the delivery threads and the processing thread: each
// region keeps its latest frame, pending frames are taken oldest first, and
// with nothing pending the newest frame of all is taken again.
#include <gtest/gtest.h>

#include <vector>

#include "acquisition/frame.h"

namespace {

using kit::FrameSlot;
using kit::FrameView;

// Plays both sides of the hand-over on one thread, so the order of the takes depends only on the
// order of the publishes. Frames are told apart by the address of their buffer; the pixels are
// neither written nor read. One test runs each list of deliveries through a fresh slot, the other
// leads a single slot through poke, raw buffers and clearing, where each step builds on the state
// the last one left.
uint8_t g_buffers[8][4];

FrameView FrameOf(int32_t region, int buffer) {
  FrameView view;
  view.buffer = g_buffers[buffer];
  view.roiIndex = region;
  return view;
}

TEST(FrameSlot, EachRegionKeepsItsLatestFrameAndTheOldestIsTakenFirst) {
  struct Delivery {
    int32_t region;
    int buffer;
  };
  struct Case {
    const char* what;
    std::vector<Delivery> deliveries;
    std::vector<int> taken;  // buffers in the order of the takes, then one more take
  };
  // A replacing frame goes to the back of the order instead of inheriting the old one's place: in
  // the third case region 0's buffer 3 comes after buffers 1 and 2.
  const Case cases[] = {
      {"one region: only the latest, then again", {{0, 0}, {0, 1}, {0, 2}}, {2, 2}},
      {"regions in turn: every one reaches the thread", {{0, 0}, {1, 1}, {2, 2}}, {0, 1, 2, 2}},
      {"a region's newer frame replaces its older one only",
       {{0, 0}, {1, 1}, {2, 2}, {0, 3}},
       {1, 2, 3, 3}},
      {"the newest of all is taken again, whatever its region", {{4, 0}, {1, 1}, {3, 2}, {1, 3}}, {0, 2, 3, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FrameSlot slot;
    for (const Delivery& d : c.deliveries) slot.Publish(FrameOf(d.region, d.buffer));
    for (std::size_t k = 0; k < c.taken.size(); ++k) {
      // True before each take but the last: with taken {2, 2} a frame is pending before take 0 and
      // none before take 1, which still succeeds by giving buffer 2 again.
      EXPECT_EQ(slot.Pending(), k + 1 < c.taken.size()) << "before take " << k;
      FrameView view;
      ASSERT_TRUE(slot.Take(&view));
      EXPECT_EQ(view.buffer, g_buffers[c.taken[k]]) << "take " << k;
    }
  }
}

TEST(FrameSlot, RawBuffersSequencesAndClearing) {
  FrameSlot slot;
  FrameView view;
  EXPECT_FALSE(slot.Take(&view)) << "nothing published";
  slot.Poke();
  EXPECT_TRUE(slot.Pending()) << "a poke wakes the thread";
  EXPECT_FALSE(slot.Take(&view)) << "but gives no frame";
  EXPECT_FALSE(slot.Pending());

  slot.PublishRaw(1, g_buffers[5]);
  slot.Publish(FrameOf(0, 0));
  slot.Publish(FrameOf(1, 1));
  ASSERT_TRUE(slot.Take(&view));
  EXPECT_EQ(view.raw, nullptr) << "region 0 has no raw buffer";
  // Neither the poke nor PublishRaw used up a number, so the first published frame is 1.
  EXPECT_EQ(view.sequence, 1u);
  ASSERT_TRUE(slot.Take(&view));
  EXPECT_EQ(view.raw, g_buffers[5]) << "region 1's raw buffer travels with region 1's frame";
  EXPECT_EQ(view.sequence, 2u);

  slot.Publish(FrameOf(2, 2));
  slot.Clear();
  EXPECT_FALSE(slot.Pending());
  EXPECT_FALSE(slot.Take(&view)) << "no buffer of the library's ring is kept";
  // Region 1 had a raw buffer before the Clear, so a kept one would show here.
  slot.Publish(FrameOf(1, 3));
  ASSERT_TRUE(slot.Take(&view));
  EXPECT_EQ(view.raw, nullptr) << "raw buffers are forgotten too";
}

}  // namespace
