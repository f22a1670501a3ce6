#pragma once
// Builds units bit by bit from the unit layout, for tests and fuzz corpora:
// every stream bit is placed with the closed-form position rule, so a unit
// built here checks the readers' sequential walk independently.

#include <cstdint>
#include <vector>

#include "comp/codec/layouts.h"
#include "comp/codec/unit_format.h"

namespace vimo::codec::v3::testing {

struct UnitSpec {
  uint32_t N = 256;
  uint32_t e = 8;
  uint8_t flag_2 = 1;
  uint8_t native_content = 0;
  uint8_t version_major = 1;
  uint8_t version_minor = 10;
  uint8_t adaptive_rice = 0;
  uint8_t index_coding = 0;
  uint8_t rice_parameter = 2;
  int32_t slots[4] = {255, 255, 255, 255};
  std::vector<int32_t> wire_parameters;  // 0, 2 or 5 words
  // Written as one type-1 sub-block, Stop appended; none means no sub-block.
  std::vector<Instruction> instructions;
  // A second list after the first (Stop appended), and the type byte written
  // for the first sub-block.
  std::vector<Instruction> second_instructions;
  uint32_t first_subblock_type = 1;
  uint32_t value_bits = 8;
  uint32_t size_code = 0;
  std::vector<int32_t> codebook_first;   // K components (filler beyond is 0)
  std::vector<int32_t> codebook_second;  // c = 3 only
  std::vector<uint32_t> indices;         // N, for c = 2 and 3
};

// Stream bit n of a unit with e data bits: {sample, bit}.
inline void bit_place(uint64_t n, uint32_t e, uint64_t* sample, uint32_t* bit) {
  if (n < 48) {
    *sample = n % 16;
    *bit = static_cast<uint32_t>(n / 16);
  } else if (n < 16ull * e) {
    *sample = (n - 48) / (e - 3);
    *bit = e - 1 - static_cast<uint32_t>((n - 48) % (e - 3));
  } else {
    const uint64_t L = n + (n - e) / (16ull * e - 1);
    *sample = L / e;
    *bit = e - 1 - static_cast<uint32_t>(L % e);
  }
}

class StreamBits {
 public:
  StreamBits(int32_t* samples, uint32_t e, uint32_t N)
      : samples_(samples), e_(e), capacity_(unit_capacity_bits(e, N)) {}
  void put(uint64_t value, uint32_t bits) {
    for (uint32_t i = bits; i-- > 0;) put_bit(static_cast<uint32_t>((value >> i) & 1u));
  }
  // Bits beyond the unit's capacity are counted but not written.
  void put_bit(uint32_t b) {
    if (n_ >= capacity_ && n_ >= 48) {
      ++n_;
      return;
    }
    uint64_t sample = 0;
    uint32_t bit = 0;
    bit_place(n_++, e_, &sample, &bit);
    uint32_t x = static_cast<uint32_t>(samples_[sample]);
    x = (x & ~(1u << bit)) | (b << bit);
    samples_[sample] = static_cast<int32_t>(x);
  }
  uint64_t position() const { return n_; }

 private:
  int32_t* samples_;
  uint32_t e_;
  uint64_t capacity_;
  uint64_t n_ = 0;
};

inline uint32_t sign_magnitude_of(int32_t v, uint32_t w) {
  if (w >= 32) return static_cast<uint32_t>(v);
  return v < 0 ? (1u << (w - 1)) | static_cast<uint32_t>(-v) : static_cast<uint32_t>(v);
}

// Writes the unit into the data bits of `samples` (N of them); the audio
// bits above stay as they are. Returns the stream bits the unit needs (more
// than the capacity means the unit did not fit and was cut).
inline uint64_t build_unit(const UnitSpec& u, int32_t* samples) {
  const uint32_t low_mask = (1u << u.e) - 1u;
  for (uint32_t i = 0; i < u.N; ++i) samples[i] = static_cast<int32_t>(static_cast<uint32_t>(samples[i]) & ~low_mask);
  StreamBits b(samples, u.e, u.N);
  uint8_t bs_code = 0;
  block_size_code(&bs_code, u.N);
  b.put(0xFFFF, 16);
  b.put(0, 16);  // CRC, filled in last
  b.put(bs_code, 8);
  b.put(0, 1);
  b.put(0, 1);
  b.put(u.flag_2, 1);
  b.put(u.native_content, 1);
  b.put(14 - u.e, 4);
  b.put(u.version_major, 8);
  b.put(u.version_minor, 8);
  b.put(0, 1);
  b.put(u.adaptive_rice, 1);
  b.put(u.index_coding, 2);
  b.put(u.rice_parameter, 4);
  b.put(u.size_code, 8);
  b.put(u.instructions.empty() ? 0 : (u.second_instructions.empty() ? 1 : 2), 8);
  b.put(u.value_bits, 8);
  uint32_t c = 0;
  for (int32_t s : u.slots) {
    b.put(static_cast<uint32_t>(s) & 0xFF, 8);
    if (s >= 0 && s <= 30) ++c;
  }
  b.put(0, 32);
  for (int32_t p : u.wire_parameters) b.put(static_cast<uint32_t>(p), 32);
  for (const auto* given : {&u.instructions, &u.second_instructions}) {
    if (given->empty()) continue;
    b.put(given == &u.instructions ? u.first_subblock_type : 1, 8);
    std::vector<Instruction> list = *given;
    list.push_back(Instruction{});
    for (const Instruction& ins : list) {
      b.put(static_cast<uint32_t>(ins.opcode), 8);
      const int bits = payload_bits_of_opcode(static_cast<uint32_t>(ins.opcode));
      if (ins.opcode == kOpAttenuate) {
        b.put(ins.data, 8);
        b.put(ins.extra, 8);
      } else if (bits > 0) {
        b.put(ins.data, static_cast<uint32_t>(bits));
      }
    }
  }
  if (c >= 2) {
    const uint32_t K = size_of_code(u.size_code);
    for (uint32_t i = 0; i < K; ++i) {
      b.put(sign_magnitude_of(i < u.codebook_first.size() ? u.codebook_first[i] : 0, u.value_bits), u.value_bits);
    }
    if (c == 3) {
      for (uint32_t i = 0; i < K; ++i) {
        b.put(sign_magnitude_of(i < u.codebook_second.size() ? u.codebook_second[i] : 0, u.value_bits), u.value_bits);
      }
    }
    const uint32_t k = u.rice_parameter;
    for (uint32_t i = 0; i < u.indices.size(); ++i) {
      const uint32_t v = u.indices[i];
      for (uint32_t q = v >> k; q > 0; --q) b.put_bit(1);
      b.put_bit(0);
      for (uint32_t j = 0; j < k; ++j) b.put_bit((v >> j) & 1u);
    }
  }
  uint16_t crc = 0;
  unit_crc16(24, &crc, std::span<const int32_t>(samples, u.N));
  for (uint32_t i = 0; i < 16; ++i) {
    const uint32_t bit = (crc >> (15 - i)) & 1u;
    samples[i] = static_cast<int32_t>((static_cast<uint32_t>(samples[i]) & ~2u) | (bit << 1));
  }
  return b.position();
}

// Audio of a test signal placed above the data bits: the 24-bit value v with
// its e low bits cleared.
inline int32_t audio_sample(int32_t v, uint32_t e) {
  return static_cast<int32_t>(static_cast<uint32_t>(v) & ~((1u << e) - 1u));
}

}  // namespace vimo::codec::v3::testing

namespace vimo::codec::v3::testing {

// Pseudo-random 24-bit audio.
inline std::vector<int32_t> noise_samples(uint32_t n, uint32_t seed) {
  std::vector<int32_t> v(n);
  uint32_t s = seed * 2654435761u + 1;
  for (auto& x : v) {
    s = s * 1664525u + 1013904223u;
    x = static_cast<int32_t>(s) >> 8;
  }
  return v;
}

// A carrier stream: `lead` samples of audio whose bit 0 is clear, then one
// unit per spec after the other (every channel's spec for unit u is
// specs[u][k] for the k-th channel of `channels`), then `trail` samples.
struct CarrierStream {
  std::vector<uint32_t> channels;
  std::vector<std::vector<int32_t>> samples;  // by position in `channels`
  uint32_t length = 0;
};

inline CarrierStream build_stream(const std::vector<uint32_t>& channels,
                                  const std::vector<std::vector<UnitSpec>>& units, uint32_t lead, uint32_t trail,
                                  uint32_t seed = 1) {
  CarrierStream out;
  out.channels = channels;
  uint32_t total = lead + trail;
  for (const auto& u : units) total += u.at(0).N;
  out.length = total;
  for (size_t k = 0; k < channels.size(); ++k) {
    std::vector<int32_t> s = noise_samples(total, seed + static_cast<uint32_t>(k) * 7919);
    for (uint32_t i = 0; i < lead; ++i) s[i] &= ~1;
    for (uint32_t i = total - trail; i < total; ++i) s[i] &= ~1;
    uint32_t at = lead;
    for (const auto& u : units) {
      build_unit(u[k], s.data() + at);
      at += u[k].N;
    }
    out.samples.push_back(std::move(s));
  }
  return out;
}

}  // namespace vimo::codec::v3::testing

namespace vimo::codec::v3::testing {

inline Instruction input_conf(uint32_t code) { return {kOpChannelInputConf, code, true, 0, false}; }
inline Instruction attenuation(uint32_t channel, uint32_t code) { return {kOpAttenuate, channel, true, code, true}; }

// A three-channel group with a small codebook and varying indices.
inline UnitSpec three_channel_unit(uint32_t N, int32_t a, int32_t b, int32_t c, uint32_t e) {
  UnitSpec u;
  u.N = N;
  u.e = e;
  u.slots[0] = a;
  u.slots[1] = b;
  u.slots[2] = c;
  u.wire_parameters = {100, -200, 300, -400, 500};
  u.value_bits = 8;
  u.codebook_first = {0, 3, -7, 12};
  u.codebook_second = {1, -2, 5, -9};
  u.rice_parameter = 1;
  u.indices.resize(N);
  for (uint32_t i = 0; i < N; ++i) u.indices[i] = (i * 7) % 4;
  u.instructions = {input_conf(2)};
  return u;
}

// The units of 5.1 (layout code 2) in an L R LFE carrier: L carries L C Ls,
// R carries R C Rs, LFE itself.
inline std::vector<UnitSpec> five_one_units(uint32_t N) {
  UnitSpec lfe;
  lfe.N = N;
  lfe.e = 8;
  lfe.slots[0] = 3;
  lfe.instructions = {input_conf(2)};
  return {three_channel_unit(N, 0, 2, 4, 6), three_channel_unit(N, 1, 2, 5, 7), lfe};
}

}  // namespace vimo::codec::v3::testing
