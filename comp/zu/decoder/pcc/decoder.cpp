/*
 * Rebuilds output channels from a smaller set of carrier channels: each carrier is analysed into a
 * spectrum, scaled band by band with decoded gains, phase-rotated where the payload flags it, and
 * synthesised into one output per parametric row. initialize must run first, since it sizes the
 * row and node tables that the other methods index. run then cuts a block into units and hops and
 * hands each hop to sub_block, which works from the mix gains kept in the nodes, the band gains in
 * g_ and the diffuseness in d_. During start-up hops a static upmix of the carriers stands in for
 * the synthesis and then fades into it. flush and upmix reuse the same nodes outside the per-hop
 * path.
 */
#include "comp/zu/decoder/pcc/decoder.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "comp/zu/schema/gain_forms.h"
#include "core/std/debug_check.h"

namespace vimo::zu::pcc {

namespace {

using decoder::kStftBins;
using decoder::Spectrum;

constexpr float kPointsPerRadian = 162.97466F;  // 1024 / (2 pi)

}  // namespace

// The core comes first because the rows, carriers and band table used below are all read from it.
// A missing trigonometric table or window is reported as an error here, so the per-hop code can
// dereference window_ without a check.
vimo_ReturnCode_t Decoder::initialize(const Settings& settings, const memory::Manager& manager, const pxc::Table& table,
                                      uint32_t startup, uint32_t refresh) {
  VIMO_RETURN_IF_ERROR(core_.initialize(settings, manager));
  if (!table.trigonometric) return VIMO_FAIL(VIMO_RC_ERROR, "trigonometric table missing");
  trig_holder_ = table.trigonometric;
  trig_ = trig_holder_.get();
  window_ = table.window_for(1024, false);
  if (!window_) return VIMO_FAIL(VIMO_RC_ERROR, "1024-sample window missing");
  const uint64_t rows = core_.parametric_count();
  const Downmix& d1 = core_.downmix();

  // A row mixed into one carrier channel only is direct; the others sum the
  // contributions of every carrier that holds them.
  std::vector<uint64_t> record_of(rows, 0);
  std::vector<bool> shared(rows, false);
  shared_.clear();
  for (uint64_t r = 0; r < rows; ++r) {
    const uint32_t channel = core_.parametric_channel(r);
    uint64_t count = 0;
    for (uint64_t i = 0; i < d1.count; ++i) count += d1.entries[i].source == channel ? 1 : 0;
    // A row that no downmix entry names has count 0 and so also gets a shared record, not just
    // rows with two or more carriers.
    if (count == 1) continue;
    shared[r] = true;
    // Taken before the push_back, so it is the index the new record is about to get; sub_block
    // finds the record through it.
    record_of[r] = shared_.size();
    Shared s;
    s.row = r;
    s.channel = channel;
    shared_.push_back(std::move(s));
  }
  synthesis_.assign(rows, {});
  for (auto& s : synthesis_)
    if (!s.initialize(table)) return VIMO_FAIL(VIMO_RC_ERROR, "synthesis bank not initialized");

  nodes_.clear();
  const Downmix& d2 = core_.prediction();
  for (uint64_t c = 0; c < core_.carrier_count(); ++c) {
    Node node;
    node.channel = core_.carrier_channel(c);
    for (uint64_t i = 0; i < core_.membership_count(c); ++i) {
      Target t;
      t.row = core_.membership(c, i);
      t.channel = core_.parametric_channel(t.row);
      t.shared = shared[t.row];
      t.record = record_of[t.row];
      node.targets.push_back(t);
    }
    if (!node.analysis.initialize(table)) return VIMO_FAIL(VIMO_RC_ERROR, "analysis bank not initialized");
    // The static upmix of the start-up: the prediction of each channel.
    for (uint64_t i = 0; i < d2.count; ++i)
      if (d2.entries[i].source == node.channel) node.upmix.emplace_back(d2.entries[i].target, d2.entries[i].gain);
    nodes_.push_back(std::move(node));
  }
  // Walks nodes_ and their targets, so it has to follow the loop that fills them.
  build_phase_tables();
  bands_ = core_.band_table().band_count();
  // Both tables are flat with the band running fastest: g_ by row, d_ by node. With 20 bands, row
  // 2 band 5 is g_[45].
  g_.assign(rows * bands_, 0.0f);
  d_.assign(nodes_.size() * bands_, 0.0f);
  refresh_ = refresh;
  startup_ = startup;
  // Forces the first run to compute the mix gains, whatever refresh_ says.
  gains_set_ = false;
  return VIMO_RC_OK;
}

bool Decoder::configure(const Parameters& parameters) {
  if (!core_.configure(parameters)) return false;
  const uint64_t bands = core_.band_table().band_count();
  g_.assign(core_.parametric_count() * bands, 0.0f);
  // The smoothed diffuseness carries over a parameter change as long as the band count stays the
  // same; the band gains are cleared either way.
  if (bands != bands_) d_.assign(nodes_.size() * bands, 0.0f);
  bands_ = bands;
  return true;
}

// The generator has a fixed seed, so the same nodes and targets in the same order give the same
// tables each time. A row held by several carriers is drawn once per carrier and keeps the last
// draw, so reordering nodes or targets changes the phases.
void Decoder::build_phase_tables() {
  const uint64_t rows = core_.parametric_count();
  raw_.assign(rows, {});
  smooth_.assign(rows, {});
  std::mt19937 random(0);
  float previous = 0.0f;
  float before = 0.0f;
  for (const Node& node : nodes_) {
    for (const Target& t : node.targets) {
      for (uint64_t k = 0; k < kStftBins; ++k) {
        const uint32_t u = static_cast<uint32_t>(random());
        // The low 24 bits, which a float holds exactly, become a fraction in 0 to 1, then an angle
        // in plus or minus pi, shrunk to 0.8 of that. For 0x800000 the fraction is 0.5 and the
        // angle about 0.
        const float raw = (static_cast<float>(u & 0xFFFFFFU) * 5.9604645e-08F * 6.2831855F - 3.1415927F) * 0.8F;
        // Mean of this draw and the two before it. The two earlier values run on from one target
        // to the next and are zero only at the very start.
        const float smooth = (raw + previous + before) / 3.0F;
        before = previous;
        previous = raw;
        raw_[t.row][k] = raw;
        smooth_[t.row][k] = smooth;
      }
      // Bin 0 is never rotated. It is cleared after the loop, so the means of bins 1 and 2 still
      // include the value drawn for it.
      raw_[t.row][0] = 0.0f;
      smooth_[t.row][0] = 0.0f;
    }
  }
}

// Sets two gains per target: scale for the bins inside the bands and low_gain for those below the
// first band edge. An entry whose carrier and channel pair has no target fails the call, and
// gains_set_ is then left as it was.
bool Decoder::set_mix_gains(const vimo_zu_schema_Bed_t* bed) {
  if (!core_.select_bed(bed)) return false;
  auto find = [&](uint32_t carrier, uint32_t channel) -> Target* {
    for (Node& n : nodes_) {
      if (n.channel != carrier) continue;
      for (Target& t : n.targets)
        if (t.channel == channel) return &t;
    }
    return nullptr;
  };
  const Downmix& d2 = core_.prediction();
  for (uint64_t i = 0; i < d2.count; ++i) {
    Target* t = find(d2.entries[i].source, d2.entries[i].target);
    if (t == nullptr) return false;
    t->scale = d2.entries[i].gain;
  }
  const auto& weighting = core_.parameters().setting_1;
  if (!weighting.has_value()) {
    for (Node& n : nodes_)
      for (Target& t : n.targets) t.low_gain = t.channel == n.channel ? 1.0f : 0.0f;
  } else {
    Downmix low;
    if (!low.build(core_.downmix(), weighting.value)) return false;
    for (uint64_t i = 0; i < low.count; ++i) {
      Target* t = find(low.entries[i].source, low.entries[i].target);
      if (t == nullptr) return false;
      t->low_gain = low.entries[i].gain;
    }
  }
  gains_set_ = true;
  return true;
}

void Decoder::dequantise(const Result& payload, uint64_t unit) {
  const uint64_t rows = std::min<uint64_t>(payload.gain_shape[0], core_.parametric_count());
  // A unit or band count that does not fit the payload leaves the gains of the previous hop in
  // place.
  if (payload.gain_shape[1] <= unit || payload.gain_shape[2] != bands_) return;
  const uint32_t levels = core_.max_index();
  const float step = core_.step_dB();
  for (uint64_t r = 0; r < rows; ++r) {
    for (uint64_t b = 0; b < bands_; ++b) {
      const uint32_t idx = payload.gain_index(r, unit, b);
      const float x = idx < levels ? -static_cast<float>(idx) * step : -120.0f;
      // The conversion takes whole tenths of a decibel, cut towards zero: index 1 with a 0.25 dB
      // step gives -0.25 dB and so -2 steps. An index at or above the maximum counts as -120 dB,
      // or -1200 steps.
      g_[r * bands_ + b] = gain_steps_to_linear(static_cast<int32_t>(std::trunc(10.0f * x)));
    }
  }
}

// Explicit values are laid out by node, unit and band, must match that size exactly, and replace
// the stored ones without smoothing. Otherwise the value is estimated from the gains in g_, so
// dequantise has to run first.
bool Decoder::update_diffuseness(uint64_t n, uint64_t unit, const Result& payload,
                                 std::span<const uint32_t> explicit_values) {
  float* d = d_.data() + n * bands_;
  if (!explicit_values.empty()) {
    const uint64_t units = core_.frames_per_block();
    if (explicit_values.size() != nodes_.size() * units * bands_ || unit >= units) return false;
    for (uint64_t b = 0; b < bands_; ++b) d[b] = static_cast<float>(explicit_values[(n * units + unit) * bands_ + b]);
    return true;
  }
  const uint32_t levels = core_.max_index();
  const float alpha = core_.smoothing_coefficient();
  for (uint64_t b = 0; b < bands_; ++b) {
    uint32_t active = 0;
    for (const Target& t : nodes_[n].targets)
      if (t.row < payload.gain_shape[0] && payload.gain_index(t.row, unit, b) < levels) ++active;
    double s = 0.0;
    double q = 0.0;
    for (const Node& node : nodes_) {
      for (const Target& t : node.targets) {
        // The sums cover the direct targets of all nodes, while active above counts only the
        // targets of node n, shared ones included.
        if (t.shared) continue;
        const double g = g_[t.row * bands_ + b];
        s += g;
        q += g * g;
      }
    }
    const double s2 = s * s;
    // Two gains of 0.6 give s2 = 1.44 and q = 0.72, so h = 0.44 / 0.72, about 0.61. The conditions
    // keep the divisor positive, and a gain sum of 1 or less yields 0.
    double h = s2 > 1.0 && q < s2 ? (s2 - 1.0) / (s2 - q) : 0.0;
    if (active < 2 || std::isnan(h)) h = 0.0;
    h = std::clamp(h, 0.0, 1.0);
    // A coefficient near 1 holds on to the old value: with alpha 0.9, an old 0.5 and a new 1.0
    // give 0.55.
    d[b] = alpha * d[b] + (1.0f - alpha) * static_cast<float>(h);
  }
  return true;
}

// Turns each bin by its table angle times the band's diffuseness, so a diffuseness of 0 leaves the
// band as it is. Bins outside the band edges are not touched.
bool Decoder::rotate_phases(Spectrum& y, const float* values, uint64_t row) const {
  const auto& table = core_.parameters().setting_2 != 0 ? smooth_ : raw_;
  if (row >= table.size() || trig_ == nullptr) return false;
  const BandTable& bt = core_.band_table();
  for (uint64_t b = 0; b < bands_; ++b) {
    for (uint64_t k = bt.edges[b]; k < bt.edges[b + 1]; ++k) {
      const float h = values[b] * table[row][k];
      int64_t t = std::lround(h * kPointsPerRadian) % 1024;
      // The remainder keeps the sign of the angle, so a negative one is moved up a full turn:
      // minus a quarter turn is -256 and becomes 768.
      if (t < 0) t += 1024;
      const float c = decoder::table_cos(*trig_, static_cast<uint32_t>(t));
      const float s = decoder::table_sin(*trig_, static_cast<uint32_t>(t));
      const float re = y[2 * k];
      const float im = y[2 * k + 1];
      y[2 * k] = re * c - im * s;
      y[2 * k + 1] = im * c + re * s;
    }
  }
  return true;
}

bool Decoder::output(uint64_t row, uint32_t channel, Spectrum& y, const Buffers& outputs, uint64_t offset, int phase) {
  float* out = outputs[channel];
  if (out == nullptr) return false;
  out += offset;
  if (phase == 2) return synthesis_[row].synthesize(y, out);
  // Start-up hops still run the synthesis, so its overlap is built up by the time its output is
  // used. Phase 0 drops the result; phase 1 adds it with a rising ramp.
  if (!synthesis_[row].synthesize(y, scratch_.data())) return false;
  if (phase == 1)
    for (uint64_t k = 0; k < kHop; ++k) out[k] += static_cast<float>(k) / 512.0f * scratch_[k];
  return true;
}

bool Decoder::sub_block(const Buffers& outputs, const Inputs& inputs, uint64_t offset, uint64_t unit,
                        const Result& payload, std::span<const uint32_t> diffuseness) {
  int phase = 2;
  if (startup_ > 0) {
    // A start-up count of 3 gives phases 0, 0, 1 and then 2 for good: static upmix, static upmix,
    // crossfade, synthesis alone.
    phase = startup_ == 1 ? 1 : 0;
    --startup_;
  }
  for (Shared& s : shared_) {
    s.spectrum.fill(0.0f);
    s.diffuseness.clear();
    s.touched = false;
  }
  touched_ = 0;
  if (unit >= payload.flag_shape[1]) return true;
  dequantise(payload, unit);
  const BandTable& bt = core_.band_table();
  const uint64_t low_end = bt.edges[0];
  Spectrum x{};
  for (uint64_t n = 0; n < nodes_.size(); ++n) {
    Node& node = nodes_[n];
    const float* in = inputs[node.channel];
    if (in == nullptr) return false;
    // Copied before analyze runs on this bank, so the static upmix below uses the history as it
    // stood at the start of the hop.
    if (phase < 2) std::copy(node.analysis.history().begin(), node.analysis.history().end(), delay_.begin());
    if (!update_diffuseness(n, unit, payload, diffuseness)) return false;
    if (!node.analysis.analyze(in + offset, x)) return false;
    if (phase < 2) {
      for (const auto& [o, g] : node.upmix) {
        float* out = outputs[o];
        if (out == nullptr) return false;
        out += offset;
        // The first carrier to reach an output channel clears the hop and later ones add to it.
        // The mask has one bit per channel, so channel numbers must stay below 32.
        if (((touched_ >> o) & 1U) == 0) {
          std::fill_n(out, kHop, 0.0f);
          touched_ |= 1U << o;
        }
        for (uint64_t k = 0; k < kHop; ++k)
          out[k] += (phase == 0 ? 1.0f : 1.0f - static_cast<float>(k) / 512.0f) * g * delay_[k];
      }
    }
    const float* dn = d_.data() + n * bands_;
    for (const Target& t : node.targets) {
      if (!t.shared) {
        Spectrum& y = scratch_spectrum_;
        y.fill(0.0f);
        for (uint64_t b = 0; b < bands_; ++b) {
          const float g = t.scale * g_[t.row * bands_ + b];
          for (uint64_t k = bt.edges[b]; k < bt.edges[b + 1]; ++k) {
            y[2 * k] = g * x[2 * k];
            y[2 * k + 1] = g * x[2 * k + 1];
          }
        }
        if (t.low_gain != 0.0f)
          for (uint64_t k = 0; k < 2 * low_end; ++k) y[k] = t.low_gain * x[k];
        if (t.row >= payload.flag_shape[0]) return false;
        if (payload.flag(t.row, unit) != 0 && !rotate_phases(y, dn, t.row)) return false;
        if (!output(t.row, t.channel, y, outputs, offset, phase)) return false;
        continue;
      }
      Shared& s = shared_[t.record];
      if (!s.touched) {
        s.diffuseness.assign(dn, dn + bands_);
        s.touched = true;
      } else {
        if (s.diffuseness.size() != bands_) return false;
        // The least diffuse carrier decides each band of a shared row: 0.7 from one and 0.2 from
        // another leave 0.2.
        for (uint64_t b = 0; b < bands_; ++b) s.diffuseness[b] = std::min(s.diffuseness[b], dn[b]);
      }
      for (uint64_t b = 0; b < bands_; ++b) {
        const float g = t.scale * g_[t.row * bands_ + b];
        for (uint64_t k = bt.edges[b]; k < bt.edges[b + 1]; ++k) {
          s.spectrum[2 * k] += g * x[2 * k];
          s.spectrum[2 * k + 1] += g * x[2 * k + 1];
        }
      }
      if (t.low_gain != 0.0f)
        for (uint64_t k = 0; k < 2 * low_end; ++k) s.spectrum[k] += t.low_gain * x[k];
    }
  }
  // Shared rows wait until every carrier has added its part, which also means each row's synthesis
  // bank runs once per hop. A record no carrier touched has no diffuseness and is synthesised from
  // silence.
  for (Shared& s : shared_) {
    if (s.row >= payload.flag_shape[0]) return false;
    if (payload.flag(s.row, unit) != 0 && !s.diffuseness.empty() &&
        !rotate_phases(s.spectrum, s.diffuseness.data(), s.row))
      return false;
    if (!output(s.row, s.channel, s.spectrum, outputs, offset, phase)) return false;
  }
  return true;
}

bool Decoder::run(const Buffers& outputs, const Inputs& inputs, uint64_t length, const Result& payload,
                  const vimo_zu_schema_Bed_t* bed, std::span<const uint32_t> diffuseness) {
  if ((!gains_set_ || refresh_ == 0) && !set_mix_gains(bed)) return false;
  const uint64_t unit_length = core_.frame_length();
  if (length != core_.settings().block_length || unit_length == 0 || length % unit_length != 0 || length % kHop != 0)
    return false;
  uint32_t count = 0;
  for (uint64_t u = 0; u < length / unit_length; ++u) {
    for (uint64_t j = 0; j < unit_length / kHop; ++j) {
      if (!sub_block(outputs, inputs, u * unit_length + j * kHop, u, payload, diffuseness)) return false;
      // The count starts again with each run. With a refresh of 2 in a block of four hops, new
      // gains are set after the second hop and apply from the third; a refresh of 0 acts only at
      // the start of run.
      if (++count == refresh_ && !set_mix_gains(bed)) return false;
    }
  }
  return true;
}

bool Decoder::flush(const Buffers& outputs, uint64_t length, bool fade) {
  if (length != kHop) return false;
  for (uint64_t r = 0; r < synthesis_.size(); ++r) {
    float* out = outputs[core_.parametric_channel(r)];
    if (out == nullptr) return false;
    // Overwrites the output with the synthesis tail, so it has to come before the fade adds to the
    // same buffers.
    std::copy(synthesis_[r].overlap().begin(), synthesis_[r].overlap().end(), out);
  }
  if (!fade) return true;
  const pxc::SineWindow& w = *window_;
  for (const Node& n : nodes_) {
    for (const auto& [o, g] : n.upmix) {
      float* out = outputs[o];
      if (out == nullptr) return false;
      // The second half of a sine window falls, so this weight rises and the static upmix fades in
      // over the dying tail.
      for (uint64_t k = 0; k < kHop; ++k) out[k] += (1.0f - w[kHop + k]) * g * n.analysis.history()[k];
    }
  }
  return true;
}

// Adds to the outputs without clearing them, so the caller decides what they hold beforehand. It
// uses the input directly rather than the analysis history and changes no decoder state.
bool Decoder::upmix(const Buffers& outputs, const Inputs& inputs, uint64_t length) const {
  for (const Node& n : nodes_) {
    const float* in = inputs[n.channel];
    if (in == nullptr) return false;
    for (const auto& [o, g] : n.upmix) {
      float* out = outputs[o];
      if (out == nullptr) return false;
      for (uint64_t k = 0; k < length; ++k) out[k] += g * in[k];
    }
  }
  return true;
}

}  // namespace vimo::zu::pcc

namespace vimo::zu::decoder::pcc {

// Refuses a missing bed or one not made of channels before the core is touched; the null test must
// stay first because the second test reads through the pointer.
vimo_ReturnCode_t configure_core(::vimo::zu::pcc::Decoder& core, const ::vimo::zu::pcc::Settings& settings,
                                 const pxc::Table& table, CoreStart start, const memory::Manager& manager) {
  if (settings.bed == nullptr || settings.bed->config.tag != VIMO_ZU_SCHEMA_BED_CONFIG_Channels)
    return VIMO_FAIL(VIMO_RC_ERROR, "pcc settings without a channel bed");
  return core.initialize(settings, manager, table, start.count, start.refresh);
}

}  // namespace vimo::zu::decoder::pcc
