/*
 * Feeds frames made by the frame writer, and hand-built damaged ones, to FrameReader and checks
 * the payload, the status and where reading resumes. Good streams mix frames with zero bytes to
 * test the lost-byte count, while bad ones have a flipped bit, a false size, an overlong number or
 * a missing tail. The last test gives the writer's output to the decoder's own incremental parser,
 * so that writer and decoder are held to the same format. Random data comes from fixed seeds,
 * which makes a failure repeatable.
 */
#include "v3denc/core/zu/frame_reader.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "comp/zu/bitstream/frame_sync.h"
#include "comp/zu/decoder/frame_parser.h"
#include "v3denc/core/zu/frame_writer.h"
#include "v3denc/core/zu/testing/random_bytes.h"

namespace vimo::v3denc::v1::zu {

using namespace ::vimo::zu::frame;
namespace v3denc_core_zu_frame_reader_test {

std::vector<uint8_t> make_frame(const std::vector<uint8_t>& payload) {
  const auto size = static_cast<uint32_t>(payload.size());
  // The payload has to stand behind the header room before write_frame_header() runs, since the
  // checksum and the masking cover it.
  std::vector<uint8_t> frame(frame_header_size(1, size));
  frame.insert(frame.end(), payload.begin(), payload.end());
  EXPECT_EQ(write_frame_header(frame, 1, size), VIMO_RC_OK);
  return frame;
}

using testing::random_bytes;

TEST(FrameReader, RoundTripsFramesAndCountsLostBytes) {
  std::mt19937 rng(5);
  std::vector<std::vector<uint8_t>> payloads;
  std::vector<std::size_t> garbage;
  std::vector<uint8_t> stream;
  for (int i = 0; i < 40; ++i) {
    // The first payload is empty on purpose, to cover a frame that is nothing but a header.
    payloads.push_back(random_bytes(rng, i == 0 ? 0 : rng() % 700));
    // Garbage without a sync word in it, so every byte of it counts as lost.
    garbage.push_back(i % 3 == 0 ? rng() % 9 : 0);
    stream.insert(stream.end(), garbage.back(), 0x00);
    const auto frame = make_frame(payloads.back());
    stream.insert(stream.end(), frame.begin(), frame.end());
  }
  FrameReader reader(stream);
  std::vector<uint8_t> payload;
  FrameInfo info;
  for (std::size_t i = 0; i < payloads.size(); ++i) {
    ASSERT_EQ(reader.next(payload, info), FrameReadStatus::kFrame) << i;
    EXPECT_EQ(payload, payloads[i]) << i;
    EXPECT_EQ(info.packet_type, 1u);
    EXPECT_EQ(info.payload_size, payloads[i].size());
    // A good frame leaves the reader exactly at its end, so the count for the next one is just the
    // zeros put in front of it.
    EXPECT_EQ(info.lost_bytes, garbage[i]) << i;
  }
  EXPECT_EQ(reader.next(payload, info), FrameReadStatus::kEndOfStream);
  EXPECT_EQ(reader.position(), stream.size());
}

TEST(FrameReader, ChangedByteIsAChecksumErrorAndTheNextFrameStillReads) {
  std::mt19937 rng(9);
  const auto first = random_bytes(rng, 64);
  const auto second = random_bytes(rng, 33);
  // With a 64-byte payload the type is at 8, the size at 9 and the payload at 10 to 73, so these
  // offsets hit both numbers and the payload's first, middle and last bytes. At 9 the flip turns
  // size 64 into 68, and the frame then claims the first four bytes of its neighbour. The second
  // read succeeds because seeking resumes after the first sync word, not after the claimed
  // payload.
  for (std::size_t changed : {std::size_t{8}, std::size_t{9}, std::size_t{10}, std::size_t{40}, std::size_t{73}}) {
    std::vector<uint8_t> stream = make_frame(first);
    const auto next = make_frame(second);
    stream[changed] ^= 0x04;
    stream.insert(stream.end(), next.begin(), next.end());

    FrameReader reader(stream);
    std::vector<uint8_t> payload;
    FrameInfo info;
    const FrameReadStatus status = reader.next(payload, info);
    // A damaged size byte may also make the frame claim more than there is.
    EXPECT_TRUE(status == FrameReadStatus::kChecksumMismatch || status == FrameReadStatus::kTruncated) << changed;
    ASSERT_EQ(reader.next(payload, info), FrameReadStatus::kFrame) << changed;
    EXPECT_EQ(payload, second);
  }
}

// A masked header claiming `size` bytes of payload, followed by `present` bytes.
std::vector<uint8_t> lying_frame(uint32_t size, std::size_t present) {
  std::vector<uint8_t> frame(frame_header_size(1, size) + present, 0x00);
  const uint8_t key[4] = {0x10, 0x20, 0x30, 0x40};
  std::copy(kSyncBytes.begin(), kSyncBytes.end(), frame.begin());
  std::copy(key, key + 4, frame.begin() + 4);
  std::size_t at = 8;
  at += write_var_length(&frame[at], 1);
  at += write_var_length(&frame[at], size);
  // Masks just the type and size, starting at key index 0 as the reader does. The bytes after them
  // stay zero, and the mask word is not derived from any checksum, so a frame whose size is honest
  // still fails verification.
  xor_with_word(key, &frame[8], &frame[at], 0);
  return frame;
}

TEST(FrameReader, NeverTrustsTheSizeField) {
  // `claimed` goes into the size field, `present` is how many bytes really follow, and `cap` is
  // the reader's limit.
  struct Case {
    uint32_t claimed;
    std::size_t present;
    uint32_t cap;
    FrameReadStatus expected;
  };
  // The cap is tested before the stream length, so the 0xFFFFFFFF claim gives kTooLarge although
  // its bytes are missing too. The 4096-byte case has all its bytes and fails on the cap alone.
  // The last case passes both size checks and reaches the checksum.
  const Case cases[] = {
      {100, 99, FrameReader::kDefaultMaxPayload, FrameReadStatus::kTruncated},
      {0xFFFFFFFFu, 16, FrameReader::kDefaultMaxPayload, FrameReadStatus::kTooLarge},
      {4096, 4096, 1024, FrameReadStatus::kTooLarge},
      {100, 100, FrameReader::kDefaultMaxPayload, FrameReadStatus::kChecksumMismatch},
  };
  for (const auto& c : cases) {
    const auto stream = lying_frame(c.claimed, c.present);
    FrameReader reader(stream, c.cap);
    std::vector<uint8_t> payload;
    FrameInfo info;
    EXPECT_EQ(reader.next(payload, info), c.expected) << c.claimed;
    EXPECT_TRUE(payload.empty());
    // The sync word is at offset 0, so a rejected frame leaves the reader at 4, whatever size it
    // claimed.
    EXPECT_EQ(reader.position(), 4u);
    EXPECT_EQ(reader.next(payload, info), FrameReadStatus::kEndOfStream);
  }
}

TEST(FrameReader, NumberLongerThanFiveBytesAbandonsTheFrame) {
  std::vector<uint8_t> stream(16, 0x00);
  // A zero key leaves bytes unchanged under masking, so the 0x80 values below reach the number
  // parser as they are written.
  const uint8_t key[4] = {0, 0, 0, 0};
  std::copy(kSyncBytes.begin(), kSyncBytes.end(), stream.begin());
  std::copy(key, key + 4, stream.begin() + 4);
  // The reader gives up after the fifth of these while the stream still has bytes, which separates
  // this status from kTruncated.
  for (std::size_t i = 8; i < 14; ++i) stream[i] = 0x80;  // six continuation bytes
  FrameReader reader(stream);
  std::vector<uint8_t> payload;
  FrameInfo info;
  EXPECT_EQ(reader.next(payload, info), FrameReadStatus::kNumberTooLong);
}

TEST(FrameReader, HeaderCutShortIsTruncated) {
  const auto frame = make_frame({1, 2, 3});
  // Four bytes is the shortest prefix with a whole sync word. The 13-byte frame is then cut inside
  // the mask word (4 to 7), before the type or size (8 and 9) and inside the payload (10 to 12).
  for (std::size_t cut = 4; cut < frame.size(); ++cut) {
    std::vector<uint8_t> stream(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(cut));
    FrameReader reader(stream);
    std::vector<uint8_t> payload;
    FrameInfo info;
    EXPECT_EQ(reader.next(payload, info), FrameReadStatus::kTruncated) << cut;
  }
}

// The decoder's incremental parser finds the writer's frames however the
// stream is cut, and skips the garbage between them without losing a frame.
TEST(FrameReader, DecoderFrameParserReadsTheWritersFramesInAnySlicing) {
  std::mt19937 rng(11);
  std::vector<std::vector<uint8_t>> payloads;
  std::vector<uint8_t> stream;
  for (int i = 0; i < 30; ++i) {
    // Every fifth payload may reach 9000 bytes, more than the largest slice below, so a frame can
    // span several feeds even there.
    payloads.push_back(random_bytes(rng, 1 + rng() % (i % 5 == 0 ? 9000 : 300)));
    // Zeros go in front of frames 1, 5, 9 and so on up to 29, which makes 8 gaps, none of them at
    // the start of the stream.
    stream.insert(stream.end(), i % 4 == 1 ? 5 : 0, 0x00);
    const auto frame = make_frame(payloads.back());
    stream.insert(stream.end(), frame.begin(), frame.end());
  }
  for (std::size_t slice : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
    ::vimo::zu::decoder::FrameParser parser;
    std::vector<uint8_t> buffer;
    std::vector<std::vector<uint8_t>> got;
    std::vector<uint32_t> reports;
    // The parser writes the payload straight into the storage returned here, so `buffer` must not
    // be resized until the packet is complete.
    parser.request_buffer = [&buffer](uint32_t kind, uint64_t size) {
      EXPECT_EQ(kind, kPacketTypeAccessUnit);
      buffer.assign(size, 0);
      return ::vimo::zu::decoder::ByteSpan{buffer.data(), buffer.data() + size, true};
    };
    // The payload is copied out at once, because the next request reuses the same buffer.
    parser.packet_complete = [&](uint32_t, uint32_t, uint32_t) { got.push_back(buffer); };
    parser.report = [&reports](uint32_t code) { reports.push_back(code); };
    // A slice of 1 splits every sync word, mask word and multi-byte number between calls, so the
    // parser has to carry its state from one feed to the next.
    for (std::size_t at = 0; at < stream.size(); at += slice) {
      ::vimo::zu::decoder::InputSpan in{stream.data() + at, stream.data() + std::min(stream.size(), at + slice), true};
      ASSERT_EQ(parser.feed(in), 0);
    }
    EXPECT_EQ(got, payloads) << slice;
    // Garbage follows a good packet 8 times: each gap is reported once.
    EXPECT_EQ(reports, std::vector<uint32_t>(8, 0)) << slice;
  }
}

}  // namespace v3denc_core_zu_frame_reader_test
}  // namespace vimo::v3denc::v1::zu
