/*
 * Takes a group of one to three active channels through one encoding attempt: drop silent inputs,
 * scale to the carrier's bit depth, predict samples from their neighbours, mix, decode again and
 * score the error. The steps share one Group and read what earlier ones left there, so the order
 * is DetectSilence, Rescale, ComputeDeltas, a ClusterDeltas strategy, Mixer, then ComputeQuality
 * and make_payload. ComputeDeltas, Mixer and decode_group rest on the same prediction scheme and
 * have to change together. Filter stands beside the Group: under its own lock it remembers scores
 * per key and tells which bit counts need no attempt.
 */
#include "comp/codec/encode_group.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <span>

#include "comp/codec/group_restore.h"
#include "comp/codec/sample_kernels.h"
#include "comp/codec/side_information.h"
#include "core/std/debug_check.h"

namespace vimo::codec::v3::encode {
namespace {

// Cuts toward zero to an even value, 7 to 6 and -7 to -6, so that the mean of two results is a
// whole number.
int32_t E(int32_t v) { return (v / 2) * 2; }
// Gives a multiple of 4, so that a quarter of the difference of two results is exact. 3 goes up to
// 4, but 2 goes down to 0 and 6 to 4; negative values mirror this.
int32_t R4(int32_t v) { return v >= 0 ? ((v + 1) / 4) * 4 : ((v - 1) / 4) * 4; }

float gain_of(int32_t code) { return static_cast<float>(gain_code_factor(static_cast<uint32_t>(code))); }

// The slot of channel `ch` (0 X, 1 Y, 2 Z) at sample k of a three-channel
// group; the anchor channel of k has no slot.
int slot_of(int ch, uint64_t k) {
  // At k = 4 the anchor is Y, so X has slot 0 and Z slot 1. Callers must not ask for the anchor
  // itself, as it would get a number that belongs to another channel or to none.
  const int anchor = static_cast<int>(k % 3);
  return ch < anchor ? ch : ch - 1;
}

}  // namespace

// Rescale adds this sum to the metadata cost; secondary gains and a room type, for instance, take
// 40 + 16 = 56 bits.
int32_t InstructionItems::bits() const {
  int32_t b = 0;
  if (secondary_gains) b += 40;
  if (loudness) b += 40;
  if (build_identifier) b += 40;
  if (encoder_version) b += 32;
  if (room_type) b += 16;
  if (preset_strength) b += 16;
  return b;
}

int dummy_payload_bits(int32_t op) {
  if (op == 1 || op == 3 || (op >= 90 && op <= 98)) return 16;
  if (op == 2 || op == 4 || op == 31 || (op >= 81 && op <= 88)) return 8;
  if (op == 14 || (op >= 111 && op <= 118) || (op >= 140 && op <= 144)) return 32;
  if (op >= 101 && op <= 108) return 24;
  // Rescale refuses a group with such an opcode, since its cost cannot be counted.
  return -1;
}

// Copies the samples, so the caller's buffer need not outlive the call. A channel without an
// encoder gain code gets 0, which costs no metadata bits. Lengths are not compared here; Rescale
// refuses active channels that differ.
bool Group::add_input(const int32_t* samples, uint64_t count, int32_t channel,
                      const std::map<int32_t, uint8_t>& encoder_gain_codes) {
  if (samples == nullptr || count == 0) return false;
  inputs.push_back({std::vector<int32_t>(samples, samples + count), channel});
  const auto found = encoder_gain_codes.find(channel);
  gain_codes[channel] = found == encoder_gain_codes.end() ? 0 : found->second;
  return true;
}

// Empties the slots but keeps their number; a cleared key then looks like one that was never
// added.
void Filter::clear() {
  std::lock_guard<std::mutex> guard(mutex_);
  for (auto it = slots_.rbegin(); it != slots_.rend(); ++it) it->reset();
}

bool Filter::add(int32_t key, int32_t a, float quality) {
  if (key < 0) return false;
  std::lock_guard<std::mutex> guard(mutex_);
  if (slots_.size() <= static_cast<size_t>(key)) slots_.resize(static_cast<size_t>(key) + 1);
  auto& slot = slots_[static_cast<size_t>(key)];
  if (!slot) slot.emplace();
  auto& s = *slot;
  s.push_back({a, quality});
  std::sort(s.begin(), s.end(), [](const Sample& x, const Sample& y) { return x.a < y.a; });
  if (s.size() >= 2) {
    // Keeps the best sample and its neighbours in a. With a = 3, 4, 5, 6 and qualities 90, 95, 92,
    // 88 the best is 4, so 3, 4 and 5 stay. If the best is first or last, it stays with its one
    // neighbour. Two samples thus mean that the peak may lie further out, three that it is
    // enclosed; skip depends on this.
    size_t best = 0;
    for (size_t i = 1; i < s.size(); ++i) {
      if (s[i].quality > s[best].quality) best = i;
    }
    if (best == 0) {
      s.resize(2);
    } else if (best == s.size() - 1) {
      s.erase(s.begin(), s.end() - 2);
    } else {
      s = {s[best - 1], s[best], s[best + 1]};
    }
  }
  return true;
}

// Takes quality to have a single peak over a. With fewer than two samples there is no direction
// yet, so nothing is skipped.
bool Filter::skip(int32_t key, int32_t a) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (key < 0 || static_cast<size_t>(key) >= slots_.size() || !slots_[static_cast<size_t>(key)]) return false;
  const auto& s = *slots_[static_cast<size_t>(key)];
  const auto ua = static_cast<uint32_t>(a);
  // If the higher a was better, anything below the pair is skipped; otherwise anything above it
  // is, also on a tie. Values between the two are still worth a try.
  if (s.size() == 2) {
    const auto a0 = static_cast<uint32_t>(s[0].a), a1 = static_cast<uint32_t>(s[1].a);
    if (ua < a0) return s[1].quality > s[0].quality;
    if (ua > a1) return !(s[1].quality > s[0].quality);
    return false;
  }
  if (s.size() == 3) return ua < static_cast<uint32_t>(s[0].a) || ua > static_cast<uint32_t>(s[2].a);
  return false;
}

// Hands out a copy made under the lock, so the caller can read it while other threads add samples.
std::vector<Filter::Sample> Filter::samples_of(int32_t key) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (key < 0 || static_cast<size_t>(key) >= slots_.size() || !slots_[static_cast<size_t>(key)]) return {};
  return *slots_[static_cast<size_t>(key)];
}

// One percent below the largest 24-bit sample, which comes to 8304720.
int32_t group_sum_limit() { return static_cast<int32_t>((1.0 - static_cast<double>(0.01f)) * 8388607.0); }

// The inverse of the code's gain in fixed point, scaled by 2^39. Rescale divides the product by
// 2^31, which leaves the sample 8 bits higher than it was.
int64_t attenuation_multiplier(int32_t code) {
  const double g = code == 0 ? 1.0 : static_cast<double>(gain_of(code));
  const auto inv = static_cast<float>(1.0 / g);
  return static_cast<int64_t>(549755813888.0 * static_cast<double>(inv));
}

// An input that stays within -2^lsb_count to 2^lsb_count is dropped: with lsb_count 4 a peak of 16
// is silent and 17 is not. Fails without inputs and with more than three active ones.
bool DetectSilence(Group& g) {
  g.active.clear();
  const int64_t bound = int64_t{1} << g.lsb_count;
  for (const auto& in : g.inputs) {
    const bool on =
        std::any_of(in.samples.begin(), in.samples.end(), [bound](int32_t s) { return s < -bound || s > bound; });
    if (on) g.active.push_back(in);
  }
  g.silence.clear();
  // With all inputs silent, one channel of zeros is carried under the first input's number, so
  // that the later steps have a channel to work on. A non-empty g.silence also tells Rescale not
  // to dither and ComputeQuality to score by bit count.
  if (g.active.empty()) {
    if (g.inputs.empty()) return false;
    g.silence.assign(g.inputs[0].samples.size(), 0);
    g.silence_channel = g.inputs[0].channel;
    g.active.push_back({g.silence, g.silence_channel});
  }
  // Mixer makes two side values for two channels and five for three; at 32 bits each that is 64
  // and 160.
  switch (g.active.size()) {
    case 1:
      g.side_bits = 0;
      return true;
    case 2:
      g.side_bits = 64;
      return true;
    case 3:
      g.side_bits = 160;
      return true;
    default:
      return false;
  }
}

bool Rescale(Group& g, unit::encoder::DitherCache* dither_cache) {
  if (g.lsb_count < 3 || g.lsb_count > 23) return false;
  // Counted from scratch, so a repeated call does not add up. Two non-zero gain codes and one
  // opcode with a 16-bit payload make 32 + 2 * 24 + 8 + 16 = 104 bits.
  int32_t bits = 32 + g.items.bits();
  for (const auto& [channel, code] : g.gain_codes) {
    if (code != 0) bits += 24;
  }
  for (const auto& i : g.instructions) {
    const int w = dummy_payload_bits(i.opcode);
    if (w < 0) return false;
    bits += 8 + w;
  }
  g.metadata_bits = bits;
  const size_t count = g.active.size();
  if (count == 0 || count > 3) return false;
  const size_t n = g.active[0].samples.size();
  for (const auto& a : g.active) {
    if (a.samples.size() != n) return false;
  }
  // Without a given attenuation the peak of the plain sum decides: 10000000 against 8304720 asks
  // for a gain of about 1.204. The code found stays in the group, so a later call takes it as
  // given and does not measure again.
  if (g.attenuation_code == 0 && count >= 2) {
    int64_t peak = 0;
    for (size_t k = 0; k < n; ++k) {
      int32_t sum = 0;
      for (const auto& a : g.active)
        sum = static_cast<int32_t>(static_cast<uint32_t>(sum) + static_cast<uint32_t>(a.samples[k]));
      peak = std::max<int64_t>(peak, std::abs(int64_t{sum}));
    }
    const int32_t limit = group_sum_limit();
    if (peak > limit) {
      const auto ratio = static_cast<float>(static_cast<double>(peak) / limit);
      if (const auto q = gain_factor_to_code(ratio)) g.attenuation_code = static_cast<int32_t>(q->code);
    }
  }
  if (g.attenuation_code < 0 || g.attenuation_code > 240) return false;
  if (g.attenuation_code != 0) g.metadata_bits += 16;
  const int64_t m = attenuation_multiplier(g.attenuation_code);
  g.quantised.clear();
  std::shared_ptr<vimo::dither::Pool> pool;
  // The zeros of an all-silent group stay zeros; dither would turn them into noise.
  const bool dither = g.silence.empty() && g.dither;
  if (dither) {
    if (dither_cache == nullptr) return false;
    pool = dither_cache->pool_for(static_cast<uint32_t>(g.lsb_count + 8));
    if (pool == nullptr || pool->table().size() < n + 2) return false;
  }
  for (const auto& a : g.active) {
    ChannelSamples q{a.samples, a.channel};
    for (int32_t& x : q.samples) {
      // Divides by the gain and lifts the sample to 32-bit scale: with code 0, m is 2^39 and 1000
      // becomes 256000. At that m a 24-bit sample keeps the product within 2^62, inside int64.
      const int64_t v = (int64_t{x} * m) / (int64_t{1} << 31);
      x = static_cast<int32_t>(
          std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    }
    if (dither) {
      const uint32_t s = pool->start_index(static_cast<uint32_t>(n));
      vimo::dither::add_dither(q.samples, pool->table().data() + s, pool->min(), pool->max());
    }
    // Drops the 8 extra bits together with the lsb_count low bits. It has to follow the dither,
    // which acts on the bits about to be lost.
    if (!shift_right(static_cast<uint32_t>(g.lsb_count + 8), q.samples)) return false;
    g.quantised.push_back(std::move(q));
  }
  return true;
}

// Leaves what the codebook has to carry, the difference between a sample and its prediction. One
// channel needs no prediction, so its empty deltas count as success.
bool ComputeDeltas(Group& g) {
  const size_t count = g.quantised.size();
  if (count <= 1) {
    g.deltas.clear();
    return count == 1;
  }
  if (count > 3) return false;
  const size_t n = g.quantised[0].samples.size();
  for (const auto& q : g.quantised) {
    if (q.samples.size() != n) return false;
  }
  if (count == 2) {
    if (n < 4) return false;
    const auto& X = g.quantised[0].samples;
    const auto& Y = g.quantised[1].samples;
    g.deltas.assign(n, 0);
    // X is predicted at odd k and Y at even k, from the channel's own two neighbours, which are
    // carried as E values. X = 10, 13, 15 from k = 0 predicts (10 + 14) / 2 = 12 at k = 1 and
    // leaves 1. The first and last samples lack a neighbour and stay 0.
    for (size_t k = 1; k + 1 < n; ++k) {
      const auto& C = (k % 2 == 1) ? X : Y;
      g.deltas[k] = C[k] - (E(C[k - 1]) + E(C[k + 1])) / 2;
    }
    g.deltas[0] = 0;
    g.deltas[n - 1] = 0;
    return true;
  }
  // Six samples give even the third channel, whose anchors start at 2, one full step of three.
  if (n < 6) return false;
  g.deltas.assign(2 * n, 0);
  for (int ch = 0; ch < 3; ++ch) {
    const auto& C = g.quantised[static_cast<size_t>(ch)].samples;
    const auto s0 = static_cast<size_t>(ch);
    auto delta = [&](size_t k) -> int32_t& { return g.deltas[2 * k + static_cast<size_t>(slot_of(ch, k))]; };
    const size_t steps = (n - 1 - s0) / 3;
    int32_t c = R4(C[s0]);
    size_t s = s0;
    // The prediction moves a quarter of the way from c to e per sample, not a third: c = 4 and e =
    // 20 give f = 4 and predictions of 8 and 16. From c and f alone decode_group can then find e
    // again.
    for (size_t i = 0; i < steps; ++i, s += 3) {
      const int32_t e = R4(C[s + 3]);
      const int32_t f = (e - c) / 4;
      delta(s + 1) = C[s + 1] - (c + f);
      delta(s + 2) = C[s + 2] - (e - f);
      c = e;
    }
    // One to three samples remain, the last anchor included. With three, the slope comes from the
    // final sample: c = 4 and C[s + 2] = 12 give t = 2 and a remainder of 2, and 4 + 3 * 2 + 2
    // restores 12.
    const size_t r = n - s0 - 3 * steps;
    if (r == 2) {
      delta(s + 1) = 0;
    } else if (r == 3) {
      const int32_t t = (C[s + 2] - c) / 3;
      delta(s + 1) = C[s + 1] - c - t;
      delta(s + 2) = (C[s + 2] - c) % 3;
    }
  }
  // Y[0], Z[0] and Z[1] lie before their channel's first anchor and have no prediction; Mixer
  // passes them on as side values.
  g.deltas[0] = g.deltas[1] = g.deltas[3] = 0;
  return true;
}

namespace {

// The reconstructed values of a two-channel group, added into `out`.
void add_two(std::vector<int32_t>& out, const std::vector<int32_t>& X, const std::vector<int32_t>& Y,
             const std::vector<int32_t>& cb) {
  // Uses the codebook value where ComputeDeltas had the true delta, so the mix already holds the
  // rounding that decoding will show. At both ends the predicted channel goes in unchanged.
  const size_t n = X.size();
  for (size_t k = 0; k < n; ++k) {
    int32_t x, y;
    if (k % 2 == 0) {
      x = E(X[k]);
      if (k == 0) {
        y = Y[0];
      } else if (k + 1 < n) {
        y = (E(Y[k - 1]) + E(Y[k + 1])) / 2 + cb[k];
      } else {
        y = Y[k];
      }
    } else {
      y = E(Y[k]);
      x = k + 1 < n ? (E(X[k - 1]) + E(X[k + 1])) / 2 + cb[k] : X[k];
    }
    out[k] = x + y;
  }
}

// The reconstructed values of channel `ch` of a three-channel group, added
// into `out`; d(k) is the channel's codebook value at sample k.
template <typename D>
void add_three_channel(std::vector<int32_t>& out, const std::vector<int32_t>& C, size_t s0, D d) {
  const size_t n = C.size();
  // Samples before the channel's first anchor go in as they are.
  for (size_t k = 0; k < s0 && k < n; ++k) out[k] += C[k];
  const size_t steps = (n - 1 - s0) / 3;
  size_t s = s0;
  int32_t c = R4(C[s0]);
  out[s0] += c;
  for (size_t i = 0; i < steps; ++i, s += 3) {
    const int32_t e = R4(C[s + 3]);
    const int32_t f = (e - c) / 4;
    out[s + 1] += c + f + d(s + 1);
    out[s + 2] += e - f + d(s + 2);
    out[s + 3] += e;
    c = e;
  }
  const size_t r = n - s0 - 3 * steps;
  if (r == 2) {
    // A lone sample after the last anchor has no slope to follow, so it goes in unchanged;
    // decode_group takes the codebook value off and adds it back.
    out[s + 1] += C[s + 1];
  } else if (r == 3) {
    const int32_t t = (C[s + 2] - c) / 3;
    out[s + 1] += c + t + d(s + 1);
    out[s + 2] += c + 3 * t + d(s + 2);
  }
}

}  // namespace

// For two or three channels this needs the indices and codebook that clustering left in the group;
// one channel is copied through.
bool Mixer(Group& g) {
  const size_t count = g.quantised.size();
  if (count == 0 || count > 3) return false;
  const size_t n = g.quantised[0].samples.size();
  for (const auto& q : g.quantised) {
    if (q.samples.size() != n) return false;
  }
  g.carrier.assign(n, 0);
  if (count == 1) {
    g.side_values.clear();
    g.carrier = g.quantised[0].samples;
  } else if (count == 2) {
    if (n < 4 || g.indices.size() != n) return false;
    std::vector<int32_t> cb(n);
    for (size_t k = 0; k < n; ++k) {
      // decode_group looks up the same indices later without a test of its own.
      if (g.indices[k] >= g.codebook_1d.size()) return false;
      cb[k] = g.codebook_1d[g.indices[k]];
    }
    const auto& X = g.quantised[0].samples;
    const auto& Y = g.quantised[1].samples;
    add_two(g.carrier, X, Y, cb);
    // The values decoding has to start from: Y[0], less its codebook value because clustering may
    // have moved the zero delta, and the prediction of X[1], which also yields X[2].
    g.side_values = {Y[0] - cb[0], (E(X[0]) + E(X[2])) / 2};
  } else {
    if (n < 6 || g.indices.size() != n) return false;
    std::vector<int32_t> cb0(n), cb1(n);
    for (size_t k = 0; k < n; ++k) {
      if (g.indices[k] >= g.codebook_2d.size()) return false;
      cb0[k] = g.codebook_2d[g.indices[k]].first;
      cb1[k] = g.codebook_2d[g.indices[k]].second;
    }
    for (int ch = 0; ch < 3; ++ch) {
      add_three_channel(g.carrier, g.quantised[static_cast<size_t>(ch)].samples, static_cast<size_t>(ch),
                        [&](size_t k) { return slot_of(ch, k) == 0 ? cb0[k] : cb1[k]; });
    }
    const auto& X = g.quantised[0].samples;
    const auto& Y = g.quantised[1].samples;
    const auto& Z = g.quantised[2].samples;
    // The prediction of X[1], which is what the mix leaves once Y, Z and the codebook value are
    // taken off.
    const int32_t F2 = g.carrier[1] - R4(Y[1]) - Z[1] - cb0[1];
    // The last value is the prediction of Y[2]. That of X[2] equals 3 * F2 - 2 * R4(X[0]) and is
    // taken off the mix: an anchor of 4 and F2 = 8 give 16, three steps of 4 past the anchor.
    g.side_values = {Y[0] - cb0[0], Z[0] - cb1[0], F2, Z[1] - cb1[1],
                     g.carrier[2] - R4(Z[2]) + 2 * R4(X[0]) - cb0[2] - cb1[2] - 3 * F2};
  }
  if (g.lsb_count > 23 || g.lsb_count < 0) return false;
  // With lsb_count 4 the carrier may run from -524288 to 524287. A value outside is only flagged
  // in g.overflow; the call still succeeds.
  const int64_t top = int64_t{1} << (23 - g.lsb_count);
  g.overflow = std::any_of(g.carrier.begin(), g.carrier.end(), [top](int32_t v) { return v < -top || v > top - 1; });
  return true;
}

// Inputs dropped as silent come out as zeros. A single channel is copied, while larger groups are
// rebuilt from carrier, side values and codebook, so that the result shows the real coding error.
bool decode_group(const Group& g, std::map<int32_t, std::vector<int32_t>>* decoded_out) {
  auto& decoded = *decoded_out;
  decoded.clear();
  const size_t n = static_cast<size_t>(std::max<int64_t>(g.length(), 0));
  for (const auto& in : g.inputs) decoded[in.channel].assign(n, 0);
  const size_t count = g.quantised.size();
  std::vector<int32_t*> out;
  for (const auto& q : g.quantised) {
    auto found = decoded.find(q.channel);
    if (found == decoded.end() || q.samples.size() != n) return false;
    out.push_back(found->second.data());
  }
  const auto& car = g.carrier;
  const auto& F = g.side_values;
  if (count == 1) {
    std::copy(g.quantised[0].samples.begin(), g.quantised[0].samples.end(), out[0]);
  } else if (count == 2) {
    if (car.size() < 3 || car.size() != n || g.indices.size() != n || F.size() != 2) return false;
    auto cb = [&](size_t k) { return g.codebook_1d[g.indices[k]]; };
    int32_t* X = out[0];
    int32_t* Y = out[1];
    // The order matters: X[0] needs Y[0], X[2] needs X[0], and Y[1] needs X[1].
    Y[0] = F[0] + cb(0);
    X[0] = car[0] - Y[0];
    X[2] = 2 * F[1] - X[0];
    X[1] = F[1] + cb(1);
    Y[1] = car[1] - X[1];
    // At even k X is known already. Taking it and the codebook value off the mix leaves p, the
    // mean of Y's two neighbours, so the next Y is 2 * p less the previous one. Odd k swaps the
    // roles.
    for (size_t k = 2; k + 1 < n; ++k) {
      if (k % 2 == 0) {
        const int32_t p = car[k] - X[k] - cb(k);
        Y[k + 1] = 2 * p - Y[k - 1];
        Y[k] = car[k] - X[k];
      } else {
        const int32_t p = car[k] - Y[k] - cb(k);
        X[k + 1] = 2 * p - X[k - 1];
        X[k] = car[k] - Y[k];
      }
    }
    // The last sample was mixed without a codebook value, and one of its channels is known from
    // the step before.
    const size_t k = n - 1;
    if (k % 2 == 0) {
      Y[k] = car[k] - X[k];
    } else {
      X[k] = car[k] - Y[k];
    }
  } else {
    if (car.size() < 5 || car.size() != n || g.indices.size() != n || F.size() != 5) return false;
    auto cb = [&](size_t k, int slot) {
      const auto& e = g.codebook_2d[g.indices[k]];
      return slot == 0 ? e.first : e.second;
    };
    int32_t* X = out[0];
    int32_t* Y = out[1];
    int32_t* Z = out[2];
    Y[0] = F[0] + cb(0, 0);
    Z[0] = F[1] + cb(0, 1);
    X[0] = car[0] - Y[0] - Z[0];
    // fX is a quarter of the way from X[0] to X[3], so X[2] lies three steps on and X[3] four.
    // X[2] still lacks its codebook value, which is added below.
    const int32_t fX = F[2] - X[0];
    X[2] = X[0] + 3 * fX;
    X[3] = X[0] + 4 * fX;
    X[1] = F[2] + cb(1, 0);
    Z[1] = F[3] + cb(1, 1);
    Y[1] = car[1] - X[1] - Z[1];
    X[2] += cb(2, 0);
    const int32_t fY = F[4] - Y[1];
    Y[3] = Y[1] + 3 * fY;
    Y[4] = Y[1] + 4 * fY;
    Y[2] = F[4] + cb(2, 1);
    Z[2] = car[2] - X[2] - Y[2];
    int32_t* ch[3] = {X, Y, Z};
    // At k, A already holds its anchor, D its prediction without the codebook value, and B is the
    // unknown. The mix yields p, one step f past B's anchor: B[k - 1] = 4 and p = 8 give 8 + 2 * 4
    // = 16 for k + 1 and the next anchor 20 for k + 2. This is how A and D come to be filled in
    // for later samples.
    for (size_t k = 3; k < n; ++k) {
      const int a = static_cast<int>(k % 3);
      const int dch = (a + 1) % 3;  // anchored at k - 2
      const int bch = (a + 2) % 3;  // anchored at k - 1
      int32_t* A = ch[a];
      int32_t* D = ch[dch];
      int32_t* B = ch[bch];
      const int32_t dD = cb(k, slot_of(dch, k));
      const int32_t dB = cb(k, slot_of(bch, k));
      D[k] += dD;
      const int32_t p = car[k] - A[k] - D[k] - dB;
      const int32_t f = p - B[k - 1];
      if (k + 1 < n) B[k + 1] = p + 2 * f;
      if (k + 2 < n) B[k + 2] = p + 3 * f;
      B[k] = p + dB;
    }
  }
  // Back to the 24-bit scale exactly as a decoder restores a stored group:
  // its gain table, the gain before the shift, the clamp.
  const auto a = static_cast<uint32_t>(g.lsb_count);
  if (a > 23) return false;
  const float gain = gain_of_code(static_cast<uint32_t>(g.attenuation_code));
  for (int32_t* o : out) {
    if (count == 1) {
      for (size_t k = 0; k < n; ++k) {
        o[k] = restored_single_sample(static_cast<int32_t>(static_cast<uint32_t>(o[k]) << a), gain, a);
      }
    } else {
      for (size_t k = 0; k < n; ++k) o[k] = restored_group_sample(o[k], gain, a);
    }
  }
  return true;
}

bool ComputeQuality(Filter* filter, Group& g) {
  g.scored = false;
  // A group that does not fit is no error: it stays unscored and is not added to the filter.
  if (!g.fits) return true;
  const size_t n = static_cast<size_t>(std::max<int64_t>(g.length(), 0));
  std::map<int32_t, std::vector<int32_t>> decoded;
  if (!decode_group(g, &decoded)) return false;
  double total = 0.0;
  uint32_t inputs = 0;
  // Covers the inputs dropped as silent too, so what was lost with them counts as error.
  for (const auto& in : g.inputs) {
    const auto& b = decoded[in.channel];
    if (b.empty() || in.samples.size() != n) return false;
    double S = 0.0;
    for (size_t k = 0; k < n; ++k) {
      const auto diff =
          static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(in.samples[k]) - static_cast<uint32_t>(b[k])));
      S += diff * diff;
    }
    // Relates the error to a full scale of 2^23: a constant error of 16 gives about -114.4 dB. The
    // floor of -144 dB also covers a zero error, whose logarithm is not finite.
    const double mse = S / static_cast<double>(n) / 8388608.0 / 8388608.0;
    const double nl = mse <= std::pow(10.0, -14.4) ? -144.0 : 10.0 * std::log10(mse);
    const auto l = static_cast<float>(std::pow(10.0, static_cast<double>(static_cast<float>(nl * 0.05))));
    total += static_cast<double>(l) * static_cast<double>(l);
    ++inputs;
  }
  double score;
  if (!g.silence.empty()) {
    // For an all-silent group the score depends on lsb_count alone, 0.04 for 4, so the smaller
    // count ranks better.
    score = g.lsb_count * 0.01;
  } else {
    const double R = inputs == 0 ? 0.0 : std::sqrt(total / inputs);
    score = R == 0.0 ? -3000.0 : std::max(-3000.0, 20.0 * std::log10(R));
  }
  g.score = score;
  g.scored = true;
  // A low score is good, but Filter looks for the highest quality, hence the sign. A negative key
  // is refused by add and fails the call.
  if (filter != nullptr && !filter->add(g.key, g.lsb_count, static_cast<float>(-score))) return false;
  return true;
}

vimo_ReturnCode_t make_payload(vimo_codec_v3_metadata_Group_t* entry, const Group& g,
                               const std::map<int32_t, uint8_t>& gain_codes, vimo_memory_Manager_* manager) {
  const size_t count = g.quantised.size();
  if (entry == nullptr || (count != 2 && count != 3))
    return VIMO_FAIL(VIMO_RC_ERROR, "a group of other than 2 or 3 channels");
  // The test for empty indices also protects the max_element below, whose result is dereferenced.
  if (g.side_values.size() != (count == 2 ? 2u : 5u) || g.indices.empty())
    return VIMO_FAIL(VIMO_RC_ERROR, "a group's side values or indices do not fit its size");
  // New pointers would replace the old ones, so an entry that already has a buffer is refused.
  if (entry->codebook != nullptr || entry->indices != nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "a group entry filled already");
  const uint64_t M = *std::max_element(g.indices.begin(), g.indices.end());
  const size_t n = static_cast<size_t>(std::max<int64_t>(g.length(), 0));
  if (g.indices.size() != n) return VIMO_FAIL(VIMO_RC_ERROR, "a group's index count is not its length");
  if (count == 2 ? (g.codebook_1d.size() < M + 1 || !g.codebook_2d.empty())
                 : (g.codebook_2d.size() < M + 1 || !g.codebook_1d.empty())) {
    return VIMO_FAIL(VIMO_RC_ERROR, "a group's codebook is short or of the other width");
  }
  if (manager == nullptr || manager->allocate_aligned == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "no memory manager for a group");
  for (size_t i = 0; i < count; ++i) {
    auto& c = entry->channels[i];
    c.channel = g.quantised[i].channel;
    const auto found = gain_codes.find(c.channel);
    const uint8_t code = found == gain_codes.end() ? 0 : found->second;
    c.attenuation_present = code != 0 ? 1 : 0;
    c.attenuation_code = code;
  }
  for (size_t i = 0; i < g.side_values.size(); ++i) entry->parameters[i] = g.side_values[i];
  entry->codebook_value_bits = g.codebook_value_bits;
  // Stores entries only up to the highest index in use: a codebook of 40 with a highest index of
  // 36 is written as 37. Pairs are laid out first, second, first, second.
  const uint64_t entries = M + 1;
  const uint64_t words = count == 2 ? entries : 2 * entries;
  auto* book = static_cast<int32_t*>(
      manager->allocate_aligned(manager->user, static_cast<uint32_t>(words * sizeof(int32_t)), 4));
  if (book == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no memory for a group's codebook");
  std::memset(book, 0, words * sizeof(int32_t));
  for (uint64_t i = 0; i < entries; ++i) {
    if (count == 2) {
      book[i] = g.codebook_1d[i];
    } else {
      book[2 * i] = g.codebook_2d[i].first;
      book[2 * i + 1] = g.codebook_2d[i].second;
    }
  }
  // Attached before the next allocation, so that if that one fails the codebook can still be
  // reached through the entry.
  entry->codebook = book;
  entry->codebook_count = entries;
  entry->rice_parameter = g.rice_parameter;
  auto* idx =
      static_cast<int32_t*>(manager->allocate_aligned(manager->user, static_cast<uint32_t>(n * sizeof(int32_t)), 4));
  if (idx == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no memory for a group's indices");
  for (size_t k = 0; k < n; ++k) idx[k] = static_cast<int32_t>(g.indices[k]);
  entry->indices = idx;
  entry->index_count = n;
  return VIMO_RC_OK;
}

}  // namespace vimo::codec::v3::encode
