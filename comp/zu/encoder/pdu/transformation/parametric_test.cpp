// The pcc and poc PDUs: flag headers, gain planes through unsigned matrix
// facades, the checks against the configuration, and sizes equal to the bits
// written.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "comp/zu/encoder/pdu/transformation/pcc.h"
#include "comp/zu/encoder/pdu/transformation/poc.h"
#include "comp/zu/ldc/matrix_decode.h"
#include "comp/zu/ldc/testing/read_back.h"
#include "comp/zu/ldc/vector_facade.h"
#include "comp/zu/schema/testing/bits.h"
#include "comp/zu/schema/testing/config_generator.h"

namespace vimo::zu::encoder::pdu::transformation {
namespace comp_zu_encoder_pdu_transformation_parametric_test {

using schema::BitWriter;
using schema::testing::bits_of;

// Bed 0 carries streams 0 and 1, object group 0 the streams 2 and 3, group
// 1 the streams 4 and 5.
schema::testing::ConfigShape shape() {
  schema::testing::ConfigShape s;
  s.beds = 1;
  s.channels_per_bed = 2;
  s.groups = 2;
  s.objects_per_group = 2;
  s.nr_subblocks = 1;
  s.names = false;
  return s;
}

// GoogleTest builds a new fixture for each test, so the fixed seeds give every test the same
// configuration and the same start of the random sequence. g must stay declared before view: the
// view points into g.config and is destroyed first.
struct Parametric : ::testing::Test {
  schema::testing::GeneratedConfig g{shape(), 9};
  view::View view;
  std::mt19937 rng{77};

  Parametric() {
    view.header = g.config.header;
    view.config = &g.config;
  }

  // Values are 5 to 8 in plane, frame, band order. Zero planes leave data empty, which still
  // passes holds_shape.
  Array3<uint32_t> gains(uint64_t planes, uint64_t frames, uint64_t bands) {
    Array3<uint32_t> a{planes, frames, bands, {}};
    for (uint64_t i = 0; i < planes * frames * bands; ++i) a.data.push_back(static_cast<uint32_t>(5 + rng() % 4));
    return a;
  }
  // Size and write must agree; the bits when both succeed.
  template <typename P>
  std::optional<std::string> run(P& pdu) {
    // The size call has to come first, because it prepares the gain planes that write_payload then
    // writes. A refusal must show in both calls; last and written_bits change only after a
    // successful write.
    const auto bits = pdu.payload_bit_size(view, {});
    BitWriter w;
    const bool ok = pdu.write_payload(w, view, {});
    EXPECT_EQ(bits.has_value(), ok);
    if (!ok) return std::nullopt;
    EXPECT_EQ(w.bit_size(), *bits);
    last = bits_of(w);
    written_bits = w.bit_size();
    return last;
  }
  // Reads `planes` gain planes from the bits after `skip` and compares.
  void expect_planes(const Array3<uint32_t>& want, uint64_t skip) {
    // The writer in run is gone by now, so the stream is rebuilt bit by bit from its text form.
    BitWriter copy;
    for (uint64_t i = 0; i < written_bits; ++i) ASSERT_TRUE(copy.write_bit(last[i] == '1'));
    ldc::testing::ReadBack back(copy);
    uint32_t ignored = 0;
    for (uint64_t i = 0; i < skip; ++i) ASSERT_TRUE(back.reader.read_guarded(1, ignored));
    // The same grouping for_each_plane sets: one row group per frame and one column group of all
    // bands. Decoding with other groups would misread the planes. For 2 frames of 21 bands, rows
    // is {1, 1} and columns is {21}.
    std::vector<uint64_t> rows(want.frames, 1), columns = {want.bands};
    ldc::group_sizes::List split(memory::Manager::heap());
    ASSERT_TRUE(ldc::group_sizes::assign_split_first(split, columns));
    // The planes follow one another without a gap, so each decode starts where the last one ended
    // and a wrong length in one plane spoils the next.
    for (uint64_t p = 0; p < want.planes; ++p) {
      std::vector<int32_t> out(want.frames * want.bands);
      const ldc::decoder::MatrixView v{out.data(), want.frames, want.bands, static_cast<int64_t>(want.bands), 1};
      const ldc::decoder::MatrixGroups groups{rows, columns, rows, {split.data(), split.size()}};
      ASSERT_TRUE(ldc::decoder::decode_matrix_unsigned(back.reader, v, {0, want.frames, 0, want.bands}, groups,
                                                       memory::Manager::heap()));
      // A failed ASSERT leaves this helper but not the calling test, which goes on to its own
      // checks.
      for (uint64_t i = 0; i < out.size(); ++i) ASSERT_EQ(static_cast<uint32_t>(out[i]), want.plane(p)[i]);
    }
  }
  std::string last;
  uint64_t written_bits = 0;
};

// ---- pcc ----

pcc::Payload pcc_payload(Array3<uint32_t> gains) {
  // Sets up a payload check_payload accepts when the band count fits the sample rate and the bed
  // exists: the resolution flag follows the band count, and frame_flags gets exactly one entry per
  // channel and frame, 4 for two channels and two frames.
  pcc::Payload p;
  p.is_frequency_resolution_high = gains.bands == 21;
  p.quantisation_step = 2;
  p.frame_flags.assign(gains.planes * gains.frames, 0);
  p.gains = std::move(gains);
  return p;
}

// The step goes out low bit first, so 2 reads "01". The selector bit is inverted: selector 0
// appears as "1" and selector 1 as "0", and without has_selector that bit is absent, which leaves
// 6 bits.
TEST_F(Parametric, PccFlagHeaderIsSixOrSevenBits) {
  struct Row {
    bool has_selector;
    uint32_t selector;
    std::string bits;
  };
  for (const Row& row : {Row{false, 0,
                             "10"
                             "01"
                             "0"
                             "1"},
                         Row{true, 0,
                             "10"
                             "01"
                             "1"
                             "1"
                             "1"},
                         Row{true, 1,
                             "10"
                             "01"
                             "1"
                             "0"
                             "1"}}) {
    pcc::Payload p;
    p.is_frequency_resolution_high = true;
    p.quantisation_step = 2;
    p.has_selector = row.has_selector;
    p.selector = row.selector;
    p.extra_flag = true;
    BitWriter w;
    ASSERT_TRUE(pcc::write_flag_header(w, p));
    EXPECT_EQ(bits_of(w), row.bits);
  }
}

TEST_F(Parametric, PccPayloads) {
  const uint64_t streams[] = {0, 1};
  // Without channels: the flags and the band-flag bit.
  {
    // No planes and no frame flags remain, so the whole payload is the 6 header bits and a 0 for
    // has_band_flags, 7 bits in all.
    pcc::PDU none(pcc_payload(gains(0, 2, 21)), {}, 1);
    EXPECT_EQ(run(none),
              "1"
              "0"
              "01"
              "0"
              "0"
              "0");
  }
  // Two channels, two frames, band flags one per frame.
  pcc::Payload p = pcc_payload(gains(2, 2, 21));
  // The 3 checks that any nonzero flag is written as a single 1: the four entries come out as
  // "1001".
  p.frame_flags = {1, 0, 0, 3};
  p.has_band_flags = true;
  p.band_flags = {2, 2, 1, {1, 0, 0, 1}};
  pcc::PDU pdu(p, streams, 1);
  const auto bits = run(pdu);
  ASSERT_TRUE(bits.has_value());
  // Without a selector the planes start right after 6 header bits.
  expect_planes(p.gains, 6);
  // The tail is 4 frame flags, has_band_flags, per_band_flags and 4 band flags, 10 bits in all.
  EXPECT_EQ(bits->substr(bits->size() - 10),
            "1001"
            "1"
            "0"
            "1001");
  // Per band: one bit per channel, frame and band.
  p.per_band_flags = true;
  p.band_flags = {2, 2, 21, std::vector<int32_t>(2 * 2 * 21, 1)};
  pcc::PDU per_band(p, streams, 1);
  const auto more = run(per_band);
  ASSERT_TRUE(more.has_value());
  // The header, gains and frame flags are unchanged, so the sizes differ just by the band flags: 4
  // bits give way to 2 * 2 * 21 = 84.
  EXPECT_EQ(more->size(), bits->size() - 4 + 84);
}

// Each row damages one aspect of a payload that is otherwise accepted, so a refusal points to one
// check. The lambdas must stay without captures to convert to the function pointer in Row.
TEST_F(Parametric, PccRefusals) {
  const uint64_t streams[] = {0, 1};
  struct Row {
    const char* what;
    void (*damage)(pcc::Payload&);
  };
  const std::vector<Row> rows = {
      {"no such bed", [](pcc::Payload& p) { p.bed_index = 3; }},
      {"band count of the other resolution", [](pcc::Payload& p) { p.is_frequency_resolution_high = false; }},
      {"step 4", [](pcc::Payload& p) { p.quantisation_step = 4; }},
      {"frame flags short", [](pcc::Payload& p) { p.frame_flags.pop_back(); }},
      {"band flags without channels",
       [](pcc::Payload& p) {
         // The array has zero planes while the gains have two; band flags need one plane per gain
         // plane and at least one.
         p.has_band_flags = true;
         p.band_flags = {0, 2, 1, {}};
       }},
      {"per-band flags of the wrong width",
       [](pcc::Payload& p) {
         p.has_band_flags = true;
         p.per_band_flags = true;
         // 2 * 2 * 20 = 80 values fill the stated shape, so holds_shape passes and the refusal
         // comes from 20 not being the band count of 21.
         p.band_flags = {2, 2, 20, std::vector<int32_t>(80, 0)};
       }},
      {"empty band-flag rows",
       [](pcc::Payload& p) {
         // A width of 0 makes holds_shape true for empty data, so it takes the separate frames *
         // bands test to refuse it; otherwise emit would read the first value of a row that has
         // none.
         p.has_band_flags = true;
         p.band_flags = {2, 2, 0, {}};
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    pcc::Payload p = pcc_payload(gains(2, 2, 21));
    row.damage(p);
    pcc::PDU pdu(std::move(p), streams, 1);
    EXPECT_EQ(run(pdu), std::nullopt);
  }
  // Fewer rows than streams: a stream without its row.
  {
    pcc::Payload p = pcc_payload(gains(1, 2, 21));
    pcc::PDU pdu(std::move(p), streams, 1);
    EXPECT_EQ(run(pdu), std::nullopt);
  }
  // More rows than streams: the other channels are rebuilt in carrier
  // streams.
  {
    const uint64_t one[] = {1};
    pcc::PDU pdu(pcc_payload(gains(2, 2, 21)), one, 1);
    EXPECT_NE(run(pdu), std::nullopt);
  }
  // 96 kHz has no band count: no size.
  view.header.sample_rate = 96000;
  // check_payload takes the rate from view.header, so changing it there is enough while the bed is
  // still found. The change stays in the view, so this case has to come last.
  pcc::PDU pdu(pcc_payload(gains(2, 2, 21)), streams, 1);
  EXPECT_EQ(run(pdu), std::nullopt);
}

// A vector facade is planted under the key of channel 0 first. Measuring must swap it for a matrix
// facade, and a second measurement must then leave that facade's parameters as they were.
TEST_F(Parametric, PccReusesAndReplacesFacades) {
  const uint64_t streams[] = {0, 1};
  const uint64_t key = coder_key("pcc_gains", uint64_t{0}, uint64_t{0});
  ASSERT_NE(ldc::vector::encoder::make_facade(view.facades, key), nullptr);
  pcc::PDU pdu(pcc_payload(gains(2, 4, 21)), streams, 1);
  ASSERT_TRUE(pdu.payload_bit_size(view, {}).has_value());
  auto* facade = view.facades.find_facade(key);
  EXPECT_EQ(facade->kind_stamp, (ldc::matrix::encoder::Facade<0, unsigned int>::stamp));
  const auto kept = facade->params();
  ASSERT_TRUE(pdu.payload_bit_size(view, {}).has_value());
  EXPECT_EQ(facade->params(), kept) << "answered from the size cache";
  view.tracing = true;
  ASSERT_TRUE(run(pdu).has_value());
  // The record is filled in by payload_bit_size, as write_payload traces nothing; its bit_size
  // must still equal what was written.
  const auto& values = view.traces("pcc")->front().values;
  EXPECT_EQ(values.at("nr_pcc_channels"), "2");
  EXPECT_EQ(values.at("bit_size"), std::to_string(written_bits));
}

// ---- poc ----

poc::Payload poc_payload(Array3<uint32_t> gains, std::vector<uint64_t> groups) {
  // The resolution flag is derived from the band count, so a test that wants a mismatch has to
  // flip it afterwards.
  poc::Payload p;
  p.is_frequency_resolution_high = gains.bands == poc::kFineBands;
  p.quantisation_step = 1;
  p.gains = std::move(gains);
  p.object_groups = std::move(groups);
  return p;
}

TEST_F(Parametric, PocPayloads) {
  for (uint64_t bands : {poc::kFineBands, poc::kCoarseBands}) {
    SCOPED_TRACE(bands);
    const uint64_t streams[] = {2, 3, 4, 5};
    poc::Payload p = poc_payload(gains(4, 2, bands), {0, 1});
    poc::PDU pdu(p, streams, 1);
    const auto bits = run(pdu);
    ASSERT_TRUE(bits.has_value());
    // The 4 header bits are the resolution flag, a 0 and the step, low bit first, so step 1 reads
    // "10". The gain planes follow at once, hence the skip of 4 below.
    EXPECT_EQ(bits->substr(0, 4), std::string(bands == 24 ? "1" : "0") + "0" + "10");
    expect_planes(p.gains, 4);
    // The other band count is refused.
    p.is_frequency_resolution_high = !p.is_frequency_resolution_high;
    poc::PDU other(std::move(p), streams, 1);
    EXPECT_EQ(run(other), std::nullopt);
  }
  // No band tables at 96 kHz.
  view.header.sample_rate = 96000;
  const uint64_t streams[] = {2, 3};
  poc::PDU pdu(poc_payload(gains(2, 2, 13), {0}), streams, 1);
  EXPECT_EQ(run(pdu), std::nullopt);
}

TEST_F(Parametric, PocObjectsMustBeTheStreamsInGroupOrder) {
  struct Row {
    const char* what;
    std::vector<uint64_t> groups;
    std::vector<uint64_t> streams;
    bool ok;
  };
  // Group 1 holds streams 4 and 5 and group 0 holds 2 and 3, so the list {1, 0} calls for 4, 5, 2,
  // 3. Group 2 does not exist in this configuration, and stream 4 is left over when group 0 alone
  // is listed.
  const std::vector<Row> rows = {
      {"group order", {1, 0}, {4, 5, 2, 3}, true}, {"ascending is not group order", {1, 0}, {2, 3, 4, 5}, false},
      {"objects swapped", {0}, {3, 2}, false},     {"a group twice", {0, 0}, {2, 3, 2, 3}, false},
      {"a missing group", {0, 2}, {2, 3}, false},  {"a stream left over", {0}, {2, 3, 4}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The gains get one plane per listed stream, so the plane count always fits and the outcome
    // rests on the groups and streams of the row.
    poc::PDU pdu(poc_payload(gains(row.streams.size(), 1, 13), row.groups), row.streams, 1);
    EXPECT_EQ(run(pdu).has_value(), row.ok);
  }
  // No objects: no size.
  poc::PDU none(poc_payload(gains(0, 1, 13), {}), {}, 1);
  EXPECT_EQ(run(none), std::nullopt);
}

TEST_F(Parametric, PocHeaderAndTrace) {
  const uint64_t streams[] = {2, 3};
  poc::Payload p = poc_payload(gains(2, 2, 13), {0});
  p.bed_index = 0;
  poc::PDU pdu(std::move(p), streams, 6);
  // The range counts on from the base passed in, not from the payload's own stream indices, and
  // last is one past the end: 3 + 2 streams = 5.
  const auto h = pdu.make_header(3, memory::Manager::heap());
  ASSERT_TRUE(h.has_value());
  EXPECT_EQ(h->audio_stream_idx_range.first, 3U);
  EXPECT_EQ(h->audio_stream_idx_range.last, 5U);
  EXPECT_EQ(h->variant, 0U);
  view.tracing = true;
  ASSERT_TRUE(run(pdu).has_value());
  const auto& values = view.traces("poc")->front().values;
  EXPECT_EQ(values.at("nr_poc_objects"), "2");
  EXPECT_EQ(values.at("asset_id"), "6");
}

// The results of run are ignored on purpose: some payloads are meant to be refused, and run itself
// checks that size and write agree on both refusal and length.
TEST_F(Parametric, RandomPayloadsMeasureWhatTheyWrite) {
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE(trial);
    // Trials use the same plane keys again with new gains, so sizes cached by an earlier trial
    // must not answer for this one.
    view.facades.clear_sizes();
    const uint64_t frames = 1 + rng() % 4;
    if (trial % 2 == 0) {
      const uint64_t streams[] = {0, 1};
      const uint64_t channels = rng() % 3;
      pcc::Payload p = pcc_payload(gains(channels, frames, rng() % 2 ? 21 : 12));
      p.has_selector = rng() % 2;
      p.selector = rng() % 2;
      p.has_band_flags = rng() % 2;
      p.per_band_flags = rng() % 2;
      // Rows without per-band flags may be 1 to 3 wide, though emit writes just the first value of
      // each. With zero channels and has_band_flags set, the payload is refused.
      p.band_flags = {channels, frames, p.per_band_flags ? p.gains.bands : 1 + rng() % 3, {}};
      p.band_flags.data.resize(p.band_flags.planes * frames * p.band_flags.bands, 1);
      // One flag too many, so trials 0, 6, 12 and so on are refused; all of these are even and
      // reach this branch.
      if (trial % 6 == 0) p.frame_flags.push_back(0);
      pcc::PDU pdu(std::move(p), std::span<const uint64_t>(streams, channels), 1);
      run(pdu);
    } else {
      const uint64_t streams[] = {2, 3, 4, 5};
      poc::Payload p = poc_payload(gains(4, frames, rng() % 2 ? 24 : 13), {0, 1});
      // Reached in trials 5, 15, 25 and 35; a step of 4 does not fit the 2 bits it has in the
      // header.
      if (trial % 5 == 0) p.quantisation_step = 4;
      poc::PDU pdu(std::move(p), streams, 1);
      run(pdu);
    }
  }
}

}  // namespace comp_zu_encoder_pdu_transformation_parametric_test
}  // namespace vimo::zu::encoder::pdu::transformation
