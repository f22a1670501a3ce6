// The lossless proof through the registry: PCM encoded lossless through the
// "Encoder" table comes back bit for bit, after the decoder's latency, from
// the "Decoder" table; the "UserBlockParser" table describes the same
// stream. Parametric beds and objects encoded by the concurrent back-end
// decode through the same table close to their input.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "app/testing/band_energies.h"
#include "app/testing/encoder_table.h"
#include "app/testing/lfe_path.h"
#include "app/testing/material.h"
#include "app/testing/zu_files.h"
#include "comp/api/registry.h"
#include "comp/zu/decoder/api/decoder_api.h"
#include "comp/zu/mp4/api.h"
#include "comp/zu/schema/managed_config.h"
#include "core/io/testing/temp_dir.h"
#include "v3denc/encode/testing/awc_units.h"
#include "v3denc/encode/testing/partials.h"
#include "v3denc/encode/testing/vc_carrier.h"
#include "v3denc/encode/testing/zu_document.h"
#include "v3denc/encoder/encoder_api.h"
#include "v3denc/encoder/testing/zu_encoding.h"

namespace {

constexpr auto kLossless = VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS;

using vimo::app::testing::material;

// Signal-to-noise ratio of a decoded channel against its input, the output
// read `latency` samples late, over the input without its first and last
// 1,024 samples; 1000 dB when they are identical.
double snr_after_latency(const std::vector<int32_t>& input, const std::vector<int32_t>& got, uint32_t latency) {
  double signal = 0.0;
  double noise = 0.0;
  for (size_t i = 1024; i + 1024 < input.size(); ++i) {
    const double x = input[i];
    const double e = static_cast<double>(got[latency + i]) - x;
    signal += x * x;
    noise += e * e;
  }
  return noise == 0.0 ? 1000.0 : 10.0 * std::log10(signal / noise);
}

// Per channel two steady tones well below 20 kHz, sampled at the rate: the
// same signal at every rate, so a decode at a lower rate has its reference.
std::vector<std::vector<int32_t>> tones(size_t channels, size_t samples, uint32_t bit_depth, uint32_t rate) {
  std::vector<std::vector<int32_t>> out(channels, std::vector<int32_t>(samples));
  const double full = std::ldexp(1.0, static_cast<int>(bit_depth) - 1);
  for (size_t c = 0; c < channels; ++c) {
    const double f0 = 110.0 * static_cast<double>(c + 1);
    const double f1 = 1000.0 + 1500.0 * static_cast<double>(c);
    for (size_t i = 0; i < samples; ++i) {
      const double t = static_cast<double>(i) / rate;
      out[c][i] = static_cast<int32_t>(
          std::lround(full * (0.4 * std::sin(2 * M_PI * f0 * t) + 0.2 * std::sin(2 * M_PI * f1 * t + 0.3))));
    }
  }
  return out;
}

// What an LFE channel carries: a slow sweep from 30 to 90 Hz and a steady
// 55 Hz tone, well inside the band the LFE coder keeps.
std::vector<int32_t> lfe_material(size_t samples, uint32_t bit_depth, uint32_t rate) {
  std::vector<int32_t> out(samples);
  const double full = std::ldexp(1.0, static_cast<int>(bit_depth) - 1);
  double phase = 0.0;
  for (size_t i = 0; i < samples; ++i) {
    phase += 2 * M_PI * (30.0 + 60.0 * static_cast<double>(i) / samples) / rate;
    const double v = 0.4 * full * std::sin(phase) + 0.3 * full * std::sin(2 * M_PI * 55.0 * i / rate);
    out[i] = static_cast<int32_t>(std::clamp(v, -full, full - 1));
  }
  return out;
}

using Encoded = vimo::app::testing::TableEncoding;
using vimo::app::testing::decode;
using vimo::app::testing::decoder_table;
using vimo::app::testing::extract_mp4;
using vimo::app::testing::write_mp4;

// Encodes the PCM at the rate through the "Encoder" table as the document
// describes it, from its first state.
Encoded encode_document(
    vimo::v3denc::v1::encode::testing::ZuDocument& doc, const std::vector<std::vector<int32_t>>& input, uint32_t rate,
    uint32_t bit_depth,
    const std::function<void(const vimo_v3denc_v1_api_Encoder_t&, void*, const Encoded&)>& before_destruct = {}) {
  vimo_vpm_v1_Block_t block = doc.finish();
  vimo_vpm_v1_Update_t first{};
  block.updates = {1, &first};
  return vimo::app::testing::encode_through_table(block, input, rate, bit_depth, 0, before_destruct);
}

// Encodes the PCM (losslessly unless asked otherwise) at the rate through the "Encoder" table; with
// a path, the stream is also written there as an MP4 file.
std::vector<std::vector<uint8_t>> encode(const std::vector<std::vector<int32_t>>& input,
                                         const std::vector<int32_t>& channel_ids, uint32_t bit_depth,
                                         uint32_t rate = 48000, const std::string* mp4_path = nullptr,
                                         bool scalable = false, vimo_vpm_v1_ZuV1WaveformCodingType_t type = kLossless) {
  vimo::v3denc::v1::encode::testing::ZuDocument doc;
  doc.add_bed(channel_ids, type);
  doc.rate = rate;
  doc.scalable = scalable;
  doc.stream_switch = vimo_vpm_v1_ZuV1StreamSwitchData_t{4321, 1234, 0};
  // With a path, the stream also goes into an MP4 file with the encoder's
  // stream description.
  const auto write_file = [mp4_path](const vimo_v3denc_v1_api_Encoder_t& table, void* instance,
                                     const Encoded& encoded) {
    if (mp4_path == nullptr) return;
    const vimo_zu_synchro_Metadata_t* metadata = nullptr;
    EXPECT_EQ(table.metadata(instance, &metadata, 7), VIMO_RC_OK);  // the document's encode
    EXPECT_TRUE(metadata != nullptr && write_mp4(encoded, *metadata, *mp4_path));
  };
  return encode_document(doc, input, rate, bit_depth, write_file).blobs;
}

// The frames of each channel: silence for the latency, then the input.
void expect_input_after_latency(const std::vector<std::vector<int32_t>>& input, const std::vector<int32_t>& ids,
                                const std::vector<std::vector<int32_t>>& out, uint32_t latency) {
  for (size_t k = 0; k < ids.size(); ++k) {
    const auto& got = out[static_cast<size_t>(ids[k])];
    ASSERT_GE(got.size(), latency + input[k].size()) << "channel " << ids[k];
    size_t mismatches = 0;
    for (size_t i = 0; i < latency; ++i) mismatches += got[i] != 0 ? 1 : 0;
    for (size_t i = 0; i < input[k].size(); ++i) mismatches += got[latency + i] != input[k][i] ? 1 : 0;
    EXPECT_EQ(mismatches, 0u) << "channel " << ids[k];
  }
}

// Encodes `samples` frames of material as a lossless scalable set and
// decodes them at the encode's rate: the input comes back bit for bit.
void expect_scalable_lossless_round_trip(const std::vector<int32_t>& ids, uint32_t layout, uint32_t bits, uint32_t rate,
                                         size_t samples, uint32_t seed) {
  const auto input = material(ids.size(), samples, bits, seed);
  const auto blobs = encode(input, ids, bits, rate, nullptr, true);
  ASSERT_FALSE(blobs.empty());
  std::vector<std::vector<int32_t>> out;
  uint32_t latency = 0;
  ASSERT_TRUE(decode(blobs, layout, bits, out, latency, rate));
  expect_input_after_latency(input, ids, out, latency);
}

TEST(ZuDecoding, LosslessEncodesDecodeBitExactThroughAnMp4File) {
  struct Case {
    std::vector<int32_t> ids;
    uint32_t layout;
    uint32_t bit_depth;
    uint32_t rate;
    uint32_t latency;
  } cases[] = {
      {{0, 1, 2, 3, 4, 5}, 0x3f, 24, 48000, 1280},
      // 7.1.4: L R C LFE Ls Rs Lb Rb and the four upper corners.
      {{0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 16, 17}, 0x307bf, 16, 48000, 1280},
      {{0, 1, 2, 3, 4, 5}, 0x3f, 16, 96000, 512},  // 1024-sample blocks at 96 kHz
  };
  vimo::testing::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ids.size() << " channels, " << c.bit_depth << " bit, " << c.rate);
    const std::string path = dir / ("proof_" + std::to_string(c.ids.size()) + "_" + std::to_string(c.rate) + ".mp4");
    const auto input = material(c.ids.size(), c.rate / 4 + 300, c.bit_depth, 11 + c.bit_depth);
    const auto blobs = encode(input, c.ids, c.bit_depth, c.rate, &path);
    ASSERT_FALSE(blobs.empty());
    uint32_t timescale = 0;
    const auto extracted = extract_mp4(path, timescale);
    // The file carries the encoder's units unchanged.
    ASSERT_EQ(extracted, blobs);
    EXPECT_EQ(timescale, c.rate);
    std::vector<std::vector<int32_t>> out;
    uint32_t latency = 0;
    ASSERT_TRUE(decode(extracted, c.layout, c.bit_depth, out, latency, c.rate));
    EXPECT_EQ(latency, c.latency);
    expect_input_after_latency(input, c.ids, out, latency);
  }
}

TEST(ZuDecoding, LosslessEncodesDecodeBitExactThroughTheRegistry) {
  struct Case {
    std::vector<int32_t> ids;
    uint32_t layout;
    uint32_t bit_depth;
  } cases[] = {
      {{0, 1}, 0x3, 16},
      {{0, 1, 2, 3, 4, 5}, 0x3f, 24},
      {{0, 1, 2, 3, 4, 5}, 0x3f, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ids.size() << " channels, " << c.bit_depth << " bit");
    const auto input = material(c.ids.size(), 48000 / 2 + 300, c.bit_depth, 5 + c.bit_depth);
    const auto blobs = encode(input, c.ids, c.bit_depth);
    ASSERT_FALSE(blobs.empty());
    std::vector<std::vector<int32_t>> out;
    uint32_t latency = 0;
    ASSERT_TRUE(decode(blobs, c.layout, c.bit_depth, out, latency));
    EXPECT_EQ(latency, 1280u);
    for (size_t k = 0; k < c.ids.size(); ++k) {
      const auto& got = out[static_cast<size_t>(c.ids[k])];
      ASSERT_GE(got.size(), latency + input[k].size()) << "channel " << c.ids[k];
      size_t mismatches = 0;
      for (size_t i = 0; i < latency; ++i) mismatches += got[i] != 0 ? 1 : 0;
      for (size_t i = 0; i < input[k].size(); ++i) mismatches += got[latency + i] != input[k][i] ? 1 : 0;
      EXPECT_EQ(mismatches, 0u) << "channel " << c.ids[k];
    }
  }
}

// A lossy stereo bed encoded through the task plan decodes through the
// "Decoder" table close to its input at each rate with band tables, through
// its last sample: per block after the first (where the coder starts from
// silence) the error stays 10 dB below the signal and the decoded energy
// within 1.5 dB of the input's. Band by band, every scale-factor band that
// carries the block's signal (within 30 dB of its strongest band) keeps its
// energy within 4 dB (2.7 dB seen): a band dequantised with the wrong step (a factor of 8
// in amplitude is 18 dB) shows even where the block's total hides it.
TEST(ZuDecoding, LossyEncodesDecodeCloseToTheirInput) {
  for (const uint32_t rate : {32000u, 44100u, 48000u}) {
    SCOPED_TRACE(testing::Message() << rate << " Hz");
    const auto input = material(2, rate / 4 + 300, 24, 9);
    const auto blobs = encode(input, {0, 1}, 24, rate, nullptr, false, VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY);
    ASSERT_FALSE(blobs.empty());
    std::vector<std::vector<int32_t>> out;
    uint32_t latency = 0;
    ASSERT_TRUE(decode(blobs, 0x3, 24, out, latency, rate));
    for (size_t k = 0; k < 2; ++k) {
      const auto& got = out[k];
      ASSERT_GE(got.size(), latency + input[k].size()) << "channel " << k;
      for (size_t begin = 1024; begin < input[k].size(); begin += 1024) {
        const size_t end = std::min(begin + 1024, input[k].size());
        double signal = 0.0, decoded = 0.0, error = 0.0;
        for (size_t i = begin; i < end; ++i) {
          const double s = input[k][i], d = got[latency + i];
          signal += s * s;
          decoded += d * d;
          error += (d - s) * (d - s);
        }
        EXPECT_GT(10.0 * std::log10(signal / std::max(error, 1.0)), 10.0) << "channel " << k << " at " << begin;
        EXPECT_NEAR(10.0 * std::log10(decoded / signal), 0.0, 1.5) << "channel " << k << " at " << begin;
      }
      size_t checked = 0;
      for (size_t begin = 1024; begin + vimo::app::testing::kBandStretch <= input[k].size(); begin += 1024) {
        const auto bands =
            vimo::app::testing::signal_band_deviations(input[k].data() + begin, got.data() + latency + begin, rate);
        checked += bands.size();
        for (const auto& band : bands)
          EXPECT_NEAR(band.db, 0.0, 4.0) << "channel " << k << " at " << begin << " band " << band.band;
      }
      EXPECT_GE(checked, 8u) << "channel " << k;
    }
  }
}

// A bed coded as a sample-rate scalable set (its layers mixed by the set's
// plan, the set's PDU after them) decodes through the "Decoder" table: the
// decoder undoes the layer mix. Lossless layers give the input back exactly;
// the signal-to-noise ratio against the input is the regression floor.
TEST(ZuDecoding, AScalableLosslessSetDecodesBackToItsInput) {
  const std::vector<int32_t> ids{0, 1, 2, 3, 4, 5};
  const uint32_t depth = 24;
  const auto input = material(ids.size(), 48000 / 4 + 300, depth, 29);
  const auto blobs = encode(input, ids, depth, 48000, nullptr, true);
  ASSERT_FALSE(blobs.empty());
  std::vector<std::vector<int32_t>> out;
  uint32_t latency = 0;
  ASSERT_TRUE(decode(blobs, 0x3f, depth, out, latency));
  for (size_t k = 0; k < ids.size(); ++k) {
    const auto& got = out[static_cast<size_t>(ids[k])];
    ASSERT_GE(got.size(), latency + input[k].size()) << "channel " << ids[k];
    double signal = 0.0;
    double noise = 0.0;
    for (size_t i = 0; i < input[k].size(); ++i) {
      const double x = input[k][i];
      const double e = static_cast<double>(got[latency + i]) - x;
      signal += x * x;
      noise += e * e;
    }
    if (noise == 0.0) continue;  // bit-exact
    const double snr = 10.0 * std::log10(signal / noise);
    ADD_FAILURE() << "channel " << ids[k] << ": SNR " << snr << " dB against the input";
  }
}

// A stereo bed coded as a scalable set, as the service's default document
// codes every bed: lossless comes back bit for bit, transparent close to the
// input (about 58.6 dB when written).
TEST(ZuDecoding, AStereoScalableSetDecodes) {
  const std::vector<int32_t> ids{0, 1};
  for (const auto& [rate, bits] : {std::pair<uint32_t, uint32_t>{48000, 24}, {44100, 16}}) {
    SCOPED_TRACE(testing::Message() << "lossless " << rate << " Hz " << bits << " bit");
    expect_scalable_lossless_round_trip(ids, 0x3, bits, rate, rate / 4 + 300, 43);
  }
  const uint32_t depth = 24;
  const auto input = material(ids.size(), 48000 / 4 + 300, depth, 41);
  {
    SCOPED_TRACE("transparent");
    const auto blobs =
        encode(input, ids, depth, 48000, nullptr, true, VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_TRANSPARENT);
    ASSERT_FALSE(blobs.empty());
    std::vector<std::vector<int32_t>> out;
    uint32_t latency = 0;
    ASSERT_TRUE(decode(blobs, 0x3, depth, out, latency));
    for (size_t k = 0; k < ids.size(); ++k) {
      const auto& got = out[static_cast<size_t>(ids[k])];
      ASSERT_GE(got.size(), latency + input[k].size()) << "channel " << ids[k];
      const double snr = snr_after_latency(input[k], got, latency);
      std::printf("transparent stereo channel %d: SNR %.2f dB\n", ids[k], snr);
      EXPECT_GT(snr, 45.0) << "channel " << ids[k];
    }
  }
}

// A bed of a 96 or 192 kHz encode coded as a scalable set at 48 kHz: each
// channel's low band at 48 kHz and the high bands above it (at 48 kHz, and
// at 96 kHz for the first split of a 192 kHz encode). The decoder joins the
// bands back to the full rate: lossless bands give the input back exactly.
TEST(ZuDecoding, AScalableSetBelowTheEncodeRateDecodesBackToItsInput) {
  for (const uint32_t rate : {96000u, 192000u}) {
    SCOPED_TRACE(rate);
    expect_scalable_lossless_round_trip({0, 1, 2, 3, 4, 5}, 0x3f, 24, rate, rate / 10 + 300, 37);
  }
}

struct BelowRateCase {
  uint32_t rate;
  bool scalable;
  uint32_t output;
  double floor_db;
};

// Encodes the tones at the case's rate and decodes them at its output
// rate: every channel within the floor of the same tones sampled there.
void expect_tones_at_the_output_rate(const BelowRateCase& c) {
  SCOPED_TRACE(testing::Message() << c.rate << (c.scalable ? " scalable" : " plain") << " at " << c.output);
  const std::vector<int32_t> ids{0, 1, 2, 4, 5};
  const uint32_t depth = 24;
  const auto input = tones(ids.size(), c.rate / 16, depth, c.rate);
  const auto blobs = encode(input, ids, depth, c.rate, nullptr, c.scalable);
  ASSERT_FALSE(blobs.empty());
  std::vector<std::vector<int32_t>> out;
  uint32_t latency = 0;
  ASSERT_TRUE(decode(blobs, 0x37, depth, out, latency, c.rate, 0, c.output));
  const auto want = tones(ids.size(), c.output / 16, depth, c.output);
  for (size_t k = 0; k < ids.size(); ++k) {
    const auto& got = out[static_cast<size_t>(ids[k])];
    ASSERT_GE(got.size(), latency + want[k].size()) << "channel " << ids[k];
    const double snr = snr_after_latency(want[k], got, latency);
    std::printf("%u %s at %u, channel %d: SNR %.2f dB\n", c.rate, c.scalable ? "scalable" : "plain", c.output, ids[k],
                snr);
    EXPECT_GT(snr, c.floor_db) << "channel " << ids[k];
  }
}

// A scalable set of a 96 or 192 kHz encode decoded at 48 kHz plays its
// 48 kHz layer as sent (the high bands are neither decoded nor joined):
// within integer rounding of the tones (about 130 dB when written). At
// 96 kHz a 192 kHz set is rebuilt by its first stage only, to 96 kHz, and
// comes back as exactly.
TEST(ZuDecoding, AScalableSetDecodesAtItsLayerRate) {
  for (const BelowRateCase& c : {BelowRateCase{96000, true, 48000, 110.0}, BelowRateCase{192000, true, 48000, 110.0},
                                 BelowRateCase{192000, true, 96000, 110.0}})
    expect_tones_at_the_output_rate(c);
}

// A plain 96 or 192 kHz stream decoded at 48 kHz: the render stage
// decimates its streams. Its filters hold the output within 0.2 dB and a
// few hundredths of a radian of the tones (33-45 dB when written).
TEST(ZuDecoding, APlainHighRateStreamDecodesAt48kHz) {
  for (const BelowRateCase& c : {BelowRateCase{96000, false, 48000, 30.0}, BelowRateCase{192000, false, 48000, 30.0}})
    expect_tones_at_the_output_rate(c);
}

// Transparent and lossy layers of a scalable set decode close to the input:
// the SNR of each channel against the input (after the decoder's latency,
// leaving out the first and the last block, where the coders start from and
// run into silence) is held as a floor: about 52-58 dB transparent and
// 26-29 dB lossy when written.
TEST(ZuDecoding, ScalableTransparentAndLossySetsDecodeCloseToTheInput) {
  struct Case {
    const char* name;
    vimo_vpm_v1_ZuV1WaveformCodingType_t type;
    std::vector<int32_t> ids;
    uint32_t layout;
    double floor_db;
  } cases[] = {
      {"transparent 5.1", VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_TRANSPARENT, {0, 1, 2, 3, 4, 5}, 0x3f, 45.0},
      {"lossy 5.1", VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY, {0, 1, 2, 3, 4, 5}, 0x3f, 20.0},
  };
  const uint32_t depth = 24;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto input = material(c.ids.size(), 48000 / 2, depth, 31);
    // The LFE channel (id 3) carries LFE-band material.
    input[3] = lfe_material(input[3].size(), depth, 48000);
    const auto blobs = encode(input, c.ids, depth, 48000, nullptr, true, c.type);
    ASSERT_FALSE(blobs.empty());
    std::vector<std::vector<int32_t>> out;
    uint32_t latency = 0;
    ASSERT_TRUE(decode(blobs, c.layout, depth, out, latency));
    for (size_t k = 0; k < c.ids.size(); ++k) {
      const auto& got = out[static_cast<size_t>(c.ids[k])];
      ASSERT_GE(got.size(), latency + input[k].size()) << "channel " << c.ids[k];
      const double snr = snr_after_latency(input[k], got, latency);
      std::printf("%s channel %d: SNR %.2f dB\n", c.name, c.ids[k], snr);
      if (c.ids[k] == 3) {
        // The LFE comes back at its level and where its path puts it. Its
        // decimation and interpolation chains are minimum phase and line up
        // at the peaks of their impulse responses: the sweep leaves them
        // earlier than those peaks (some 155 samples at 30 Hz, 50 at 90 Hz),
        // which bounds its SNR against the input.
        const auto match = vimo::app::testing::match_lfe(input[k], got, latency, depth);
        EXPECT_LE(match.worst, match.bound) << "the LFE is where its path puts it";
        double decoded = 0.0;
        double original = 0.0;
        for (size_t i = 1024; i + 1024 < input[k].size(); ++i) {
          decoded += static_cast<double>(got[latency + i]) * got[latency + i];
          original += static_cast<double>(input[k][i]) * input[k][i];
        }
        EXPECT_NEAR(10.0 * std::log10(decoded / original), 0.0, 0.5) << "the LFE keeps its level";
        continue;
      }
      EXPECT_GT(snr, c.floor_db) << "channel " << c.ids[k];
    }
  }
}

TEST(ZuDecoding, UserBlockParserDescribesTheEncodedStream) {
  const auto input = material(2, 2048, 16, 3);
  const auto blobs = encode(input, {0, 1}, 16);
  ASSERT_FALSE(blobs.empty());
  const vimo_api_Descriptor_t* found = nullptr;
  ASSERT_EQ(vimo_api_get(&found, "vimo_zu_decoder", "UserBlockParser", 1, 0, 0, 13, vimo::api::git_hash()), VIMO_RC_OK);
  const auto* table = reinterpret_cast<const vimo_zu_decoder_v1_api_UserBlockParser_t*>(found);
  int dummy = 0;
  EXPECT_EQ(table->header.construct(&dummy, &dummy), nullptr);
  std::vector<uint64_t> storage(table->header.instance_size(nullptr) / 8 + 1);
  void* parser = table->header.construct(storage.data(), nullptr);
  ASSERT_NE(parser, nullptr);
  vimo_zu_decoder_v1_UserBlock_t block{};
  const vimo_binary_Buffer_const_t buffer{blobs[0].size(), blobs[0].data()};
  EXPECT_EQ(table->parse(parser, nullptr, nullptr, nullptr), VIMO_RC_NULLPTR);
  EXPECT_EQ(table->parse(nullptr, &block, &buffer, nullptr), VIMO_RC_INVALID_INSTANCE);
  ASSERT_EQ(table->parse(parser, &block, &buffer, nullptr), VIMO_RC_OK);
  EXPECT_EQ(block.sample_rate, 48000u);
  EXPECT_EQ(block.block_size, 1024u);
  EXPECT_EQ(block.beds.count, 1u);
  // The decoder's set_buffer hands out the same description.
  const auto* dtable = decoder_table();
  vimo_zu_decoder_v1_parameter_Static_t p{};
  p.channel_layout = 3;
  p.sample_type = VIMO_AUDIO_SAMPLE_TYPE_FLOAT;
  std::vector<uint64_t> dstorage(dtable->header.instance_size(&p) / 8 + 1);
  void* d = dtable->header.construct(dstorage.data(), &p);
  ASSERT_NE(d, nullptr);
  vimo_zu_decoder_v1_UserBlock_t from_decoder{};
  ASSERT_EQ(dtable->set_buffer(d, buffer, nullptr, &from_decoder), VIMO_RC_OK);
  EXPECT_EQ(from_decoder.block_size, block.block_size);
  EXPECT_EQ(from_decoder.block_size_id, block.block_size_id);
  EXPECT_EQ(from_decoder.beds.count, block.beds.count);
  EXPECT_EQ(from_decoder.programs.count, block.programs.count);
  dtable->header.destruct(d);
  table->header.destruct(parser);
}

using vimo::v3denc::v1::encode::testing::partials;

uint32_t mask_of(const std::vector<int32_t>& ids) {
  uint32_t m = 0;
  for (int32_t id : ids) m |= 1u << static_cast<uint32_t>(id);
  return m;
}

// Level (dB) and correlation of `got` against `want` delayed by `lag`,
// over [from, to) of `want`.
struct Match {
  double level_db = 0.0;
  double correlation = 0.0;
};
Match match(const std::vector<int32_t>& want, const std::vector<int32_t>& got, size_t lag, size_t from, size_t to) {
  double ww = 0.0, gg = 0.0, wg = 0.0;
  for (size_t i = from; i < to && i + lag < got.size(); ++i) {
    const double w = want[i];
    const double g = got[i + lag];
    ww += w * w;
    gg += g * g;
    wg += w * g;
  }
  Match m;
  m.level_db = 10.0 * std::log10((gg + 1e-9) / (ww + 1e-9));
  m.correlation = wg / std::sqrt(ww * gg + 1e-30);
  return m;
}

// The delay at which `got` correlates best with `want`, searched up to
// `most` samples.
// Signal-to-noise ratio of a decoded channel against the material it was
// made of, the output read `lag` samples late, over [from, to).
double snr_over(const std::vector<int32_t>& want, const std::vector<int32_t>& got, size_t lag, size_t from, size_t to) {
  double signal = 0.0, noise = 0.0;
  for (size_t i = from; i < to && i + lag < got.size(); ++i) {
    const double x = want[i];
    const double e = got[i + lag] - x;
    signal += x * x;
    noise += e * e;
  }
  return 10.0 * std::log10(signal / std::max(noise, 1.0));
}

size_t best_lag(const std::vector<int32_t>& want, const std::vector<int32_t>& got, size_t most, size_t from,
                size_t to) {
  size_t best = 0;
  double top = -2.0;
  for (size_t lag = 0; lag <= most; ++lag) {
    const double c = match(want, got, lag, from, to).correlation;
    if (c > top) {
      top = c;
      best = lag;
    }
  }
  return best;
}

// Encodes the document through the encoder object with the concurrent
// back-end; the framed units in order.
std::vector<std::vector<uint8_t>> encode_concurrent(vimo::v3denc::v1::encode::testing::ZuDocument& doc,
                                                    const std::vector<std::vector<int32_t>>& input) {
  vimo::v3denc::v1::encode::testing::ZuEncoding run;
  doc.stream_switch = vimo_vpm_v1_ZuV1StreamSwitchData_t{4321, 1234, 0};
  const vimo_ReturnCode_t rc = vimo::v3denc::v1::encode::testing::encode_zu(run, doc, input, 24, 2);
  EXPECT_EQ(rc, VIMO_RC_OK) << run.last_message();
  return rc == VIMO_RC_OK ? run.blobs : std::vector<std::vector<uint8_t>>{};
}

// Encodes the document through the "Encoder" table with the whole Zu
// encoder (planner, models and coders: back-end kind 1); the framed units in
// order.
std::vector<std::vector<uint8_t>> encode_planned(vimo::v3denc::v1::encode::testing::ZuDocument& doc,
                                                 const std::vector<std::vector<int32_t>>& input) {
  doc.stream_switch = vimo_vpm_v1_ZuV1StreamSwitchData_t{4321, 1234, 0};
  vimo_vpm_v1_Block_t block = doc.finish();
  vimo_vpm_v1_Update_t first{};
  block.updates = {1, &first};
  auto encoded = vimo::app::testing::encode_through_table(block, input, 48000, 24, 1);
  for (const std::string& error : encoded.errors) ADD_FAILURE() << error;
  return std::move(encoded.blobs);
}

// A lossless bed of the ids played with one group of objects, the objects
// coded as streams of their own or, when parametric, as levels on the bed.
std::vector<std::vector<uint8_t>> encode_bed_with_objects(const std::vector<int32_t>& ids, uint32_t objects,
                                                          bool parametric,
                                                          const std::vector<std::vector<int32_t>>& input) {
  vimo::v3denc::v1::encode::testing::ZuDocument doc;
  doc.add_bed(ids, kLossless);
  const auto group = doc.add_object_group(objects);
  doc.groups[0].references = doc.b.list({doc.program_refs[0], group});
  if (parametric) doc.groups[0].object_coding_references = doc.b.list({group});
  return encode_concurrent(doc, input);
}

// Beds whose upper (or back) channels travel as per-band gains on a carrier
// decode through the "Decoder" table into every channel of the bed: each
// channel's level over the loud half is close to its input's, and the
// channels the carrier holds follow their input closely. Both back-ends:
// the task plan and the whole Zu encoder with its planner.
TEST(ZuDecoding, ParametricBedsDecodeCloseToTheirInput) {
  const struct {
    const char* name;
    std::vector<int32_t> ids;
  } cases[] = {
      {"5.1.4", {0, 1, 2, 3, 4, 5, 9, 10, 13, 14}},
      {"7.1.4", {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 16, 17}},
  };
  constexpr size_t kSamples = 12 * 1024;
  for (const bool planned : {false, true})
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (planned ? " planned" : " task plan"));
      const auto input = partials(c.ids.size(), kSamples, 21);
      vimo::v3denc::v1::encode::testing::ZuDocument doc;
      doc.add_bed(c.ids, kLossless);
      doc.groups[0].channel_coding_references = doc.b.list({doc.program_refs[0]});
      const auto blobs = planned ? encode_planned(doc, input) : encode_concurrent(doc, input);
      ASSERT_FALSE(blobs.empty());
      std::vector<std::vector<int32_t>> out;
      uint32_t latency = 0;
      ASSERT_TRUE(decode(blobs, mask_of(c.ids), 24, out, latency));
      const size_t from = kSamples / 2 + 1024;
      const size_t to = kSamples - 1024;
      const size_t lag = best_lag(input[0], out[0], 4096, from, to);
      EXPECT_TRUE(lag == latency || lag == latency + 512) << lag << " against a latency of " << latency;
      for (size_t k = 0; k < c.ids.size(); ++k) {
        const Match m = match(input[k], out[static_cast<size_t>(c.ids[k])], lag, from, to);
        EXPECT_NEAR(m.level_db, 0.0, 0.5) << "channel " << c.ids[k];
        EXPECT_GT(m.correlation, 0.95) << "channel " << c.ids[k];
      }
      // HL is rebuilt from the carrier, not sent: it is close, not exact.
      const size_t hl = static_cast<size_t>(std::find(c.ids.begin(), c.ids.end(), 9) - c.ids.begin());
      size_t exact = 0;
      for (size_t i = from; i < to; ++i) exact += out[9][i + lag] == input[hl][i] ? 1 : 0;
      EXPECT_LT(exact, (to - from) / 2);
    }
}

// The channels a parametric bed rebuilds leave the rebuilding half a
// sub-block behind their carrier: at the end of the stream the decoder hands
// out what it still holds, so every channel decodes into its last samples.
// The rebuilding of the last half sub-block has no sub-block after it to
// overlap with: its first quarter follows the input closely, and the second
// fades out with the synthesis window.
TEST(ZuDecoding, ParametricBedsDecodeIntoTheirLastSamples) {
  constexpr size_t kSamples = 6 * 1024;
  const std::vector<int32_t> ids{0, 1, 2, 3, 4, 5, 9, 10, 13, 14};
  const auto input = partials(ids.size(), kSamples, 21);
  vimo::v3denc::v1::encode::testing::ZuDocument doc;
  doc.add_bed(ids, kLossless);
  doc.groups[0].channel_coding_references = doc.b.list({doc.program_refs[0]});
  const auto blobs = encode_concurrent(doc, input);
  ASSERT_FALSE(blobs.empty());
  std::vector<std::vector<int32_t>> out;
  uint32_t latency = 0;
  ASSERT_TRUE(decode(blobs, mask_of(ids), 24, out, latency));
  for (size_t k = 0; k < ids.size(); ++k) {
    const auto& got = out[static_cast<size_t>(ids[k])];
    ASSERT_GE(got.size(), latency + kSamples) << "channel " << ids[k];
    const Match tail = match(input[k], got, latency, kSamples - 512, kSamples);
    EXPECT_GT(tail.level_db, -6.0) << "channel " << ids[k];
    EXPECT_GT(tail.correlation, 0.7) << "channel " << ids[k];
    const Match first = match(input[k], got, latency, kSamples - 512, kSamples - 256);
    EXPECT_NEAR(first.level_db, 0.0, 2.5) << "channel " << ids[k];
    EXPECT_GT(first.correlation, 0.95) << "channel " << ids[k];
  }
}

// Objects coded as levels on the bed they are rendered into decode through
// the "Decoder" table close to the same objects coded as streams of their
// own. Rendered to the bed's own layout, the carrier that holds them is
// rendered as it stands (the test below shows it is exact); where the
// objects are rendered on their own (headphones, below) the decoder cuts
// them out of the carrier and one object comes back close, several sharing
// the centre (and bands) within a few dB.
TEST(ZuDecoding, ParametricObjectsDecodeCloseToDiscreteObjects) {
  constexpr size_t kSamples = 12 * 1024;
  const std::vector<int32_t> ids{0, 1, 2, 3, 4, 5};
  const struct {
    uint32_t objects;
    double centre_db;
    double centre_correlation;
  } cases[] = {{1, 0.5, 0.99}, {3, 4.0, 0.95}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.objects << " objects");
    const auto input = partials(ids.size() + c.objects, kSamples, 9);
    std::vector<std::vector<int32_t>> outputs[2];
    uint32_t latencies[2] = {0, 0};
    for (int parametric = 0; parametric < 2; ++parametric) {
      SCOPED_TRACE(parametric != 0 ? "parametric" : "discrete");
      const auto blobs = encode_bed_with_objects(ids, c.objects, parametric != 0, input);
      ASSERT_FALSE(blobs.empty());
      ASSERT_TRUE(decode(blobs, 0x3f, 24, outputs[parametric], latencies[parametric]));
    }
    EXPECT_EQ(latencies[0], latencies[1]);
    const size_t from = kSamples / 2 + 1024;
    const size_t to = kSamples - 2048;
    for (int32_t id : ids) {
      const auto k = static_cast<size_t>(id);
      const Match m = match(outputs[0][k], outputs[1][k], 0, from, to);
      if (id == 2) {
        EXPECT_NEAR(m.level_db, 0.0, c.centre_db);
        EXPECT_GT(m.correlation, c.centre_correlation);
      } else {
        EXPECT_NEAR(m.level_db, 0.0, 0.01) << "channel " << id;
        EXPECT_GT(m.correlation, 0.999) << "channel " << id;
      }
    }
  }
}

// 5.0 material and the stereo carrier the codec hides it in, in units of
// 1,024 samples.
struct HiddenFiveZero {
  static constexpr size_t kSamples = 12 * 1024;
  std::vector<int32_t> ids{0, 1, 2, 4, 5};
  uint32_t layout = mask_of(ids);
  std::vector<std::vector<int32_t>> original = partials(ids.size(), kSamples, 5);
  std::vector<std::vector<int32_t>> carrier;
  bool made = vimo::v3denc::v1::encode::testing::vc_carrier_of(original, layout, 1024, 48000, carrier);

  auto parts() const { return std::tie(ids, layout, original, carrier); }

  // The units decoded into the 5.0 layout: each channel's signal-to-noise
  // ratio against the material, read at the delay where the output follows
  // it best (`lag`); empty when the units do not decode.
  std::vector<double> snrs(const std::vector<std::vector<uint8_t>>& blobs, size_t& lag, uint32_t& latency) const {
    std::vector<std::vector<int32_t>> out;
    if (blobs.empty() || !decode(blobs, layout, 24, out, latency)) return {};
    const size_t from = 1024;
    const size_t to = kSamples - 2048;
    lag = best_lag(original[2], out[2], 4096, from, to);
    std::vector<double> result;
    for (size_t k = 0; k < ids.size(); ++k)
      result.push_back(snr_over(original[k], out[static_cast<size_t>(ids[k])], lag, from, to));
    return result;
  }
};

// A bed that arrives VimoCodec-coded (5.0 hidden in a stereo carrier, in
// units of the encode's block size) decodes through the "Decoder" table into
// the 5.0 bed close to the material the carrier was made of, whether it is
// coded losslessly (the input preparation decodes it first, with the codec's
// own stream decoder) or passed through (the clean carrier is coded and the
// units travel as side information the decoder restores the bed from): the
// signal-to-noise ratio per channel, after the delay at which the output
// follows the material best, is held as a floor.
TEST(ZuDecoding, AVimoCodecCodedBedDecodesCloseToItsOriginal) {
  const HiddenFiveZero five;
  ASSERT_TRUE(five.made);
  for (const auto coding : {kLossless, VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_VIMO_CODEC}) {
    SCOPED_TRACE(coding == kLossless ? "decoded first" : "passed through");
    vimo::v3denc::v1::encode::testing::ZuDocument doc;
    doc.add_coded_bed({0, 1}, five.layout, 1024, coding);
    size_t lag = 0;
    uint32_t latency = 0;
    const std::vector<double> snrs = five.snrs(encode_concurrent(doc, five.carrier), lag, latency);
    ASSERT_EQ(snrs.size(), five.ids.size());
    for (size_t k = 0; k < snrs.size(); ++k)
      EXPECT_GT(snrs[k], 40.0) << "channel " << five.ids[k] << " at a delay of " << lag << " (latency " << latency
                               << ")";
  }
}

// Objects coded as levels when every bed is coded parametrically itself:
// the encode makes a new bed to carry them (silent but for the objects
// rendered in). Decoded through the "Decoder" table, the output is close to
// that of the same objects coded as streams of their own.
TEST(ZuDecoding, ParametricObjectsOnANewCarrierBedDecodeCloseToDiscreteObjects) {
  constexpr size_t kSamples = 12 * 1024;
  constexpr uint32_t kObjects = 2;
  const std::vector<int32_t> ids{0, 1, 2, 3, 4, 5, 9, 10, 13, 14};
  const auto input = partials(ids.size() + kObjects, kSamples, 13);
  std::vector<std::vector<int32_t>> outputs[2];
  uint32_t latencies[2] = {0, 0};
  for (int parametric = 0; parametric < 2; ++parametric) {
    SCOPED_TRACE(parametric != 0 ? "parametric" : "discrete");
    vimo::v3denc::v1::encode::testing::ZuDocument doc;
    doc.add_bed(ids, kLossless);
    const auto objects = doc.add_object_group(kObjects);
    doc.groups[0].references = doc.b.list({doc.program_refs[0], objects});
    doc.groups[0].channel_coding_references = doc.b.list({doc.program_refs[0]});
    if (parametric != 0) doc.groups[0].object_coding_references = doc.b.list({objects});
    const auto blobs = encode_concurrent(doc, input);
    ASSERT_FALSE(blobs.empty());
    ASSERT_TRUE(decode(blobs, mask_of(ids), 24, outputs[parametric], latencies[parametric]));
  }
  EXPECT_EQ(latencies[0], latencies[1]);
  // The objects sit at the centre (about +1.7 dB, correlation 0.992 when
  // written); the front pair carries a little of them.
  const size_t from = kSamples / 2 + 1024;
  const size_t to = kSamples - 2048;
  for (int32_t id : ids) {
    const auto k = static_cast<size_t>(id);
    const Match m = match(outputs[0][k], outputs[1][k], 0, from, to);
    const bool centre = id == 2;
    EXPECT_NEAR(m.level_db, 0.0, centre ? 3.0 : 0.05) << "channel " << id;
    EXPECT_GT(m.correlation, centre ? 0.98 : 0.999) << "channel " << id;
  }
}

// A bed with objects decodes for headphones: the bed, which the listener's
// binaural renderer may not take, is folded to two channels on the binaural
// pair (ids 24 and 25); the objects, which it may take, are panned into the
// loudspeaker channels of the headphone layout. Together they are the
// stereo loudspeaker render of the same stream. The reference is the
// discrete stream, whose streams are the input; objects coded as levels on
// the bed (which the decoder must cut out of it here) come within bounds.
TEST(ZuDecoding, HeadphonesRenderABedWithObjectsOnTheBinauralPair) {
  constexpr size_t kSamples = 12 * 1024;
  constexpr int32_t kHeadphones = 3;
  constexpr uint32_t kPair = 0x3000000u;
  const std::vector<int32_t> ids{0, 1, 2, 3, 4, 5};
  const auto input = partials(ids.size() + 2, kSamples, 13);
  std::vector<std::vector<int32_t>> reference;
  std::vector<std::vector<int32_t>> discrete_centre;
  uint32_t reference_latency = 0;
  const size_t from = kSamples / 2 + 1024;
  const size_t to = kSamples - 2048;
  const auto sum = [](const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
    std::vector<int32_t> s(std::min(a.size(), b.size()));
    for (size_t i = 0; i < s.size(); ++i) s[i] = a[i] + b[i];
    return s;
  };
  for (int parametric = 0; parametric < 2; ++parametric) {
    SCOPED_TRACE(parametric != 0 ? "parametric" : "discrete");
    // Two objects sharing the centre and the bands come back within a few
    // tenths of a dB in the mix, within 2 dB on their own.
    const double level_bound = parametric != 0 ? 1.0 : 0.01;
    const double correlation_bound = parametric != 0 ? 0.99 : 0.9999;
    const auto blobs = encode_bed_with_objects(ids, 2, parametric != 0, input);
    ASSERT_FALSE(blobs.empty());
    if (parametric == 0) {
      ASSERT_TRUE(decode(blobs, 0x3, 24, reference, reference_latency));
    }
    std::vector<std::vector<int32_t>> stereo;
    std::vector<std::vector<int32_t>> centre;
    uint32_t latency = 0;
    ASSERT_TRUE(decode(blobs, kPair | 0x3u, 24, stereo, latency, 48000, kHeadphones));
    EXPECT_EQ(latency, reference_latency);
    ASSERT_TRUE(decode(blobs, kPair | 0x4u, 24, centre, latency, 48000, kHeadphones));
    EXPECT_EQ(latency, reference_latency);
    for (size_t side = 0; side < 2; ++side) {
      SCOPED_TRACE(testing::Message() << "side " << side);
      // Pair and loudspeaker channel add up to the stereo render.
      const Match m = match(reference[side], sum(stereo[24 + side], stereo[side]), 0, from, to);
      EXPECT_NEAR(m.level_db, 0.0, level_bound);
      EXPECT_GT(m.correlation, correlation_bound);
      // Both carry something of their own.
      EXPECT_GT(match(reference[side], stereo[24 + side], 0, from, to).correlation, 0.3);
      EXPECT_GT(match(reference[side], stereo[side], 0, from, to).correlation, 0.3);
      // The fold on the pair does not depend on the loudspeaker channels.
      EXPECT_TRUE(std::equal(stereo[24 + side].begin(), stereo[24 + side].end(), centre[24 + side].begin(),
                             centre[24 + side].end()));
    }
    // The objects sit at the centre: with a centre speaker they stay there.
    if (parametric == 0) {
      discrete_centre = centre;
      EXPECT_NEAR(match(stereo[0], centre[2], 0, from, to).level_db, 3.0103, 0.05);
      EXPECT_GT(match(stereo[0], centre[2], 0, from, to).correlation, 0.9999);
    } else {
      const Match m = match(discrete_centre[2], centre[2], 0, from, to);
      EXPECT_NEAR(m.level_db, 0.0, 2.0);
      EXPECT_GT(m.correlation, 0.97);
    }
  }
}

// Objects coded as levels on a 5.1 bed, decoded to that bed's layout: the
// carrier, which holds them already, is rendered as it stands, so the poc
// element has nothing to do and the output is the discrete stream's render
// bit for bit (the objects sit on the centre speaker, which takes them
// whole). With the objects recovered and rendered again it would differ by
// a few tenths of a dB.
TEST(ZuDecoding, ACarrierRenderedAsItStandsSkipsTheObjectDecoding) {
  constexpr size_t kSamples = 8 * 1024;
  const std::vector<int32_t> ids{0, 1, 2, 3, 4, 5};
  for (const uint32_t count : {1u, 3u}) {
    SCOPED_TRACE(testing::Message() << count << " objects");
    const auto input = partials(ids.size() + count, kSamples, 5);
    std::vector<std::vector<int32_t>> outputs[2];
    uint32_t latencies[2] = {0, 0};
    for (int parametric = 0; parametric < 2; ++parametric) {
      const auto blobs = encode_bed_with_objects(ids, count, parametric != 0, input);
      ASSERT_FALSE(blobs.empty());
      ASSERT_TRUE(decode(blobs, 0x3f, 24, outputs[parametric], latencies[parametric]));
    }
    EXPECT_EQ(latencies[0], latencies[1]);
    for (int32_t id : ids) {
      const auto k = static_cast<size_t>(id);
      ASSERT_EQ(outputs[0][k].size(), outputs[1][k].size()) << "channel " << id;
      size_t differ = 0;
      for (size_t i = 0; i < outputs[0][k].size(); ++i) differ += outputs[0][k][i] != outputs[1][k][i] ? 1 : 0;
      EXPECT_EQ(differ, 0u) << "channel " << id;
    }
  }
}

}  // namespace

// A bed coded as a VimoCodec carrier (5.0 carried as L R, the rest of each
// unit in the vcc element) decodes through the "Decoder" table back to its
// own layout: the carrier streams, which travel with only the bits the
// codec leaves them, are brought up to the full depth before the unit data
// restores the bed. The SNR against the input is the regression floor
// (about 50 dB when written).
TEST(ZuDecoding, AVimoCodecBedDecodesBackToItsOriginalLayout) {
  const std::vector<int32_t> ids{0, 1, 2, 4, 5};
  const auto input = material(ids.size(), 48000 / 4, 24, 7);
  const auto blobs = encode(input, ids, 24, 48000, nullptr, false, VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_VIMO_CODEC);
  ASSERT_FALSE(blobs.empty());
  std::vector<std::vector<int32_t>> out;
  uint32_t latency = 0;
  ASSERT_TRUE(decode(blobs, 0x37, 24, out, latency));
  for (size_t k = 0; k < ids.size(); ++k) {
    const auto& got = out[static_cast<size_t>(ids[k])];
    ASSERT_GE(got.size(), latency + input[k].size()) << "channel " << ids[k];
    const double snr = snr_after_latency(input[k], got, latency);
    std::printf("VimoCodec 5.0 channel %d: SNR %.2f dB\n", ids[k], snr);
    EXPECT_GT(snr, 40.0) << "channel " << ids[k];
  }
}

// Carrier-codec beds through the whole Zu encoder and its planner, decoded
// through the "Decoder" table into the original 5.0 layout: a bed coded
// here with the codec (its stereo carrier coded losslessly, the codec's
// side data in the vcc element), and a bed whose stereo PCM arrives
// carrying the codec's data. Either way every channel comes back close to
// the material at the decoder's latency.
TEST(ZuDecoding, CarrierCodecBedsThroughThePlannerDecodeCloseToTheirOriginal) {
  const HiddenFiveZero five;
  ASSERT_TRUE(five.made);
  const auto& [ids, layout, original, carrier] = five.parts();
  for (const bool coded_here : {true, false}) {
    SCOPED_TRACE(coded_here ? "coded here" : "arrives coded");
    vimo::v3denc::v1::encode::testing::ZuDocument doc;
    if (coded_here) {
      doc.add_bed(ids, VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_VIMO_CODEC);
    } else {
      doc.add_coded_bed({0, 1}, layout, 1024, kLossless);
    }
    size_t lag = 0;
    uint32_t latency = 0;
    const std::vector<double> snrs = five.snrs(encode_planned(doc, coded_here ? original : carrier), lag, latency);
    ASSERT_EQ(snrs.size(), ids.size());
    EXPECT_EQ(lag, latency);
    // About 54 dB when written.
    for (size_t k = 0; k < snrs.size(); ++k) EXPECT_GT(snrs[k], 50.0) << "channel " << ids[k];
  }
}

// A lossy 5.1.4 bed through the whole Zu encoder and its planner, at a
// rate where the planner codes its upper channels parametrically (the
// waveform coder sees only the carrier), decodes through the "Decoder"
// table close to its material. The perceptual coder's streams come 512
// samples late, and the parametric element rebuilds from them as they come.
// Over the loud half every channel keeps its level and follows its material
// at the decoder's latency (within 0.2 dB and above 0.97 when written), the
// LFE as its minimum-phase path puts it (it leads its material by 50 to 155
// samples over its sweep, so no correlation at the latency). At the end the rebuilt channels carry on through the
// carrier's last samples on the carriers' static upmix (about 3 dB loud and
// a correlation of 0.7 over the last 512 samples when written).
TEST(ZuDecoding, ALossyParametricBedThroughThePlannerDecodesCloseToItsInput) {
  constexpr size_t kSamples = 8 * 1024;
  const std::vector<int32_t> ids{0, 1, 2, 3, 4, 5, 9, 10, 13, 14};
  auto input = partials(ids.size(), kSamples, 21);
  // The LFE coder keeps only the LFE band.
  input[3] = lfe_material(kSamples, 24, 48000);
  vimo::v3denc::v1::encode::testing::ZuDocument doc;
  doc.add_bed(ids, VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY);
  doc.groups[0].bit_rate = vimo::vpm::v1::testing::DocumentBuilder::some(uint32_t{256});
  const auto blobs = encode_planned(doc, input);
  ASSERT_FALSE(blobs.empty());
  std::vector<std::vector<int32_t>> out;
  uint32_t latency = 0;
  ASSERT_TRUE(decode(blobs, mask_of(ids), 24, out, latency));
  const size_t from = kSamples / 2 + 1024;
  const size_t to = kSamples - 1024;
  EXPECT_EQ(best_lag(input[0], out[0], 4096, from, to), latency);
  for (size_t k = 0; k < ids.size(); ++k) {
    const auto& got = out[static_cast<size_t>(ids[k])];
    ASSERT_GE(got.size(), latency + kSamples) << "channel " << ids[k];
    const Match m = match(input[k], got, latency, from, to);
    EXPECT_NEAR(m.level_db, 0.0, 1.0) << "channel " << ids[k];
    if (ids[k] == 3) {
      const auto lfe = vimo::app::testing::match_lfe(input[k], got, latency, 24, {from, to, true});
      EXPECT_LE(lfe.worst, lfe.bound) << "the LFE is where its path puts it";
      continue;
    }
    EXPECT_GT(m.correlation, 0.95) << "channel " << ids[k];
    const Match end = match(input[k], got, latency, kSamples - 512, kSamples);
    EXPECT_NEAR(end.level_db, 0.0, 4.5) << "channel " << ids[k] << " at the end";
    EXPECT_GT(end.correlation, 0.5) << "channel " << ids[k] << " at the end";
  }
}

// The document cannot be planned by the whole Zu encoder: the encode fails,
// and the message callback hears the planner's code and the reason.
static void expect_planning_refused(vimo::v3denc::v1::encode::testing::ZuDocument& doc,
                                    const std::vector<std::vector<int32_t>>& input, const std::string& reason) {
  doc.stream_switch = vimo_vpm_v1_ZuV1StreamSwitchData_t{4321, 1234, 0};
  vimo_vpm_v1_Block_t block = doc.finish();
  vimo_vpm_v1_Update_t first{};
  block.updates = {1, &first};
  vimo_ReturnCode_t failure = VIMO_RC_OK;
  const auto encoded = vimo::app::testing::encode_through_table(block, input, 48000, 24, 1, {}, &failure);
  EXPECT_NE(failure, VIMO_RC_OK);
  EXPECT_TRUE(encoded.blobs.empty());
  ASSERT_FALSE(encoded.errors.empty());
  const std::string& text = encoded.errors.front();
  EXPECT_NE(text.find(vimo::return_code_text(VIMO_ZU_V1_ENCODER_RC_PLANNER_INITIALIZATION_FAILED)), std::string::npos)
      << text;
  EXPECT_NE(text.find(reason), std::string::npos) << text;
}

// A lossy group without a bit rate cannot be planned by the whole Zu
// encoder (only the task plan derives rates from the quality): the encode
// fails, and the message callback hears why.
TEST(ZuDecoding, ALossyGroupWithoutBitRateFailsWithAMessage) {
  const std::vector<int32_t> ids{0, 1};
  vimo::v3denc::v1::encode::testing::ZuDocument doc;
  doc.add_bed(ids, VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY);
  expect_planning_refused(doc, partials(ids.size(), 4 * 1024, 3), "encode group 0 states no bit rate");
}

// A bed whose stereo PCM arrives carrying the carrier codec's data is coded
// as that carrier, whose data restores the original layout sample for
// sample from exact carrier samples only: a lossy or transparent group
// cannot carry it, so the whole Zu encoder refuses it, and the message
// callback hears why (coded with loss, the decoder's restoration ran away
// to full scale).
TEST(ZuDecoding, ACarrierCodecInputInAGroupCodedWithLossFailsWithAMessage) {
  const std::vector<int32_t> ids{0, 1, 2, 4, 5};
  std::vector<std::vector<int32_t>> carrier;
  ASSERT_TRUE(vimo::v3denc::v1::encode::testing::vc_carrier_of(partials(ids.size(), 4 * 1024, 5), mask_of(ids), 1024,
                                                               48000, carrier));
  for (const auto type :
       {VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY, VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_TRANSPARENT}) {
    SCOPED_TRACE(type);
    vimo::v3denc::v1::encode::testing::ZuDocument doc;
    doc.add_coded_bed({0, 1}, mask_of(ids), 1024, type);
    doc.groups[0].bit_rate = vimo::vpm::v1::testing::DocumentBuilder::some(uint32_t{1536});
    expect_planning_refused(doc, carrier, "encode group 0 codes a VimoCodec-coded bed with loss");
  }
}

// Carrier-codec PCM that begins with a block of digital silence (no unit in
// it yet) through the whole Zu encoder: the bed's declared original layout
// stands in until the units come, and the bed decodes through the "Decoder"
// table close to its material, one block later (about 54 dB when written).
TEST(ZuDecoding, CarrierCodecInputBeginningWithSilenceDecodesCloseToItsOriginal) {
  const HiddenFiveZero five;
  ASSERT_TRUE(five.made);
  std::vector<std::vector<int32_t>> late = five.carrier;
  for (auto& channel : late) channel.insert(channel.begin(), 1024, 0);
  vimo::v3denc::v1::encode::testing::ZuDocument doc;
  doc.add_coded_bed({0, 1}, five.layout, 1024, kLossless);
  const auto blobs = encode_planned(doc, late);
  ASSERT_FALSE(blobs.empty());
  std::vector<std::vector<int32_t>> out;
  uint32_t latency = 0;
  ASSERT_TRUE(decode(blobs, five.layout, 24, out, latency));
  const size_t from = 1024;
  const size_t to = HiddenFiveZero::kSamples - 2048;
  for (size_t k = 0; k < five.ids.size(); ++k) {
    const double snr = snr_over(five.original[k], out[static_cast<size_t>(five.ids[k])], latency + 1024, from, to);
    std::printf("silence first channel %d: %.2f dB\n", five.ids[k], snr);
    EXPECT_GT(snr, 50.0) << "channel " << five.ids[k];
  }
}

// The ear signals of a headphone render of the programme: its bed a lossless
// 5.1 bed coded as a scalable set, the render coded losslessly. Every
// encode's blobs and, read from its units, the two ear streams and the rate
// factor of the units that carry them.
struct RenderedEncode {
  std::vector<std::vector<uint8_t>> blobs;
  std::vector<int32_t> ears[2];
  uint32_t ear_factor = 0;
};

void encode_with_headphone_render(const std::vector<std::vector<int32_t>>& input, uint32_t rate, RenderedEncode& out) {
  namespace encode = vimo::v3denc::v1::encode;
  encode::testing::ZuDocument doc;
  doc.add_bed({0, 1, 2, 3, 4, 5}, kLossless);
  doc.beds.back().variants.data[0].channels.plain.binaural_rendering_mode =
      VIMO_VPM_V1_BINAURAL_RENDERING_MODE_ALLOW_WITH_HEAD_TRACKING;
  doc.add_headphone_render(kLossless);
  doc.rate = rate;
  doc.scalable = true;
  doc.stream_switch = vimo_vpm_v1_ZuV1StreamSwitchData_t{4321, 1234, 0};
  const Encoded encoded = encode_document(doc, input, rate, 24);
  for (const auto& e : encoded.errors) ADD_FAILURE() << e;
  ASSERT_FALSE(encoded.blobs.empty());
  out.blobs = encoded.blobs;
  for (const auto& blob : encoded.blobs) {
    auto manager = vimo::memory::Manager::heap();
    encode::testing::ReadBlock read;
    ASSERT_TRUE(encode::testing::read_block(blob, manager, read));
    // The streams of the binauralized variant's left and right channels.
    std::optional<uint64_t> ears[2];
    for (uint64_t b = 0; b < read.config.data.beds.count; ++b) {
      const auto& bed = read.config.data.beds.data[b].config.channels;
      if (!bed.binauralized_variant.has_value()) continue;
      for (uint64_t c = 0; c < bed.channels.count; ++c) {
        const auto& channel = bed.channels.data[c];
        if ((channel.variant_mask >> bed.binauralized_variant.value & 1U) != 0 && channel.id < 2)
          ears[channel.id] = channel.audio_stream_idx;
      }
    }
    ASSERT_TRUE(ears[0] && ears[1]);
    for (const auto& unit : read.units) {
      if (unit.type != 0 || *ears[0] < unit.first_stream || *ears[0] >= unit.first_stream + unit.stream_count) continue;
      out.ear_factor = unit.header.awc.resample_factor;
      const uint32_t factor = std::max<uint32_t>(out.ear_factor, 1);
      std::map<uint64_t, std::vector<int32_t>> streams;
      ASSERT_TRUE(encode::testing::restore_awc_unit(unit, read, read.config.header.block_size / factor, rate / factor,
                                                    streams));
      for (int ear = 0; ear < 2; ++ear) {
        ASSERT_EQ(streams.count(*ears[ear]), 1u);
        const auto& samples = streams[*ears[ear]];
        out.ears[ear].insert(out.ears[ear].end(), samples.begin(), samples.end());
      }
    }
  }
}

// Signal-to-noise ratio of `got`, read `lag` samples late, against
// `reference`, both past their first and before their last 4,096 samples.
double snr_at_lag(const std::vector<int32_t>& reference, const std::vector<int32_t>& got, int64_t lag) {
  double signal = 0.0;
  double noise = 0.0;
  for (size_t i = 4096; i + 4096 < reference.size(); ++i) {
    const double x = reference[i];
    const double e = static_cast<double>(got[static_cast<size_t>(static_cast<int64_t>(i) + lag)]) - x;
    signal += x * x;
    noise += e * e;
  }
  return noise == 0.0 ? 1000.0 : 10.0 * std::log10(signal / noise);
}

// A 192 kHz programme (its bed a scalable set) with a lossless headphone
// render: the input preparation renders the half-rate version of the input,
// and the ear signals are coded at 96 kHz beside the programme. The decoder
// restores the programme at 192 kHz bit for bit; the ear signals are those
// of the same programme encoded at 96 kHz, where the render runs on the
// input itself, and in time with them: 66.9 and 68.3 dB when written, 17.8 dB
// one sample off.
TEST(ZuDecoding, AHighRateProgrammeCarriesItsHeadphoneRenderAtHalfItsRate) {
  const std::vector<int32_t> ids{0, 1, 2, 3, 4, 5};
  const auto programme_at = [&](uint32_t rate) {
    // A quarter of full scale: the render of six loud channels stays below it.
    auto input = tones(ids.size(), rate / 8, 24, rate);
    for (auto& channel : input)
      for (auto& v : channel) v /= 4;
    return input;
  };
  const auto input = programme_at(192000);
  RenderedEncode high, half;
  ASSERT_NO_FATAL_FAILURE(encode_with_headphone_render(input, 192000, high));
  ASSERT_NO_FATAL_FAILURE(encode_with_headphone_render(programme_at(96000), 96000, half));
  EXPECT_EQ(high.ear_factor, 2u);
  EXPECT_LE(half.ear_factor, 1u);

  std::vector<std::vector<int32_t>> out;
  uint32_t latency = 0;
  ASSERT_TRUE(decode(high.blobs, 0x3f, 24, out, latency, 192000));
  expect_input_after_latency(input, ids, out, latency);

  for (int ear = 0; ear < 2; ++ear) {
    SCOPED_TRACE(ear == 0 ? "left" : "right");
    ASSERT_EQ(high.ears[ear].size(), half.ears[ear].size());
    ASSERT_GE(half.ears[ear].size(), 3 * 4096u);
    EXPECT_GT(snr_at_lag(half.ears[ear], high.ears[ear], 0), 55.0);
    EXPECT_LT(snr_at_lag(half.ears[ear], high.ears[ear], 1), 25.0);
    EXPECT_LT(snr_at_lag(half.ears[ear], high.ears[1 - ear], 0), 25.0) << "the ears are not swapped";
  }
}

// The units of `before` up to unit `at`, then those of `after` from there:
// a stream that switches from one encoding of the material to another.
std::vector<std::vector<uint8_t>> splice(const std::vector<std::vector<uint8_t>>& before,
                                         const std::vector<std::vector<uint8_t>>& after, size_t at) {
  std::vector<std::vector<uint8_t>> units(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(at));
  units.insert(units.end(), after.begin() + static_cast<std::ptrdiff_t>(at), after.end());
  return units;
}

// `samples` of material from the loud half of the partials: a switch
// within it falls into sound.
std::vector<std::vector<int32_t>> loud_half(size_t channels, size_t samples) {
  auto input = partials(channels, 2 * samples, 21);
  for (auto& c : input) c.erase(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(samples));
  return input;
}

// How many samples of `got`, read `latency` late, differ from `want` over
// [from, to).
size_t mismatches_in(const std::vector<int32_t>& got, uint32_t latency, const std::vector<int32_t>& want, size_t from,
                     size_t to) {
  size_t n = 0;
  for (size_t i = from; i < to; ++i) n += got[latency + i] != want[i] ? 1 : 0;
  return n;
}

// Two encodings of the same 5.1.4 material, one rebuilding the upper and
// back channels from a 5.1 carrier and one coding every channel, spliced
// at a unit boundary: the stream-switch sequence runs on, so the decoder
// switches seamlessly. No sample is lost or played twice at the switch:
// the channels both encodings code alike (C, LFE) come out bit for bit
// through the switch, the lossless side is exact up to the switch as well,
// and the rebuilt channels reach the switch at their level, then pick up
// from the carrier's static upmix and fade into the rebuilt channels.
TEST(ZuDecoding, ParametricBedsSwitchSeamlesslyWithoutLosingSamples) {
  constexpr size_t kSamples = 12 * 1024;
  constexpr size_t kSwitch = 6 * 1024;
  const std::vector<int32_t> ids{0, 1, 2, 3, 4, 5, 9, 10, 13, 14};
  auto input = loud_half(ids.size(), kSamples);
  std::vector<std::vector<uint8_t>> encodings[2];
  for (int parametric = 0; parametric < 2; ++parametric) {
    vimo::v3denc::v1::encode::testing::ZuDocument doc;
    doc.add_bed(ids, kLossless);
    if (parametric != 0) doc.groups[0].channel_coding_references = doc.b.list({doc.program_refs[0]});
    encodings[parametric] = encode_concurrent(doc, input);
    ASSERT_EQ(encodings[parametric].size(), kSamples / 1024);
  }
  for (const bool from_parametric : {true, false}) {
    SCOPED_TRACE(from_parametric ? "parametric to lossless" : "lossless to parametric");
    const auto spliced = splice(encodings[from_parametric ? 1 : 0], encodings[from_parametric ? 0 : 1], kSwitch / 1024);
    std::vector<std::vector<int32_t>> out;
    uint32_t latency = 0;
    ASSERT_TRUE(decode(spliced, mask_of(ids), 24, out, latency));
    for (size_t k = 0; k < ids.size(); ++k) {
      const int32_t id = ids[k];
      const auto& got = out[static_cast<size_t>(id)];
      ASSERT_GE(got.size(), latency + kSamples) << "channel " << id;
      const bool coded_alike = id == 2 || id == 3;
      // Exact where both sides code the channel as it is.
      const size_t exact_to = coded_alike ? kSamples : from_parametric ? 0 : kSwitch;
      EXPECT_EQ(mismatches_in(got, latency, input[k], 0, exact_to), 0u) << "channel " << id;
      if (coded_alike) continue;
      // The rebuilt channels up to the switch: at their level, every
      // 128 samples (before, the last 512 were silence).
      for (size_t from = kSwitch - 1024; from < kSwitch; from += 128) {
        const Match m = match(input[k], got, latency, from, from + 128);
        EXPECT_NEAR(m.level_db, 0.0, 2.5) << "channel " << id << " at " << from;
      }
      const Match last = match(input[k], got, latency, kSwitch - 512, kSwitch);
      EXPECT_NEAR(last.level_db, 0.0, 1.0) << "channel " << id;
      EXPECT_GT(last.correlation, 0.8) << "channel " << id;
      // After the switch: the carrier's static upmix stands in (not
      // silence, not twice the level), then the rebuilt channels take over.
      for (size_t from = kSwitch; from < kSamples - 1024; from += 512) {
        const Match m = match(input[k], got, latency, from, from + 512);
        EXPECT_NEAR(m.level_db, 0.0, 5.0) << "channel " << id << " at " << from;
      }
      const Match settled = match(input[k], got, latency, kSamples - 1024, kSamples - 512);
      EXPECT_NEAR(settled.level_db, 0.0, 1.0) << "channel " << id;
      EXPECT_GT(settled.correlation, 0.95) << "channel " << id;
      std::printf("switch %s, channel %d: last 512 before it %+.2f dB (correlation %.3f)\n",
                  from_parametric ? "from parametric" : "to parametric", id, last.level_db, last.correlation);
    }
  }
}

// The same at a switch between a lossy and a lossless encoding of stereo:
// the lossy side's last half frame, held in its synthesizers, reaches the
// switch (before, 512 samples of silence), and a lossy stream taking over
// starts silent before the switch, so the lossless side stays exact.
TEST(ZuDecoding, LossyStreamsSwitchSeamlesslyWithoutLosingSamples) {
  constexpr size_t kSamples = 12 * 1024;
  constexpr size_t kSwitch = 6 * 1024;
  auto input = loud_half(2, kSamples);
  std::vector<std::vector<uint8_t>> encodings[2];
  for (int lossy = 0; lossy < 2; ++lossy) {
    vimo::v3denc::v1::encode::testing::ZuDocument doc;
    doc.add_bed({0, 1}, lossy != 0 ? VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY : kLossless);
    encodings[lossy] = encode_concurrent(doc, input);
    ASSERT_EQ(encodings[lossy].size(), kSamples / 1024);
  }
  for (const bool from_lossy : {true, false}) {
    SCOPED_TRACE(from_lossy ? "lossy to lossless" : "lossless to lossy");
    const auto spliced = splice(encodings[from_lossy ? 1 : 0], encodings[from_lossy ? 0 : 1], kSwitch / 1024);
    std::vector<std::vector<int32_t>> out;
    uint32_t latency = 0;
    ASSERT_TRUE(decode(spliced, 0x3, 24, out, latency));
    for (size_t ch = 0; ch < 2; ++ch) {
      const size_t exact_from = from_lossy ? kSwitch : 0;
      const size_t exact_to = from_lossy ? kSamples : kSwitch;
      EXPECT_EQ(mismatches_in(out[ch], latency, input[ch], exact_from, exact_to), 0u) << "channel " << ch;
      if (!from_lossy) continue;
      for (size_t from = kSwitch - 512; from < kSwitch; from += 128) {
        const Match m = match(input[ch], out[ch], latency, from, from + 128);
        EXPECT_NEAR(m.level_db, 0.0, 4.5) << "channel " << ch << " at " << from;
        EXPECT_GT(m.correlation, 0.7) << "channel " << ch << " at " << from;
      }
    }
  }
}

// A lossy 5.1.4 stream whose upper channels the planner codes
// parametrically over perceptually coded carriers, switching seamlessly to
// a lossless encoding of the same material: the carriers come 512 samples
// late, so at the switch their decoder hands its delayed samples over, and
// the rebuilt channels carry on through them on the carriers' static
// upmix up to the switch. The lossless side is exact after the switch.
TEST(ZuDecoding, ALossyParametricBedSwitchesSeamlesslyThroughItsCarriersTail) {
  constexpr size_t kSamples = 12 * 1024;
  constexpr size_t kSwitch = 6 * 1024;
  const std::vector<int32_t> ids{0, 1, 2, 3, 4, 5, 9, 10, 13, 14};
  auto input = loud_half(ids.size(), kSamples);
  input[3] = lfe_material(kSamples, 24, 48000);
  std::vector<std::vector<uint8_t>> encodings[2];
  for (int lossy = 0; lossy < 2; ++lossy) {
    vimo::v3denc::v1::encode::testing::ZuDocument doc;
    doc.add_bed(ids, lossy != 0 ? VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY : kLossless);
    if (lossy != 0) doc.groups[0].bit_rate = vimo::vpm::v1::testing::DocumentBuilder::some(uint32_t{256});
    encodings[lossy] = encode_planned(doc, input);
    ASSERT_EQ(encodings[lossy].size(), kSamples / 1024);
  }
  std::vector<std::vector<int32_t>> out;
  uint32_t latency = 0;
  ASSERT_TRUE(decode(splice(encodings[1], encodings[0], kSwitch / 1024), mask_of(ids), 24, out, latency));
  for (size_t k = 0; k < ids.size(); ++k) {
    const auto& got = out[static_cast<size_t>(ids[k])];
    ASSERT_GE(got.size(), latency + kSamples) << "channel " << ids[k];
    EXPECT_EQ(mismatches_in(got, latency, input[k], kSwitch, kSamples), 0u) << "channel " << ids[k];
    const int32_t id = ids[k];
    if (id == 3) continue;
    // The lossy side's last samples run loud (the carriers' own decoder's
    // end, up to about +6 dB over the last 256 when written); the rebuilt
    // channels follow their carriers there, neither silent nor doubled.
    for (size_t from = kSwitch - 1024; from < kSwitch; from += 256) {
      const Match m = match(input[k], got, latency, from, from + 256);
      EXPECT_GT(m.level_db, -3.0) << "channel " << id << " at " << from;
      EXPECT_LT(m.level_db, 7.5) << "channel " << id << " at " << from;
    }
    const Match last = match(input[k], got, latency, kSwitch - 1024, kSwitch);
    EXPECT_NEAR(last.level_db, 0.0, 4.5) << "channel " << id;
    EXPECT_GT(last.correlation, 0.4) << "channel " << id;
    std::printf("lossy parametric switch, channel %d: last 1024 before it %+.2f dB (correlation %.3f)\n", id,
                last.level_db, last.correlation);
  }
}

// A scalable set decoded for stereo plays its first layer (the encoder's
// stereo fold of the bed) instead of decoding every channel and folding
// them in the renderer; at a lower output rate the layer also plays at its
// own rate. Both ways give the same stereo: the layer decode is held close
// to the stereo decode of a plain stream of the same tones at the output
// rate (within integer rounding, about 130 dB when written).
TEST(ZuDecoding, AScalableSetDecodesItsFirstLayerForStereo) {
  struct Case {
    uint32_t rate;
    uint32_t output;
    double floor_db;
  } cases[] = {{48000, 48000, 110.0}, {96000, 48000, 110.0}};
  const std::vector<int32_t> ids{0, 1, 2, 3, 4, 5};
  const uint32_t depth = 24;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " at " << c.output);
    const auto input = tones(ids.size(), c.rate / 8, depth, c.rate);
    const auto at_output = tones(ids.size(), c.output / 8, depth, c.output);
    std::vector<std::vector<int32_t>> plain, layered;
    uint32_t plain_latency = 0, layered_latency = 0;
    ASSERT_TRUE(decode(encode(at_output, ids, depth, c.output), 0x3, depth, plain, plain_latency, c.output));
    ASSERT_TRUE(decode(encode(input, ids, depth, c.rate, nullptr, true), 0x3, depth, layered, layered_latency, c.rate,
                       0, c.output));
    for (int32_t id : {0, 1}) {
      const auto& want = plain[static_cast<size_t>(id)];
      const auto& got = layered[static_cast<size_t>(id)];
      ASSERT_GE(want.size(), plain_latency + c.output / 16);
      ASSERT_GE(got.size(), layered_latency + c.output / 16);
      const size_t n = std::min(want.size() - plain_latency, got.size() - layered_latency);
      const std::vector<int32_t> reference(want.begin() + plain_latency, want.begin() + plain_latency + n);
      const double snr = snr_after_latency(reference, got, layered_latency);
      std::printf("%u at %u, stereo channel %d: layer against plain %.2f dB\n", c.rate, c.output, id, snr);
      EXPECT_GT(snr, c.floor_db) << "channel " << id;
    }
  }
}
