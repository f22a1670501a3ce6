#include "service/session/wav_file_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::size_t kStreamBuffer = 32768;
constexpr std::uint32_t kHeaderBytes = 12 + 36 + 8 + 40 + 8;  // RIFF, JUNK/ds64, fmt, data head
constexpr std::uint64_t kRiffLimit = 0xFFFFFFFFull;

void put16(std::uint8_t*& p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p += 2;
}

void put32(std::uint8_t*& p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
  p += 4;
}

void put64(std::uint8_t*& p, std::uint64_t v) {
  put32(p, static_cast<std::uint32_t>(v));
  put32(p, static_cast<std::uint32_t>(v >> 32));
}

void putId(std::uint8_t*& p, const char* id) {
  std::memcpy(p, id, 4);
  p += 4;
}

// Written as selects and one rounding conversion so that the loop over a
// channel becomes vector code (this unit is built without errno from math
// functions, which lets lrint become a single instruction).
inline std::int32_t toInt24(float x) {
  float scaled = x * 8388608.0f;
  scaled = scaled == scaled ? scaled : 0.0f;  // NaN is silence
  scaled = scaled < -8388608.0f ? -8388608.0f : scaled;
  scaled = scaled > 8388607.0f ? 8388607.0f : scaled;
  return static_cast<std::int32_t>(std::lrint(scaled));
}

}  // namespace

namespace {

// Converts `frames` samples of one channel (null: silence).
void convertChannel(const float* in, std::size_t frames, std::int32_t* to) {
  if (in == nullptr) {
    std::memset(to, 0, frames * sizeof(std::int32_t));
    return;
  }
  std::size_t n = 0;
#if defined(__SSE2__)
  // Four at a time: the same clamp, and the conversion's round-to-nearest.
  const __m128 scale = _mm_set1_ps(8388608.0f);
  const __m128 low = _mm_set1_ps(-8388608.0f);
  const __m128 high = _mm_set1_ps(8388607.0f);
  for (; n + 4 <= frames; n += 4) {
    __m128 x = _mm_mul_ps(_mm_loadu_ps(in + n), scale);
    x = _mm_and_ps(x, _mm_cmpord_ps(x, x));  // NaN is silence
    x = _mm_min_ps(_mm_max_ps(x, low), high);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + n), _mm_cvtps_epi32(x));
  }
#endif
  for (; n < frames; ++n) to[n] = toInt24(in[n]);
}

}  // namespace

void packInterleaved24(const float* const* channels, int channelCount, int count, std::uint8_t* out,
                       std::int32_t* scratch) {
  if (channelCount <= 0 || count <= 0) return;
  const std::size_t frames = static_cast<std::size_t>(count);
  const std::size_t stride = static_cast<std::size_t>(channelCount);
  std::uint8_t* const end = out + frames * stride * 3;
  std::uint8_t* p = out;
  // Pieces of 64 frames: converted channel by channel into the scratch
  // (vector code), then interleaved from there while it is in the cache.
  constexpr std::size_t kPiece = 64;
  for (std::size_t first = 0; first < frames; first += kPiece) {
    const std::size_t piece = std::min(kPiece, frames - first);
    for (std::size_t c = 0; c < stride; ++c)
      convertChannel(channels == nullptr || channels[c] == nullptr ? nullptr : channels[c] + first, piece,
                     scratch + c * piece);
    // Three bytes per sample: a four-byte store whose top byte the next
    // store overwrites; nothing is written beyond the output's end.
    for (std::size_t n = 0; n < piece; ++n) {
      for (std::size_t c = 0; c < stride; ++c, p += 3) {
        const auto v = static_cast<std::uint32_t>(scratch[c * piece + n]);
        if (p + 4 <= end) {
          std::memcpy(p, &v, 4);
        } else {
          p[0] = static_cast<std::uint8_t>(v);
          p[1] = static_cast<std::uint8_t>(v >> 8);
          p[2] = static_cast<std::uint8_t>(v >> 16);
        }
      }
    }
  }
}

bool wav_file_writer::open(const std::string& path, int sampleRate, int channelCount, std::uint32_t channelMask) {
  close();
  if (channelCount <= 0) return false;
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) return false;
  std::setvbuf(file_, nullptr, _IOFBF, kStreamBuffer);
  path_ = path;
  sampleRate_ = sampleRate;
  channels_ = channelCount;
  mask_ = channelMask;
  dataBytes_ = 0;
  failed_ = false;
  if (!writeHeader(false)) {
    std::fclose(file_);
    file_ = nullptr;
    return false;
  }
  return true;
}

bool wav_file_writer::writeHeader(bool final) {
  std::uint8_t header[kHeaderBytes];
  std::uint8_t* p = header;
  const bool rf64 = dataBytes_ + kHeaderBytes - 8 > kRiffLimit;
  const std::uint64_t riffBytes = dataBytes_ + kHeaderBytes - 8 + (dataBytes_ & 1);
  putId(p, rf64 ? "RF64" : "RIFF");
  put32(p, rf64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(riffBytes));
  putId(p, "WAVE");
  // Room for the 64-bit sizes, used only when the file needs them.
  putId(p, rf64 ? "ds64" : "JUNK");
  put32(p, 28);
  put64(p, rf64 ? riffBytes : 0);
  put64(p, rf64 ? dataBytes_ : 0);
  put64(p, 0);
  put32(p, 0);
  const std::uint32_t blockAlign = static_cast<std::uint32_t>(channels_) * 3;
  putId(p, "fmt ");
  put32(p, 40);
  put16(p, 0xFFFE);  // extensible
  put16(p, static_cast<std::uint32_t>(channels_));
  put32(p, static_cast<std::uint32_t>(sampleRate_));
  put32(p, static_cast<std::uint32_t>(sampleRate_) * blockAlign);
  put16(p, blockAlign);
  put16(p, 24);
  put16(p, 22);
  put16(p, 24);  // valid bits
  put32(p, mask_);
  // KSDATAFORMAT_SUBTYPE_PCM
  static const std::uint8_t pcm[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
  std::memcpy(p, pcm, 16);
  p += 16;
  putId(p, "data");
  put32(p, rf64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(dataBytes_));
  if (final && std::fseek(file_, 0, SEEK_SET) != 0) return false;
  return std::fwrite(header, 1, kHeaderBytes, file_) == kHeaderBytes;
}

bool wav_file_writer::write(const float* const* channels, int count) {
  if (file_ == nullptr || failed_) return false;
  if (count <= 0) return true;
  const std::size_t words = static_cast<std::size_t>(count) * static_cast<std::size_t>(channels_);
  if (packed_.size() < words * 3) packed_.resize(words * 3);
  if (scratch_.size() < words + 1) scratch_.resize(words + 1);
  packInterleaved24(channels, channels_, count, packed_.data(), scratch_.data());
  if (std::fwrite(packed_.data(), 1, words * 3, file_) != words * 3) {
    failed_ = true;
    return false;
  }
  dataBytes_ += words * 3;
  return true;
}

bool wav_file_writer::close() {
  if (file_ == nullptr) return true;
  bool ok = !failed_;
  if ((dataBytes_ & 1) != 0) ok = std::fputc(0, file_) != EOF && ok;  // pad byte of an odd data chunk
  ok = writeHeader(true) && ok;
  ok = std::fclose(file_) == 0 && ok;
  file_ = nullptr;
  return ok;
}
