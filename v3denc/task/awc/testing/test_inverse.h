#pragma once
// The decoder's side of the waveform coder, for tests: reading back what the
// coding tasks wrote (LDC vectors, the Q23 predictor, inverse inter-channel
// prediction).

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "comp/zu/bitstream/reader.h"
#include "comp/zu/encoder/pdu/testing/awc_read.h"
#include "comp/zu/icp/pair_prediction.h"
#include "comp/zu/ldc/vector_decode.h"
#include "comp/zu/lpc/predictor.h"
#include "comp/zu/scale_factor_levels.h"
#include "comp/zu/schema/bit_writer.h"
#include "comp/zu/schema/chunked_writer.h"
#include "comp/zu/schema/managed_config.h"
#include "v3denc/core/async/job.h"

namespace vimo::v3denc::v1::task::testing {

// The packed bits of a writer with the zero tail a reader needs.
struct PackedBits {
  std::vector<uint8_t> bytes;
  uint64_t size = 0;

  explicit PackedBits(const binary::BitWriter& w) : bytes(w.byte_size() + ::vimo::zu::bitstream::Reader::kZeroTail, 0) {
    size = w.byte_size();
    (void)w.copy_to_bytes(bytes.data(), bytes.size());
  }
  ::vimo::zu::bitstream::Reader reader() const {
    ::vimo::zu::bitstream::Reader r;
    (void)r.open({bytes.data(), size, bytes.size()});
    return r;
  }
};

// One LDC-coded residual vector (delta bit first) over the given default
// groups; false when the bits do not decode or are not used up exactly.
inline bool decode_residuals(const binary::BitWriter& bits, std::span<const uint64_t> groups,
                             std::vector<int32_t>& out) {
  PackedBits packed(bits);
  ::vimo::zu::bitstream::Reader r = packed.reader();
  ::vimo::zu::ldc::decoder::VectorContext context(memory::Manager::heap());
  std::vector<uint64_t> delta(groups.begin(), groups.end());
  if (!delta.empty() && delta[0] > 1) {
    delta[0] -= 1;
    delta.insert(delta.begin(), 1);
  }
  if (!::vimo::zu::ldc::decoder::decode_vector(r, context, out, true, {groups, delta})) return false;
  return r.bit_position() == bits.total_bits();
}

// The same for a vector as the coding task leaves it, in packed bytes.
inline bool decode_residuals(const ::vimo::zu::schema::BitWriter& bytes, std::span<const uint64_t> groups,
                             std::vector<int32_t>& out) {
  binary::BitWriter bits;
  return bits.write_bytes(bytes) && decode_residuals(bits, groups, out);
}

// Samples from residuals: x = e * gain + prediction (32-bit wrapping), the
// history carried along.
inline void restore_lpc(::vimo::zu::lpc::lossless::Encoder& predictor, std::span<const int32_t> e, std::span<int32_t> x,
                        std::vector<int32_t>& history, int32_t gain = 1) {
  const uint32_t p = predictor.order();
  const int64_t* a = predictor.coefficients().data();
  for (size_t k = 0; k < e.size(); ++k) {
    history.resize(std::max<size_t>(history.size(), p));
    const int32_t pred = p == 0 ? 0 : ::vimo::zu::lpc::predict_one(a, p, history.data() + history.size() - 1);
    x[k] =
        static_cast<int32_t>(static_cast<uint32_t>(e[k]) * static_cast<uint32_t>(gain) + static_cast<uint32_t>(pred));
    history.push_back(x[k]);
  }
}

// Gives the configuration channels with the audio stream indices 0 to
// count - 1 and fixes the index width they derive.
inline bool set_stream_count(::vimo::zu::schema::ManagedConfig& c, uint64_t count) {
  auto* bed = c.bed_of_kind(0, VIMO_ZU_SCHEMA_BED_CONFIG_Channels);
  if (bed == nullptr) return false;
  auto& channels = bed->config.channels.channels;
  if (!::vimo::zu::schema::resize_array(channels, count, c.manager())) return false;
  for (uint64_t k = 0; k < count; ++k) {
    channels.data[k].id = static_cast<vimo_channel_Id_t>(k);
    channels.data[k].audio_stream_idx = k;
    channels.data[k].variant_mask = 1;
  }
  c.fix_audio_stream_ix_bw(::vimo::zu::schema::derived_audio_stream_ix_bw(c.config));
  return c.audio_stream_ix_bw().has_value();
}

// One awc audio stream group as the serialiser writes it: the group header,
// the payload size code and the payload.
struct AwcGroup {
  uint32_t asg_type = 0, stream_count = 0, is_lossless = 0, factor = 0;
  uint64_t payload_bits = 0;
  ::vimo::zu::encoder::pdu::testing::ParsedAwc payload;
};

// False when a field is missing, the payload does not fill its size exactly
// or bits are left over.
// One group at the reader's position (inside an access unit); false when a
// field is missing or the payload does not fill its size exactly.
inline bool read_awc_group_from(
    ::vimo::zu::bitstream::Reader& r, uint32_t index_bits,
    const std::function<::vimo::zu::encoder::pdu::generation::awc::Frame(uint32_t)>& frame_at, AwcGroup& out) {
  bool ok = true;
  auto u = [&](uint32_t n) -> uint32_t {
    uint32_t v = 0;
    if (n > 0) ok = ok && r.read_guarded(n, v);
    return v;
  };
  out.asg_type = u(3);
  out.stream_count = u(index_bits) + 1;
  out.is_lossless = u(1);
  out.factor = u(1) == 0 ? 1 : u(1) == 0 ? 2 : 4;
  uint32_t m = 0;
  while (ok && u(1) == 1) ++m;
  const uint32_t value = u(m + 8);
  const uint64_t high = (uint64_t{value} >> 8) + (uint64_t{1} << m) - 1;
  out.payload_bits = ((high << 8) | (value & 0xFF)) + 1;
  if (!ok) return false;
  const uint64_t start = r.bit_position();
  if (!::vimo::zu::encoder::pdu::testing::parse_awc(r, frame_at, out.stream_count, out.is_lossless != 0, out.factor,
                                                    out.payload))
    return false;
  return r.bit_position() - start == out.payload_bits;
}

inline bool read_awc_group(const binary::BitWriter& w, uint32_t index_bits,
                           const std::function<::vimo::zu::encoder::pdu::generation::awc::Frame(uint32_t)>& frame_at,
                           AwcGroup& out) {
  PackedBits packed(w);
  ::vimo::zu::bitstream::Reader r = packed.reader();
  r.bits_left = static_cast<int32_t>(w.total_bits());
  return read_awc_group_from(r, index_bits, frame_at, out) && r.bit_position() == w.total_bits();
}

// The streams of a read group: per stream the LPC synthesis over every
// subblock (from silence at the block start; transparent residuals scaled
// by their scale factor's step), then the pair steps in the order they were
// read (the reverse of the list): lossless ones add the predicted share
// back, transparent ones rotate back in single precision.
inline bool restore_group(const AwcGroup& g, uint32_t config_bit_depth, std::vector<std::vector<int32_t>>& out) {
  const auto& p = g.payload;
  const bool lossless = g.is_lossless != 0;
  const uint64_t N = g.stream_count;
  std::vector<uint32_t> depths(N, p.mode == 1 ? p.mode_value : config_bit_depth);
  if (p.mode == 2) depths = p.depths;
  out.assign(N, {});
  for (uint64_t i = 0; i < N; ++i) {
    std::vector<int32_t> history;
    for (uint64_t j = 0; j < p.sizes.size(); ++j) {
      const auto& ss = p.streams[i][j];
      std::vector<uint32_t> codes = ss.coefficients;
      if (!ss.has_prediction_coefficients) codes.assign(p.order, 32);
      std::vector<int32_t> e = ss.errors;
      if (!ss.has_prediction_errors) e.assign(p.sizes[j], 0);
      int32_t gain = 1;
      if (!lossless && ss.has_prediction_errors) {
        if (ss.scale_factor > 255) return false;
        gain = static_cast<int32_t>(::vimo::zu::awc::step_table[ss.scale_factor]);
        if (*ss.precision == 0) gain <<= 8;
      }
      ::vimo::zu::lpc::lossless::Encoder predictor(p.order);
      if (!predictor.set_coefficients(codes)) return false;
      std::vector<int32_t> x(p.sizes[j]);
      restore_lpc(predictor, e, x, history, gain);
      out[i].insert(out[i].end(), x.begin(), x.end());
    }
  }
  uint64_t start = 0;
  for (uint64_t j = 0; j < p.sizes.size(); ++j) {
    for (size_t k = p.pca[j].size(); k-- > 0;) {
      const auto& pair = p.pca[j][k];
      int32_t* a = out[pair.a].data() + start;
      int32_t* b = out[pair.b].data() + start;
      if (lossless) {
        int64_t m = 0;
        if (!::vimo::zu::icp::aligned_factor(pair.angle, depths[pair.a], depths[pair.b], m)) return false;
        ::vimo::zu::icp::restore(a, b, b, p.sizes[j], m);
      } else {
        if (pair.angle > 31) return false;
        const double angle = pair.angle * M_PI / 64;
        const float c = static_cast<float>(std::cos(angle)), s = static_cast<float>(std::sin(angle));
        for (uint64_t t = 0; t < p.sizes[j]; ++t) {
          const float x = static_cast<float>(a[t]), y = static_cast<float>(b[t]);
          a[t] = static_cast<int32_t>(x * c - y * s);
          b[t] = static_cast<int32_t>(x * s + y * c);
        }
      }
    }
    start += p.sizes[j];
  }
  return true;
}

// Reads the serialiser's group of a block of `samples` samples per stream
// coded at `rate` and restores its streams.
inline bool decode_group(const binary::BitWriter& bits, const ::vimo::zu::schema::ManagedConfig& config,
                         uint64_t samples, uint64_t rate, std::vector<std::vector<int32_t>>& out, AwcGroup& group) {
  const uint32_t depth = config.config.header.bit_depth;
  const auto frame_at = [&](uint32_t) {
    return ::vimo::zu::encoder::pdu::generation::awc::Frame{depth, samples, rate / 50};
  };
  const std::optional<uint32_t> index_bits = config.audio_stream_ix_bw();
  return index_bits && read_awc_group(bits, *index_bits, frame_at, group) && restore_group(group, depth, out);
}

// Music-like test material in full-scale units times `amplitude`: a few
// partials under a slow envelope and a little noise.
inline std::vector<double> music_like(size_t n, uint64_t rate, double amplitude, uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> d(0.0, amplitude * 0.01);
  std::vector<double> v(n);
  for (size_t k = 0; k < n; ++k) {
    const double t = static_cast<double>(k) / static_cast<double>(rate);
    const double s = 0.5 * std::sin(2 * M_PI * 220 * t) + 0.3 * std::sin(2 * M_PI * 331 * t + 1) +
                     0.15 * std::sin(2 * M_PI * 1250 * t);
    v[k] = amplitude * s * (0.6 + 0.4 * std::sin(2 * M_PI * 3 * t)) + d(rng);
  }
  return v;
}

// Runs a task's block: the work it does at once and the jobs it appends.
template <class T, class Ports>
bool run_block(T& task, const Ports& ports) {
  std::vector<async::Job> jobs;
  if (task.append_jobs(jobs, ports) != VIMO_RC_OK) return false;
  for (auto& j : jobs)
    if (j.execute() != VIMO_RC_OK) return false;
  return true;
}

// The head of a read group in the lines of the python header reader.
inline std::string describe_head(const AwcGroup& g) {
  const auto& p = g.payload;
  std::string out;
  auto line = [&out](const char* key, std::initializer_list<uint64_t> values) {
    out += key;
    for (uint64_t v : values) out += " " + std::to_string(v);
    out += "\n";
  };
  line("asg_type", {g.asg_type});
  line("stream_count", {g.stream_count});
  line("is_lossless", {g.is_lossless});
  line("resample_factor", {g.factor});
  line("payload_bits", {g.payload_bits});
  line("resample_offset", {p.offset});
  line("bit_depth_mode", {p.mode, p.mode_value});
  line("lpc_order", {p.order});
  line("precision_flags", {p.precision_flags ? 1u : 0u});
  out += "subblock_sizes";
  for (uint32_t size : p.sizes) out += " " + std::to_string(size);
  out += "\n";
  for (size_t j = 0; j < p.pca.size(); ++j)
    for (const auto& pair : p.pca[j]) line("pca", {j, pair.a, pair.b, pair.angle});
  if (p.mode == 2) {
    out += "bit_depths";
    for (uint32_t d : p.depths) out += " " + std::to_string(d);
    out += "\n";
  }
  return out;
}

// Runs the python header reader `script` over the group's bytes. Empty,
// with status -1, when there is no python3.
inline std::string python_awc_head(const std::string& script, const binary::BitWriter& w, uint32_t index_bits,
                                   uint32_t bit_depth, uint64_t samples, int& status) {
  status = -1;
  if (std::system("test -x /usr/bin/python3") != 0) return {};
  static int counter = 0;
  const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                     ("awc_head_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
  std::vector<uint8_t> bytes(w.byte_size());
  if (w.copy_to_bytes(bytes.data(), bytes.size()) != VIMO_RC_OK) return {};
  {
    std::ofstream f(file, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  const std::string command = "/usr/bin/python3 " + script + " " + file.string() + " " + std::to_string(index_bits) +
                              " " + std::to_string(bit_depth) + " " + std::to_string(samples) + " 2>&1";
  std::string out;
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
    status = ::pclose(pipe);
  }
  std::filesystem::remove(file);
  return out;
}

}  // namespace vimo::v3denc::v1::task::testing
