#include "v3denc/core/zu/frame_writer.h"

#include <cstring>

#include "comp/zu/bitstream/frame_sync.h"
#include "core/std/debug_check.h"
#include "core/std/vector_clones.h"

#if defined(VIMO_HAS_AVX2_CHECK)
#include <immintrin.h>
#endif

namespace vimo::v3denc::v1::zu {

using namespace ::vimo::zu::frame;

std::size_t frame_header_size(uint32_t packet_type, uint32_t payload_size) {
  return kFrameFixedBytes + var_length_size(packet_type) + var_length_size(payload_size);
}

bool mask_and_find_sync_plain(std::span<uint8_t> frame, const uint8_t key[4]) {
  uint8_t* end = frame.data() + frame.size();
  std::memcpy(frame.data() + 4, key, 4);
  xor_with_word(key, frame.data() + kFrameFixedBytes, end, 0);
  return find_sync(frame.data() + 4, end) != end;
}

#if defined(VIMO_HAS_AVX2_CHECK)
namespace {

// One pass over the frame: with bytes 4..7 zeroed, masking byte j from 4 on
// with key[j & 3] stores the key there too, and the four loads at byte
// offsets 0..3 of each 32 bytes are compared, unmasked, against the sync
// bytes masked the same way, so a sync word is looked for in the masked
// frame without reading it back.
[[gnu::target("avx2")]] bool mask_and_find_sync_avx2(std::span<uint8_t> frame, const uint8_t key[4]) {
  uint8_t* const base = frame.data();
  uint8_t* const end = base + frame.size();
  std::memset(base + 4, 0, 4);
  __m256i keys[4];
  __m256i syncs[4];
  for (std::size_t s = 0; s < 4; ++s) {
    alignas(32) uint8_t k[32];
    alignas(32) uint8_t c[32];
    for (std::size_t t = 0; t < 32; ++t) {
      k[t] = key[(s + t) & 3];
      c[t] = static_cast<uint8_t>(kSyncBytes[s] ^ k[t]);
    }
    keys[s] = _mm256_load_si256(reinterpret_cast<const __m256i*>(k));
    syncs[s] = _mm256_load_si256(reinterpret_cast<const __m256i*>(c));
  }
  __m256i hits = _mm256_setzero_si256();
  // q stays 4 past a multiple of 4, so keys[s] fits the bytes from q + s on;
  // the 32 windows starting at q need the bytes up to q + 34.
  uint8_t* q = base + 4;
  for (; end - q >= 35; q += 32) {
    const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
    const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 1));
    const __m256i x2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 2));
    const __m256i x3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 3));
    const __m256i both01 = _mm256_and_si256(_mm256_cmpeq_epi8(x0, syncs[0]), _mm256_cmpeq_epi8(x1, syncs[1]));
    const __m256i both23 = _mm256_and_si256(_mm256_cmpeq_epi8(x2, syncs[2]), _mm256_cmpeq_epi8(x3, syncs[3]));
    hits = _mm256_or_si256(hits, _mm256_and_si256(both01, both23));
    // The loads of the next round start at q + 32: this store is behind them.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q), _mm256_xor_si256(x0, keys[0]));
  }
  for (uint8_t* r = q; r != end; ++r) *r ^= key[static_cast<std::size_t>(r - base) & 3];
  return _mm256_testz_si256(hits, hits) == 0 || find_sync(q, end) != end;
}

}  // namespace
#endif

bool mask_and_find_sync(std::span<uint8_t> frame, const uint8_t key[4]) {
#if defined(VIMO_HAS_AVX2_CHECK)
  if (cpu::has_avx2()) return mask_and_find_sync_avx2(frame, key);
#endif
  return mask_and_find_sync_plain(frame, key);
}

MaskResult mask_payload(std::span<uint8_t> frame, uint8_t key[4], uint32_t checksum) {
  if (frame.size() < kFrameFixedBytes) return MaskResult::kTooShort;
  uint8_t* masked_begin = frame.data() + kFrameFixedBytes;
  uint8_t* end = frame.data() + frame.size();
  for (std::size_t attempt = 0; attempt < kMaskAttempts; ++attempt) {
    const auto k = mask_key(checksum ^ kMaskPatterns[attempt]);
    std::memcpy(key, k.data(), 4);
    if (!mask_and_find_sync(frame, key)) return MaskResult::kDone;
    if (attempt + 1 == kMaskAttempts) return MaskResult::kSyncRemains;
    xor_with_word(key, masked_begin, end, 0);
  }
  return MaskResult::kSyncRemains;
}

vimo_ReturnCode_t write_frame_header(std::span<uint8_t> frame, uint32_t packet_type, uint32_t payload_size,
                                     uint32_t* checksum) {
  const std::size_t header = frame_header_size(packet_type, payload_size);
  if (frame.size() < header || frame.size() - header != payload_size) return VIMO_FAIL(VIMO_RC_INVALID_ARGUMENT);
  uint8_t* p = frame.data();
  std::memcpy(p, kSyncBytes.data(), 4);
  std::memset(p + 4, 0, 4);
  std::size_t at = kFrameFixedBytes;
  at += write_var_length(p + at, packet_type);
  write_var_length(p + at, payload_size);

  const auto state = vimo::zu::Fletcher32::update(vimo::zu::Fletcher32{}, p + kFrameFixedBytes, p + frame.size());
  const uint32_t c = state.finish();
  if (checksum != nullptr) *checksum = c;

  uint8_t key[4];
  const MaskResult masked = mask_payload(frame, key, c);
  std::memcpy(p + 4, key, 4);
  if (masked != MaskResult::kDone) return VIMO_FAIL(VIMO_ZU_V1_ENCODER_RC_SYNC_ENCODING_FAILED);
  return VIMO_RC_OK;
}

}  // namespace vimo::v3denc::v1::zu
