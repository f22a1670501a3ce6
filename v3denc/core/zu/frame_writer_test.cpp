#include "v3denc/core/zu/frame_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "comp/zu/bitstream/frame_sync.h"
#include "v3denc/core/zu/frame_reader.h"
#include "v3denc/core/zu/testing/random_bytes.h"

namespace vimo::v3denc::v1::zu {

using namespace ::vimo::zu::frame;
namespace v3denc_core_zu_frame_writer_test {

// Straightforward Fletcher-32: exact sums in 64 bits, reduced once at the end.
// Both sums start at 0xFFFF and only grow, so a sum that is a multiple of
// 65535 is represented as 0xFFFF, never as 0.
uint32_t reference_fletcher(const std::vector<uint8_t>& bytes) {
  uint64_t s1 = 0xFFFF, s2 = 0xFFFF;
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    const uint64_t word = (uint64_t{bytes[i]} << 8) | (i + 1 < bytes.size() ? bytes[i + 1] : 0);
    s1 += word;
    s2 += s1;
  }
  auto reduce = [](uint64_t x) { return static_cast<uint32_t>(x % 65535 == 0 ? 0xFFFF : x % 65535); };
  return (reduce(s2) << 16) | reduce(s1);
}

using testing::random_bytes;

TEST(Fletcher32, MatchesReferenceOverRandomLengthsAndSplits) {
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    const std::size_t n = round < 20 ? static_cast<std::size_t>(round) : rng() % 5000;
    // All-0xFF data drives the sums hardest towards overflow.
    auto bytes = round % 7 == 0 ? std::vector<uint8_t>(n, 0xFF) : random_bytes(rng, n);
    const uint32_t expected = reference_fletcher(bytes);

    const auto whole = vimo::zu::Fletcher32::update({}, bytes.data(), bytes.data() + n);
    ASSERT_EQ(whole.finish(), expected) << "length " << n;
    const auto portable = vimo::zu::Fletcher32::update_portable({}, bytes.data(), bytes.data() + n);
    ASSERT_EQ(portable.finish(), expected) << "length " << n;

    vimo::zu::Fletcher32 pieces;
    std::size_t at = 0;
    while (at < n) {
      const std::size_t len = std::min<std::size_t>(n - at, rng() % 1500);
      pieces = vimo::zu::Fletcher32::update(pieces, bytes.data() + at, bytes.data() + at + len);
      at += len;
    }
    ASSERT_EQ(pieces.finish(), expected) << "length " << n;

    vimo::zu::Fletcher32 bytewise;
    for (std::size_t i = 0; i < n; ++i) bytewise = vimo::zu::Fletcher32::update(bytewise, &bytes[i], &bytes[i] + 1);
    ASSERT_EQ(bytewise.finish(), expected) << "length " << n;
  }
}

// Long runs go through the wide path, which folds its lanes only now and
// then: all-0xFF data of many kilobytes, lengths around the 32-byte chunk and
// its fold interval, and pieces that start on an odd byte.
TEST(Fletcher32, LongRunsMatchReference) {
  std::mt19937 rng(19);
  const std::size_t lengths[] = {127,  128,  129,  159,   160,   161,   4095,   4096,  4097,
                                 4100, 8191, 8200, 27000, 27001, 65536, 100001, 262144};
  for (const std::size_t n : lengths) {
    for (const bool ones : {true, false}) {
      const auto bytes = ones ? std::vector<uint8_t>(n, 0xFF) : random_bytes(rng, n);
      const uint32_t expected = reference_fletcher(bytes);
      ASSERT_EQ(vimo::zu::Fletcher32::update({}, bytes.data(), bytes.data() + n).finish(), expected) << n;
      ASSERT_EQ(vimo::zu::Fletcher32::update_portable({}, bytes.data(), bytes.data() + n).finish(), expected) << n;
      for (const std::size_t split : {std::size_t{1}, std::size_t{3}, std::size_t{717} % n, n / 2 | 1}) {
        auto state = vimo::zu::Fletcher32::update({}, bytes.data(), bytes.data() + split);
        state = vimo::zu::Fletcher32::update(state, bytes.data() + split, bytes.data() + n);
        ASSERT_EQ(state.finish(), expected) << n << " split " << split;
      }
    }
  }
}

TEST(Fletcher32, OddByteIsHighByteOfLastWord) {
  const std::vector<uint8_t> odd = {0x12, 0x34, 0x56};
  const std::vector<uint8_t> padded = {0x12, 0x34, 0x56, 0x00};
  const auto a = vimo::zu::Fletcher32::update({}, odd.data(), odd.data() + odd.size());
  EXPECT_EQ(a.finish(), reference_fletcher(padded));
  // sum1 = 0xFFFF + 0x1234 + 0x5600 = 0x16833 -> 0x6834; sum2 = 0x37A65 -> 0x7A68.
  EXPECT_EQ(a.finish(), 0x7A686834u);
}

TEST(VarLength, Encodings) {
  struct Case {
    uint32_t value;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {0, {0x00}},
      {1, {0x01}},
      {127, {0x7F}},
      {128, {0x81, 0x00}},
      {16383, {0xFF, 0x7F}},
      {16384, {0x81, 0x80, 0x00}},
      {0xFFFFFFFFu, {0x8F, 0xFF, 0xFF, 0xFF, 0x7F}},
  };
  for (const auto& c : cases) {
    uint8_t out[8] = {};
    ASSERT_EQ(var_length_size(c.value), c.bytes.size()) << c.value;
    ASSERT_EQ(write_var_length(out, c.value), c.bytes.size()) << c.value;
    EXPECT_EQ(std::vector<uint8_t>(out, out + c.bytes.size()), c.bytes) << c.value;
  }
}

TEST(MaskPatterns, AreDistinctAndFollowTheAffineStep) {
  std::set<uint32_t> seen(kMaskPatterns.begin(), kMaskPatterns.end());
  EXPECT_EQ(seen.size(), kMaskAttempts);
  EXPECT_EQ(kMaskPatterns[0], kMaskPatternStart);
  for (std::size_t n = 1; n < kMaskAttempts; ++n)
    EXPECT_EQ(kMaskPatterns[n], kMaskPatterns[n - 1] * kMaskPatternMultiplier + kMaskPatternIncrement);
}

TEST(XorWithWord, RotatesTheKeyByIndexAtAnyAlignment) {
  const uint8_t key[4] = {0x11, 0x22, 0x44, 0x88};
  alignas(16) uint8_t buffer[64] = {};
  for (std::size_t offset = 0; offset < 9; ++offset) {
    for (std::size_t index = 0; index < 4; ++index) {
      std::memset(buffer, 0, sizeof buffer);
      xor_with_word(key, buffer + offset, buffer + 50, index);
      for (std::size_t i = 0; i < 64; ++i) {
        const uint8_t expected = (i >= offset && i < 50) ? key[(index + i - offset) % 4] : 0;
        ASSERT_EQ(buffer[i], expected) << offset << " " << index << " " << i;
      }
    }
  }
}

// The one-pass masking and search against masking, then searching: random
// frames of every short length and some long ones, random keys, sync words
// planted (in the masked result) near the start, the end and anywhere, and
// keys that form a sync word with the first masked bytes.
TEST(MaskAndFindSync, OnePassMatchesPlain) {
  std::mt19937 rng(23);
  std::vector<std::size_t> sizes;
  for (std::size_t n = 8; n < 200; ++n) sizes.push_back(n);
  for (const std::size_t n : {255, 256, 257, 1000, 27000, 27003}) sizes.push_back(n);
  int found = 0;
  for (const std::size_t n : sizes) {
    for (int round = 0; round < 6; ++round) {
      std::vector<uint8_t> frame = random_bytes(rng, n);
      uint8_t key[4];
      for (auto& k : key) k = static_cast<uint8_t>(rng());
      if (round == 1) std::memcpy(key, kSyncBytes.data(), 4);
      if (round == 2) {
        // The key's last bytes and the first masked bytes spell the sync word.
        const std::size_t lead = 1 + rng() % 3;
        std::memcpy(key + 4 - lead, kSyncBytes.data(), lead);
        for (std::size_t i = lead; i < 4 && 8 + i - lead < n; ++i)
          frame[8 + i - lead] = kSyncBytes[i] ^ key[(8 + i - lead) & 3];
      }
      if (round >= 3 && n >= 12) {
        const std::size_t room = n - 8 - 4;
        const std::size_t at = 8 + (round == 3 ? 0 : round == 4 ? room : rng() % (room + 1));
        for (std::size_t i = 0; i < 4; ++i) frame[at + i] = kSyncBytes[i] ^ key[(at + i) & 3];
      }
      std::vector<uint8_t> plain = frame;
      const bool expected = mask_and_find_sync_plain(plain, key);
      const bool got = mask_and_find_sync(frame, key);
      ASSERT_EQ(got, expected) << "size " << n << " round " << round;
      ASSERT_EQ(frame, plain) << "size " << n << " round " << round;
      found += expected ? 1 : 0;
    }
  }
  // The planted cases did reach the search.
  EXPECT_GT(found, 400);
}

// Frame for a payload: header room, then the payload.
std::vector<uint8_t> frame_for(const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> frame(frame_header_size(1, static_cast<uint32_t>(payload.size())) + payload.size());
  std::copy(payload.begin(), payload.end(), frame.end() - static_cast<std::ptrdiff_t>(payload.size()));
  return frame;
}

std::vector<uint8_t> unmasked(const std::vector<uint8_t>& frame) {
  std::vector<uint8_t> out(frame.begin() + 8, frame.end());
  xor_with_word(&frame[4], out.data(), out.data() + out.size(), 0);
  return out;
}

uint32_t stored_mask_word(const std::vector<uint8_t>& frame) { return mask_word_of(&frame[4]); }

TEST(WriteFrameHeader, EmptyPayloadGivesTenByteFrame) {
  std::vector<uint8_t> frame = frame_for({});
  ASSERT_EQ(frame.size(), 10u);
  uint32_t c = 0;
  ASSERT_EQ(write_frame_header(frame, 1, 0, &c), VIMO_RC_OK);
  EXPECT_EQ(std::vector<uint8_t>(frame.begin(), frame.begin() + 4), (std::vector<uint8_t>{0xA3, 0xDC, 0x0D, 0xED}));
  EXPECT_EQ(unmasked(frame), (std::vector<uint8_t>{0x01, 0x00}));
  EXPECT_EQ(c, reference_fletcher({0x01, 0x00}));
  EXPECT_EQ(stored_mask_word(frame), c ^ kMaskPatterns[0]);
  EXPECT_EQ(frame[8], 0x01 ^ frame[4]);
  EXPECT_EQ(frame[9], 0x00 ^ frame[5]);
}

TEST(WriteFrameHeader, PayloadOf128HasTwoByteSizeAndHeader11) {
  std::mt19937 rng(3);
  const auto payload = random_bytes(rng, 128);
  std::vector<uint8_t> frame = frame_for(payload);
  ASSERT_EQ(frame.size(), 11u + 128u);
  uint32_t c = 0;
  ASSERT_EQ(write_frame_header(frame, 1, 128, &c), VIMO_RC_OK);
  const auto plain = unmasked(frame);
  EXPECT_EQ(plain[0], 0x01);
  EXPECT_EQ(plain[1], 0x81);
  EXPECT_EQ(plain[2], 0x00);
  EXPECT_TRUE(std::equal(payload.begin(), payload.end(), plain.begin() + 3));
  EXPECT_EQ(c, reference_fletcher(plain));
}

TEST(WriteFrameHeader, RefusesSpansThatAreNotExactlyOneFrame) {
  struct Case {
    std::size_t span;
    uint32_t payload;
  };
  const Case cases[] = {{0, 0}, {3, 0}, {7, 0}, {9, 0}, {11, 0}, {10, 1}, {12, 1}, {138, 128}};
  for (const auto& c : cases) {
    std::vector<uint8_t> frame(c.span, 0x55);
    EXPECT_EQ(write_frame_header(frame, 1, c.payload), VIMO_RC_INVALID_ARGUMENT) << c.span << " " << c.payload;
  }
}

TEST(WriteFrameHeader, MaskedFramesHoldNoSyncWordAfterTheirStart) {
  std::mt19937 rng(11);
  for (int round = 0; round < 200; ++round) {
    // Payloads full of sync words are the hardest case for masking.
    std::vector<uint8_t> payload = random_bytes(rng, rng() % 300);
    for (std::size_t i = 0; i + 4 <= payload.size(); i += 5 + rng() % 7) std::memcpy(&payload[i], kSyncBytes.data(), 4);
    std::vector<uint8_t> frame = frame_for(payload);
    uint32_t c = 0;
    ASSERT_EQ(write_frame_header(frame, 1, static_cast<uint32_t>(payload.size()), &c), VIMO_RC_OK);
    EXPECT_EQ(find_sync(frame.data() + 1, frame.data() + frame.size()), frame.data() + frame.size());
    const uint32_t m = stored_mask_word(frame);
    bool matched = false;
    for (uint32_t p : kMaskPatterns) matched = matched || m == (c ^ p);
    EXPECT_TRUE(matched);
  }
}

// Builds a payload of `size` bytes whose frame checksum is `target`, with, for
// each attempt n in `attempts`, four bytes that the mask of attempt n turns
// into the sync word. The last four bytes are solved for so that the checksum
// comes out as `target`.
std::vector<uint8_t> payload_defeating(std::size_t size, uint32_t target, const std::vector<std::size_t>& attempts) {
  std::vector<uint8_t> prefix = {0x01};
  uint8_t size_bytes[5];
  const std::size_t n_size = write_var_length(size_bytes, static_cast<uint32_t>(size));
  prefix.insert(prefix.end(), size_bytes, size_bytes + n_size);
  const std::size_t lead = prefix.size();
  EXPECT_EQ((lead + size) % 2, 0u);

  std::vector<uint8_t> payload(size, 0x5C);
  std::size_t at = (4 - lead % 4) % 4;
  for (std::size_t n : attempts) {
    const auto key = mask_key(target ^ kMaskPatterns[n]);
    for (std::size_t i = 0; i < 4; ++i) payload[at + i] = kSyncBytes[i] ^ key[i];
    at += 4;
  }
  EXPECT_LE(at, size - 4);

  // Sums mod 65535 over everything but the last two words.
  std::vector<uint8_t> body = prefix;
  body.insert(body.end(), payload.begin(), payload.end() - 4);
  int64_t s1 = 0xFFFF, s2 = 0xFFFF;
  for (std::size_t i = 0; i < body.size(); i += 2) {
    s1 = (s1 + ((body[i] << 8) | body[i + 1])) % 65535;
    s2 = (s2 + s1) % 65535;
  }
  const int64_t t1 = (target & 0xFFFF) % 65535, t2 = (target >> 16) % 65535;
  // s1' = s1 + a + b, s2' = s2 + 2 s1 + 2a + b  =>  a = t2 - s2 - s1 - t1, b = t1 - s1 - a.
  const int64_t a = (((t2 - s2 - s1 - t1) % 65535) + 65535) % 65535;
  const int64_t b = (((t1 - s1 - a) % 65535) + 65535) % 65535;
  payload[size - 4] = static_cast<uint8_t>(a >> 8);
  payload[size - 3] = static_cast<uint8_t>(a);
  payload[size - 2] = static_cast<uint8_t>(b >> 8);
  payload[size - 1] = static_cast<uint8_t>(b);
  return payload;
}

TEST(WriteFrameHeader, SyncInFirstAttemptMovesToTheSecond) {
  const uint32_t target = 0x12345678;
  const auto payload = payload_defeating(40, target, {0});
  std::vector<uint8_t> frame = frame_for(payload);
  uint32_t c = 0;
  ASSERT_EQ(write_frame_header(frame, 1, 40, &c), VIMO_RC_OK);
  ASSERT_EQ(c, target);
  EXPECT_EQ(stored_mask_word(frame), c ^ kMaskPatterns[1]);
  EXPECT_NE(stored_mask_word(frame), c ^ kMaskPatterns[0]);
  EXPECT_EQ(unmasked(frame).back(), payload.back());
}

TEST(WriteFrameHeader, SyncThatSurvivesEveryAttemptIsAnError) {
  const uint32_t target = 0x0BADF00D;
  std::vector<std::size_t> all;
  for (std::size_t n = 0; n < kMaskAttempts; ++n) all.push_back(n);
  const auto payload = payload_defeating(141, target, all);
  std::vector<uint8_t> frame = frame_for(payload);
  uint32_t c = 0;
  EXPECT_EQ(write_frame_header(frame, 1, 141, &c), VIMO_ZU_V1_ENCODER_RC_SYNC_ENCODING_FAILED);
  EXPECT_EQ(c, target);

  std::vector<uint8_t> again = frame_for(payload);
  EXPECT_EQ(write_frame_header(again, 1, 141), VIMO_ZU_V1_ENCODER_RC_SYNC_ENCODING_FAILED);

  // Leaving out one attempt lets that attempt succeed.
  all.erase(all.begin() + 20);
  const auto beatable = payload_defeating(141, target, all);
  std::vector<uint8_t> ok = frame_for(beatable);
  ASSERT_EQ(write_frame_header(ok, 1, 141, &c), VIMO_RC_OK);
  EXPECT_EQ(stored_mask_word(ok), target ^ kMaskPatterns[20]);
}

// A frame whose first attempts all leave a sync word keeps the mask of the
// attempt it ended on, also when no attempt succeeds, and a reader in step
// with the stream gets the payload back with that attempt's number.
TEST(WriteFrameHeader, LaterAttemptsReadBack) {
  const uint32_t target = 0x2468ACE1;
  const struct {
    std::size_t defeated;  // attempts 0 .. defeated - 1 leave a sync word
    uint32_t attempt;
    vimo_ReturnCode_t result;
  } cases[] = {
      {1, 1, VIMO_RC_OK},
      {20, 20, VIMO_RC_OK},
      {kMaskAttempts, static_cast<uint32_t>(kMaskAttempts - 1), VIMO_ZU_V1_ENCODER_RC_SYNC_ENCODING_FAILED},
  };
  for (const auto& c : cases) {
    std::vector<std::size_t> attempts;
    for (std::size_t n = 0; n < c.defeated; ++n) attempts.push_back(n);
    const auto payload = payload_defeating(141, target, attempts);
    std::vector<uint8_t> frame = frame_for(payload);
    uint32_t checksum = 0;
    ASSERT_EQ(write_frame_header(frame, 1, 141, &checksum), c.result) << c.defeated;
    ASSERT_EQ(checksum, target);
    EXPECT_EQ(stored_mask_word(frame), target ^ kMaskPatterns[c.attempt]) << c.defeated;
    EXPECT_EQ(unmasked(frame).back(), payload.back());

    FrameReader reader(frame);
    std::vector<uint8_t> read;
    FrameInfo info;
    ASSERT_EQ(reader.next(read, info), FrameReadStatus::kFrame) << c.defeated;
    EXPECT_EQ(info.attempt, c.attempt);
    EXPECT_EQ(info.lost_bytes, 0u);
    EXPECT_EQ(read, payload) << c.defeated;
  }
}

TEST(MaskPayload, ShortSpanAndResultCodes) {
  uint8_t key[4];
  std::vector<uint8_t> seven(7);
  EXPECT_EQ(mask_payload(seven, key, 0), MaskResult::kTooShort);
  std::vector<uint8_t> eight(8);
  EXPECT_EQ(mask_payload(eight, key, 0xABCD1234), MaskResult::kDone);
  EXPECT_EQ(mask_word_of(key), 0xABCD1234u ^ kMaskPatterns[0]);
}

}  // namespace v3denc_core_zu_frame_writer_test
}  // namespace vimo::v3denc::v1::zu
