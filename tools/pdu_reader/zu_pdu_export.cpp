// Writes the perceptual waveform coding PDUs of lossy stereo encodes into a
// folder, for a reader outside the engine to check: each payload's bits as
// one file, and a manifest with its shape, its bit count, the values the
// C++ decoder read from it and the decoder's band tables. The encodes run
// through both back-ends (the task plans of the concurrent back-end and the
// whole Zu encoder) at 32, 44.1 and 48 kHz, with and without bandwidth
// extension, at two bit rates, over tones, a sweep, a click and noise.
//
//   zu_pdu_export FOLDER

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "comp/zu/decoder/pwc/payload.h"
#include "comp/zu/pwc/band_tables.h"
#include "v3denc/encode/testing/zu_encoding.h"
#include "v3denc/encode/testing/zu_units.h"

namespace {

namespace encode = vimo::v3denc::v1::encode;
namespace pwc = vimo::zu::decoder::pwc;

constexpr uint32_t kBlock = 1024;
constexpr uint32_t kBlocks = 5;
constexpr int32_t kLeft = 0, kRight = 1;

// 24-bit stereo: two partials, a rising sweep, a click in the fourth block
// (short windows) and a little noise; the right channel follows the left
// in part, so pairs rotate.
std::vector<std::vector<int32_t>> material(uint32_t rate) {
  const size_t n = kBlocks * kBlock + 300;
  std::vector<std::vector<int32_t>> out(2, std::vector<int32_t>(n));
  std::mt19937 rng(rate);
  std::uniform_int_distribution<int32_t> noise(-3000, 3000);
  double phase = 0;
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    phase += 2 * M_PI * (200.0 + 6000.0 * static_cast<double>(i) / static_cast<double>(n)) / rate;
    double v =
        1.5e6 * std::sin(2 * M_PI * 330.0 * t) + 6.0e5 * std::sin(2 * M_PI * 5100.0 * t) + 4.0e5 * std::sin(phase);
    if (i >= 3 * kBlock + 400 && i < 3 * kBlock + 430) v += 5.0e6;
    const auto left = static_cast<int32_t>(v) + noise(rng);
    out[0][i] = std::clamp(left, -(1 << 23), (1 << 23) - 1);
    out[1][i] = std::clamp(left / 2 + static_cast<int32_t>(8.0e5 * std::sin(2 * M_PI * 870.0 * t)) + noise(rng),
                           -(1 << 23), (1 << 23) - 1);
  }
  return out;
}

struct Json {
  std::ostringstream s;
  template <class T>
  void list(const T* values, uint64_t n) {
    s << '[';
    for (uint64_t i = 0; i < n; ++i) s << (i ? "," : "") << values[i];
    s << ']';
  }
  void matrix(const pwc::Matrix& m) {
    s << '[';
    for (uint64_t r = 0; !m.empty() && r < m.rows; ++r) {
      if (r) s << ',';
      list(m.row(r), m.columns);
    }
    s << ']';
  }
};

void write_payload(Json& j, const pwc::Payload& p) {
  auto& s = j.s;
  s << "{\"group_sizes\":";
  j.list(p.group_sizes.data(), p.group_sizes.size());
  s << ",\"frames\":[";
  for (size_t f = 0; f < p.frames.size(); ++f) {
    const pwc::FrameRecord& frame = p.frames[f];
    s << (f ? "," : "") << "{\"window_mode\":" << frame.window_mode << ",\"groups\":[";
    for (size_t g = 0; g < frame.groups.size(); ++g) {
      const pwc::GroupRecord& group = frame.groups[g];
      s << (g ? "," : "") << "{\"band_resolution\":" << group.band_resolution << ",\"bwe_diff_pairs\":[";
      for (size_t i = 0; i < group.bwe_diff_pairs.size(); ++i)
        s << (i ? "," : "") << '[' << group.bwe_diff_pairs[i].reference << ',' << group.bwe_diff_pairs[i].dependent
          << ']';
      s << "],\"pca_pairs\":[";
      for (size_t i = 0; i < group.pca_pairs.size(); ++i) {
        const pwc::PcaPair& pair = group.pca_pairs[i];
        s << (i ? "," : "") << "{\"first\":" << pair.first << ",\"second\":" << pair.second
          << ",\"per_band\":" << pair.per_band << ",\"angles\":";
        j.list(pair.angles.data(), pair.angles.size());
        s << '}';
      }
      s << "],\"bandwidth\":" << group.bandwidth << ",\"scale_factors\":";
      j.matrix(group.scale_factors);
      s << ",\"streams\":[";
      for (size_t u = 0; u < group.streams.size(); ++u) {
        const pwc::StreamRecord& st = group.streams[u];
        s << (u ? "," : "") << "{\"stream_index\":" << st.stream_index << ",\"global_gain\":" << st.global_gain
          << ",\"mdct_coeffs\":";
        j.matrix(st.mdct_coeffs);
        s << ",\"bwe_grid\":" << st.bwe_grid << ",\"bwe_start\":" << st.bwe_start
          << ",\"bwe_gain_step\":" << st.bwe_gain_step << ",\"bwe_power_step\":" << st.bwe_power_step
          << ",\"bwe_source_begin\":" << st.bwe_source_begin << ",\"bwe_source_end\":" << st.bwe_source_end
          << ",\"bwe_gains\":";
        j.matrix(st.bwe_gains);
        s << ",\"bwe_powers\":";
        j.matrix(st.bwe_powers);
        s << '}';
      }
      s << "]}";
    }
    s << "]}";
  }
  s << "]}";
}

// The decoder's band edges for every rate, resolution and window length,
// and the extension's sentinel levels.
void write_tables(Json& j) {
  auto& s = j.s;
  s << "\"band_edges\":[";
  bool first = true;
  for (const uint32_t rate : {32000U, 44100U, 48000U})
    for (int32_t resolution = 0; resolution < 3; ++resolution)
      for (const int is_short : {0, 1}) {
        const auto edges = is_short ? vimo::zu::pwc::short_band_edges(rate, resolution)
                                    : vimo::zu::pwc::long_band_edges(rate, resolution);
        s << (first ? "" : ",") << "{\"rate\":" << rate << ",\"resolution\":" << resolution << ",\"short\":" << is_short
          << ",\"edges\":";
        j.list(edges.data(), edges.size());
        s << '}';
        first = false;
      }
  s << "],\"sentinel_levels\":[";
  for (uint32_t step = 0; step < 4; ++step) s << (step ? "," : "") << pwc::sentinel_level(step);
  s << ']';
}

struct Case {
  int32_t back_end;  // 0: task plans, 1: the whole Zu encoder
  uint32_t rate;
  bool extension;
  uint32_t kbps;
};

bool write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: zu_pdu_export FOLDER\n";
    return 2;
  }
  const std::filesystem::path folder(argv[1]);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    std::cerr << "cannot create " << folder << ": " << ec.message() << '\n';
    return 1;
  }

  std::vector<Case> cases;
  for (const int32_t back_end : {0, 1})
    for (const uint32_t rate : {32000U, 44100U, 48000U}) {
      cases.push_back({back_end, rate, true, 192});
      cases.push_back({back_end, rate, false, 128});
    }

  Json j;
  j.s << '{';
  write_tables(j);
  j.s << ",\"pdus\":[";
  uint64_t count = 0;
  for (const Case& c : cases) {
    const std::string label = std::string(c.back_end == 0 ? "tasks" : "encoder") + "_" + std::to_string(c.rate) + "_" +
                              std::to_string(c.kbps) + (c.extension ? "_bwe" : "");
    encode::testing::ZuDocument doc;
    doc.rate = c.rate;
    doc.block_size = kBlock;
    doc.stream_switch = vimo_vpm_v1_ZuV1StreamSwitchData_t{4321, 1234, 0};
    doc.add_bed({kLeft, kRight}, VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY);
    doc.groups.back().bit_rate = ::vimo::vpm::v1::testing::DocumentBuilder::some(c.kbps);
    if (c.extension) doc.internal.bwe.is_enabled = ::vimo::vpm::v1::testing::DocumentBuilder::some<vimo_bool_t>(1);
    encode::testing::ZuEncoding run;
    run.zu_encoder = c.back_end;
    if (encode::testing::encode_zu(run, doc, material(c.rate), 24, 2) != VIMO_RC_OK) {
      std::cerr << label << ": the encode failed\n";
      for (const std::string& m : run.messages) std::cerr << "  " << m << '\n';
      return 1;
    }
    uint64_t pdus = 0;
    for (size_t b = 0; b < run.blobs.size(); ++b) {
      auto manager = vimo::memory::Manager::heap();
      encode::testing::ReadBlock block;
      if (!encode::testing::read_block(run.blobs[b], manager, block)) {
        std::cerr << label << ": access unit " << b << " does not read\n";
        return 1;
      }
      for (size_t u = 0; u < block.units.size(); ++u) {
        const encode::testing::ReadUnit& unit = block.units[u];
        if (unit.type != 1) continue;
        pwc::Payload payload;
        if (!encode::testing::read_pwc_payload(unit, kBlock / 1024, c.rate, payload)) {
          std::cerr << label << ": the pwc PDU of access unit " << b << " does not read\n";
          return 1;
        }
        std::vector<uint8_t> bytes(unit.payload.byte_size());
        if (!bytes.empty() && unit.payload.copy_to_bytes(bytes.data(), bytes.size()) != VIMO_RC_OK) return 1;
        const std::string file = label + "_" + std::to_string(b) + "_" + std::to_string(u) + ".bin";
        if (!write_file(folder / file, bytes)) {
          std::cerr << "cannot write " << file << '\n';
          return 1;
        }
        j.s << (count ? "," : "") << "{\"file\":\"" << file << "\",\"coded_rate\":" << c.rate
            << ",\"first_stream\":" << unit.first_stream << ",\"stream_count\":" << unit.stream_count
            << ",\"frames\":" << kBlock / 1024 << ",\"bits\":" << unit.payload.total_bits() << ",\"payload\":";
        write_payload(j, payload);
        j.s << '}';
        ++count;
        ++pdus;
      }
    }
    if (pdus < kBlocks) {
      std::cerr << label << ": only " << pdus << " pwc PDUs\n";
      return 1;
    }
  }
  j.s << "]}\n";
  std::ofstream manifest(folder / "manifest.json");
  manifest << j.s.str();
  if (!manifest) return 1;
  std::cout << count << " pwc PDUs written to " << folder.string() << '\n';
  return 0;
}
