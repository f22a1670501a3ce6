#include "v3denc/task/pwc/serialize_task.h"

#include <gtest/gtest.h>

#include <bit>
#include <deque>
#include <random>
#include <string>

#include "comp/zu/schema/testing/bits.h"
#include "v3denc/task/awc/testing/test_inverse.h"
#include "v3denc/task/pwc/testing/test_chain.h"

namespace vimo::v3denc::v1::task::zu::pwc {
namespace v3denc_task_pwc_serialize_task_test {

using ::vimo::zu::schema::testing::bits_of;
using ::vimo::zu::schema::testing::field;
using ::vimo::zu::schema::testing::size_code;

// How a block's LDC payloads are bound: as bits alternating 1, 0, 1, ...;
// as zero bits; or as decisions that state their length (the PDU counted).
enum class Payloads { Pattern, Zeros, Counted };

// n bits alternating 1, 0, 1, ... (zeros with `zeros`)
void fill(::vimo::zu::schema::BitWriter& w, uint64_t n, bool zeros = false) {
  w.clear();
  for (uint64_t i = 0; i < n; ++i) EXPECT_TRUE(w.put(zeros ? 0 : (i + 1) % 2, 1));
}
std::string pattern(uint64_t n) {
  std::string out;
  for (uint64_t i = 0; i < n; ++i) out += (i + 1) % 2 ? '1' : '0';
  return out;
}

// Groups of the given stream counts over frames of the given window types,
// every frame with `coded_lines` lines, 5 scale-factor bits and
// `line_bits` coefficient bits per stream.
struct Block {
  ::vimo::zu::schema::ManagedConfig config;
  TransformSubblocker::MyOutput windows;
  std::deque<Quantizer::MyOutput> quantized;
  std::deque<ldc::scale_factors::Serialize::MyOutput> sf;
  std::deque<ldc::mdct_coefficients::Serialize::MyOutput> lines;
  std::deque<ldc::scale_factors::Optimize::MyOutput> sf_decisions;
  std::deque<ldc::mdct_coefficients::Optimize::MyOutput> line_decisions;
  std::deque<AnyValue> anys;
  PortSet ports{ports_of(77)};
  Serialize task;
  Payloads payloads;

  Block(const std::vector<uint64_t>& groups, const std::vector<int32_t>& types, uint64_t coded_lines,
        uint64_t line_bits, Payloads how = Payloads::Pattern)
      : payloads(how) {
    uint64_t total = 0;
    for (uint64_t n : groups) total += n;
    EXPECT_TRUE(task::testing::set_stream_count(config, total));
    windows.window_types = types;
    anys.push_back(AnyValue::of(windows));
    const bool zeros = how == Payloads::Zeros;
    for (uint64_t n : groups) {
      auto& q = quantized.emplace_back();
      auto& s = sf.emplace_back();
      auto& l = lines.emplace_back();
      auto& sd = sf_decisions.emplace_back();
      auto& ld = line_decisions.emplace_back();
      for (int32_t t : types) {
        q.coded_lines.push_back(coded_lines);
        q.short_flags.push_back(t == kEightShort ? 1 : 0);
        fill(s.frames.emplace_back(), 5, zeros);
        sd.frames.push_back({nullptr, 5});
      }
      l.streams.resize(n);
      for (auto& row : l.streams)
        for (uint64_t f = 0; f < types.size(); ++f) fill(row.emplace_back(), line_bits, zeros);
      ld.streams.assign(n, std::vector<ldc::Decision>(types.size(), ldc::Decision{nullptr, line_bits}));
      anys.push_back(AnyValue::of(q));
      if (how == Payloads::Counted) {
        anys.push_back(AnyValue::of(sd));
        anys.push_back(AnyValue::of(ld));
      } else {
        anys.push_back(AnyValue::of(s));
        anys.push_back(AnyValue::of(l));
      }
    }
    EXPECT_TRUE(ports.find(DataType::ZuConfig)->bind(&config));
    for (auto& a : anys) EXPECT_TRUE(ports.find(DataType::Any)->bind(&a));
  }
  vimo_ReturnCode_t run(int64_t resolution = 0) {
    const vimo_ReturnCode_t configured = task.configure({48000, resolution}, ports);
    if (configured != VIMO_RC_OK) return configured;
    std::vector<async::Job> jobs;
    return task.append_jobs(jobs, ports);
  }
  uint64_t streams() const {
    uint64_t n = 0;
    for (uint64_t g : task.group_sizes()) n += g;
    return n;
  }
  std::string header(uint64_t payload) const {
    return field(1, 3) + field(task.group_sizes().size() == 0 ? 0 : streams() - 1, *config.audio_stream_ix_bw()) +
           size_code(payload);
  }
};

TEST(PwcSerialize, OneGroupOneStreamBitByBit) {
  Block b({1}, {kLongWindow}, 1024, 12);
  ASSERT_EQ(b.run(1), VIMO_RC_OK);
  const std::string payload = std::string("0")            // one group
                              + field(0, 2) + "1" + "00"  // long window, shared and absent BWE
                              + "10"                      // resolution 1
                              + field(1023, 10) + pattern(5) + "0" + pattern(12);
  EXPECT_EQ(bits_of(b.task.bits()), b.header(payload.size()) + payload);
}

TEST(PwcSerialize, GroupsAndShortFrames) {
  // Two groups of one stream: no pair or rotation bits; the first group's
  // count takes bits(0) = 0 bits.
  Block two({1, 1}, {kEightShort}, 128, 3);
  ASSERT_EQ(two.run(2), VIMO_RC_OK);
  const std::string group = "11" + field(127, 7) + pattern(5) + "0" + pattern(3);
  const std::string payload = "10" + field(1, 2) + "100" + group + group;
  EXPECT_EQ(bits_of(two.task.bits()), two.header(payload.size()) + payload);
  // A group of three streams and one of one: the count 2 in bits(2) bits,
  // and the three-stream group writes its empty pair and rotation bits.
  Block mixed({3, 1}, {kStopWindow}, 1, 2);
  ASSERT_EQ(mixed.run(0), VIMO_RC_OK);
  const std::string stream = "0" + pattern(2);
  const std::string p2 = "10" + field(2, 2) + field(3, 2) + "100" + "0" + "00" + field(0, 10) + pattern(5) + stream +
                         stream + stream + "0" + field(0, 10) + pattern(5) + stream;
  EXPECT_EQ(bits_of(mixed.task.bits()), mixed.header(p2.size()) + p2);
}

TEST(PwcSerialize, PayloadSizeCodes) {
  // Payload = 1 + 2 + 3 + 1 + 10 + 5 + 1 + line bits for one long frame.
  for (const uint64_t payload : {256u, 257u}) {
    Block b({1}, {kLongWindow}, 1024, payload - 23);
    ASSERT_EQ(b.run(), VIMO_RC_OK);
    const std::string bits = bits_of(b.task.bits());
    const uint64_t w = *b.config.audio_stream_ix_bw();
    EXPECT_EQ(bits.size(), 3 + w + size_code(payload).size() + payload);
    EXPECT_EQ(bits.substr(3 + w, size_code(payload).size()), size_code(payload));
  }
  EXPECT_EQ(size_code(256), "0" + field(255, 8));
  EXPECT_EQ(size_code(257), "10" + field(0, 9));
}

TEST(PwcSerialize, Refusals) {
  Block lines({1}, {kLongWindow}, 0, 4);  // no coded line
  EXPECT_EQ(lines.run(), VIMO_RC_ERROR);
  Block short_frame({1}, {kEightShort}, 129, 4);  // more lines than a short window holds
  EXPECT_EQ(short_frame.run(), VIMO_RC_ERROR);
  Block type({1}, {4}, 10, 4);
  EXPECT_EQ(type.run(), VIMO_RC_ERROR);
  Block resolution({1}, {kLongWindow}, 10, 4);
  EXPECT_EQ(resolution.run(3), VIMO_RC_ERROR);
  Block frames({1}, {kLongWindow, kLongWindow}, 10, 4);
  frames.sf[0].frames.pop_back();
  EXPECT_EQ(frames.run(), VIMO_RC_ERROR);
  // Unequal lists of group outputs.
  Block unequal({1}, {kLongWindow}, 10, 4);
  Quantizer::MyOutput extra;
  AnyValue extra_any = AnyValue::of(extra);
  ASSERT_TRUE(unequal.ports.find(DataType::Any)->bind(&extra_any));
  EXPECT_EQ(unequal.run(), VIMO_RC_ERROR);
}

// A block of one group with BWE gains in every stream, one difference pair
// and one rotation.
struct BweBlock : Block {
  memory::Manager manager = memory::Manager::heap();
  PCA::MyOutput rotations;
  BWEdiff::MyOutput bwe;
  ldc::bwe::Serialize::MyOutput gains;

  explicit BweBlock(uint64_t n, Payloads how = Payloads::Pattern) : Block({n}, {kLongWindow}, 1024, 2, how) {
    rotations.rotations = {{{0, 2, 1, 5, {3, 0, 16, 31, 1}}}};
    bwe.diff_pairs = {{{0, 1}}};
    bwe.parameters.resize(n);
    gains.streams.resize(n);
    for (uint64_t r = 0; r < n; ++r) {
      vimo_zu_bwe_Data_t& d = bwe.parameters[r].emplace_back();
      d.resolution = 0;
      d.gain_step = 3;
      d.first_band = 22;
      d.source_begin = 10;
      d.source_end = 352;
      EXPECT_TRUE(::vimo::zu::Buffer2d<int32_t>::resize(d.gains, {1, 42}, manager));
      auto& g = gains.streams[r].emplace_back();
      g.has_data = true;
      fill(g.bits, 4, how == Payloads::Zeros);
    }
  }
  void bind_all() {
    for (AnyValue a : {AnyValue::of(rotations), AnyValue::of(bwe), AnyValue::of(gains)}) {
      anys.push_back(a);
      EXPECT_TRUE(ports.find(DataType::Any)->bind(&anys.back()));
    }
  }
};

TEST(PwcSerialize, DifferencePairsRotationsAndBweGains) {
  BweBlock b(3);
  b.bind_all();
  ASSERT_EQ(b.run(0), VIMO_RC_OK);
  const std::string row = "0" + pattern(2) + field(10, 10) + field(351, 10) + pattern(4);
  const std::string payload = std::string("0") + field(0, 2) + "1"  // one group, long window, shared BWE settings
                              + "1" + "0" + "0" + field(22, 6) +
                              field(3, 2)                              // gains, no powers, layout 0, first band, step
                              + "0"                                    // resolution 0
                              + "1" + "0" + field(0, 2) + field(1, 2)  // one difference pair (0, 1)
                              + "1" + "0" + field(0, 2) + field(2, 2) + "1"  // one rotation (0, 2), an angle per band
                              + field(3, 5) + field(0, 5) + field(16, 5) + field(31, 5) + field(1, 5) +
                              field(1023, 10) + pattern(5) + row + row + row;
  EXPECT_EQ(bits_of(b.task.bits()), b.header(payload.size()) + payload);

  // One stream with its own first band: every row carries its settings.
  BweBlock own(3);
  own.bwe.parameters[2][0].first_band = 30;
  own.rotations.rotations[0][0].per_band = 0;
  own.bind_all();
  ASSERT_EQ(own.run(0), VIMO_RC_OK);
  auto settings = [](uint64_t first) { return std::string("1") + "0" + "0" + field(first, 6) + field(3, 2); };
  const std::string p2 = std::string("0") + field(0, 2) + "0" + "0" + "1" + "0" + field(0, 2) + field(1, 2) + "1" +
                         "0" + field(0, 2) + field(2, 2) + "0" + field(3, 5) + field(1023, 10) + pattern(5) + "0" +
                         pattern(2) + settings(22) + field(10, 10) + field(351, 10) + pattern(4) + "0" + pattern(2) +
                         settings(22) + field(10, 10) + field(351, 10) + pattern(4) + "0" + pattern(2) + settings(30) +
                         field(10, 10) + field(351, 10) + pattern(4);
  EXPECT_EQ(bits_of(own.task.bits()), own.header(p2.size()) + p2);
}

TEST(PwcSerialize, BweAndRotationRefusals) {
  {
    BweBlock powers(2);  // per-stream powers have no coding
    powers.rotations.rotations[0].clear();
    EXPECT_TRUE(::vimo::zu::Buffer2d<int32_t>::resize(powers.bwe.parameters[1][0].powers, {1, 42}, powers.manager));
    powers.bind_all();
    EXPECT_EQ(powers.run(0), VIMO_RC_ERROR);
  }
  {
    BweBlock missing(2);  // gains without their bits
    missing.rotations.rotations[0].clear();
    missing.gains.streams[1][0].has_data = false;
    missing.bind_all();
    EXPECT_EQ(missing.run(0), VIMO_RC_ERROR);
  }
  {
    BweBlock too_many(2);  // two rotations in a group of two streams
    too_many.rotations.rotations[0] = {{0, 1, 0, 5, {1, 1, 1, 1, 1}}, {0, 1, 0, 5, {2, 2, 2, 2, 2}}};
    too_many.bind_all();
    EXPECT_EQ(too_many.run(0), VIMO_RC_ERROR);
  }
  {
    BweBlock angle(3);  // an angle index past 31
    angle.rotations.rotations[0][0].angles[4] = 32;
    angle.bind_all();
    EXPECT_EQ(angle.run(0), VIMO_RC_ERROR);
  }
  {
    BweBlock unmatched(2);  // BWE data without the gain bits
    unmatched.anys.push_back(AnyValue::of(unmatched.bwe));
    EXPECT_TRUE(unmatched.ports.find(DataType::Any)->bind(&unmatched.anys.back()));
    EXPECT_EQ(unmatched.run(0), VIMO_RC_ERROR);
  }
}

// Bound to the decisions, the PDU is the one written with every LDC payload
// zero, bit for bit: each field and the payload size code as written.
TEST(PwcSerialize, ACountedPduIsTheWrittenOneWithBlankPayloads) {
  const struct {
    std::vector<uint64_t> groups;
    std::vector<int32_t> types;
    uint64_t coded_lines;
    uint64_t line_bits;
    int64_t resolution;
  } cases[] = {
      {{1}, {kLongWindow}, 1024, 12, 1},
      {{1, 1}, {kEightShort}, 128, 3, 2},
      {{3, 1}, {kStopWindow}, 1, 2, 0},
      {{2}, {kLongWindow, kEightShort}, 100, 0, 0},
      // Payloads of 256 and 257 bits, on either side of a longer size code;
      // a payload over a thousand 64-bit words.
      {{1}, {kLongWindow}, 1024, 233, 0},
      {{1}, {kLongWindow}, 1024, 234, 0},
      {{2}, {kLongWindow, kLongWindow}, 1024, 64 * 1000 + 17, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line_bits);
    Block zeros(c.groups, c.types, c.coded_lines, c.line_bits, Payloads::Zeros);
    Block counted(c.groups, c.types, c.coded_lines, c.line_bits, Payloads::Counted);
    Block pattern(c.groups, c.types, c.coded_lines, c.line_bits);
    ASSERT_EQ(zeros.run(c.resolution), VIMO_RC_OK);
    ASSERT_EQ(counted.run(c.resolution), VIMO_RC_OK);
    ASSERT_EQ(pattern.run(c.resolution), VIMO_RC_OK);
    EXPECT_EQ(bits_of(counted.task.bits()), bits_of(zeros.task.bits()));
    EXPECT_EQ(counted.task.bits().total_bits(), pattern.task.bits().total_bits());
  }
  BweBlock zeros(3, Payloads::Zeros);
  BweBlock counted(3, Payloads::Counted);
  zeros.bind_all();
  counted.bind_all();
  ASSERT_EQ(zeros.run(0), VIMO_RC_OK);
  ASSERT_EQ(counted.run(0), VIMO_RC_OK);
  EXPECT_EQ(bits_of(counted.task.bits()), bits_of(zeros.task.bits()));
}

TEST(PwcSerialize, CountRefusals) {
  {
    // Bits and decisions of the same group.
    Block both({1}, {kLongWindow}, 10, 4);
    for (AnyValue a : {AnyValue::of(both.sf_decisions[0]), AnyValue::of(both.line_decisions[0])}) {
      both.anys.push_back(a);
      ASSERT_TRUE(both.ports.find(DataType::Any)->bind(&both.anys.back()));
    }
    EXPECT_EQ(both.run(), VIMO_RC_ERROR);
  }
  {
    // Decisions for one frame less than the block has, in the scale
    // factors or in a stream's row.
    Block frames({1}, {kLongWindow, kLongWindow}, 10, 4, Payloads::Counted);
    frames.sf_decisions[0].frames.pop_back();
    EXPECT_EQ(frames.run(), VIMO_RC_ERROR);
    Block extra({1}, {kLongWindow}, 10, 4, Payloads::Counted);  // one frame more
    extra.sf_decisions[0].frames.push_back({nullptr, 5});
    EXPECT_EQ(extra.run(), VIMO_RC_ERROR);
    Block row({2}, {kLongWindow}, 10, 4, Payloads::Counted);
    row.line_decisions[0].streams[1].pop_back();
    EXPECT_EQ(row.run(), VIMO_RC_ERROR);
  }
  {
    // Two choices.
    Block two({1}, {kLongWindow}, 10, 4);
    BestSolution::MyOutput a, b;
    for (AnyValue v : {AnyValue::of(a), AnyValue::of(b)}) {
      two.anys.push_back(v);
      ASSERT_TRUE(two.ports.find(DataType::Any)->bind(&two.anys.back()));
    }
    EXPECT_EQ(two.run(), VIMO_RC_ERROR);
  }
}

// After a choice the PDU is written only for the pass the search ends with:
// a best pass saved earlier is written as it was when saved, whatever the
// passes after it left in the quantiser.
// Two streams the coder has work on: a tone over noise on the first, noise
// with a 30-sample click (flagged as a transient) on the second.
struct ToneNoiseClick {
  uint32_t seed;
  double cycles;
  float amplitude;
  uint64_t click;
};

void fill_tone_noise_click(task::zu::pwc::testing::Input& in, const ToneNoiseClick& c) {
  std::mt19937 rng(c.seed);
  std::normal_distribution<float> noise(0.0F, 0.05F);
  task::zu::pwc::testing::fill_tone(in.samples(0), c.cycles, c.amplitude);
  for (float& v : in.samples(0)) v += noise(rng);
  for (float& v : in.samples(1)) v = noise(rng);
  for (uint64_t n = c.click; n < c.click + 30; ++n) in.samples(1)[n] += 0.8F;
  in.flags.flags[c.click] = 1.0F;
}

// A two-stream configuration with the analysis and coding stages wired to it.
struct StereoChain {
  ::vimo::zu::schema::ManagedConfig config;
  task::zu::pwc::testing::AnalysisStage analysis;
  task::zu::pwc::testing::CodingStage coding;

  bool wire(task::zu::pwc::testing::Input& in, const task::zu::pwc::testing::Settings& s, bool extended) {
    if (!task::testing::set_stream_count(config, 2)) return false;
    analysis.wire(in, s, nullptr);
    coding.wire(analysis, s, &config, extended);
    return true;
  }
};

TEST(PwcSerialize, AfterAChoiceOnlyTheSearchsLastPassIsWritten) {
  using W = BestSolution::Writing;
  Block fresh({1}, {kLongWindow}, 1024, 12);
  ASSERT_EQ(fresh.run(), VIMO_RC_OK);
  const std::string saved = bits_of(fresh.task.bits());

  Block b({1}, {kLongWindow}, 1024, 12);
  BestSolution::MyOutput choice;
  b.anys.push_back(AnyValue::of(choice));
  ASSERT_TRUE(b.ports.find(DataType::Any)->bind(&b.anys.back()));
  choice.writing = W::Save;
  ASSERT_EQ(b.run(), VIMO_RC_OK);
  EXPECT_EQ(b.task.bits().total_bits(), 0U);
  // A later pass with other line counts, thrown away.
  b.quantized[0].coded_lines[0] = 200;
  choice.writing = W::Skip;
  std::vector<async::Job> jobs;
  ASSERT_EQ(b.task.append_jobs(jobs, b.ports), VIMO_RC_OK);
  EXPECT_EQ(b.task.bits().total_bits(), 0U);
  choice.writing = W::Saved;
  ASSERT_EQ(b.task.append_jobs(jobs, b.ports), VIMO_RC_OK);
  EXPECT_EQ(bits_of(b.task.bits()), saved);
  // Written once: a second end without a save refuses, and keeps the bits.
  EXPECT_EQ(b.task.append_jobs(jobs, b.ports), VIMO_RC_ERROR);
  EXPECT_EQ(bits_of(b.task.bits()), saved);
  // The current pass, at its own line count.
  choice.writing = W::Current;
  ASSERT_EQ(b.task.append_jobs(jobs, b.ports), VIMO_RC_OK);
  Block later({1}, {kLongWindow}, 200, 12);
  ASSERT_EQ(later.run(), VIMO_RC_OK);
  EXPECT_EQ(bits_of(b.task.bits()), bits_of(later.task.bits()));
  EXPECT_TRUE(jobs.empty());
}

// The writers after a choice, over a block's passes at several qualities:
// every block's written LDC payloads and PDU are bit for bit those of a
// fresh pass at the quality of the block's best, whether that is the last
// pass or one saved before others (one of them at the best's own quality
// again), up to the stream's last block.
TEST(PwcSerialize, WritersAfterAChoiceWriteTheBestPassAsAFreshPass) {
  using W = BestSolution::Writing;
  constexpr uint64_t kBlocks = 3;
  struct Pass {
    float quality;
    W writing;
  };
  struct Case {
    const char* name;
    std::vector<Pass> passes;
    float best;
  };
  const Case cases[] = {
      {"last pass best", {{0.0F, W::Save}, {30.0F, W::Skip}, {10.0F, W::Current}}, 10.0F},
      {"saved best", {{-20.0F, W::Skip}, {5.0F, W::Save}, {40.0F, W::Skip}, {25.0F, W::Saved}}, 5.0F},
      {"saved, then its quality again", {{5.0F, W::Save}, {-10.0F, W::Skip}, {5.0F, W::Saved}}, 5.0F},
      {"one pass", {{15.0F, W::Current}}, 15.0F},
  };
  for (const bool extended : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.name << ", extended " << extended);
      task::zu::pwc::testing::Input in(48000, kBlocks * 2048 + 4096, 2);
      fill_tone_noise_click(in, {9, 17.0, 0.4F, 2600});
      task::zu::pwc::testing::Settings s;
      s.streams = {0, 1};
      StereoChain chain;
      ASSERT_TRUE(chain.wire(in, s, extended));
      auto& [config, analysis, coding] = chain;

      BestSolution::MyOutput choice;
      AnyValue choice_any = AnyValue::of(choice);
      PortSet line_ports(ports_of(82));
      PortSet factor_ports(ports_of(84));
      for (void* any : {coding.line_optimize.output(), coding.quantizer.output(), static_cast<void*>(&choice_any)})
        ASSERT_TRUE(line_ports.find(DataType::Any)->bind(any));
      for (void* any : {coding.sf_optimize.output(), coding.quantizer.output(), static_cast<void*>(&choice_any)})
        ASSERT_TRUE(factor_ports.find(DataType::Any)->bind(any));
      ldc::mdct_coefficients::Serialize lines;
      ldc::scale_factors::Serialize factors;
      ASSERT_EQ(lines.configure({48000, 2048, {0, 1}}, line_ports), VIMO_RC_OK);
      ASSERT_EQ(factors.configure({48000, 2048, 0}, factor_ports), VIMO_RC_OK);
      PortSet pdu_ports(ports_of(77));
      std::vector<void*> pdu_inputs = {analysis.subblocker.output(), coding.quantizer.output(), factors.output(),
                                       lines.output(), static_cast<void*>(&choice_any)};
      if (extended)
        for (void* any : {coding.pca.output(), coding.bwe_diff.output(), coding.bwe_serialize.output()})
          pdu_inputs.push_back(any);
      for (void* any : pdu_inputs) ASSERT_TRUE(pdu_ports.find(DataType::Any)->bind(any));
      ASSERT_TRUE(pdu_ports.find(DataType::ZuConfig)->bind(&config));
      Serialize pdu;
      ASSERT_EQ(pdu.configure({48000, 0}, pdu_ports), VIMO_RC_OK);

      for (uint64_t b = 0; b < kBlocks; ++b) {
        SCOPED_TRACE(b);
        ASSERT_TRUE(analysis.analyse(static_cast<int64_t>(b * 2048), 2048, 48000));
        // The fresh pass at the best's quality, written without a choice.
        coding.quality.quality = c.best;
        ASSERT_TRUE(coding.code());
        const std::string fresh = bits_of(coding.serialize.bits());
        std::vector<std::vector<std::string>> fresh_lines;
        for (const auto& row : coding.line_serialize.value().streams) {
          fresh_lines.emplace_back();
          for (const auto& frame : row) fresh_lines.back().push_back(bits_of(frame));
        }
        std::vector<std::string> fresh_factors;
        for (const auto& frame : coding.sf_serialize.value().frames) fresh_factors.push_back(bits_of(frame));
        for (const Pass& p : c.passes) {
          coding.quality.quality = p.quality;
          ASSERT_TRUE(coding.code());
          choice.writing = p.writing;
          std::vector<async::Job> jobs;
          ASSERT_EQ(lines.append_jobs(jobs, line_ports), VIMO_RC_OK);
          ASSERT_EQ(factors.append_jobs(jobs, factor_ports), VIMO_RC_OK);
          const bool writes = p.writing == W::Current || p.writing == W::Saved;
          EXPECT_EQ(jobs.empty(), !writes);
          ASSERT_TRUE(task::zu::pwc::testing::run_all(jobs));
          ASSERT_EQ(pdu.append_jobs(jobs, pdu_ports), VIMO_RC_OK);
        }
        EXPECT_EQ(bits_of(pdu.bits()), fresh);
        ASSERT_EQ(lines.value().streams.size(), fresh_lines.size());
        ASSERT_EQ(factors.value().frames.size(), fresh_factors.size());
        for (uint64_t f = 0; f < fresh_factors.size(); ++f) {
          for (uint64_t r = 0; r < fresh_lines.size(); ++r)
            EXPECT_EQ(bits_of(lines.value().streams[r][f]), fresh_lines[r][f]) << r << " " << f;
          EXPECT_EQ(bits_of(factors.value().frames[f]), fresh_factors[f]) << f;
        }
      }
      // What a block saved is written once: the end of a search that saved
      // nothing refuses.
      choice.writing = W::Saved;
      std::vector<async::Job> jobs;
      EXPECT_EQ(lines.append_jobs(jobs, line_ports), VIMO_RC_ERROR);
      EXPECT_EQ(factors.append_jobs(jobs, factor_ports), VIMO_RC_ERROR);
      EXPECT_EQ(pdu.append_jobs(jobs, pdu_ports), VIMO_RC_ERROR);
    }
}

// The coding chain over music-like and silent input at each rate, from the
// quality floor (every band silent) to a quality far above any budget, with
// and without bandwidth extension and rotation: every block's counted PDU
// has the size of the written one, and the same fields ahead of its payload.
TEST(PwcSerialize, EveryCodedBlockCountsAsWritten) {
  constexpr uint64_t kBlocks = 4;
  uint64_t largest = 0;
  for (const uint64_t rate : {32000u, 44100u, 48000u})
    for (const bool silent : {false, true})
      for (const bool extended : {false, true})
        for (const float quality : {kQualityFloor, -40.0F, 0.0F, 20.0F, 80.0F}) {
          SCOPED_TRACE(::testing::Message()
                       << rate << " Hz, silent " << silent << ", extended " << extended << ", quality " << quality);
          task::zu::pwc::testing::Input in(rate, kBlocks * 2048 + 4096, 2);
          if (!silent) fill_tone_noise_click(in, {5, 21.0, 0.5F, 5000});
          task::zu::pwc::testing::Settings s;
          s.rate = rate;
          s.streams = {0, 1};
          StereoChain chain;
          ASSERT_TRUE(chain.wire(in, s, extended));
          auto& [config, analysis, coding] = chain;
          coding.quality.quality = quality;
          for (uint64_t b = 0; b < kBlocks; ++b) {
            ASSERT_TRUE(analysis.analyse(static_cast<int64_t>(b * 2048), 2048, rate));
            ASSERT_TRUE(coding.code()) << b;
            const auto& written = coding.serialize.bits();
            const auto& counted = coding.count.bits();
            ASSERT_EQ(counted.total_bits(), written.total_bits()) << b;
            // Every field bit the count sets is set in the written PDU.
            const std::string w = bits_of(written);
            const std::string c = bits_of(counted);
            uint64_t unset = 0;
            for (uint64_t i = 0; i < c.size(); ++i) unset += c[i] == '1' && w[i] != '1' ? 1 : 0;
            EXPECT_EQ(unset, 0U) << b;
            largest = std::max<uint64_t>(largest, written.total_bits());
          }
        }
  // The highest quality codes far more than a 128 kbit/s budget's 5461 bits
  // per stereo block of 2048 samples at 48 kHz.
  EXPECT_GT(largest, 20000U);
}

}  // namespace v3denc_task_pwc_serialize_task_test
}  // namespace vimo::v3denc::v1::task::zu::pwc
