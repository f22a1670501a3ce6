// Writes the perceptual waveform coding PDUs of lossy stereo encodes into a
// folder, for a reader outside the engine to check: each payload's bits as
// one file, and a manifest with its shape, its bit count, the values the
// C++ decoder read from it and the decoder's band tables. The encodes run
// through both back-ends (the task plans of the concurrent back-end and the
// whole Zu encoder) at 32, 44.1 and 48 kHz, with and without bandwidth
// extension, at two bit rates, over tones, a sweep, a click and noise.
// Beside the payloads, whole access units' audio stream groups (type,
// header, payload size and payload of every PDU, one after the other) of
// the 48 kHz lossy encodes, a parametric encode and a scalable one, with
// every header as the decoder read it.
//
//   zu_pdu_export FOLDER

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "comp/zu/decoder/pcc/payload.h"
#include "comp/zu/decoder/pwc/payload.h"
#include "comp/zu/encoder/pdu/testing/pwc_payloads.h"
#include "comp/zu/pcc/band_tables.h"
#include "comp/zu/pcc/coder_setup.h"
#include "comp/zu/poc/bands.h"
#include "comp/zu/pwc/band_tables.h"
#include "comp/zu/schema/composer.h"
#include "comp/zu/schema/element_streams.h"
#include "v3denc/encode/testing/zu_units.h"
#include "v3denc/encoder/testing/zu_encoding.h"

namespace {

namespace encode = vimo::v3denc::v1::encode;
namespace pwc = vimo::zu::decoder::pwc;

constexpr uint32_t kBlock = 1024;
constexpr uint32_t kBlocks = 5;
constexpr int32_t kLeft = 0, kRight = 1;
constexpr auto kLossless = VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS;
constexpr auto kLossy = VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY;
// Unit types of the access unit.
constexpr uint32_t kPwc = 1, kPcc = 3, kPoc = 4, kSasc = 6;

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
  s << "],\"parametric_bands\":[";
  first = true;
  for (const uint32_t rate : {32000U, 44100U, 48000U})
    for (const int fine : {0, 1}) {
      const auto poc = ::vimo::zu::poc::band_edges(rate, fine != 0);
      s << (first ? "" : ",") << "{\"rate\":" << rate << ",\"fine\":" << fine
        << ",\"pcc\":" << ::vimo::zu::pcc::band_count(rate, fine != 0)
        << ",\"poc\":" << (poc.empty() ? 0 : poc.size() - 1) << '}';
      first = false;
    }
  s << "],\"sentinel_levels\":[";
  for (uint32_t step = 0; step < 4; ++step) s << (step ? "," : "") << pwc::sentinel_level(step);
  s << ']';
}

// The pcc payload as the decoder read it.
void write_pcc(Json& j, const ::vimo::zu::decoder::parametric::PccPayload& p) {
  auto& s = j.s;
  const auto& q = p.parameters;
  s << "{\"frequency_high\":" << q.is_frequency_resolution_high << ",\"time_high\":" << q.is_time_resolution_high
    << ",\"quantizer_step\":" << q.quantizer_step_ix << ",\"upmix_weighting\":";
  if (q.setting_1.has_value())
    s << q.setting_1.value;
  else
    s << "null";
  s << ",\"alternate_decorrelation\":" << q.setting_2 << ",\"gain_shape\":";
  j.list(p.gains.gain_shape.data(), 3);
  s << ",\"gain_indices\":";
  j.list(p.gains.gain_indices.data(), p.gains.gain_indices.size());
  s << ",\"flags\":";
  j.list(p.gains.flags.data(), p.gains.flags.size());
  s << ",\"band_flags\":";
  j.list(p.band_flags.data(), p.band_flags.size());
  s << ",\"has_coherence\":" << (p.gains.has_coherence ? 1 : 0) << '}';
}

void write_poc(Json& j, const ::vimo::zu::poc::Payload& p) {
  auto& s = j.s;
  s << "{\"fine_bands\":" << p.fine_bands << ",\"short_frames\":" << p.short_frames
    << ",\"time_resolution\":" << p.time_resolution << ",\"shape\":";
  j.list(p.shape.data(), 3);
  s << ",\"values\":";
  j.list(p.values.data(), p.values.size());
  s << '}';
}

// A unit's header as the decoder read it, by its type.
void write_header(Json& j, const encode::testing::ReadUnit& unit, const vimo_zu_schema_Config_t& config,
                  std::optional<std::pair<uint64_t, uint64_t>> parametric) {
  auto& s = j.s;
  const auto& h = unit.header;
  s << "{\"type\":" << unit.type << ",\"first\":" << unit.first_stream
    << ",\"last\":" << unit.first_stream + unit.stream_count;
  switch (unit.type) {
    case 0:
      s << ",\"is_lossless\":" << h.awc.is_lossless << ",\"resample_factor\":" << h.awc.resample_factor;
      break;
    case 2:
      s << ",\"non_default_resample_factor\":" << h.lfe.non_default_resample_factor;
      if (h.lfe.non_default_resample_factor != 0) s << ",\"resample_factor\":" << h.lfe.resample_factor;
      break;
    case kPcc:
      s << ",\"bed\":" << h.pcc.bed_idx << ",\"original_variant\":" << h.pcc.original_variant
        << ",\"carrier_variant\":" << h.pcc.carrier_variant;
      break;
    case kPoc:
      s << ",\"bed\":" << h.poc.bed_idx << ",\"variant\":" << h.poc.variant;
      break;
    case 5:
      s << ",\"bed\":" << h.vcc.bed_idx << ",\"original_variant\":" << h.vcc.original_variant
        << ",\"carrier_variant\":" << h.vcc.carrier_variant << ",\"resample_factor\":" << h.vcc.resample_factor;
      break;
    case kSasc: {
      const auto& e = h.sasc.element;
      s << ",\"tag\":" << e.tag;
      if (e.tag == 1) {
        s << ",\"index\":" << e.channel_bed.schema_idx << ",\"variant\":" << e.channel_bed.variant
          << ",\"skip_lfe\":" << e.channel_bed.skip_lfe << ",\"links\":";
        j.list(e.channel_bed.linked_object_group_idxs.data, e.channel_bed.linked_object_group_idxs.count);
      } else {
        s << ",\"index\":" << (e.tag == 0 ? e.object_group.schema_idx : e.ambisonics_bed.schema_idx);
      }
      s << ",\"downsample_factor\":" << h.sasc.downsample_factor << ",\"process_scg\":" << h.sasc.process_scg
        << ",\"levels\":[";
      for (uint64_t l = 0; l < h.sasc.upsample_info.count; ++l) {
        const auto& level = h.sasc.upsample_info.data[l];
        s << (l ? "," : "") << "{\"factor\":" << level.factor << ",\"streams\":[";
        for (uint64_t i = 0; i < level.streams.count; ++i) {
          s << (i ? "," : "");
          if (level.streams.data[i].has_value())
            s << level.streams.data[i].value;
          else
            s << "null";
        }
        s << "]}";
      }
      s << ']';
      // What the reader needs of the configuration: the element's stream
      // count, which sizes every level.
      const auto count = ::vimo::zu::element_stream_count(e, ::vimo::zu::schema::Composer(&config), std::nullopt,
                                                          vimo::memory::Manager::heap());
      s << ",\"element_streams\":" << count.value_or(0);
      break;
    }
    default:
      break;
  }
  if (parametric) s << ",\"channels\":" << parametric->first << ",\"carriers\":" << parametric->second;
  s << ",\"payload_bits\":" << unit.payload.total_bits() << '}';
}

bool write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// The manifest being written and the folder of the payload files.
struct Export {
  std::filesystem::path folder;
  Json j;
  uint64_t count = 0;
  std::map<std::string, uint64_t> kinds;

  // Writes a payload's bits and opens its manifest entry; the caller adds
  // its own fields and closes it.
  bool open_bits(const std::string& file, const std::vector<uint8_t>& bytes, uint64_t bits, uint64_t first_stream,
                 uint64_t stream_count, const char* kind, uint32_t rate, uint64_t block) {
    if (!write_file(folder / file, bytes)) {
      std::cerr << "cannot write " << file << '\n';
      return false;
    }
    j.s << (count++ ? "," : "") << "{\"kind\":\"" << kind << "\",\"file\":\"" << file << "\",\"coded_rate\":" << rate
        << ",\"first_stream\":" << first_stream << ",\"stream_count\":" << stream_count << ",\"block\":" << block
        << ",\"bits\":" << bits;
    ++kinds[kind];
    return true;
  }

  // The same for a unit of an access unit.
  bool open(const std::string& label, size_t block, size_t index, const encode::testing::ReadUnit& unit,
            const char* kind, uint32_t rate) {
    std::vector<uint8_t> bytes(unit.payload.byte_size());
    if (!bytes.empty() && unit.payload.copy_to_bytes(bytes.data(), bytes.size()) != VIMO_RC_OK) return false;
    const std::string file = label + "_" + std::to_string(block) + "_" + std::to_string(index) + ".bin";
    return open_bits(file, bytes, unit.payload.total_bits(), unit.first_stream, unit.stream_count, kind, rate, kBlock);
  }

  // Every audio stream group of an access unit, one after the other as the
  // unit carries them, with what the reader needs of the configuration (the
  // index widths' counts, the beds' channel variant masks) and each group's
  // header as the decoder read it; `parametric` gives the parametric and
  // carrier channel counts of each pcc group's bed, which size the pcc
  // payload.
  bool add_groups(const std::string& label, size_t b, const encode::testing::ReadBlock& block, uint32_t rate,
                  const std::map<size_t, std::pair<uint64_t, uint64_t>>& parametric = {}) {
    vimo::binary::BitWriter all;
    for (const auto& unit : block.units) {
      std::vector<uint8_t> bytes(unit.bits.byte_size());
      if (!bytes.empty() && unit.bits.copy_to_bytes(bytes.data(), bytes.size()) != VIMO_RC_OK) return false;
      if (!encode::testing::copy_bits(bytes, 0, unit.bits.total_bits(), all)) return false;
    }
    std::vector<uint8_t> bytes(all.byte_size());
    if (!bytes.empty() && all.copy_to_bytes(bytes.data(), bytes.size()) != VIMO_RC_OK) return false;
    const std::string file = label + "_" + std::to_string(b) + "_groups.bin";
    if (!open_bits(file, bytes, all.total_bits(), 0, 0, "groups", rate, kBlock)) return false;
    const auto& data = block.config.data;
    j.s << ",\"index_bits\":" << block.index_bits << ",\"beds\":" << data.beds.count
        << ",\"object_groups\":" << data.object_groups.count << ",\"bed_variant_masks\":[";
    for (uint64_t i = 0; i < data.beds.count; ++i) {
      std::vector<uint32_t> masks;
      const auto& config = data.beds.data[i].config;
      if (config.tag == VIMO_ZU_SCHEMA_BED_CONFIG_Channels)
        for (uint64_t c = 0; c < config.channels.channels.count; ++c)
          masks.push_back(config.channels.channels.data[c].variant_mask);
      j.s << (i ? "," : "");
      j.list(masks.data(), masks.size());
    }
    j.s << "],\"units\":[";
    for (size_t u = 0; u < block.units.size(); ++u) {
      j.s << (u ? "," : "");
      const auto it = parametric.find(u);
      write_header(j, block.units[u], block.config, it != parametric.end() ? std::optional(it->second) : std::nullopt);
    }
    j.s << "]}";
    return true;
  }

  // Adds the entry of a pwc unit; false when the decoder cannot read it.
  bool add_pwc(const std::string& label, size_t b, size_t u, const encode::testing::ReadUnit& unit, uint32_t rate) {
    pwc::Payload payload;
    if (!encode::testing::read_pwc_payload(unit, kBlock / 1024, rate, payload)) {
      std::cerr << label << ": the pwc PDU of access unit " << b << " does not read\n";
      return false;
    }
    if (!open(label, b, u, unit, "pwc", rate)) return false;
    j.s << ",\"frames\":" << kBlock / 1024 << ",\"payload\":";
    write_payload(j, payload);
    j.s << '}';
    return true;
  }
};

// Encodes a document through the task plans or the whole Zu encoder.
bool encode_document(const std::string& label, encode::testing::ZuDocument& doc, int32_t back_end,
                     const std::vector<std::vector<int32_t>>& input, encode::testing::ZuEncoding& run) {
  doc.block_size = kBlock;
  doc.stream_switch = vimo_vpm_v1_ZuV1StreamSwitchData_t{4321, 1234, 0};
  run.zu_encoder = back_end;
  if (encode::testing::encode_zu(run, doc, input, 24, 2) == VIMO_RC_OK) return true;
  std::cerr << label << ": the encode failed\n";
  for (const std::string& m : run.messages) std::cerr << "  " << m << '\n';
  return false;
}

// Reads every access unit of the encode with the decoder's unit reader and
// hands each unit to `take(block index, unit index, block, unit)`.
template <class Take>
bool each_unit(const std::string& label, const encode::testing::ZuEncoding& run, Take&& take) {
  for (size_t b = 0; b < run.blobs.size(); ++b) {
    auto manager = vimo::memory::Manager::heap();
    encode::testing::ReadBlock block;
    if (!encode::testing::read_block(run.blobs[b], manager, block)) {
      std::cerr << label << ": access unit " << b << " does not read\n";
      return false;
    }
    for (size_t u = 0; u < block.units.size(); ++u)
      if (!take(b, u, block, block.units[u])) return false;
  }
  return true;
}

// Lossy stereo through both back-ends: every unit is a pwc unit.
bool export_lossy(Export& out) {
  for (const int32_t back_end : {0, 1})
    for (const uint32_t rate : {32000U, 44100U, 48000U})
      for (const bool extension : {true, false}) {
        const uint32_t kbps = extension ? 192 : 128;
        const std::string label = std::string(back_end == 0 ? "tasks" : "encoder") + "_" + std::to_string(rate) + "_" +
                                  std::to_string(kbps) + (extension ? "_bwe" : "");
        encode::testing::ZuDocument doc;
        doc.rate = rate;
        doc.add_bed({kLeft, kRight}, kLossy);
        doc.groups.back().bit_rate = ::vimo::vpm::v1::testing::DocumentBuilder::some(kbps);
        if (extension) doc.internal.bwe.is_enabled = ::vimo::vpm::v1::testing::DocumentBuilder::some<vimo_bool_t>(1);
        encode::testing::ZuEncoding run;
        if (!encode_document(label, doc, back_end, material(rate), run)) return false;
        uint64_t pdus = 0;
        const bool read = each_unit(label, run, [&](size_t b, size_t u, const auto& block, const auto& unit) {
          if (rate == 48000 && u + 1 == block.units.size() && !out.add_groups(label, b, block, rate)) return false;
          if (unit.type != kPwc) return true;
          ++pdus;
          return out.add_pwc(label, b, u, unit, rate);
        });
        if (!read) return false;
        if (pdus < kBlocks) {
          std::cerr << label << ": only " << pdus << " pwc PDUs\n";
          return false;
        }
      }
  return true;
}

// Payloads the encoder's pwc writer makes of random but consistent content
// (every band resolution, short and long frames, several groups, pairs,
// rotations, stream gains, BWE gains and powers), two frames each, which
// the encodes above do not all reach.
bool export_written(Export& out) {
  namespace gen = ::vimo::zu::encoder::pdu::generation::pwc;
  using ::vimo::zu::encoder::pdu::testing::PwcShape;
  const std::vector<PwcShape> shapes = {
      {{3, 1, 2}, 0, -1, true, true}, {{2}, 3, 1, true, true}, {{4}, 0, 0, true, true}, {{1}, 0, -1, true, false}};
  std::mt19937 rng(11);
  for (const uint32_t rate : {32000U, 44100U, 48000U})
    for (size_t i = 0; i < shapes.size(); ++i) {
      ::vimo::zu::encoder::view::View view;
      view.header.sample_rate = rate;
      view.header.block_size = 2048;
      const gen::Payload want = ::vimo::zu::encoder::pdu::testing::make_pwc_payload(shapes[i], view.header, rng);
      gen::PDU pdu(want, ::vimo::zu::encoder::pdu::testing::stream_list(want), 1);
      ::vimo::zu::schema::BitWriter w;
      if (!pdu.payload_bit_size(view, {}).has_value() || !pdu.write_payload(w, view, {})) return false;
      uint64_t streams = 0;
      for (const uint64_t n : want.group_stream_counts) streams += n;
      const std::vector<uint8_t> bytes(w.data(), w.data() + w.byte_size());
      std::vector<uint8_t> padded = bytes;
      padded.resize(bytes.size() + ::vimo::zu::bitstream::Reader::kZeroTail, 0);
      ::vimo::zu::bitstream::Reader r;
      if (!r.open({padded.data(), bytes.size(), padded.size()})) return false;
      r.bits_left = static_cast<int32_t>(w.bit_size());
      pwc::ReadScratch scratch;
      pwc::Payload got;
      if (!pwc::read_payload(r, {shapes[i].first_stream, streams, 2, rate}, got, scratch) || r.bits_left != 0) {
        std::cerr << "a written pwc payload does not read back\n";
        return false;
      }
      const std::string file = "written_" + std::to_string(rate) + "_" + std::to_string(i) + ".bin";
      if (!out.open_bits(file, bytes, w.bit_size(), shapes[i].first_stream, streams, "pwc", rate, 2048)) return false;
      out.j.s << ",\"frames\":2,\"payload\":";
      write_payload(out.j, got);
      out.j.s << '}';
    }
  return true;
}

// The material on more channels: the stereo pair's channels in turn, each
// a little quieter than the one before.
std::vector<std::vector<int32_t>> wide_material(size_t channels) {
  const auto pair = material(48000);
  std::vector<std::vector<int32_t>> out(channels);
  for (size_t c = 0; c < channels; ++c) {
    out[c] = pair[c % 2];
    for (int32_t& v : out[c]) v = static_cast<int32_t>(v / (1.0 + 0.1 * static_cast<double>(c)));
  }
  return out;
}

// The parametric group (pcc and poc units beside its waveform units) and
// the scalable set (a sasc unit after its layers), through the task plans.
bool export_parametric_and_scalable(Export& out) {
  const std::vector<int32_t> heights = {0, 1, 2, 3, 4, 5, 9, 10, 13, 14};
  const std::vector<int32_t> surround = {0, 1, 2, 3, 4, 5};
  {
    // Parametric coding needs a lossless group.
    const std::string label = "parametric";
    encode::testing::ZuDocument doc;
    doc.add_bed(heights, kLossless);
    doc.add_bed(surround, kLossless);
    doc.groups.pop_back();
    const auto objects = doc.add_object_group(2);
    doc.groups[0].references = doc.b.list({doc.program_refs[0], doc.program_refs[1], objects});
    doc.groups[0].channel_coding_references = doc.b.list({doc.program_refs[0]});
    doc.groups[0].object_coding_references = doc.b.list({objects});
    encode::testing::ZuEncoding run;
    if (!encode_document(label, doc, 0, wide_material(heights.size() + surround.size() + 2), run)) return false;
    std::map<size_t, std::pair<uint64_t, uint64_t>> parametric;  // of the block's pcc units
    const bool read = each_unit(label, run, [&](size_t b, size_t u, const auto& block, const auto& unit) {
      if (unit.type == kPcc) {
        // The channel counts come from the parametric core set up on the
        // bed the configuration carries, as the decoder does.
        const auto& header = unit.header.pcc;
        if (header.bed_idx >= block.config.data.beds.count) return false;
        ::vimo::zu::pcc::CoderSetup core;
        ::vimo::zu::pcc::Settings settings;
        settings.block_length = kBlock;
        settings.sample_rate = 48000;
        settings.bed = &block.config.data.beds.data[header.bed_idx];
        settings.original_variant_ix = static_cast<int32_t>(header.original_variant);
        settings.carrier_variant_ix = static_cast<int32_t>(header.carrier_variant);
        if (core.initialize(settings, vimo::memory::Manager::heap()) != VIMO_RC_OK) return false;
        ::vimo::zu::decoder::parametric::PccPayload payload;
        if (!encode::testing::read_payload_bits(unit, [&](auto& r) {
              return ::vimo::zu::decoder::parametric::read_pcc_payload(r, kBlock, 48000, core.parametric_count(),
                                                                       core.carrier_count(), payload);
            })) {
          std::cerr << label << ": the pcc PDU of access unit " << b << " does not read\n";
          return false;
        }
        if (!out.open(label, b, u, unit, "pcc", 48000)) return false;
        parametric[u] = {core.parametric_count(), core.carrier_count()};
        out.j.s << ",\"channels\":" << core.parametric_count() << ",\"carriers\":" << core.carrier_count()
                << ",\"payload\":";
        write_pcc(out.j, payload);
        out.j.s << '}';
      }
      if (unit.type == kPoc) {
        ::vimo::zu::poc::Payload payload;
        if (!encode::testing::read_payload_bits(unit, [&](auto& r) {
              return ::vimo::zu::decoder::parametric::read_poc_payload(r, kBlock, 48000, unit.stream_count, payload);
            })) {
          std::cerr << label << ": the poc PDU of access unit " << b << " does not read\n";
          return false;
        }
        if (!out.open(label, b, u, unit, "poc", 48000)) return false;
        out.j.s << ",\"objects\":" << unit.stream_count << ",\"payload\":";
        write_poc(out.j, payload);
        out.j.s << '}';
      }
      if (u + 1 < block.units.size()) return true;
      const bool groups = out.add_groups(label, b, block, 48000, parametric);
      parametric.clear();
      return groups;
    });
    if (!read) return false;
  }
  // At 48 kHz the set is planned without layers; at 96 kHz its upsampling
  // level names the layer streams before it.
  for (const uint32_t rate : {48000U, 96000U}) {
    const std::string label = "scalable_" + std::to_string(rate);
    encode::testing::ZuDocument doc;
    doc.scalable = true;
    doc.rate = rate;
    doc.add_bed({0, 1, 2, 3, 4, 5}, kLossless);
    encode::testing::ZuEncoding run;
    if (!encode_document(label, doc, 0, wide_material(6), run)) return false;
    uint64_t levels = 0;
    const bool read = each_unit(label, run, [&](size_t b, size_t u, const auto& block, const auto& unit) {
      // The set's unit carries no payload: its header says all.
      if (unit.type == kSasc) {
        levels += unit.header.sasc.upsample_info.count;
        if (!out.open(label, b, u, unit, "sasc", rate)) return false;
        out.j.s << '}';
      }
      return u + 1 < block.units.size() || out.add_groups(label, b, block, rate);
    });
    if (!read) return false;
    if (rate > 48000 && levels == 0) {
      std::cerr << label << ": no upsampling level in any sasc PDU\n";
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: zu_pdu_export FOLDER\n";
    return 2;
  }
  Export out;
  out.folder = argv[1];
  std::error_code ec;
  std::filesystem::remove_all(out.folder, ec);
  std::filesystem::create_directories(out.folder, ec);
  if (ec) {
    std::cerr << "cannot create " << out.folder << ": " << ec.message() << '\n';
    return 1;
  }
  out.j.s << '{';
  write_tables(out.j);
  out.j.s << ",\"pdus\":[";
  if (!export_lossy(out) || !export_written(out) || !export_parametric_and_scalable(out)) return 1;
  for (const char* kind : {"pwc", "pcc", "poc", "sasc", "groups"}) {
    if (out.kinds[kind] == 0) {
      std::cerr << "no " << kind << " PDU\n";
      return 1;
    }
  }
  out.j.s << "]}\n";
  std::ofstream manifest(out.folder / "manifest.json");
  manifest << out.j.s.str();
  if (!manifest) return 1;
  for (const auto& [kind, n] : out.kinds) std::cout << n << " " << kind << " PDUs\n";
  std::cout << "written to " << out.folder.string() << '\n';
  return 0;
}
