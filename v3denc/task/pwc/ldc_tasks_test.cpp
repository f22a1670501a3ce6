/*
 * Tests the LDC coding tasks, first alone on made-up numbers, then inside the whole analysis and
 * coding chain. The fixture wires the four spectrum and scale-factor tasks together through port
 * sets, runs both searches and then both writers, and the tests decode the bits to compare them
 * with the inputs. The chain tests feed a synthetic signal through one or three stages that take
 * the blocks in turn and expect the same bytes from both. Random data comes from fixed seeds, so a
 * failure can be repeated.
 */
#include "v3denc/task/pwc/ldc_tasks.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "comp/zu/pwc/band_tables.h"
#include "v3denc/task/awc/testing/test_inverse.h"
#include "v3denc/task/pwc/testing/test_chain.h"
#include "v3denc/task/pwc/testing/test_inverse.h"

namespace vimo::v3denc::v1::task::zu::pwc {
namespace v3denc_task_pwc_ldc_tasks_test {

// Quantised spectra and scale factors of two streams over a long and an
// eight-short frame at 48 kHz, resolution 1.
struct Fixture {
  // The tasks read these two outputs in place, so a test can alter them after the constructor and
  // run again. For the same reason a Fixture must not be copied: the copy's ports would still lead
  // to the original. The AnyValue members follow the objects that their initialisers refer to,
  // since members are built in order of declaration.
  Quantizer::MyOutput quantized;
  ScaleFactors::MyOutput factors;
  AnyValue q_any = AnyValue::of(quantized);
  AnyValue sf_any = AnyValue::of(factors);
  ldc::mdct_coefficients::Optimize line_optimize;
  ldc::mdct_coefficients::Serialize line_serialize;
  ldc::scale_factors::Optimize sf_optimize;
  ldc::scale_factors::Serialize sf_serialize;
  PortSet p81{ports_of(81)}, p82{ports_of(82)}, p83{ports_of(83)}, p84{ports_of(84)};
  // The writers read the searches' own results, without a copy in between. The cast removes just
  // the const that value() adds; the task itself is not const.
  AnyValue lo_any = AnyValue::of(const_cast<ldc::mdct_coefficients::Optimize::MyOutput&>(line_optimize.value()));
  AnyValue so_any = AnyValue::of(const_cast<ldc::scale_factors::Optimize::MyOutput&>(sf_optimize.value()));

  explicit Fixture(uint32_t seed) {
    std::mt19937 rng(seed);
    quantized.streams.assign(2, {});
    // One entry per frame: the long one stops at 700 of its 1024 lines, the short one codes all
    // 128 lines of each window.
    quantized.coded_lines = {700, 128};
    quantized.short_flags = {0, 1};
    for (auto& row : quantized.streams) {
      row.resize(2);
      EXPECT_TRUE(row[0].shape(1, 1024));
      EXPECT_TRUE(row[1].shape(8, 128));
      for (auto& f : row)
        for (uint64_t n = 0; n < f.values.size(); ++n) {
          // Counting lines within the window repeats the loud low part in each of the eight short
          // windows.
          const uint64_t line = n % f.lines;
          // Loud low lines, sparse high ones, nothing past the coded lines.
          const int32_t spread = line < 40 ? 40 : (rng() % 8 == 0 ? 3 : 0);
          // A spread of 40 gives rng() % 81 - 40, which is -40 to 40; a spread of 3 gives -3 to 3.
          // About one high line in eight gets the small spread, which leaves long runs of zeros
          // between them.
          f.values[n] = spread == 0 ? 0 : static_cast<int32_t>(rng() % (2 * spread + 1)) - spread;
        }
      std::fill(row[0].values.begin() + 700, row[0].values.end(), 0);
      row[0].values[699] = 5;
    }
    factors.frames.resize(2);
    // One group of 50 bands for the long frame and two groups of 35 for the short one, as the band
    // layout at 48 kHz and resolution 1 asks.
    EXPECT_TRUE(factors.frames[0].indices.shape(1, 50));
    EXPECT_TRUE(factors.frames[1].indices.shape(2, 35));
    factors.frames[1].short_flag = 1;
    // Indices run from 60 to 79, well inside the valid range; the edge value is placed by hand
    // below.
    for (auto& f : factors.frames)
      for (auto& v : f.indices.values) v = 60 + static_cast<int32_t>(rng() % 20);
    factors.frames[0].indices.values[2] = 256;  // carried as 255
    // All ports are bound before any configure, which looks its inputs up there. The writers can
    // be configured before the searches have run, since configure needs the outputs to exist, not
    // to be filled.
    EXPECT_TRUE(p81.find(DataType::Any)->bind(&q_any));
    EXPECT_TRUE(p82.find(DataType::Any)->bind(&lo_any));
    EXPECT_TRUE(p82.find(DataType::Any)->bind(&q_any));
    EXPECT_TRUE(p83.find(DataType::Any)->bind(&sf_any));
    EXPECT_TRUE(p83.find(DataType::Any)->bind(&q_any));
    EXPECT_TRUE(p84.find(DataType::Any)->bind(&so_any));
    EXPECT_TRUE(p84.find(DataType::Any)->bind(&q_any));
    EXPECT_EQ(line_optimize.configure({48000, 2048, {0, 1}}, p81), VIMO_RC_OK);
    EXPECT_EQ(line_serialize.configure({48000, 2048, {0, 1}}, p82), VIMO_RC_OK);
    EXPECT_EQ(sf_optimize.configure({48000, 2048, 1}, p83), VIMO_RC_OK);
    EXPECT_EQ(sf_serialize.configure({48000, 2048, 1}, p84), VIMO_RC_OK);
  }

  // The chain of && fixes the order: the searches' jobs finish before the writers' jobs are
  // appended and run, so the writers find decisions for the current numbers. It can be called
  // again after the inputs change.
  bool run() {
    std::vector<async::Job> jobs;
    return line_optimize.append_jobs(jobs, p81) == VIMO_RC_OK && sf_optimize.append_jobs(jobs, p83) == VIMO_RC_OK &&
           testing::run_all(jobs) && line_serialize.append_jobs(jobs, p82) == VIMO_RC_OK &&
           sf_serialize.append_jobs(jobs, p84) == VIMO_RC_OK && testing::run_all(jobs);
  }
};

TEST(PwcLdc, BitStringsDecodeToTheValues) {
  for (const uint32_t seed : {1u, 2u, 3u}) {
    Fixture fx(seed);
    ASSERT_TRUE(fx.run());
    for (uint64_t r = 0; r < 2; ++r) {
      for (uint64_t i = 0; i < 2; ++i) {
        const auto& bits = fx.line_serialize.value().streams[r][i];
        // The size of the written string must be the very count that the search stated.
        EXPECT_EQ(bits.bit_size(), fx.line_optimize.value().streams[r][i].bits);
        const bool short_frame = i == 1;
        const auto lines = testing::decode_lines(bits, short_frame, fx.quantized.coded_lines[i]);
        ASSERT_TRUE(lines.has_value()) << seed << " " << r << " " << i;
        // The decoder returns the whole frame, so this also covers the zeros past the coded range.
        EXPECT_EQ(*lines, fx.quantized.streams[r][i].values);
      }
    }
    for (uint64_t i = 0; i < 2; ++i) {
      const auto& bits = fx.sf_serialize.value().frames[i];
      EXPECT_EQ(bits.bit_size(), fx.sf_optimize.value().frames[i].bits);
      const auto sf = testing::decode_scale_factors(bits, i == 1, fx.quantized.coded_lines[i], 48000, 1);
      ASSERT_TRUE(sf.has_value());
      const auto& in = fx.factors.frames[i].indices.values;
      const uint64_t bands = fx.factors.frames[i].indices.lines;
      // Just the bands that the coded lines touch are in the stream, so the expected count comes
      // from the same view that the tasks use.
      const uint64_t coded = ::vimo::zu::pwc::scale_factor_view(fx.quantized.coded_lines[i], 48000, 1, i == 1).columns;
      EXPECT_EQ(coded, i == 0 ? 49u : 35u);  // 700 lines reach into band 48 (from line 658)
      for (uint64_t k = 0; k < in.size(); ++k) {
        // k % bands is the band within its group. In the long frame band 48 is the last one
        // carried and band 49 is expected as 0, although its input is at least 60.
        const int32_t expected = k % bands < coded ? std::min(in[k], 255) : 0;
        ASSERT_EQ((*sf)[k], expected) << k;
      }
    }
  }
}

// The coefficient search keeps a facade per frame from pass to pass; each
// pass's decisions are those of a fresh search of the same spectra (the
// same bits written), whether a band changed, stayed, went to zero or the
// coded range moved.
TEST(PwcLdc, EachPassCodesAsAFreshSearchOfItsSpectra) {
  Fixture fx(6);
  std::mt19937 rng(6);
  for (int pass = 0; pass < 24; ++pass) {
    SCOPED_TRACE(pass);
    for (auto& row : fx.quantized.streams) {
      for (auto& f : row) {
        // Edits in the long frame stay inside the coded range, since a value past it would not be
        // written and the decoded frame would differ.
        const uint64_t coded = &f == &row[0] ? fx.quantized.coded_lines[0] : f.lines;
        // The test on pass leaves the first pass with the fixture's own spectra, so the facades
        // have something to recall before the first edit.
        for (uint64_t w = 0; pass > 0 && w < f.windows; ++w) {
          int32_t* line = f.row(w).data();
          // One line group of the window: left, nudged, zeroed or new.
          const uint64_t from = rng() % coded;
          // The stretch has 1 to 64 lines and is cut at the coded range: with 128 coded lines and
          // a start at 120, at most 8 are left. It is not aligned to the coder's line groups, so
          // an edit may touch parts of several.
          const uint64_t to = std::min<uint64_t>(coded, from + 1 + rng() % 64);
          switch (rng() % 4) {
            case 0:
              std::fill(line + from, line + to, 0);
              break;
            case 1:
              // A step of one can turn a zero into a value or a -1 into zero, so even the smallest
              // edit may change which lines are occupied.
              line[from] += 1;
              break;
            case 2:
              for (uint64_t j = from; j < to; ++j) line[j] = static_cast<int32_t>(rng() % 7) - 3;
              break;
            default:
              break;
          }
        }
      }
    }
    if (pass % 8 == 7) {
      // The coded range of the long frame moves; nothing past it is coded.
      fx.quantized.coded_lines[0] = fx.quantized.coded_lines[0] == 700 ? 640 : 700;
      for (auto& row : fx.quantized.streams)
        std::fill(row[0].values.begin() + static_cast<int64_t>(fx.quantized.coded_lines[0]), row[0].values.end(), 0);
    }
    // Empties the short frames of both streams once while their coded range stays at 128, so an
    // all-zero matrix is searched with recalled groups and later filled again.
    if (pass == 12)
      for (auto& row : fx.quantized.streams) std::fill(row[1].values.begin(), row[1].values.end(), 0);
    ASSERT_TRUE(fx.run());
    // The reference has facades with nothing to recall. Assigning quantized replaces the contents
    // of the member but not its address, so the ports bound in the constructor still lead to it.
    Fixture fresh(6);
    fresh.quantized = fx.quantized;
    ASSERT_TRUE(fresh.run());
    for (uint64_t r = 0; r < 2; ++r) {
      for (uint64_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(2 * r + i);
        EXPECT_EQ(fx.line_optimize.value().streams[r][i].bits, fresh.line_optimize.value().streams[r][i].bits);
        const auto& mine = fx.line_serialize.value().streams[r][i];
        const auto& theirs = fresh.line_serialize.value().streams[r][i];
        ASSERT_EQ(mine.bit_size(), theirs.bit_size());
        // Rounds up to whole bytes, so a string of 13 bits compares two bytes, including the
        // unused bits of the last one.
        EXPECT_TRUE(std::equal(mine.data(), mine.data() + (mine.bit_size() + 7) / 8, theirs.data()));
        // Equal bits alone would not show that they are right, so the string is decoded against
        // the edited spectra too.
        const auto lines = testing::decode_lines(mine, i == 1, fx.quantized.coded_lines[i]);
        ASSERT_TRUE(lines.has_value());
        EXPECT_EQ(*lines, fx.quantized.streams[r][i].values);
      }
    }
  }
}

// The smallest coded range: a matrix of one column, with a single row for the long frame and eight
// for the short one.
TEST(PwcLdc, OneCodedLineAndOneBand) {
  Fixture fx(4);
  fx.quantized.coded_lines = {1, 1};
  for (auto& row : fx.quantized.streams)
    for (auto& f : row) std::fill(f.values.begin() + 1, f.values.end(), 0);
  for (auto& row : fx.quantized.streams)
    for (uint64_t w = 0; w < row[1].windows; ++w) row[1].row(w)[0] = static_cast<int32_t>(w);
  ASSERT_TRUE(fx.run());
  EXPECT_EQ(::vimo::zu::pwc::scale_factor_view(1, 48000, 1, false).columns, 1u);
  const auto sf = testing::decode_scale_factors(fx.sf_serialize.value().frames[0], false, 1, 48000, 1);
  ASSERT_TRUE(sf.has_value());
  EXPECT_EQ((*sf)[0], fx.factors.frames[0].indices.values[0]);
  // Band 1 lies past the single coded line, so it reads as 0 although its input is 60 or more.
  EXPECT_EQ((*sf)[1], 0);
  const auto lines = testing::decode_lines(fx.line_serialize.value().streams[1][1], true, 1);
  ASSERT_TRUE(lines.has_value());
  EXPECT_EQ(*lines, fx.quantized.streams[1][1].values);
}

TEST(PwcLdc, SerializeRefusesDecisionsForOtherNumbers) {
  Fixture fx(5);
  std::vector<async::Job> jobs;
  ASSERT_EQ(fx.line_optimize.append_jobs(jobs, fx.p81), VIMO_RC_OK);
  ASSERT_EQ(fx.sf_optimize.append_jobs(jobs, fx.p83), VIMO_RC_OK);
  ASSERT_TRUE(testing::run_all(jobs));
  // Changes one coefficient of row 1 after the search, so row 0 must still be written while row 1
  // must fail.
  fx.quantized.streams[1][0].values[3] += 1;
  fx.factors.frames[0].indices.values[0] += 1;  // not seen: Serialize codes Optimize's copy
  // run is called directly, without append_jobs; this works because configure has already selected
  // the current inputs.
  EXPECT_TRUE(fx.line_serialize.run(0));
  EXPECT_FALSE(fx.line_serialize.run(1));
  EXPECT_TRUE(fx.sf_serialize.run());
  // The writer reads the line counts in place, unlike the scale factors, so the move from 700 to
  // 1000 reaches it.
  fx.quantized.coded_lines[0] = 1000;  // another coded range
  EXPECT_FALSE(fx.sf_serialize.run());
  // A scale factor beyond 256 is refused.
  fx.factors.frames[1].indices.values[0] = 257;
  EXPECT_FALSE(fx.sf_optimize.run());
  // The ports are complete here, so the refusal comes from the rate, which has no band layout.
  ldc::scale_factors::Optimize odd;
  EXPECT_EQ(odd.configure({96000, 2048, 1}, fx.p83), VIMO_RC_ERROR);
  // Again with complete ports: the empty stream list is the reason.
  ldc::mdct_coefficients::Optimize none;
  EXPECT_EQ(none.configure({48000, 2048, {}}, fx.p81), VIMO_RC_ERROR);
}

// Each task refuses a plan that leaves one of its inputs unbound or gives it
// a block too short for a frame, and appends no job before a configure
// found its inputs.
TEST(PwcLdc, TasksRefuseMissingInputsAndBlocksWithoutAFrame) {
  Fixture fx(9);
  // Port sets with only the first of two inputs bound.
  PortSet half82{ports_of(82)}, half83{ports_of(83)}, half84{ports_of(84)};
  ASSERT_TRUE(half82.find(DataType::Any)->bind(&fx.lo_any));
  ASSERT_TRUE(half83.find(DataType::Any)->bind(&fx.sf_any));
  ASSERT_TRUE(half84.find(DataType::Any)->bind(&fx.so_any));
  // The coefficient search has a single input, so its partial case is a port set with nothing
  // bound.
  const PortSet none81{ports_of(81)};
  // Gives tasks of different types one form: configure takes just the block size and the ports,
  // the two things that vary, and append always uses the full port set.
  struct Case {
    const char* name;
    std::function<vimo_ReturnCode_t(uint64_t block, const PortSet&)> configure;
    std::function<vimo_ReturnCode_t(std::vector<async::Job>&)> append;
    const PortSet* whole;
    const PortSet* partial;
  };
  // New tasks instead of the fixture's, because those are already configured and would accept jobs
  // at once.
  ldc::mdct_coefficients::Optimize lo;
  ldc::mdct_coefficients::Serialize ls;
  ldc::scale_factors::Optimize so;
  ldc::scale_factors::Serialize ss;
  const PortSet &p81 = fx.p81, &p82 = fx.p82, &p83 = fx.p83, &p84 = fx.p84;
  const Case cases[] = {
      {"coefficient search",
       [&](uint64_t b, const PortSet& p) {
         return lo.configure({48000, b, {0, 1}}, p);
       },
       [&](std::vector<async::Job>& j) { return lo.append_jobs(j, p81); }, &p81, &none81},
      {"coefficient writer",
       [&](uint64_t b, const PortSet& p) {
         return ls.configure({48000, b, {0, 1}}, p);
       },
       [&](std::vector<async::Job>& j) { return ls.append_jobs(j, p82); }, &p82, &half82},
      {"scale-factor search",
       [&](uint64_t b, const PortSet& p) {
         return so.configure({48000, b, 1}, p);
       },
       [&](std::vector<async::Job>& j) { return so.append_jobs(j, p83); }, &p83, &half83},
      {"scale-factor writer",
       [&](uint64_t b, const PortSet& p) {
         return ss.configure({48000, b, 1}, p);
       },
       [&](std::vector<async::Job>& j) { return ss.append_jobs(j, p84); }, &p84, &half84},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<async::Job> jobs;
    // The order matters: first append on an untouched task, then again after a configure that
    // failed, then a block of 512 samples, which holds no frame. The list must still be empty
    // after all of these, and the same task must then work with good settings, so a refusal leaves
    // nothing behind that blocks it.
    EXPECT_EQ(c.append(jobs), VIMO_RC_ERROR);
    EXPECT_EQ(c.configure(2048, *c.partial), VIMO_RC_ERROR);
    EXPECT_EQ(c.append(jobs), VIMO_RC_ERROR);
    EXPECT_EQ(c.configure(512, *c.whole), VIMO_RC_ERROR);
    EXPECT_TRUE(jobs.empty());
    EXPECT_EQ(c.configure(2048, *c.whole), VIMO_RC_OK);
    EXPECT_EQ(c.append(jobs), VIMO_RC_OK);
    EXPECT_FALSE(jobs.empty());
  }
}

// The analysis and coding tasks over one signal: every line decodes from the
// bit strings within half a step of its MDCT value, and bands the stream
// cannot carry decode as zeros.
struct ChainCase {
  // Printed with failed expectations, since one helper serves all cases.
  const char* name;
  uint64_t rate;
  int32_t resolution;
  float quality;
};

// Fills both channels in a repeatable way. The second is half of the first plus noise of its own,
// so the two are strongly alike but not equal.
void fill_signal(testing::Input& in, uint64_t rate, uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> noise(0.0F, 0.02F);
  auto& x = in.samples(0);
  auto& y = in.samples(1);
  for (uint64_t n = 0; n < x.size(); ++n) {
    const double t = static_cast<double>(n) / static_cast<double>(rate);
    // A tone, a sweep, noise and a click.
    x[n] = 0.4F * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * t)) +
           0.2F * static_cast<float>(std::sin(2.0 * std::numbers::pi * (200.0 + 4000.0 * t) * t)) + noise(rng);
    y[n] = 0.5F * x[n] + noise(rng);
  }
  // The click covers 40 samples of the first channel; it is added after the second was derived, so
  // that one has none. The flag marks its start, and code_chain expects at least one short frame
  // in return.
  for (uint64_t n = 9000; n < 9040; ++n) x[n] += 0.9F;
  in.flags.flags[9000] = 1.0F;
}

// Codes six blocks and returns all bytes in a fixed order: for each block the PDU, then for each
// frame its scale factors and both spectrum rows. With check off, the spectra are not decoded from
// their own strings, but the PDU and scale-factor tests still run.
std::vector<std::vector<uint8_t>> code_chain(const ChainCase& c, uint64_t stages, bool check) {
  constexpr uint64_t kBlocks = 6;
  testing::Input in(c.rate, kBlocks * 2048 + 4096, 2);
  fill_signal(in, c.rate, 9);
  testing::Settings s;
  s.rate = c.rate;
  s.resolution = c.resolution;
  s.streams = {0, 1};
  ::vimo::zu::schema::ManagedConfig config;
  EXPECT_TRUE(task::testing::set_stream_count(config, 2));
  std::vector<std::unique_ptr<testing::AnalysisStage>> analysis;
  std::vector<std::unique_ptr<testing::CodingStage>> coding;
  for (uint64_t k = 0; k < stages; ++k) {
    analysis.push_back(std::make_unique<testing::AnalysisStage>());
    // Later analysis stages are wired to the first one, so the stages are linked and must be built
    // in this order.
    analysis.back()->wire(in, s, k == 0 ? nullptr : analysis.front().get());
    coding.push_back(std::make_unique<testing::CodingStage>());
    coding.back()->wire(*analysis.back(), s, &config);
    coding.back()->quality.quality = c.quality;
  }
  std::vector<std::vector<uint8_t>> out;
  bool saw_short = false;
  uint64_t misses = 0;
  for (uint64_t b = 0; b < kBlocks; ++b) {
    // Block b goes to stage b % stages: with three stages, blocks 0 and 3 share the first one, and
    // with one stage all blocks do.
    auto& a = *analysis[b % stages];
    auto& cs = *coding[b % stages];
    EXPECT_TRUE(a.analyse(static_cast<int64_t>(b * 2048), 2048, c.rate)) << c.name;
    EXPECT_TRUE(cs.code()) << c.name;
    const auto& q = cs.quantizer.value();
    // The PDU reads back from its bytes alone to the same numbers.
    const auto& pdu = cs.serialize.bits();
    std::vector<uint8_t> bytes(pdu.byte_size());
    EXPECT_EQ(pdu.copy_to_bytes(bytes.data(), bytes.size()), VIMO_RC_OK);
    out.push_back(bytes);
    const auto read = testing::read_pdu(pdu, *config.audio_stream_ix_bw(), 2, c.rate, c.resolution);
    EXPECT_TRUE(read.has_value()) << c.name;
    if (read.has_value()) {
      EXPECT_EQ(read->group_sizes, (std::vector<uint64_t>{2}));
      for (uint64_t i = 0; i < 2; ++i) {
        const auto& g = read->frames[i].groups[0];
        EXPECT_EQ(read->frames[i].window_type, static_cast<uint32_t>(a.subblocker.value().window_types[i]));
        EXPECT_EQ(g.coded_lines, q.coded_lines[i]);
        // Compares the spectra read from the PDU with the quantizer's output, not with the
        // separate strings, so an error in how the strings are packed would show here.
        for (uint64_t r = 0; r < 2; ++r) EXPECT_EQ(g.lines[r], q.streams[r][i].values) << c.name;
      }
    }
    for (uint64_t i = 0; i < 2; ++i) {
      const bool short_frame = q.short_flags[i] == 1;
      saw_short |= short_frame;
      const auto& sf_bits = cs.sf_serialize.value().frames[i];
      out.emplace_back(sf_bits.data(), sf_bits.data() + sf_bits.byte_size());
      const auto sf = testing::decode_scale_factors(sf_bits, short_frame, q.coded_lines[i], c.rate, c.resolution);
      EXPECT_TRUE(sf.has_value()) << c.name;
      if (!sf.has_value()) continue;
      for (uint64_t r = 0; r < 2; ++r) {
        const auto& bits = cs.line_serialize.value().streams[r][i];
        // Stored before the test of check, so runs with and without it return lists of the same
        // length and order.
        out.emplace_back(bits.data(), bits.data() + bits.byte_size());
        if (!check) continue;
        const auto lines = testing::decode_lines(bits, short_frame, q.coded_lines[i]);
        EXPECT_TRUE(lines.has_value()) << c.name;
        if (!lines.has_value()) continue;
        const auto decoded = testing::dequantize(*lines, *sf, short_frame, c.rate, c.resolution);
        const auto& x = cs.mdct.value().streams[r][i].values;
        const auto& indices = cs.scale_factors.value().frames[i].indices;
        const auto edges = short_frame ? ::vimo::zu::pwc::short_band_edges(c.rate, c.resolution)
                                       : ::vimo::zu::pwc::long_band_edges(c.rate, c.resolution);
        const uint64_t lines_per_window = short_frame ? 128 : 1024;
        for (uint64_t n = 0; n < x.size(); ++n) {
          const uint64_t line = n % lines_per_window;
          const uint64_t g = short_frame ? n / lines_per_window / 4 : 0;
          const uint64_t band =
              static_cast<uint64_t>(std::upper_bound(edges.begin(), edges.end(), line) - edges.begin()) - 1;
          const int32_t k = indices.values[g * indices.lines + band];
          // A silent band must decode to exact zeros and its input must be below 1 in size.
          // Elsewhere the error may reach half a step, with 0.1 percent added for float rounding:
          // a step of 2 allows 1.001.
          const bool ok = k == ::vimo::zu::pwc::kSilentBandIndex
                              ? decoded[n] == 0.0F && std::fabs(x[n]) < 1.0F
                              : std::fabs(decoded[n] - x[n]) <=
                                    0.5F * ::vimo::zu::pwc::quantizer_steps()[static_cast<uint64_t>(k)] * 1.001F;
          // Counted and reported once per run, as a separate expectation per line could flood the
          // log.
          if (!ok) ++misses;
        }
      }
    }
  }
  // Without a short frame the branches for them would pass untested, so each case has to produce
  // one.
  EXPECT_TRUE(saw_short) << c.name;
  EXPECT_EQ(misses, 0u) << c.name;
  return out;
}

TEST(PwcChain, LinesDecodeWithinHalfAStep) {
  const ChainCase cases[] = {
      {"32 kHz fine", 32000, 0, 20.0F},
      {"44.1 kHz coarse", 44100, 1, -20.0F},
      {"48 kHz fine", 48000, 2, 10.0F},
      {"48 kHz coarse", 48000, 0, -40.0F},
  };
  for (const ChainCase& c : cases) {
    // The single-stage run does the full check; the second run needs to match its bytes only, so
    // it can skip the costly decoding.
    const auto one = code_chain(c, 1, true);
    // Three stages taking the blocks in turn code the same bits.
    EXPECT_EQ(one, code_chain(c, 3, false)) << c.name;
  }
}

// The PDUs of six blocks coded with bandwidth extension and rotation, and
// how many frames had rotations and BWE gains.
struct ExtendedRun {
  // One entry per block; the two counters below serve to show that the tools under test were in
  // use.
  std::vector<std::vector<uint8_t>> pdus;
  uint64_t rotated = 0;
  uint64_t with_gains = 0;
};

// Same walk through the blocks as code_chain, but with another noise seed and the extended coding
// wired in. It decodes nothing and leaves the comparison to the caller.
ExtendedRun code_extended(const ChainCase& c, uint64_t stages) {
  constexpr uint64_t kBlocks = 6;
  testing::Input in(c.rate, kBlocks * 2048 + 4096, 2);
  fill_signal(in, c.rate, 11);
  testing::Settings s;
  s.rate = c.rate;
  s.resolution = c.resolution;
  s.streams = {0, 1};
  ::vimo::zu::schema::ManagedConfig config;
  EXPECT_TRUE(task::testing::set_stream_count(config, 2));
  std::vector<std::unique_ptr<testing::AnalysisStage>> analysis;
  std::vector<std::unique_ptr<testing::CodingStage>> coding;
  for (uint64_t k = 0; k < stages; ++k) {
    analysis.push_back(std::make_unique<testing::AnalysisStage>());
    analysis.back()->wire(in, s, k == 0 ? nullptr : analysis.front().get());
    coding.push_back(std::make_unique<testing::CodingStage>());
    coding.back()->wire(*analysis.back(), s, &config, true);
    coding.back()->quality.quality = c.quality;
  }
  ExtendedRun out;
  for (uint64_t b = 0; b < kBlocks; ++b) {
    auto& a = *analysis[b % stages];
    auto& cs = *coding[b % stages];
    EXPECT_TRUE(a.analyse(static_cast<int64_t>(b * 2048), 2048, c.rate)) << c.name;
    EXPECT_TRUE(cs.code()) << c.name << " block " << b;
    const auto& pdu = cs.serialize.bits();
    std::vector<uint8_t> bytes(pdu.byte_size());
    EXPECT_EQ(pdu.copy_to_bytes(bytes.data(), bytes.size()), VIMO_RC_OK);
    out.pdus.push_back(bytes);
    // Counts frames with at least one rotation, whatever their number.
    for (const auto& frame : cs.pca.value().rotations) out.rotated += frame.empty() ? 0 : 1;
    // Looks at the first row alone, which is enough to show that gains occur.
    for (const auto& frame : cs.bwe.value().parameters[0]) out.with_gains += has_gains(frame) ? 1 : 0;
  }
  return out;
}

TEST(PwcChain, BandwidthExtensionAndRotationCodeAlikeInAnyNumberOfStages) {
  const ChainCase cases[] = {
      {"32 kHz", 32000, 0, 0.0F},
      {"44.1 kHz", 44100, 1, -20.0F},
      {"48 kHz", 48000, 0, 10.0F},
  };
  for (const ChainCase& c : cases) {
    const ExtendedRun one = code_extended(c, 1);
    // Equal PDUs would prove little if no frame had used rotation or gains, so both counts must be
    // above zero first.
    EXPECT_GT(one.rotated, 0u) << c.name;
    EXPECT_GT(one.with_gains, 0u) << c.name;
    EXPECT_EQ(one.pdus, code_extended(c, 3).pdus) << c.name;
  }
}

}  // namespace v3denc_task_pwc_ldc_tasks_test
}  // namespace vimo::v3denc::v1::task::zu::pwc
