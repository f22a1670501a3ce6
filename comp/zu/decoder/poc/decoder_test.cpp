/*
 * Exercises the parametric object decoder on synthetic signals, from refused settings to a full
 * encode and decode round trip. A Scene holds the configuration records that the decoder reads
 * through pointers, so each test keeps its Scene alive while it decodes. The decoder is
 * initialised once, configured for a band and time resolution, and then run block by block, with
 * its history carried from one run to the next. Run overwrites the bed in place, so tests that
 * compare signals keep a copy of the input and read the output 512 samples later.
 */
#include "comp/zu/decoder/poc/decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "comp/zu/decoder/pcc/testing/tables.h"
#include "comp/zu/pcc/testing/bed.h"
#include "comp/zu/poc/bands.h"
#include "comp/zu/poc/encoder.h"

namespace vimo::zu::poc {
namespace comp_zu_decoder_poc_decoder_test {

using decoder::Spectrum;

const pxc::Table& table() { return decoder::testing::pxc_table(); }

constexpr uint32_t kFiveOne = 0x3F;
// One access unit is two 512-sample sub-blocks, which is why the tests pair hops 2 * blk and 2 *
// blk + 1 with block blk.
constexpr uint64_t kBlock = 1024;

// A 5.1 bed and one object group whose objects sit on speakers of the bed
// (or at given positions), every gain 0 dB.
struct Scene {
  zu::testing::ChannelBed bed = zu::testing::ChannelBed::of({0, 1, 2, 3, 4, 5});
  // The object records point into these inner vectors, so they must live as long as the objects
  // do. A copied Scene would still point into the one it was copied from.
  std::vector<std::vector<vimo_zu_schema_ExtGain_t>> gains;
  std::vector<std::vector<vimo_zu_schema_ExtPosition_t>> positions;
  std::vector<std::vector<vimo_zu_schema_ExtSpread_t>> spreads;
  std::vector<vimo_zu_schema_Object_t> objects;
  vimo_zu_schema_ObjectGroup_t group{};
  vimo_zu_schema_Bed_t bed_record{};
  vimo_zu_schema_Config_t config{};

  // Fills all the value vectors first and takes addresses afterwards, so that no later growth can
  // move what a record points to.
  explicit Scene(const std::vector<vimo_zu_schema_Position_t>& where) {
    // Only the record itself is copied; lists it refers to by pointer stay with the bed member,
    // which therefore has to remain in the Scene.
    bed_record = *bed.as_bed();
    for (const auto& p : where) {
      gains.push_back({{{0, 0}, 0}});
      positions.push_back({{p, 0}});
      spreads.push_back({{{0, 0, 0}, 0}});
    }
    objects.resize(where.size());
    for (uint64_t j = 0; j < where.size(); ++j) {
      // Stream numbers run on from 10 in object order. The round-trip test feeds its input streams
      // under the same numbers.
      objects[j].audio_stream_idx = 10 + j;
      objects[j].gains = {1, gains[j].data()};
      objects[j].positions = {1, positions[j].data()};
      objects[j].spreads = {1, spreads[j].data()};
    }
    group.objects = {objects.size(), objects.data()};
    config.data.beds = {1, &bed_record};
    config.data.object_groups = {1, &group};
  }

  // Lists the objects of group 0 in scene order, so output j of the decoder is object j of the
  // scene. The result points at this Scene's config and does not own it.
  Configuration configuration(uint32_t startup = 0) const {
    Configuration c;
    c.block_length = kBlock;
    c.sample_rate = 48000;
    c.full_rate = 48000;
    c.config = &config;
    c.bed = 0;
    c.variant = 0;
    for (uint64_t j = 0; j < objects.size(); ++j) c.objects.push_back({0, j, 1.0f});
    c.startup = startup;
    return c;
  }
};

// Looks a channel id up in the layout of mask 0x37, which has bits 0, 1, 2, 4 and 5 set. Id 3 has
// no entry there and would end in the failure below.
vimo_zu_schema_Position_t speaker(int32_t id) {
  vimo_lyrpan_v3_Speaker_t speakers[31];
  vimo_lyrpan_v3_SpeakerList_t list{31, speakers};
  EXPECT_EQ(lyrpan::v3::fill_layout_from_mask(0x37, &list), VIMO_RC_OK);
  for (uint64_t k = 0; k < list.count; ++k)
    if (speakers[k].channel_id == id) return {speakers[k].x, speakers[k].y, speakers[k].z};
  // The non-fatal form is needed because the function returns a value; the fatal assertions work
  // only in functions returning void.
  ADD_FAILURE() << id;
  return {};
}

TEST(PocDecoder, TablesStepsAndConfigurationChecks) {
  // 25 or 14 edges; 44100 and 48000 Hz each with their own table.
  EXPECT_EQ(band_edges(48000, true).size(), 25u);
  // N edges bound N - 1 bands, so 14 edges give the 13 bands and 25 edges the 24 bands checked
  // further down.
  EXPECT_EQ(band_edges(48000, false).size(), 14u);
  // Upper edges are exclusive: a last edge of 513 makes bin 512 the last one covered.
  EXPECT_EQ(band_edges(32000, false).back(), 513u);
  EXPECT_TRUE(band_edges(96000, true).empty());
  Scene scene({speaker(0)});
  Decoder d;
  ASSERT_EQ(d.initialize(scene.configuration(), table()), VIMO_RC_OK);
  EXPECT_EQ(d.carrier_mask(), 0x37u);  // LFE carries no objects
  // Step index 3 is the highest accepted; index 4 is refused below.
  EXPECT_TRUE(d.configure(0, 0, 3));
  EXPECT_EQ(d.band_count(), 13u);
  EXPECT_TRUE(d.configure(1, 1, 0));
  EXPECT_EQ(d.band_count(), 24u);
  EXPECT_FALSE(d.configure(1, 0, 4));
  Configuration odd = scene.configuration();
  odd.block_length = 1536;  // not a whole number of 1024-sample units
  Decoder e;
  // Initialising succeeds because 1536 samples exceed the 512-sample minimum. The fit of the block
  // to the units is only judged once configure knows the unit length.
  ASSERT_EQ(e.initialize(odd, table()), VIMO_RC_OK);
  EXPECT_FALSE(e.configure(1, 0, 0));
  // With short frames the same 1536 samples split into three units of 512.
  EXPECT_TRUE(e.configure(1, 1, 0));
  // 22050 divides 44100 exactly, so the failure comes from the rate having no band table and not
  // from the ratio.
  odd.sample_rate = 22050;
  odd.full_rate = 44100;
  EXPECT_EQ(Decoder().initialize(odd, table()), VIMO_RC_ERROR);
  // A muted bed channel fails the unit.
  scene.bed_record.config.channels.channels.data[1].gain.is_mute = 1;
  EXPECT_EQ(Decoder().initialize(scene.configuration(), table()), VIMO_RC_ERROR);
}

// Band energies of a signal per 512-sample hop: [hop][band].
std::vector<std::vector<double>> hop_energies(const std::vector<float>& x, std::span<const uint64_t> edges) {
  // A fresh analysis for each call starts without history, so signals measured one after another
  // do not leak into each other.
  decoder::StftAnalysis a;
  EXPECT_TRUE(a.initialize(table()));
  std::vector<std::vector<double>> out;
  Spectrum s{};
  // Counts whole hops only, so a remainder shorter than 512 samples is left out. The 16384 samples
  // of the test below give 32 hops.
  for (uint64_t h = 0; h < x.size() / 512; ++h) {
    EXPECT_TRUE(a.analyze(x.data() + 512 * h, s));
    std::vector<double> e(edges.size() - 1, 0.0);
    // The spectrum interleaves real and imaginary parts, bin k at 2k and 2k + 1. Squares are
    // summed in double to keep small bands accurate beside large ones.
    for (uint64_t b = 0; b + 1 < edges.size(); ++b)
      for (uint64_t k = edges[b]; k < edges[b + 1]; ++k)
        e[b] += double(s[2 * k]) * s[2 * k] + double(s[2 * k + 1]) * s[2 * k + 1];
    out.push_back(e);
  }
  return out;
}

TEST(PocDecoder, CutsALoudObjectOutOfItsBedChannelAndLowersTheBed) {
  constexpr uint64_t kBlocks = 16;
  constexpr uint64_t n = kBlocks * kBlock;
  Scene scene({speaker(0), speaker(5)});
  // The fixed seed makes the noise, and with it the measured correlation and level, repeatable for
  // a given standard library.
  std::mt19937 random(5);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  // Objects 0 (on L) and 1 (on Rs), each 10 dB over the bed's channel.
  std::vector<std::vector<float>> object(2, std::vector<float>(n));
  // An amplitude of 0.3 against the bed's 0.1 is a ratio of 3, or about 9.5 dB.
  for (auto& o : object)
    for (float& x : o) x = 0.3f * noise(random);
  std::array<std::vector<float>, 31> bed;
  for (uint32_t c : {0u, 1u, 2u, 3u, 4u, 5u}) {
    bed[c].resize(n);
    for (float& x : bed[c]) x = 0.1f * noise(random);
  }
  // The objects go into copies, so the plain bed stays available for the other channels and as the
  // reference for C.
  std::vector<float> mix_l = bed[0];
  std::vector<float> mix_rs = bed[5];
  for (uint64_t i = 0; i < n; ++i) {
    mix_l[i] += object[0][i];
    mix_rs[i] += object[1][i];
  }
  // The parameters: each object's energy per unit against the total energy
  // of the carried bed, in 0.75 dB steps, as the hop analysis sees them.
  const std::span<const uint64_t> edges = band_edges(48000, true);
  const uint64_t bands = edges.size() - 1;
  std::vector<std::vector<float>> carried;
  // Takes the five channels of mask 0x37, with the mixed versions of L and Rs. Counting the LFE
  // would raise the total and make every parameter too low for the decoder's own total.
  for (uint32_t c : {0u, 1u, 2u, 4u, 5u}) carried.push_back(c == 0 ? mix_l : c == 5 ? mix_rs : bed[c]);
  std::vector<std::vector<std::vector<double>>> ec;
  for (const auto& c : carried) ec.push_back(hop_energies(c, edges));
  std::vector<std::vector<std::vector<double>>> eo;
  for (const auto& o : object) eo.push_back(hop_energies(o, edges));
  Decoder d;
  ASSERT_EQ(d.initialize(scene.configuration(), table()), VIMO_RC_OK);
  // Fine bands, long units and step 0: 24 bands, one unit for each 1024-sample block and 0.75 dB
  // between indices.
  ASSERT_TRUE(d.configure(1, 0, 0));
  std::array<std::vector<float>, 31> work;
  work[0] = mix_l;
  work[5] = mix_rs;
  for (uint32_t c : {1u, 2u, 3u, 4u}) work[c] = bed[c];
  std::vector<std::vector<float>> out(2, std::vector<float>(n + 512, 0.0f));
  for (uint64_t blk = 0; blk < kBlocks; ++blk) {
    Payload p;
    p.fine_bands = 1;
    // Values are pushed object by object and band by band, the order in which Payload::at computes
    // its index.
    p.shape = {2, 1, bands};
    for (uint64_t j = 0; j < 2; ++j) {
      for (uint64_t b = 0; b < bands; ++b) {
        double total = 0.0;
        double own = 0.0;
        // Both energies are summed over the two hops of the block before dividing, so one index
        // describes the whole unit.
        for (uint64_t h = 2 * blk; h < 2 * blk + 2; ++h) {
          for (const auto& c : ec) total += c[h][b];
          own += eo[j][h][b];
        }
        // On average the object has energy 0.09 and the carried bed 0.1 + 0.1 + 3 * 0.01 = 0.23.
        // That is -4.1 dB, and 4.1 / 0.75 rounds to index 5. An object without energy gives minus
        // infinity here and is clamped to 40.
        const double db = 10.0 * std::log10(own / total);
        p.values.push_back(static_cast<uint32_t>(std::min(40.0, std::max(0.0, std::round(-db / 0.75)))));
      }
    }
    // Channels without samples keep a null pointer. The LFE is passed as well, although it carries
    // no objects.
    Decoder::Buffers buffers{};
    for (uint32_t c = 0; c < 31; ++c)
      if (!work[c].empty()) buffers[c] = work[c].data() + blk * kBlock;
    float* objects[2] = {out[0].data() + blk * kBlock, out[1].data() + blk * kBlock};
    ASSERT_TRUE(d.run(objects, buffers, kBlock, p));
  }
  EXPECT_EQ(d.chosen(0), 0u);
  EXPECT_EQ(d.chosen(1), 5u);
  // Each object comes back 512 late: correlation with the original.
  for (uint64_t j = 0; j < 2; ++j) {
    double xy = 0.0, xx = 0.0, yy = 0.0;
    // Starts 2048 samples in, so the first two blocks, where the decoder still lacks history, do
    // not count.
    for (uint64_t i = 4 * 512; i < n; ++i) {
      xy += double(out[j][i]) * object[j][i - 512];
      xx += double(object[j][i - 512]) * object[j][i - 512];
      yy += double(out[j][i]) * out[j][i];
    }
    // Correlation ignores a constant gain, so the level is checked separately.
    const double rho = xy / std::sqrt(xx * yy);
    const double level = 10.0 * std::log10(yy / xx);
    std::printf("poc object %llu: correlation %.3f, level %.2f dB\n", static_cast<unsigned long long>(j), rho, level);
    EXPECT_GT(rho, 0.9) << j;
    EXPECT_NEAR(level, 0.0, 1.5) << j;
  }
  // The bed's L lost most of the object; C kept its own level.
  double before = 0.0, after = 0.0, c_in = 0.0, c_out = 0.0;
  // The mix on L has energy near 0.1, of which the object makes up 0.09. Removing the object well
  // brings L near 0.01, far under the limit of half. C held no object, so a change there would
  // show energy taken from the wrong channel.
  for (uint64_t i = 4 * 512; i < n; ++i) {
    before += double(mix_l[i - 512]) * mix_l[i - 512];
    after += double(work[0][i]) * work[0][i];
    c_in += double(bed[2][i - 512]) * bed[2][i - 512];
    c_out += double(work[2][i]) * work[2][i];
  }
  EXPECT_LT(after, 0.5 * before);
  EXPECT_NEAR(10.0 * std::log10(c_out / c_in), 0.0, 0.5);
}

TEST(PocDecoder, StartUpPassesTheBedDelayedAndKeepsObjectsSilent) {
  Scene scene({speaker(2)});
  Decoder d;
  // Ten start-up sub-blocks cover the first five blocks of 1024 samples; the sixth block is
  // decoded normally.
  ASSERT_EQ(d.initialize(scene.configuration(10), table()), VIMO_RC_OK);
  ASSERT_TRUE(d.configure(0, 0, 0));
  std::array<std::vector<float>, 31> bed;
  std::array<std::vector<float>, 31> original;
  for (uint32_t c : {0u, 1u, 2u, 3u, 4u, 5u}) {
    bed[c].resize(kBlock * 6);
    // Each channel gets its own frequency, so a swap of channels would show as well as a wrong
    // delay.
    for (uint64_t i = 0; i < bed[c].size(); ++i) bed[c][i] = std::sin(0.001f * float(i * (c + 1)));
    original[c] = bed[c];
  }
  // Prefilled with ones, so the zeros expected below prove that the decoder writes silence and
  // does not just leave the buffer alone.
  std::vector<float> object(kBlock * 6, 1.0f);
  for (uint64_t blk = 0; blk < 6; ++blk) {
    Payload p;
    p.shape = {1, 1, 13};
    p.values.assign(13, 40);  // the level count: -120 dB
    Decoder::Buffers buffers{};
    for (uint32_t c = 0; c < 31; ++c)
      if (!bed[c].empty()) buffers[c] = bed[c].data() + blk * kBlock;
    float* objects[1] = {object.data() + blk * kBlock};
    ASSERT_TRUE(d.run(objects, buffers, kBlock, p));
  }
  // Units 0 to 4 are start-up: 9 sub-blocks of delayed pass-through, the
  // 10th cross-fades; objects are silent until then.
  for (uint64_t i = 512; i < 9 * 512; i += 37) {
    EXPECT_NEAR(bed[0][i], original[0][i - 512], 1e-6) << i;
    EXPECT_EQ(object[i], 0.0f) << i;
  }
  // Exact equality shows that the samples were left in place: a delayed channel would hold
  // original[3][188] here.
  EXPECT_EQ(bed[3][700], original[3][700]);  // LFE is no bed channel here
  // The choice follows the panning, so it is made even though the object's level is at the floor.
  EXPECT_EQ(d.chosen(0), 2u);
}

}  // namespace comp_zu_decoder_poc_decoder_test
}  // namespace vimo::zu::poc

namespace vimo::zu::poc {
namespace comp_zu_decoder_poc_decoder_test {

// Decodes one silent unit with the object at `where`; the channel chosen.
uint32_t choose(Decoder& d, Scene& scene, vimo_zu_schema_Position_t where) {
  // Writes through to the records the decoder already points at, so d must have been initialised
  // from this same scene.
  scene.positions[0][0].value = where;
  std::array<std::vector<float>, 31> bed;
  Decoder::Buffers buffers{};
  for (uint32_t c : {0u, 1u, 2u, 3u, 4u, 5u}) {
    // Silence is enough, since the choice of channel rests on the panning and not on the signal.
    bed[c].assign(kBlock, 0.0f);
    buffers[c] = bed[c].data();
  }
  std::vector<float> object(kBlock);
  float* objects[1] = {object.data()};
  Payload p;
  // The band count comes from the decoder, so configure must have been called before, and with
  // long units to match the single unit given here.
  p.shape = {1, 1, d.band_count()};
  p.values.assign(d.band_count(), 0);
  EXPECT_TRUE(d.run(objects, buffers, kBlock, p));
  return d.chosen(0);
}

TEST(PocDecoder, TheChosenChannelHoldsUntilAnotherIsTenPercentLouder) {
  // Points on the line from L to C, with the panner's ratio of C to L.
  const vimo_zu_schema_Position_t l = speaker(0);
  const vimo_zu_schema_Position_t c = speaker(2);
  lyrpan::RoomCentricPanner panner;
  // The same mask as the decoder's carrier, so the ratios found here are those the decoder will
  // compare.
  ASSERT_EQ(panner.open(0x37), VIMO_RC_OK);
  Scene probe({l});
  auto ratio = [&](float t) {
    probe.positions[0][0].value = {l.x + t * (c.x - l.x), l.y + t * (c.y - l.y), l.z + t * (c.z - l.z)};
    float g[31] = {};
    EXPECT_TRUE(panner.pan_object(g, probe.objects[0], 0));
    // The floor keeps the division finite close to C, where L may get no gain at all.
    return g[2] / std::max(g[0], 1e-9f);
  };
  // Negative marks a point not found yet; the assertions after the scan catch a panner that offers
  // no such point.
  float slightly = -1.0f;
  float clearly = -1.0f;
  for (float t = 0.3f; t < 1.0f; t += 0.005f) {
    const float r = ratio(t);
    // The first point where C leads by 1 to 9 percent: louder than L, yet short of the 10 percent
    // needed to switch. The other point demands over 20 percent, so neither sits on the threshold.
    if (slightly < 0.0f && r > 1.01f && r < 1.09f) slightly = t;
    if (clearly < 0.0f && r > 1.2f) clearly = t;
  }
  ASSERT_GT(slightly, 0.0f);
  ASSERT_GT(clearly, 0.0f);
  auto at = [&](float t) {
    return vimo_zu_schema_Position_t{l.x + t * (c.x - l.x), l.y + t * (c.y - l.y), l.z + t * (c.z - l.z)};
  };
  Scene scene({l});
  Decoder d;
  ASSERT_EQ(d.initialize(scene.configuration(), table()), VIMO_RC_OK);
  ASSERT_TRUE(d.configure(1, 0, 0));
  // The panning of a unit reaches the sub-blocks two hops later: decode
  // each position twice.
  EXPECT_EQ(choose(d, scene, l), 0u);
  EXPECT_EQ(choose(d, scene, at(slightly)), 0u);
  EXPECT_EQ(choose(d, scene, at(slightly)), 0u);  // C louder, but by less than 10 %
  EXPECT_EQ(choose(d, scene, at(clearly)), 0u);
  // The first unit at this position was still decided on the earlier panning; the switch shows in
  // the second.
  EXPECT_EQ(choose(d, scene, at(clearly)), 2u);
  // Back to slightly past the middle: C keeps it.
  EXPECT_EQ(choose(d, scene, at(slightly)), 2u);
  // The same position gave L before and gives C now. The result depends on which channel was held,
  // and that is the hysteresis under test.
  EXPECT_EQ(choose(d, scene, at(slightly)), 2u);
}

// The object coder's own output, decoded: each object comes back from the
// carrier it was rendered into. A header without metadata subblocks reads
// as one subblock on both sides, so the objects are still rendered.
TEST(PocDecoder, ObjectsCodedByTheObjectCoderComeBackFromTheCarrier) {
  struct Case {
    uint8_t subblocks;
    Parameters parameters;
  };
  // Between them the cases use step indices 0 to 3, so every entry of the step table below is
  // reached.
  const Case cases[] = {{0, {1, 0, 1}}, {1, {1, 0, 1}}, {1, {0, 1, 2}}, {1, {1, 1, 0}}, {1, {0, 0, 3}}};
  constexpr uint64_t kBlocks = 8;
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << "subblocks " << int(k.subblocks) << " fine "
                                      << k.parameters.is_frequency_resolution_high << " short "
                                      << k.parameters.is_time_resolution_high << " step "
                                      << k.parameters.quantizer_step_ix);
    // Objects on L and on Rs, 10 dB over each bed channel: about -4 dB of
    // the carrier's energy each.
    Scene scene({speaker(0), speaker(5)});
    // Has to be set before either side is configured, as both are given this configuration.
    scene.config.header.nr_subblocks = k.subblocks;
    const std::vector<uint32_t> coded{0};
    Encoder enc;
    ASSERT_TRUE(enc.configure({kBlock, 48000, 0, 0, coded, &scene.config}, k.parameters)) << enc.failure();
    Decoder dec;
    ASSERT_EQ(dec.initialize(scene.configuration(), table()), VIMO_RC_OK);
    // Created anew for each case from one seed, so all cases code the same noise and differ only
    // in their settings.
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    std::vector<std::vector<float>> said(2), heard(2);
    std::vector<uint32_t> indices;
    for (uint64_t blk = 0; blk < kBlocks; ++blk) {
      streams::details::FloatChannels carrier(kBlock, 48000.0, 24);
      streams::details::FloatStreams input(kBlock, 48000.0, 24);
      Decoder::Buffers buffers{};
      for (int32_t id = 0; id < 6; ++id) {
        float* x = carrier.get_or_create(static_cast<vimo_channel_Id_t>(id))->data();
        for (uint64_t i = 0; i < kBlock; ++i) x[i] = 0.02f * noise(random);
        buffers[static_cast<uint64_t>(id)] = x;
      }
      for (uint64_t j = 0; j < 2; ++j) {
        float* x = input.get_or_create(10 + j)->data();
        // 0.063 against 0.02 is about 10 dB. In energy, one object has 0.00397 of a carrier total
        // of 5 * 0.0004 + 2 * 0.00397 = 0.00994, a share of -4.0 dB.
        for (uint64_t i = 0; i < kBlock; ++i) x[i] = 0.063f * noise(random);
        said[j].insert(said[j].end(), x, x + kBlock);
      }
      // Rendering comes before the analysis, which measures the objects against the finished
      // carrier. The decoder's buffers point at the same samples and so receive the mix.
      ASSERT_TRUE(enc.render_objects_streams(carrier, input, scene.config)) << enc.failure();
      Result result;
      ASSERT_TRUE(enc.analyze_streams(result, carrier, input, scene.config, memory::Manager::heap())) << enc.failure();
      // The first block is left out of the mean, as it is analysed before the coder has any
      // history.
      if (blk > 0) indices.insert(indices.end(), result.gain_indices.begin(), result.gain_indices.end());

      Payload p;
      p.fine_bands = k.parameters.is_frequency_resolution_high;
      p.short_frames = k.parameters.is_time_resolution_high;
      p.time_resolution = k.parameters.quantizer_step_ix;
      p.shape = {result.shape[0], result.shape[1], result.shape[2]};
      p.values.assign(result.gain_indices.begin(), result.gain_indices.end());
      // Configured again before every run, as the element does with the settings in each payload.
      ASSERT_TRUE(dec.configure(p.fine_bands, p.short_frames, p.time_resolution));
      std::vector<std::vector<float>> out(2, std::vector<float>(kBlock));
      float* objects[2] = {out[0].data(), out[1].data()};
      ASSERT_TRUE(dec.run(objects, buffers, kBlock, p));
      for (uint64_t j = 0; j < 2; ++j) heard[j].insert(heard[j].end(), out[j].begin(), out[j].end());
    }
    // The objects' share of the carrier (about -4 dB) sets the indices.
    const double step = std::array{0.75, 1.5, 3.0, 3.75}[k.parameters.quantizer_step_ix];
    double mean = 0.0;
    for (uint32_t v : indices) mean += v;
    mean /= static_cast<double>(indices.size());
    // Index times step is the level in dB whatever the step. For a share of -4 dB, step 0.75 gives
    // indices near 5 and step 3.75 indices near 1.
    EXPECT_NEAR(mean * step, 4.0, 1.5);
    for (uint64_t j = 0; j < 2; ++j) {
      double xy = 0.0, xx = 0.0, yy = 0.0;
      // Skips the first block and stops 512 short of the end, because the last 512 samples are
      // still held in the decoder and no flush is made.
      for (uint64_t i = kBlock; i + 512 < heard[j].size(); ++i) {
        xy += double(said[j][i]) * heard[j][i + 512];
        xx += double(said[j][i]) * said[j][i];
        yy += double(heard[j][i + 512]) * heard[j][i + 512];
      }
      EXPECT_GT(xy / std::sqrt(xx * yy), 0.9) << j;
      EXPECT_NEAR(10.0 * std::log10(yy / xx), 0.0, 1.5) << j;
    }
  }
}

}  // namespace comp_zu_decoder_poc_decoder_test
}  // namespace vimo::zu::poc
