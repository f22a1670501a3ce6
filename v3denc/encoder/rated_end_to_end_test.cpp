// Rate-controlled Zu encodes through the encoder object and the concurrent
// back-end: transparent and perceptual groups search a quality per block
// that fits the constant bit rate. Every access unit is read back with the
// decoder's unit reader, every block stays within its byte budget, the
// transparent groups restore the input closely and the perceptual PDUs read
// back field by field.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "v3denc/encode/testing/one_minute.h"
#include "v3denc/encode/testing/zu_units.h"
#include "v3denc/encoder/testing/zu_encoding.h"
#include "v3denc/task/awc/testing/test_inverse.h"

namespace vimo::v3denc::v1::encode::rated_end_to_end_test {
namespace v3denc_encoder_rated_end_to_end_test {

using testing::read_block;
using testing::ReadBlock;

constexpr int32_t kL = 0, kR = 1, kC = 2, kLfe = 3, kLs = 4, kRs = 5;
constexpr auto kTransparent = VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_TRANSPARENT;
constexpr auto kLossy = VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY;

// Music-like 24-bit material per written channel: partials, a little noise,
// a correlated second channel and a stretch of silence.
std::vector<std::vector<int32_t>> material(size_t channels, size_t samples, uint32_t rate, uint32_t seed) {
  std::vector<std::vector<int32_t>> out(channels, std::vector<int32_t>(samples));
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int32_t> noise(-2000, 2000);
  for (size_t c = 0; c < channels; ++c)
    for (size_t i = 0; i < samples; ++i) {
      const double t = static_cast<double>(i) / rate;
      double v = 2.0e6 * std::sin(2 * M_PI * (110.0 * static_cast<double>(c + 1)) * t) +
                 4.0e5 * std::sin(2 * M_PI * 2300.0 * t);
      if (i > samples / 2 && i < samples / 2 + 700) v = 0;
      auto x = static_cast<int32_t>(v) + noise(rng);
      if (c == 1) x = out[0][i] / 2 + noise(rng);
      out[c][i] = std::clamp(x, -(1 << 23), (1 << 23) - 1);
    }
  return out;
}

// The bytes a block of `length` samples may take at `kbps`.
uint64_t block_budget(uint64_t kbps, int64_t length, uint64_t rate) {
  return static_cast<uint64_t>(static_cast<double>(kbps) * 1000.0 * static_cast<double>(length) /
                               static_cast<double>(rate) / 8.0);
}

double snr_db(const std::vector<int32_t>& x, const std::vector<int32_t>& y) {
  double signal = 0, noise = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    signal += static_cast<double>(x[i]) * x[i];
    noise += (static_cast<double>(x[i]) - y[i]) * (static_cast<double>(x[i]) - y[i]);
  }
  return noise == 0 ? INFINITY : 10 * std::log10(signal / noise);
}

struct RatedRun {
  testing::ZuDocument doc;
  Plan plan;
  testing::ZuEncoding encoding;
};

// The plan's total rate (for the budgets) and the encode.
vimo_ReturnCode_t run_encode(RatedRun& run, const std::vector<std::vector<int32_t>>& input, uint32_t threads) {
  run.doc.stream_switch = vimo_vpm_v1_ZuV1StreamSwitchData_t{4321, 1234, 0};
  VIMO_RETURN_IF_ERROR(run.doc.plan(run.plan, msg::Sender()));
  return testing::encode_zu(run.encoding, run.doc, input, 24, threads);
}

void expect_within_budget(const RatedRun& run) {
  ASSERT_GT(run.plan.total_kbps, 0u);
  for (size_t b = 0; b < run.encoding.blobs.size(); ++b) {
    const auto& range = run.encoding.ranges[b];
    EXPECT_LE(run.encoding.blobs[b].size(), block_budget(run.plan.total_kbps, range.length(), range.sample_rate))
        << "block " << b;
  }
  for (size_t m = 0; m < run.encoding.messages.size(); ++m)
    EXPECT_NE(run.encoding.types[m], vimo_v3denc_v1_parameter_MessageType_Error) << run.encoding.messages[m];
}

TEST(RatedEndToEnd, TransparentStereoAndFiveOneFitTheirBudgetAndRestoreClosely) {
  constexpr uint64_t kBlock = 1024;
  const auto input = material(8, 5 * kBlock + 200, 48000, 3);
  std::vector<std::vector<uint8_t>> first_blobs;
  const testing::OneMinute minute;
  for (uint32_t threads : {1U, 3U}) {
    SCOPED_TRACE(threads);
    RatedRun run;
    run.doc.add_bed({kL, kR}, kTransparent);
    run.doc.add_bed({kL, kR, kC, kLfe, kLs, kRs}, kTransparent);
    ASSERT_EQ(run_encode(run, input, threads), VIMO_RC_OK) << run.encoding.last_message();
    ASSERT_GE(run.encoding.blobs.size(), 6u);
    expect_within_budget(run);

    // Every unit reads; the waveform groups restore the streams of each
    // block, which together come close to the input. The LFE channel
    // (written channel 5) travels in its own unit.
    const std::vector<size_t> waveform_channels = {0, 1, 2, 3, 4, 6, 7};
    std::vector<std::vector<int32_t>> restored(8);
    for (size_t b = 0; b < run.encoding.blobs.size(); ++b) {
      auto manager = memory::Manager::heap();
      ReadBlock block;
      ASSERT_TRUE(read_block(run.encoding.blobs[b], manager, block)) << "block " << b;
      ASSERT_EQ(block.units.size(), 3u);
      size_t next = 0;
      uint32_t lfe_units = 0;
      for (const auto& unit : block.units) {
        if (unit.type == 2) ++lfe_units;
        if (unit.type != 0) continue;
        task::testing::AwcGroup group;
        const uint32_t depth = block.config.header.bit_depth;
        const auto frame_at = [&](uint32_t) {
          return ::vimo::zu::encoder::pdu::generation::awc::Frame{depth, kBlock, 48000 / 50};
        };
        ASSERT_TRUE(task::testing::read_awc_group(unit.bits, block.index_bits, frame_at, group)) << "block " << b;
        EXPECT_EQ(group.is_lossless, 0u);
        std::vector<std::vector<int32_t>> out;
        ASSERT_TRUE(task::testing::restore_group(group, depth, out));
        for (const auto& stream : out) {
          ASSERT_LT(next, waveform_channels.size());
          auto& to = restored[waveform_channels[next++]];
          to.insert(to.end(), stream.begin(), stream.end());
        }
      }
      EXPECT_EQ(next, waveform_channels.size()) << "block " << b;
      EXPECT_EQ(lfe_units, 1u) << "block " << b;
    }
    for (size_t c : waveform_channels) {
      ASSERT_GE(restored[c].size(), input[c].size());
      restored[c].resize(input[c].size());
      // About 60 dB at this rate; a misread step or a lost subblock costs
      // far more.
      EXPECT_GT(snr_db(input[c], restored[c]), 40.0) << "channel " << c;
    }
    // The search decides alike whatever the number of workers.
    if (first_blobs.empty()) {
      first_blobs = run.encoding.blobs;
    } else if (minute.holds()) {
      EXPECT_EQ(run.encoding.blobs, first_blobs);
    }
  }
}

// Stereo at 192 kbit/s: the pair is rotated band by band, bandwidth
// extension stays off unless the encode switches it on.
TEST(RatedEndToEnd, LossyStereoFitsItsBudgetAndEveryPduReads) {
  const struct {
    uint32_t rate;
    bool extension;
  } cases[] = {{32000U, false}, {48000U, true}};
  for (const auto& [rate, extension] : cases) {
    SCOPED_TRACE(rate);
    constexpr uint64_t kBlock = 2048;
    const auto input = material(2, 4 * kBlock + 300, rate, 5);
    std::vector<std::vector<uint8_t>> first_blobs;
    const testing::OneMinute minute;
    for (uint32_t threads : {1U, 3U}) {
      SCOPED_TRACE(threads);
      RatedRun run;
      run.doc.rate = rate;
      run.doc.block_size = kBlock;
      run.doc.add_bed({kL, kR}, kLossy);
      if (extension) run.doc.internal.bwe.is_enabled = ::vimo::vpm::v1::testing::DocumentBuilder::some<vimo_bool_t>(1);
      ASSERT_EQ(run_encode(run, input, threads), VIMO_RC_OK) << run.encoding.last_message();
      ASSERT_GE(run.encoding.blobs.size(), 5u);
      expect_within_budget(run);
      uint64_t coded = 0;
      // The windows follow their sequence rule (long or stop -> long or
      // start; start -> eight short; eight short -> eight short or stop),
      // and the onset after the material's stretch of silence is coded
      // with short windows.
      uint32_t previous = 0;
      uint32_t short_frames = 0;
      uint32_t extended = 0;
      uint32_t rotated = 0;
      for (size_t b = 0; b < run.encoding.blobs.size(); ++b) {
        auto manager = memory::Manager::heap();
        ReadBlock block;
        ASSERT_TRUE(read_block(run.encoding.blobs[b], manager, block)) << "block " << b;
        ASSERT_EQ(block.units.size(), 1u);
        ASSERT_EQ(block.units[0].type, 1u);
        EXPECT_EQ(block.units[0].stream_count, 2u);
        ::vimo::zu::decoder::pwc::Payload pdu;
        ASSERT_TRUE(testing::read_pwc_payload(block.units[0], kBlock / 1024, rate, pdu)) << "block " << b;
        ASSERT_EQ(pdu.frames.size(), kBlock / 1024);
        for (const auto& frame : pdu.frames) {
          const uint32_t w = frame.window_mode;
          const bool follows = previous == 2 ? w == 1 : previous == 1 ? (w == 1 || w == 3) : (w == 0 || w == 2);
          EXPECT_TRUE(follows) << "block " << b << ": " << previous << " -> " << w;
          previous = w;
          short_frames += w == 1 ? 1 : 0;
          for (const auto& group : frame.groups) {
            coded += group.bandwidth;
            for (const auto& stream : group.streams) extended += stream.bwe_gains.empty() ? 0 : 1;
            rotated += group.pca_pairs.size();
          }
        }
      }
      EXPECT_GT(coded, 0u);
      EXPECT_GT(short_frames, 0u);
      EXPECT_EQ(extended > 0, extension);
      EXPECT_GT(rotated, 0u);
      if (first_blobs.empty()) {
        first_blobs = run.encoding.blobs;
      } else if (minute.holds()) {
        EXPECT_EQ(run.encoding.blobs, first_blobs);
      }
    }
  }
}

// Digital silence codes the same at every quality: the search must end on
// its own rules rather than step the quality away.
TEST(RatedEndToEnd, SilenceEndsTheSearch) {
  for (const auto type : {kTransparent, kLossy}) {
    SCOPED_TRACE(type);
    RatedRun run;
    run.doc.block_size = 2048;
    run.doc.add_bed({kL, kR}, type);
    const std::vector<std::vector<int32_t>> silence(2, std::vector<int32_t>(3 * 2048));
    ASSERT_EQ(run_encode(run, silence, 2), VIMO_RC_OK) << run.encoding.last_message();
    ASSERT_GE(run.encoding.blobs.size(), 3u);
    expect_within_budget(run);
    for (const auto& blob : run.encoding.blobs) {
      auto manager = memory::Manager::heap();
      ReadBlock block;
      EXPECT_TRUE(read_block(blob, manager, block));
    }
  }
}

// A profiled encode writes the trace of every search pass into its
// profiling folder when the encoder goes.
TEST(RatedEndToEnd, ProfiledSearchWritesItsTrace) {
  const auto base = std::filesystem::temp_directory_path() / ("rated_trace_" + std::to_string(std::random_device{}()));
  std::filesystem::remove_all(base);
  std::filesystem::create_directories(base);
  RatedRun run;
  run.doc.add_bed({kL, kR}, kTransparent);
  run.doc.internal.profile = 1;
  run.doc.internal.profile_dir = "trace";
  run.encoding.profiling_dir = base.string();
  const auto input = material(2, 3 * 1024, 48000, 9);
  ::testing::internal::CaptureStdout();
  const vimo_ReturnCode_t rc = run_encode(run, input, 2);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(rc, VIMO_RC_OK) << run.encoding.last_message();
  // The latency trial builds the back-end too, but only the encode itself
  // warns that it profiles.
  const auto count = [&](const std::string& text) {
    uint64_t n = 0;
    for (auto at = printed.find(text); at != std::string::npos; at = printed.find(text, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("profiling enabled"), 1u) << printed;
  std::vector<std::filesystem::path> tables;
  if (std::filesystem::exists(base / "trace"))
    for (const auto& f : std::filesystem::directory_iterator(base / "trace"))
      if (f.path().filename().string().rfind("best_solution_encode_7_task_", 0) == 0) tables.push_back(f.path());
  ASSERT_EQ(tables.size(), 1u);
  std::ifstream in(tables[0]);
  std::string header, line;
  ASSERT_TRUE(std::getline(in, header));
  EXPECT_NE(header.find("01_block_ix"), std::string::npos);
  EXPECT_NE(header.find("03_target_bit_size"), std::string::npos);
  uint64_t passes = 0;
  while (std::getline(in, line)) ++passes;
  // At least one pass per block, and the search took more than one.
  EXPECT_GT(passes, run.encoding.blobs.size());
  std::filesystem::remove_all(base);
}

// The quality each block's search ends with, read from a profiled encode's
// trace: block by block, the best solution's quality of the block's last
// pass.
std::vector<std::string> chosen_qualities(RatedRun& run, const std::vector<std::vector<int32_t>>& input) {
  const auto base = std::filesystem::temp_directory_path() / ("rated_chosen_" + std::to_string(std::random_device{}()));
  std::filesystem::remove_all(base);
  std::filesystem::create_directories(base);
  run.doc.internal.profile = 1;
  run.doc.internal.profile_dir = "trace";
  run.encoding.profiling_dir = base.string();
  ::testing::internal::CaptureStdout();
  const vimo_ReturnCode_t rc = run_encode(run, input, 1);
  ::testing::internal::GetCapturedStdout();
  std::vector<std::string> out;
  EXPECT_EQ(rc, VIMO_RC_OK) << run.encoding.last_message();
  std::vector<std::filesystem::path> tables;
  if (std::filesystem::exists(base / "trace"))
    for (const auto& f : std::filesystem::directory_iterator(base / "trace"))
      if (f.path().filename().string().rfind("best_solution_encode_7_task_", 0) == 0) tables.push_back(f.path());
  EXPECT_EQ(tables.size(), 1u);
  if (tables.size() == 1) {
    std::ifstream in(tables[0]);
    std::string header, line;
    std::getline(in, header);
    const char sep = header.find('\t') != std::string::npos ? '\t' : ',';
    const auto split = [sep](const std::string& text) {
      std::vector<std::string> cells(1);
      for (const char c : text) {
        if (c == sep) {
          cells.emplace_back();
        } else {
          cells.back().push_back(c);
        }
      }
      return cells;
    };
    const auto names = split(header);
    const auto column = [&](const std::string& name) {
      return static_cast<size_t>(std::find(names.begin(), names.end(), name) - names.begin());
    };
    const size_t block = column("01_block_ix");
    const size_t best = column("09_best_solution_quality");
    EXPECT_LT(best, names.size());
    std::vector<std::pair<std::string, std::string>> rows;
    while (std::getline(in, line)) {
      const auto cells = split(line);
      if (best < cells.size() && block < cells.size()) rows.emplace_back(cells[block], cells[best]);
    }
    for (size_t i = 0; i < rows.size(); ++i)
      if (i + 1 == rows.size() || rows[i + 1].first != rows[i].first)
        out.push_back(rows[i].first + ":" + rows[i].second);
  }
  std::filesystem::remove_all(base);
  return out;
}

// Which quality each block's search chooses stays as it was, over a table of
// signals (music-like material, noise, a quiet tone with a stretch of
// silence) and budgets (the quality levels), at two block sizes.
TEST(RatedEndToEnd, LossySearchesChooseTheirQualities) {
  struct Signal {
    const char* name;
    std::vector<std::vector<int32_t>> samples;
  };
  constexpr size_t kLength = 6 * 2048 + 500;
  std::vector<Signal> signals;
  signals.push_back({"music", material(2, kLength, 48000, 5)});
  {
    std::mt19937 rng(21);
    std::normal_distribution<double> noise(0.0, 4.0e5);
    std::vector<std::vector<int32_t>> x(2, std::vector<int32_t>(kLength));
    for (auto& channel : x)
      for (auto& v : channel) v = std::clamp(static_cast<int32_t>(noise(rng)), -(1 << 23), (1 << 23) - 1);
    signals.push_back({"noise", std::move(x)});
  }
  {
    std::vector<std::vector<int32_t>> x(2, std::vector<int32_t>(kLength));
    for (size_t i = 0; i < kLength; ++i) {
      const double t = static_cast<double>(i) / 48000.0;
      x[0][i] = i > 5000 && i < 9000 ? 0 : static_cast<int32_t>(3.0e4 * std::sin(2 * M_PI * 440.0 * t));
      x[1][i] = static_cast<int32_t>(2.0e4 * std::sin(2 * M_PI * 660.0 * t));
    }
    signals.push_back({"quiet tone", std::move(x)});
  }
  std::string all;
  uint64_t blocks = 0;
  for (const auto& signal : signals)
    for (const auto level : {VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_LOW, VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_MEDIUM,
                             VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_HIGH})
      for (const uint32_t block_size : {1024u, 2048u}) {
        SCOPED_TRACE(::testing::Message() << signal.name << ", level " << level << ", block " << block_size);
        RatedRun run;
        run.doc.block_size = block_size;
        run.doc.add_bed({kL, kR}, kLossy);
        run.doc.groups.back().quality = level;
        const auto chosen = chosen_qualities(run, signal.samples);
        EXPECT_GE(chosen.size(), kLength / block_size);
        blocks += chosen.size();
        for (const auto& c : chosen) all += c + " ";
        all += "| ";
      }
  EXPECT_GT(blocks, 100u);
  // FNV-1a of the list, recorded when the search's passes were all written.
  uint64_t h = 14695981039346656037ULL;
  for (const char c : all) h = (h ^ static_cast<uint8_t>(c)) * 1099511628211ULL;
  EXPECT_EQ(h, 18141180382611463738ULL) << all;
}

}  // namespace v3denc_encoder_rated_end_to_end_test
}  // namespace vimo::v3denc::v1::encode::rated_end_to_end_test
