/*
 * Exercises the memory helpers, the channel mask range and the frame buffer that builds on them.
 * Sizes and masks are worked out by hand, and pointers are compared where reuse of memory matters.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/audio/channel_mask_range.h"
#include "core/audio/frames_buffer.h"
#include "core/std/memory_carving.h"

namespace vimo {
namespace core_audio_frames_buffer_test {

TEST(EngineCarving, SizeCounterAndArenaAgree) {
  memory::SizeCounter c;
  c.add(16, 4);
  // The start alignment is unknown, so up to 15 bytes of padding are counted before the 4 asked
  // for.
  EXPECT_EQ(c.bytes, 19U);
  // Four bytes after a 16-aligned start leave the end 4-aligned only, so the
  // next 8-aligned allocation counts 4 bytes of padding.
  EXPECT_EQ(c.alignment, 4U);
  c.add(8, 10);
  // 19 + 4 of padding + 10 = 33; ten bytes after an 8-aligned start leave the end 2-aligned.
  EXPECT_EQ(c.bytes, 33U);
  EXPECT_EQ(c.alignment, 2U);
  c.add(64, 0);
  EXPECT_EQ(c.bytes, 33U);
  memory::SizeCounter whole;
  whole.add(8, 16);
  whole.add(8, 8);
  EXPECT_EQ(whole.bytes, 31U);  // 7 of padding once, none between
  EXPECT_EQ(whole.alignment, 8U);

  // The counted size always suffices for the same steps in an arena,
  // whatever the start alignment.
  alignas(64) uint8_t memory[64 + 33];
  // Shift 1 is the tightest case: 15 bytes of padding, 4 of data, 4 of padding and 10 of data use
  // exactly the 33 counted.
  for (uint64_t shift = 0; shift < 16; ++shift) {
    memory::Arena a(memory + shift, c.bytes);
    EXPECT_NE(a.allocate(16, 4), nullptr) << shift;
    void* p = a.allocate(8, 10);
    ASSERT_NE(p, nullptr) << shift;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0U);
  }
  memory::Arena a(memory, 8);
  EXPECT_EQ(a.allocate(4, 0), nullptr);
  EXPECT_EQ(a.bytes_left, 8U);
  EXPECT_EQ(a.allocate(4, 9), nullptr);
  EXPECT_EQ(a.allocate(3, 1), nullptr);  // not a power of two
  // The refused requests above must not have used up space, or this one could neither fit nor
  // start at the first byte.
  EXPECT_EQ(a.allocate(1, 8), memory);
  EXPECT_EQ(a.allocate(1, 1), nullptr);
}

TEST(EngineCarving, ByteBufferGrowsInSteps) {
  memory::ByteBuffer b(memory::Manager::heap());
  EXPECT_TRUE(b.reserve(0));
  EXPECT_EQ(b.span().capacity, 0U);
  ASSERT_TRUE(b.reserve(9));
  // Capacity goes up in multiples of 8: 9 gives 16, and 17 gives 24. A request for 16 in between
  // already fits, so the data stays where it was.
  EXPECT_EQ(b.span().capacity, 16U);
  uint8_t* first = b.span().data;
  ASSERT_TRUE(b.reserve(16));
  EXPECT_EQ(b.span().data, first);
  ASSERT_TRUE(b.reserve(17));
  EXPECT_EQ(b.span().capacity, 24U);
  // Once the flag is set, even a request that fits the present capacity is refused.
  b.failed = true;
  EXPECT_FALSE(b.reserve(1));
  memory::ByteBuffer none;  // no manager: allocation fails
  EXPECT_FALSE(none.reserve(1));
}

TEST(EngineChannelMask, RangesVisitSetBitsInOrder) {
  EXPECT_TRUE(channel::MaskRange(0).empty());
  EXPECT_TRUE(channel::MaskRange(0x80000000u).empty());
  std::vector<uint32_t> ids;
  // Bits 0, 3 and 30 are visited; bit 31 is no channel id and is dropped.
  for (uint32_t id : channel::MaskRange(0x40000009u | 0x80000000u)) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<uint32_t>{0, 3, 30}));
  EXPECT_TRUE(channel::Mask{0x8}.has(3));
  EXPECT_FALSE(channel::Mask{0xFFFFFFFFu}.has(31));
}

TEST(EngineFrames, BufferReshapesAndRecordsHelp) {
  frames::Buffer b;
  ASSERT_TRUE(b.reshape(0x5, 4, 48000, 24));
  EXPECT_EQ(b.mask(), 0x5U);
  EXPECT_EQ(frames::layout_mask(b.frames()), 0x5U);
  // The address and a nonzero sample are kept to show that the next reshape reuses the memory and
  // clears it.
  auto* left = static_cast<int32_t*>(b.frames().channels[0]);
  left[3] = 9;
  ASSERT_TRUE(b.reshape(0x5, 4, 48000, 24));  // same shape: zeroed in place
  EXPECT_EQ(b.frames().channels[0], left);
  EXPECT_EQ(left[3], 0);
  ASSERT_TRUE(b.reshape(0x2, 8, 96000, 16));
  EXPECT_EQ(frames::layout_mask(b.frames()), 0x2U);
  EXPECT_EQ(b.frames().sample_rate, 96000U);
  ASSERT_NE(b.channel_buffer(30), nullptr);
  // Channel 30 joins channel 1 from the reshape: 0x40000000 | 0x2.
  EXPECT_EQ(b.mask(), 0x40000002U);
  EXPECT_EQ(b.channel_buffer(31), nullptr);
  // Zero frames succeed without allocating, so the mask stays empty although channel 0 was asked
  // for. The rate is still recorded, which the copy below relies on.
  ASSERT_TRUE(b.reshape(0x1, 0, 48000, 24));
  EXPECT_EQ(b.mask(), 0U);

  vimo_Frames_void_t copy{};
  vimo_Frames_void_t floats = b.frames();
  floats.sample_type = 1;
  EXPECT_FALSE(frames::copy_if_integer(copy, floats));
  // A refused copy leaves the destination untouched.
  EXPECT_EQ(copy.sample_rate, 0U);
  EXPECT_TRUE(frames::copy_if_integer(copy, b.frames()));
  EXPECT_EQ(copy.sample_rate, 48000U);
  void* slots[VIMO_CHANNEL_ID_COUNT] = {};
  EXPECT_EQ(frames::channel_slot(slots, 30), &slots[30]);
  EXPECT_EQ(frames::channel_slot(slots, 31), nullptr);
}

}  // namespace core_audio_frames_buffer_test
}  // namespace vimo
