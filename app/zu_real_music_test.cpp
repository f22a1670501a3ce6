// Real music through the Zu codec, every mode on every material: stereo
// 44.1 and 48 kHz 16-bit tracks and 5.1 and 7.1.4 48 kHz 24-bit mixes of a
// song's stems (core/audio/testing/real_music.h), two seconds each. Each is
// encoded the service's way (its v3denc adapter over the engine tables of
// this program, writing the MP4 file itself, 16-bit material handed over as
// 24-bit values) and with the sample-rate scalable set switched off (the
// same document through the "Encoder" table); the file is read back and
// decoded through the "Decoder" table. Lossless comes back bit for bit and
// exactly as long as its source; transparent and lossy reach the floor of
// their mode, at a bit rate near the target (the bit-rate query's answer on
// the service's road, the stream's configured target without the scalable
// set, which the query does not describe).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "app/testing/encoder_table.h"
#include "app/testing/lfe_path.h"
#include "app/testing/service_road.h"
#include "app/testing/zu_files.h"
#include "comp/zu/schema/managed_config.h"
#include "core/audio/testing/real_music.h"
#include "core/io/testing/temp_dir.h"
#include "service/sources/engines/v3denc_wrapper.h"
#include "service/tables/engine_channel_maps.h"
#include "service/tables/layout_channels.h"
#include "service/tables/speaker_layouts.h"
#include "v3denc/encode/testing/zu_document.h"
#include "v3denc/encoder/encoder.h"

namespace app_zu_real_music_test {

namespace music = vimo::audio::testing::real_music;
using vimo::app::testing::Encoded;
using vimo::app::testing::LfeMatch;
using vimo::app::testing::match_lfe;

constexpr int32_t kFrame = 1024;

struct Mode {
  const char* name;
  v3dencWrapper::output_kind kind;
  enc_quality quality;
  // The least signal-to-noise ratio of every channel but the LFE (which
  // has a check of its own), in dB.
  double snr_floor;
};

// The floors sit about 5 dB under the lowest figure measured on the test
// set (35, 44, 53 dB transparent; 10, 17, 23 dB lossy): a mode below them has
// lost its quality, not a little precision.
const Mode kModes[] = {
    {"lossless", v3dencWrapper::kindLossless, encQualityLow, 0.0},
    {"transparent Low", v3dencWrapper::kindTransparent, encQualityLow, 30.0},
    {"transparent Medium", v3dencWrapper::kindTransparent, encQualityMedium, 38.0},
    {"transparent High", v3dencWrapper::kindTransparent, encQualityHigh, 46.0},
    {"lossy Low", v3dencWrapper::kindLossy, encQualityLow, 7.0},
    {"lossy Medium", v3dencWrapper::kindLossy, encQualityMedium, 12.0},
    {"lossy High", v3dencWrapper::kindLossy, encQualityHigh, 17.0},
};

// Achieved bit rates lie within the rate control's tolerance (5 % of the
// target, the maximum-efficiency performance model's) of the target.
constexpr double kRateTolerance = 0.05;

constexpr int32_t kLfe = 3;

const std::vector<music::Material>& excerpts() {
  static const std::vector<music::Material> set = music::materials(40.0, 2.0);
  return set;
}

using vimo::app::testing::service_layout_of;

// The material's channels in the service layout's position order, as the
// 24-bit values the service hands the engine; whole frames (silence after
// the end) for the service's adapter.
std::vector<std::vector<int32_t>> service_input(const music::Material& m, std::vector<int32_t>& ids,
                                                bool whole_frames) {
  auto out = vimo::app::testing::in_service_order(m, 1 << (24 - m.bit_depth), whole_frames, ids);
  if (out.empty()) ADD_FAILURE() << "the material lacks a channel of its service layout";
  return out;
}

struct Encode {
  int32_t rc = -1;
  std::string what;   // the failure's text
  double target = 0;  // bit/s; 0 for lossless
  uint64_t bytes = 0;
};

// The service's road: its adapter, set up as a session sets it up for one
// Zu output written to an MP4 file.
Encode encode_as_the_service(const music::Material& m, const Mode& mode, const std::string& path) {
  Encode run;
  std::vector<int32_t> ids;
  const auto input = service_input(m, ids, true);
  if (input.empty()) return {-1, "the material's channels do not fit its layout", 0, 0};
  v3dencWrapper adapter;
  if (adapter.status() != 0) return {adapter.status(), "the adapter found no engine tables", 0, 0};
  run.rc = vimo::app::testing::encode_through_service_adapter(adapter, m, mode.kind, mode.quality, path, input);
  if (run.rc != 0) run.what = vimo::return_code_text(run.rc);
  // The adapter keeps the bit-rate query's answer, in kbit/s.
  run.target = mode.kind == v3dencWrapper::kindLossless ? 0.0 : adapter.outputs()[0].targetBitRate * 1000.0;
  run.bytes = adapter.outputs()[0].bytes;
  return run;
}

// The same document with the scalable set off, through the "Encoder" table;
// with `reproducible`, the encoder draws its stream-switch data from a fixed
// seed and dates the stream at a fixed time, and `units` receives the
// stream's access units.
Encode encode_without_scalable_set(const music::Material& m, const Mode& mode, const std::string& path,
                                   bool reproducible = false, std::vector<std::vector<uint8_t>>* units = nullptr) {
  std::vector<int32_t> ids;
  const auto input = service_input(m, ids, false);
  if (input.empty()) return {-1, "the material's channels do not fit its layout", 0, 0};
  vimo::v3denc::v1::encode::testing::ZuDocument doc;
  doc.add_bed(ids, v3dencWrapper::engineCoding(mode.kind));
  doc.groups.back().quality = v3dencWrapper::engineQuality(mode.quality);
  doc.rate = m.rate;
  doc.block_size = kFrame;
  doc.scalable = false;
  vimo_vpm_v1_Block_t block = doc.finish();
  vimo_vpm_v1_Update_t first{};
  block.updates = {1, &first};
  Encode run;
  bool written = false;
  const auto write_file = [&](const vimo_v3denc_v1_api_Encoder_t& table, void* instance, const Encoded& encoded) {
    const vimo_zu_synchro_Metadata_t* metadata = nullptr;
    written = table.metadata(instance, &metadata, 7) == VIMO_RC_OK && metadata != nullptr &&
              vimo::app::testing::write_mp4(encoded, *metadata, path, m.frames());
    // The target the encode configured: the bit-rate query knows the
    // service's document only, whose scalable set is on.
    if (metadata != nullptr) run.target = metadata->vzud_box.current_stream_info.target_bitrate_bps;
  };
  vimo_ReturnCode_t failure = VIMO_RC_OK;
  const auto fix = [](void* instance) {
    using namespace std::chrono;
    static_cast<vimo::v3denc::v1::encoder::Encoder*>(instance)->set_reproducible(
        85, system_clock::time_point(sys_days(year(2026) / 1 / 1)));
  };
  const Encoded encoded = vimo::app::testing::encode_through_table(
      block, input, m.rate, 24, 0, write_file, &failure, reproducible ? std::function<void(void*)>(fix) : nullptr);
  if (units != nullptr) *units = encoded.blobs;
  run.rc = failure;
  if (failure != VIMO_RC_OK) {
    run.what = vimo::return_code_text(failure);
    for (const auto& e : encoded.errors) run.what += "; " + e;
  } else if (!written) {
    run.rc = -1;
    run.what = "the MP4 file was not written";
  }
  for (const auto& b : encoded.blobs) run.bytes += b.size();
  if (mode.kind == v3dencWrapper::kindLossless) run.target = 0;
  return run;
}

double snr_db(const std::vector<int32_t>& x, const std::vector<int32_t>& y, size_t offset) {
  double signal = 0.0, noise = 0.0;
  for (size_t i = 0; i < x.size(); ++i) {
    const double e = static_cast<double>(y[offset + i]) - x[i];
    signal += static_cast<double>(x[i]) * x[i];
    noise += e * e;
  }
  return noise == 0.0 ? 1000.0 : 10.0 * std::log10(signal / noise);
}

// The energy of the Hann-windowed `n` samples from x between `low` and
// `high` Hz, summed over the bins of their transform.
double band_energy(const int32_t* x, size_t n, uint32_t rate, double low, double high) {
  std::vector<double> w(n);
  for (size_t i = 0; i < n; ++i) w[i] = x[i] * (0.5 - 0.5 * std::cos(2.0 * M_PI * (static_cast<double>(i) + 0.5) / n));
  double sum = 0.0;
  const auto first = static_cast<size_t>(std::ceil(low * static_cast<double>(n) / rate));
  const auto last = static_cast<size_t>(std::floor(high * static_cast<double>(n) / rate));
  for (size_t b = first; b <= last; ++b) {
    const double step = 2.0 * M_PI * static_cast<double>(b) / static_cast<double>(n);
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < n; ++i) {
      re += w[i] * std::cos(step * static_cast<double>(i));
      im -= w[i] * std::sin(step * static_cast<double>(i));
    }
    sum += re * re + im * im;
  }
  return sum;
}

struct Case {
  size_t material;
  size_t mode;
  bool scalable;  // the service's own document
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << "material " << c.material << ", " << kModes[c.mode].name << (c.scalable ? ", service" : ", no scalable set");
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  std::string name = "m" + std::to_string(info.param.material) + "_" + kModes[info.param.mode].name +
                     (info.param.scalable ? "_service" : "_no_scalable_set");
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

std::vector<Case> all_cases() {
  std::vector<Case> out;
  for (size_t m = 0; m < 5; ++m)
    for (size_t k = 0; k < std::size(kModes); ++k)
      for (bool scalable : {true, false}) out.push_back({m, k, scalable});
  return out;
}

class ZuRealMusic : public ::testing::TestWithParam<Case> {};

TEST_P(ZuRealMusic, EncodesAndDecodesWithinItsMode) {
  if (const std::string missing = music::missing(); !missing.empty()) GTEST_SKIP() << missing;
  const Case c = GetParam();
  ASSERT_LT(c.material, excerpts().size()) << "a song of the test set did not decode";
  const music::Material& m = excerpts()[c.material];
  const Mode& mode = kModes[c.mode];
  SCOPED_TRACE(m.name + ", " + mode.name + (c.scalable ? ", the service's document" : ", no scalable set"));

  vimo::testing::TempDir dir;
  const std::string path = dir / "out.mp4";
  const Encode run = c.scalable ? encode_as_the_service(m, mode, path) : encode_without_scalable_set(m, mode, path);
  ASSERT_EQ(run.rc, 0) << run.what;

  uint32_t timescale = 0;
  uint64_t duration = 0;
  const auto units = vimo::app::testing::extract_mp4(path, timescale, &duration);
  ASSERT_FALSE(units.empty());
  EXPECT_EQ(timescale, m.rate);
  std::vector<std::vector<int32_t>> out;
  uint32_t latency = 0;
  ASSERT_TRUE(vimo::app::testing::decode(units, m.mask, m.bit_depth, out, latency, m.rate));

  const double seconds = static_cast<double>(m.frames()) / m.rate;
  for (size_t k = 0; k < m.ids.size(); ++k) {
    const auto& got = out[static_cast<size_t>(m.ids[k])];
    ASSERT_GE(got.size(), latency + m.frames()) << "channel " << m.ids[k];
    const double snr = snr_db(m.channels[k], got, latency);
    if (mode.kind == v3dencWrapper::kindLossless) {
      EXPECT_EQ(snr, 1000.0) << "channel " << m.ids[k] << " is not restored bit for bit";
    } else if (m.ids[k] == kLfe) {
      // The LFE travels beside the waveform coder, as 16-bit samples at a
      // 160th of the rate, in every mode alike: it comes back as its path
      // makes it (LfeOfCodedStreamsKeepsItsPlace).
      ASSERT_EQ(m.rate, 48000u);
      const LfeMatch match = match_lfe(m.channels[k], got, latency, m.bit_depth);
      EXPECT_LE(match.worst, match.bound) << "the LFE is not where, or not what, its path makes it";
    } else {
      EXPECT_GE(snr, mode.snr_floor) << "channel " << m.ids[k];
    }
  }
  if (mode.kind == v3dencWrapper::kindLossless) {
    // The track lasts as long as its source, not its whole blocks, and a
    // decode of the track gives the source back exactly.
    EXPECT_EQ(duration, m.frames());
    std::vector<std::vector<int32_t>> track;
    ASSERT_TRUE(vimo::app::testing::decode_track(path, m.mask, m.bit_depth, track));
    for (size_t k = 0; k < m.ids.size(); ++k)
      EXPECT_TRUE(track[static_cast<size_t>(m.ids[k])] == m.channels[k]) << "channel " << m.ids[k];
  }
  if (run.target > 0) {
    const double achieved = static_cast<double>(run.bytes) * 8.0 / seconds;
    EXPECT_NEAR(achieved / run.target, 1.0, kRateTolerance)
        << "achieved " << achieved / 1000 << " kbit/s for a target of " << run.target / 1000;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryModeOnEveryMaterial, ZuRealMusic, ::testing::ValuesIn(all_cases()), case_name);

// The LFE of transparent and lossy streams comes back in its place: as the
// codec's LFE path makes it, to the precision of its 16-bit samples, and at
// the source's level through the band that path keeps. Against the source
// itself it scores about 3 dB, by design: the decimation chain keeps the
// band below about 100 Hz (its last stage is 1 dB down at 104 Hz and 3 dB
// at 113 Hz, while this LFE reaches past 120 Hz), and its minimum-phase
// filters line up at their peaks, the delays the encoder advances the LFE
// by, while the band itself leaves them earlier (some 165 samples at 0 Hz,
// less as the frequency rises), so no one shift matches the source.
TEST(ZuRealMusicLfe, LfeOfCodedStreamsKeepsItsPlace) {
  if (const std::string missing = music::missing(); !missing.empty()) GTEST_SKIP() << missing;
  ASSERT_GT(excerpts().size(), 3u);
  const music::Material& m = excerpts()[3];  // 5.1
  vimo::testing::TempDir dir;
  const std::string path = dir / "out.mp4";
  const Encode run = encode_as_the_service(m, kModes[2], path);
  ASSERT_EQ(run.rc, 0) << run.what;
  uint32_t timescale = 0;
  const auto units = vimo::app::testing::extract_mp4(path, timescale);
  std::vector<std::vector<int32_t>> out;
  uint32_t latency = 0;
  ASSERT_TRUE(vimo::app::testing::decode(units, m.mask, m.bit_depth, out, latency, m.rate));
  const auto k = static_cast<size_t>(std::find(m.ids.begin(), m.ids.end(), kLfe) - m.ids.begin());
  ASSERT_LT(k, m.ids.size());
  const auto& source = m.channels[k];
  const auto& decoded = out[kLfe];
  ASSERT_GE(decoded.size(), latency + source.size());
  const LfeMatch match = match_lfe(source, decoded, latency, m.bit_depth);
  EXPECT_LE(match.worst, match.bound) << "the LFE is not where, or not what, its path makes it";
  // 20 to 80 Hz, where the path's gain is within 0.01 dB of 1: the LFE keeps
  // the source's level there, whatever its timing.
  const size_t from = 8192;
  const size_t length = 65536;
  ASSERT_GE(source.size(), from + length);
  const double in = band_energy(source.data() + from, length, m.rate, 20.0, 80.0);
  const double back = band_energy(decoded.data() + latency + from, length, m.rate, 20.0, 80.0);
  ASSERT_GT(in, 0.0);
  EXPECT_NEAR(10.0 * std::log10(back / in), 0.0, 0.1) << "the LFE's level in its pass band";
}

// FNV-1a over the bytes, 64 bits.
uint64_t fnv1a(const void* data, size_t size, uint64_t h = 0xcbf29ce484222325ULL) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 0x100000001b3ULL;
  return h;
}

uint64_t hash_of(const std::vector<std::vector<int32_t>>& channels) {
  uint64_t h = fnv1a(nullptr, 0);
  for (const auto& c : channels) h = fnv1a(c.data(), c.size() * sizeof(int32_t), h);
  return h;
}

// Each unit with its size first, so that moved unit boundaries show too.
uint64_t hash_of(const std::vector<std::vector<uint8_t>>& units) {
  uint64_t h = fnv1a(nullptr, 0);
  for (const auto& u : units) {
    const auto size = static_cast<uint32_t>(u.size());
    h = fnv1a(u.data(), u.size(), fnv1a(&size, sizeof(size), h));
  }
  return h;
}

// Frozen Zu streams: encodes of the test set's excerpts with the seed and
// the time fixed, the same bits in the release build and in the address
// and thread sanitizers' builds. A change of the written bits fails here;
// when it is intended, replace the stream's hash by the one the failure
// prints, in the same commit, and say so in its message. The input hash
// guards the excerpt itself (the songs' decoding): when it differs, the
// stream's hash cannot be compared.
struct Frozen {
  const char* name;
  size_t material;
  size_t mode;
  uint64_t input;
  uint64_t stream;
};
const Frozen kFrozen[] = {
    {"knolls 44.1 kHz lossless", 0, 0, 0x6610b46d8166ffd9ULL, 0x3702527b8709a3bdULL},
    {"suspense 48 kHz transparent Medium", 2, 2, 0x435368f1003b3801ULL, 0x44caf4da53f70a19ULL},
    {"chaos_god 5.1 lossless", 3, 0, 0x58ec46eb2f7ea3bcULL, 0x45b55e1f9548b20eULL},
    {"chaos_god 7.1.4 lossy Medium", 4, 5, 0x53b22a9ab5a67ca1ULL, 0x00b9d0d9a8b6439eULL},
};

TEST(ZuRealMusicFrozen, StreamsKeepTheirBits) {
  if (const std::string missing = music::missing(); !missing.empty()) GTEST_SKIP() << missing;
  vimo::testing::TempDir dir;
  for (const Frozen& f : kFrozen) {
    SCOPED_TRACE(f.name);
    ASSERT_LT(f.material, excerpts().size());
    const music::Material& m = excerpts()[f.material];
    const uint64_t input = hash_of(m.channels);
    std::vector<std::vector<uint8_t>> first, second;
    const Encode a = encode_without_scalable_set(m, kModes[f.mode], dir / "a.mp4", true, &first);
    const Encode b = encode_without_scalable_set(m, kModes[f.mode], dir / "b.mp4", true, &second);
    ASSERT_EQ(a.rc, 0) << a.what;
    ASSERT_EQ(b.rc, 0) << b.what;
    // Fixed seed and time: two encodes write the same bytes.
    ASSERT_EQ(hash_of(first), hash_of(second)) << "two encodes of the same input differ";
    char text[160];
    std::snprintf(text, sizeof(text), "{\"%s\", %zu, %zu, 0x%016llxULL, 0x%016llxULL}", f.name, f.material, f.mode,
                  static_cast<unsigned long long>(input), static_cast<unsigned long long>(hash_of(first)));
    if (input != f.input) {
      ADD_FAILURE() << "the excerpt decoded differently; its entry would be " << text;
      continue;
    }
    EXPECT_EQ(hash_of(first), f.stream) << "the written bits changed; if intended, the entry becomes " << text;
  }
}

}  // namespace app_zu_real_music_test
