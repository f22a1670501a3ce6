/*
 * Checks the box encoding at its edges: the switch to 64-bit sizes, buffers that run out, fields
 * too wide for their place, and the ends of the MP4 time range. Buffers start filled with 0xEE so
 * that a byte written by mistake shows up.
 */
#include "comp/zu/mp4/writer/binary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vimo::zu::mp4::writer {
namespace comp_zu_mp4_writer_binary_test {

TEST(BoxEncoding, SizeRuleAndHeaderAgreeAtTheThirtyTwoBitEdge) {
  struct Case {
    uint64_t payload;
    bool full;
    uint64_t total;
    uint64_t header;
  };
  // Each pair has the last payload that fits a 32-bit total and the next one. A plain payload of
  // 0xFFFFFFF8 plus 16 gives 0x100000008, since one byte too many adds 8 header bytes as well.
  const Case cases[] = {
      {0xFFFFFFFFull - 8, false, 0xFFFFFFFFull, 8},
      {0xFFFFFFFFull - 7, false, 0x100000008ull, 16},
      {0xFFFFFFFFull - 12, true, 0xFFFFFFFFull, 12},
      {0xFFFFFFFFull - 11, true, 0x100000008ull, 20},
  };
  for (const Case& c : cases) {
    const uint64_t total = box_size(c.payload, c.full);
    EXPECT_EQ(total, c.total);
    EXPECT_EQ(header_size(total, c.full), c.header);
    // The longest header, 16 bytes plus 4 for version and flags, just fits.
    std::vector<uint8_t> bytes(20, 0xEE);
    ByteSpan span(bytes.data(), bytes.size());
    ASSERT_TRUE(write_box_header(span, total, fourcc("mdat")));
    ASSERT_TRUE(!c.full || write_full_box_header(span, 0, 0));
    EXPECT_EQ(bytes.size() - span.size(), c.header);
    const uint32_t size_field = uint32_t{bytes[0]} << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
    EXPECT_EQ(size_field, total <= 0xFFFFFFFFull ? total : 1u);
    // The 64-bit size follows the size field and the type, so it fills bytes 8 to 15.
    if (c.header >= 16) {
      uint64_t large = 0;
      for (int i = 8; i < 16; ++i) large = large << 8 | bytes[i];
      EXPECT_EQ(large, total);
    }
  }
}

TEST(BoxEncoding, ShortBufferWritesNothingOfTheFieldAndReportsTheShortage) {
  std::vector<uint8_t> bytes(3, 0xEE);
  ByteSpan span(bytes.data(), bytes.size());
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(put32(span, 0x01020304));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "(buffer.size():3)(sizeof(T):4)\n");
  EXPECT_EQ(bytes, std::vector<uint8_t>(3, 0xEE));
  // The failed put must not move the span, because the text below starts at its first byte.
  EXPECT_EQ(span.size(), 3u);

  // A text keeps the bytes that fit and reports a 1-byte shortage.
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(write_text(span, "abcd", 4));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "(buffer.size():0)(sizeof(T):1)\n");
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abc");

  // A default span has size 0, so one byte fails but zero bytes succeed.
  ByteSpan invalid;
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(put8(invalid, 1));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "(buffer.size():0)(sizeof(T):1)\n");
  EXPECT_FALSE(write_zeros(invalid, 1));
  EXPECT_TRUE(write_zeros(invalid, 0));
}

TEST(BoxEncoding, FullBoxHeaderRefusesWideVersionAndFlagsSilently) {
  std::vector<uint8_t> bytes(4, 0xEE);
  ByteSpan span(bytes.data(), bytes.size());
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(write_full_box_header(span, 256, 0));
  // 0x1000000 is 2^24, the first value that needs a 25th bit.
  EXPECT_FALSE(write_full_box_header(span, 0, 0x1000000));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(span.size(), 4u);
  ASSERT_TRUE(write_full_box_header(span, 1, 0x020028));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 0x02, 0x00, 0x28}));
}

TEST(BoxEncoding, Mp4TimeCountsFrom1904) {
  EXPECT_EQ(to_mp4_time(int64_t{0}), 2082844800u);
  // 2040-02-06 06:28:15 UTC: the last second of 32-bit MP4 time.
  EXPECT_EQ(to_mp4_time(int64_t{2212122495} * 10000000), 0xFFFFFFFFu);
  // Exactly 1904 passes the range test and sums to 0; one second earlier is caught by the test
  // itself.
  EXPECT_EQ(to_mp4_time(int64_t{-2082844800} * 10000000), 0u);
  EXPECT_EQ(to_mp4_time(int64_t{-2082844801} * 10000000), 0u);
  EXPECT_EQ(to_mp4_time(std::chrono::system_clock::time_point{}), 2082844800u);
  EXPECT_EQ(fourcc("moov").value(), 0x6D6F6F76u);
  EXPECT_EQ(kToolItem.value(), 0xA9746F6Fu);
}

}  // namespace comp_zu_mp4_writer_binary_test
}  // namespace vimo::zu::mp4::writer
