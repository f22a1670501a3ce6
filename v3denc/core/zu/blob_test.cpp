/*
 * Checks how a blob moves between its raw form and its framed form, which holds complete frames.
 * Tests start from a fresh blob or from one framed by the local helper, apply an operation, and
 * compare the form, the two byte stores and the time ranges. Some framed bytes go back through
 * FrameReader, so the frame layout is tested along with the blob's own fields. Operations that
 * don't fit the current form or range must return an error, and several tests also confirm that
 * the refusal changed nothing.
 */
#include "v3denc/core/zu/blob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "v3denc/core/zu/frame_reader.h"

namespace vimo::v3denc::v1::zu {
namespace v3denc_core_zu_blob_test {

// A failed frame() is recorded here but does not stop the calling test, because EXPECT_EQ carries
// on and the blob is still returned.
Blob framed(std::vector<uint8_t> payload, time::Range range) {
  Blob blob;
  blob.raw_bytes = std::move(payload);
  blob.range = range;
  EXPECT_EQ(blob.frame(), VIMO_RC_OK);
  return blob;
}

TEST(Blob, FreshBlobIsRawAndEmpty) {
  Blob blob;
  EXPECT_EQ(blob.form, Blob::kRaw);
  EXPECT_EQ(blob.bytes(), &blob.raw_bytes);
  EXPECT_TRUE(blob.range.empty());
  EXPECT_FALSE(blob.output_range);
}

TEST(Blob, FramesAndReadsBack) {
  Blob empty = framed({}, {0, 256, 48000});
  EXPECT_EQ(empty.form, Blob::kFramed);
  EXPECT_EQ(empty.bytes(), &empty.framed_bytes);
  // An empty payload still costs a full header: 4 sync bytes, 4 mask bytes, one byte for the
  // packet type and one for the size 0.
  EXPECT_EQ(empty.framed_bytes.size(), 10u);

  const std::vector<uint8_t> payload = {9, 8, 7, 6, 5};
  Blob blob = framed(payload, {256, 512, 48000});
  FrameReader reader(blob.framed_bytes);
  std::vector<uint8_t> out;
  FrameInfo info;
  ASSERT_EQ(reader.next(out, info), FrameReadStatus::kFrame);
  EXPECT_EQ(out, payload);
  EXPECT_EQ(info.packet_type, 1u);
  // The raw storage stays for the next raw use.
  EXPECT_EQ(blob.raw_bytes, payload);
}

// A unit written straight into the framed bytes gives the frame frame()
// makes of the same raw bytes; once framed there is no payload to write.
TEST(Blob, FramesInPlaceAsFrameDoes) {
  const std::vector<uint8_t> unit = {0x5A, 0x00, 0xFF, 0x13, 0x80};
  Blob blob;
  blob.framed_bytes = {1, 2, 3};  // an earlier unit's storage
  // 37 bits round up to 5 bytes, the length of the unit. The form stays raw until frame_in_place()
  // has run, although the storage being written already belongs to the framed bytes.
  blob.reset_framed_bits(37);
  EXPECT_EQ(blob.form, Blob::kRaw);
  EXPECT_TRUE(blob.raw_bytes.empty());
  const auto payload = blob.payload();
  ASSERT_EQ(payload.size(), unit.size());
  std::copy(unit.begin(), unit.end(), payload.begin());
  ASSERT_EQ(blob.frame_in_place(), VIMO_RC_OK);
  EXPECT_EQ(blob.form, Blob::kFramed);
  EXPECT_EQ(blob.framed_bytes, framed(unit, {}).framed_bytes);
  EXPECT_TRUE(blob.payload().empty());
  EXPECT_EQ(blob.frame_in_place(), VIMO_RC_ERROR);
}

TEST(Blob, FramingTwiceIsRefusedAndChangesNothing) {
  Blob blob = framed({1, 2, 3}, {0, 10, 48000});
  const auto before = blob.framed_bytes;
  EXPECT_EQ(blob.frame(), VIMO_RC_ERROR);
  EXPECT_EQ(blob.swap_forms(), VIMO_RC_ERROR);
  EXPECT_EQ(blob.framed_bytes, before);
  EXPECT_EQ(blob.form, Blob::kFramed);
}

TEST(Blob, SwapFormsTakesTheRawBytesAsFrames) {
  Blob blob;
  // These four bytes are a sync word without the rest of a frame. swap_forms() still accepts them,
  // so it moves the bytes over without parsing them.
  blob.raw_bytes = {0xA3, 0xDC, 0x0D, 0xED};
  EXPECT_EQ(blob.swap_forms(), VIMO_RC_OK);
  EXPECT_EQ(blob.form, Blob::kFramed);
  EXPECT_EQ(blob.framed_bytes, (std::vector<uint8_t>{0xA3, 0xDC, 0x0D, 0xED}));
  EXPECT_TRUE(blob.raw_bytes.empty());
}

TEST(Blob, ResetBitsGoesBackToRawWithRoomForTheBits) {
  Blob blob = framed({1, 2, 3}, {0, 10, 48000});
  // 17 bits need 3 bytes, exactly what the raw storage kept through framing, so the old values
  // stay visible. 33 bits need 5 bytes and the two added ones are zero. A caller that needs
  // cleared storage can't rely on reset_bits() for the bytes that were already there.
  blob.reset_bits(17);
  EXPECT_EQ(blob.form, Blob::kRaw);
  EXPECT_EQ(blob.raw_bits, 17u);
  EXPECT_EQ(blob.raw_bytes, (std::vector<uint8_t>{1, 2, 3}));
  blob.reset_bits(33);
  EXPECT_EQ(blob.raw_bytes, (std::vector<uint8_t>{1, 2, 3, 0, 0}));
  blob.reset_bits(0);
  EXPECT_TRUE(blob.raw_bytes.empty());
}

TEST(Blob, AppendJoinsConsecutiveFramedBlobs) {
  Blob joined;
  ASSERT_EQ(joined.swap_forms(), VIMO_RC_OK);  // an empty framed blob
  const Blob a = framed({1}, {0, 256, 48000});
  const Blob b = framed({2, 2}, {256, 512, 48000});
  ASSERT_EQ(joined.append(a), VIMO_RC_OK);
  // The joined blob started with an empty range, so the first append takes over the other's range
  // instead of demanding that it be adjacent.
  EXPECT_EQ(joined.range, (time::Range{0, 256, 48000}));
  ASSERT_EQ(joined.append(b), VIMO_RC_OK);
  EXPECT_EQ(joined.range, (time::Range{0, 512, 48000}));
  // Frames are concatenated as they stand, without a new header: 11 bytes plus 12 bytes gives 23,
  // and the reader below finds two separate frames.
  EXPECT_EQ(joined.framed_bytes.size(), a.framed_bytes.size() + b.framed_bytes.size());
  EXPECT_FALSE(joined.output_range);

  FrameReader reader(joined.framed_bytes);
  std::vector<uint8_t> out;
  FrameInfo info;
  ASSERT_EQ(reader.next(out, info), FrameReadStatus::kFrame);
  EXPECT_EQ(out, std::vector<uint8_t>{1});
  ASSERT_EQ(reader.next(out, info), FrameReadStatus::kFrame);
  EXPECT_EQ(out, (std::vector<uint8_t>{2, 2}));
}

TEST(Blob, AppendRefusals) {
  Blob raw;
  Blob a = framed({1}, {0, 256, 48000});
  // Both sides have to be framed, so a raw blob is refused as the argument and as the target.
  EXPECT_EQ(a.append(raw), VIMO_RC_ERROR);
  EXPECT_EQ(raw.append(a), VIMO_RC_ERROR);

  // A gap is refused and leaves the blob as it was, output range included.
  Blob gap = framed({3}, {300, 400, 48000});
  // The blob `a` ends at 256 and this one begins at 300. The output range is set so that a refusal
  // that had already merged it would show up in `a`.
  gap.set_range({10, 20, 48000});
  const auto bytes = a.framed_bytes;
  EXPECT_EQ(a.append(gap), VIMO_RC_ERROR);
  EXPECT_EQ(a.range, (time::Range{0, 256, 48000}));
  EXPECT_FALSE(a.output_range);
  EXPECT_EQ(a.framed_bytes, bytes);
}

TEST(Blob, AppendCarriesOutputRanges) {
  // `mine` and `theirs` are the output ranges before the append; `expected` is what the target
  // holds afterwards, which on an error is its old value.
  struct Case {
    std::optional<time::Range> mine;
    std::optional<time::Range> theirs;
    vimo_ReturnCode_t rc;
    std::optional<time::Range> expected;
  };
  // The plain ranges are adjacent, so they can't cause a refusal and the output ranges alone
  // decide each case. In the second case the other's length is 200 - 100 = 100, and 256 + 100
  // gives the end 356.
  const time::Range r0{0, 256, 48000}, r1{256, 512, 48000};
  const Case cases[] = {
      // Neither has one: none afterwards.
      {std::nullopt, std::nullopt, VIMO_RC_OK, std::nullopt},
      // Only the other has one: this blob's range grows by its length.
      {std::nullopt, time::Range{100, 200, 48000}, VIMO_RC_OK, time::Range{0, 356, 48000}},
      // This blob's output range differs from its range: the other's must be empty.
      {time::Range{0, 128, 48000}, time::Range{128, 256, 48000}, VIMO_RC_ERROR, time::Range{0, 128, 48000}},
      {time::Range{0, 128, 48000}, time::Range{7, 7, 48000}, VIMO_RC_OK, time::Range{0, 128, 48000}},
      // An empty output range that is not the blob's range refuses as well.
      {time::Range{0, 0, 48000}, time::Range{256, 300, 48000}, VIMO_RC_ERROR, time::Range{0, 0, 48000}},
  };
  for (const auto& c : cases) {
    Blob a = framed({1}, r0);
    Blob b = framed({2}, r1);
    a.output_range = c.mine;
    b.output_range = c.theirs;
    EXPECT_EQ(a.append(b), c.rc);
    EXPECT_EQ(a.output_range, c.expected);
  }
}

TEST(Blob, SwapExchangesEverything) {
  Blob a = framed({1}, {0, 256, 48000});
  // set_range() fills the output range and leaves the existing range alone; after the swap both
  // are checked on the other blob.
  a.set_range({1, 2, 3});
  Blob b;
  b.reset_bits(9);
  a.swap(b);
  EXPECT_EQ(a.form, Blob::kRaw);
  EXPECT_EQ(a.raw_bits, 9u);
  EXPECT_EQ(b.form, Blob::kFramed);
  EXPECT_EQ(b.range, (time::Range{0, 256, 48000}));
  EXPECT_EQ(b.output_range, (time::Range{1, 2, 3}));
}

}  // namespace v3denc_core_zu_blob_test
}  // namespace vimo::v3denc::v1::zu
