/*
 * Builds framed Zu streams in memory, feeds them to a parser and checks what comes back by two
 * routes: the code that feed returns and the units or errors passed to the callback. A helper
 * struct holds the generated configuration and appends packets to a byte buffer, while another
 * owns the parser and collects its results in arrival order. Packets are built from the
 * configuration as it is at that moment, so a test that edits it between packets changes only the
 * later ones. The last test checks the records made for externally supplied tracks and needs no
 * stream.
 */
#include "comp/zu/decoder/stream_parser.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "comp/zu/decoder/testing/packets.h"
#include "comp/zu/schema/testing/config_generator.h"

namespace vimo::zu::decoder {
namespace comp_zu_decoder_stream_parser_test {

using testing::Group;
using testing::make_frame;
using testing::make_group;

constexpr uint32_t kConfig = 1;
constexpr uint32_t kAudio = 2;
constexpr uint32_t kSync = 3;

// Sorts the collected results by whether they carry a unit. The pointers from units() lead into
// `all`, so they hold only until another result is appended.
struct Results {
  std::vector<ParsedUnit> all;
  std::vector<vimo_ReturnCode_t> errors() const {
    std::vector<vimo_ReturnCode_t> out;
    for (const auto& r : all)
      if (!r.unit) out.push_back(r.error);
    return out;
  }
  std::vector<const DecodedUnit*> units() const {
    std::vector<const DecodedUnit*> out;
    for (const auto& r : all)
      if (r.unit) out.push_back(&*r.unit);
    return out;
  }
};

struct Stream {
  schema::testing::GeneratedConfig gen{testing::six_channel_shape(), 4};
  std::vector<uint8_t> bytes;

  // A configuration packet with one awc group over the first four streams.
  std::vector<uint8_t> config_packet() {
    std::vector<Group> groups = {make_group(VIMO_ZU_SCHEMA_PDU_ASG_awc, 0, 4, 40, 0x5A)};
    groups[0].group.header.awc.resample_factor = 1;
    return make_frame(kConfig, testing::config_payload(gen.config, groups));
  }
  // An audio packet with an lfe group over stream 4.
  std::vector<uint8_t> audio_packet() {
    std::vector<Group> groups = {make_group(VIMO_ZU_SCHEMA_PDU_ASG_lfe, 4, 5, 12, 0x33)};
    return make_frame(kAudio, testing::audio_payload(gen.config, 0, 4, groups));
  }
  // Returns the stream itself so that packets can be chained in the order they are to be parsed.
  Stream& add(const std::vector<uint8_t>& frame) {
    bytes.insert(bytes.end(), frame.begin(), frame.end());
    return *this;
  }
};

// The callback captures `this`, so the object must stay where it was built. `results` is declared
// before the parser and therefore outlives it on destruction.
struct Parser {
  Results results;
  StreamParser parser;
  explicit Parser(bool single_unit) {
    // The supported profile is 3, which the profile tests below rely on. EXPECT is used because
    // the ASSERT macros return from the function, which a constructor does not allow.
    EXPECT_EQ(parser.initialize(
                  3, [this](ParsedUnit&& r) { results.all.push_back(std::move(r)); }, single_unit),
              VIMO_RC_OK);
  }
  vimo_ReturnCode_t feed(const std::vector<uint8_t>& bytes) { return parser.feed(bytes.data(), bytes.size()); }
};

TEST(StreamParser, SingleUnitBufferDeliversItsUnitAtTheEndOfTheFeed) {
  Stream s;
  // Nothing follows the second audio packet, so only the end of the buffer can complete this unit.
  s.add(s.config_packet()).add(s.audio_packet()).add(s.audio_packet());
  Parser p(true);
  ASSERT_EQ(p.feed(s.bytes), VIMO_RC_OK);
  const auto units = p.results.units();
  // The sizes are asserted, not just expected, because the lines after them index into these
  // vectors.
  ASSERT_EQ(units.size(), 1u);
  ASSERT_EQ(units[0]->configs.size(), 1u);
  const UnitConfig& config = units[0]->configs[0];
  EXPECT_EQ(config.entry.units.count, 1u);
  ASSERT_EQ(config.audio.size(), 2u);
  EXPECT_EQ(config.audio[0].units.count, 1u);
  EXPECT_EQ(config.audio[0].units.units[0].type, VIMO_ZU_SCHEMA_PDU_ASG_lfe);
  EXPECT_EQ(config.audio[0].units.units[0].payload_bits, 12u);
  EXPECT_EQ(units[0]->info.sample_rate, 48000u);
  EXPECT_EQ(units[0]->info.block_count, 1u);
  EXPECT_TRUE(p.results.all[0].has_version);
  // A profile equal to the supported one is accepted; the error cases below try 4, one above it.
  EXPECT_EQ(p.results.all[0].version.profile, 3u);
}

TEST(StreamParser, StreamModeDeliversAUnitWhenTheNextBeginsOrItsAudioCountRepeats) {
  Stream s;
  // No packet follows the second audio packet, so without the rule on repeated audio counts only
  // the first unit would arrive and the size below would be 1.
  s.add(s.config_packet()).add(s.audio_packet()).add(s.config_packet()).add(s.audio_packet());
  Parser p(false);
  ASSERT_EQ(p.feed(s.bytes), VIMO_RC_OK);
  // The first unit goes when the second configuration arrives, the second as
  // soon as its audio count equals the first's.
  EXPECT_EQ(p.results.units().size(), 2u);
  EXPECT_TRUE(p.results.errors().empty());
}

TEST(StreamParser, SyncPacketCompletesAUnit) {
  Stream s;
  // There is no audio packet here: a configuration alone already makes a unit that a sync packet
  // can complete.
  s.add(s.config_packet()).add(make_frame(kSync, {0x03}));
  Parser p(false);
  ASSERT_EQ(p.feed(s.bytes), VIMO_RC_OK);
  EXPECT_EQ(p.results.units().size(), 1u);
  // A sync packet carrying a selection (width 1, program 1) hands it on.
  Stream with_selection;
  with_selection.add(with_selection.config_packet()).add(make_frame(kSync, {0x37, 0x00}));
  Parser q(false);
  ASSERT_EQ(q.feed(with_selection.bytes), VIMO_RC_OK);
  ASSERT_EQ(q.results.units().size(), 1u);
  ASSERT_TRUE(q.results.units()[0]->has_selection);
  ASSERT_TRUE(q.results.units()[0]->selection.program.has_value());
  EXPECT_EQ(*q.results.units()[0]->selection.program, 1u);
}

// In each run feed still returns VIMO_RC_OK, because the input was consumed; the failure shows
// only as a result without a unit.
TEST(StreamParser, ErrorsDropThePendingUnit) {
  Stream audio_first;
  audio_first.add(audio_first.audio_packet());
  Stream other_rate;
  other_rate.add(other_rate.config_packet());
  // A configuration that continues the unit but at another rate.
  other_rate.gen.config.header.sample_rate = 44100;
  // The supplemental flag makes the second configuration join the pending unit. Without it the
  // packet would not test a rate conflict inside one unit.
  other_rate.gen.config.header.is_supplemental_abr_block = 1;
  // The first packet was framed before the edits and keeps the old rate, so the buffer now holds
  // both rates.
  other_rate.add(other_rate.config_packet());
  Stream bad_version;
  bad_version.gen.config.header.codec = {2, 0};
  bad_version.add(bad_version.config_packet());
  Stream bad_profile;
  // The pair is major version and profile: version 1 passes, so the profile alone causes the
  // refusal.
  bad_profile.gen.config.header.codec = {1, 4};
  bad_profile.add(bad_profile.config_packet());

  struct Run {
    const char* name;
    Stream* stream;
    bool single_unit;
    std::vector<vimo_ReturnCode_t> errors;
  };
  // The same audio-first stream appears twice because the expected code depends on the mode.
  const Run runs[] = {
      {"audio before any configuration", &audio_first, true, {VIMO_ZU_V1_DECODER_RC_CODEC_TYPE_INVALID}},
      {"audio before any configuration, stream mode", &audio_first, false, {VIMO_RC_ERROR}},
      {"second configuration at another rate", &other_rate, true, {VIMO_ZU_V1_DECODER_RC_BUFFER_INVALID}},
      {"major version 2", &bad_version, true, {VIMO_ZU_V1_DECODER_RC_CODEC_VERSION_INVALID}},
      {"profile above the supported one", &bad_profile, true, {VIMO_ZU_V1_DECODER_RC_ENCODED_PROFILE_NOT_SUPPORTED}},
  };
  for (const auto& run : runs) {
    // A new parser for each run keeps pending units and earlier results from leaking into the next
    // case.
    Parser p(run.single_unit);
    EXPECT_EQ(p.feed(run.stream->bytes), VIMO_RC_OK) << run.name;
    EXPECT_EQ(p.results.errors(), run.errors) << run.name;
    EXPECT_TRUE(p.results.units().empty()) << run.name;
  }
}

TEST(StreamParser, SingleUnitBufferCutInsideAPacketFails) {
  Stream s;
  s.add(s.config_packet());
  // Dropping three bytes leaves the only packet incomplete. In single-unit mode no later feed can
  // finish it, so feed itself returns the error.
  s.bytes.resize(s.bytes.size() - 3);
  Parser p(true);
  EXPECT_EQ(p.feed(s.bytes), VIMO_RC_ERROR);
  EXPECT_TRUE(p.results.units().empty());
}

TEST(StreamParser, DamagedConfigurationPayloadIsReported) {
  Stream s;
  s.add(s.config_packet());
  // Flipping one bit keeps the frame's length, so the packet is complete, unlike the cut one
  // above, and the damage is reported through the callback.
  s.bytes.back() ^= 0x10;
  Parser p(true);
  EXPECT_EQ(p.feed(s.bytes), VIMO_RC_OK);
  EXPECT_EQ(p.results.errors(), std::vector<vimo_ReturnCode_t>{VIMO_ZU_V1_DECODER_RC_SYNC_DECODING_FAILED});
}

// Seeded mutations of a valid stream, in the framed bytes and (framed again
// with a valid check) in the packet payloads: every feed ends with a code and
// every result is a unit or a known error.
TEST(StreamParser, MutatedStreamsGiveACodeEach) {
  Stream s;
  // Payloads are kept unframed so that the loop can damage them first and frame them afterwards.
  std::vector<std::vector<uint8_t>> payloads;
  std::vector<uint32_t> kinds;
  {
    std::vector<Group> groups = {make_group(VIMO_ZU_SCHEMA_PDU_ASG_awc, 0, 4, 40, 0x5A)};
    groups[0].group.header.awc.resample_factor = 1;
    payloads.push_back(testing::config_payload(s.gen.config, groups));
    kinds.push_back(kConfig);
    std::vector<Group> lfe = {make_group(VIMO_ZU_SCHEMA_PDU_ASG_lfe, 4, 5, 12, 0x33)};
    payloads.push_back(testing::audio_payload(s.gen.config, 0, 4, lfe));
    kinds.push_back(kAudio);
    payloads.push_back({0x03});
    kinds.push_back(kSync);
  }
  // The fixed seed makes every run produce the same mutations, so the index printed on failure
  // identifies the case.
  std::mt19937 rng(20);
  for (int i = 0; i < 10000; ++i) {
    std::vector<uint8_t> stream;
    // Bit 0 of i picks the place of the damage and bit 1 the parser mode, so four consecutive
    // values cover all combinations: 0 damages framed bytes in stream mode, 3 damages payloads in
    // single-unit mode.
    const bool in_payload = (i & 1) != 0;
    for (size_t k = 0; k < payloads.size(); ++k) {
      auto payload = payloads[k];
      if (in_payload && !payload.empty()) {
        // One to three bit flips for each payload; two may hit the same bit and cancel, so an
        // undamaged payload is possible.
        for (int n = 1 + static_cast<int>(rng() % 3); n > 0; --n)
          payload[rng() % payload.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
      }
      const auto f = make_frame(kinds[k], payload);
      stream.insert(stream.end(), f.begin(), f.end());
    }
    if (!in_payload) {
      // One to four bytes are overwritten, possibly with their old value, so units are legitimate
      // results here too.
      for (int n = 1 + static_cast<int>(rng() % 4); n > 0; --n)
        stream[rng() % stream.size()] = static_cast<uint8_t>(rng());
    }
    Parser p((i & 2) != 0);
    const vimo_ReturnCode_t rc = p.feed(stream);
    EXPECT_TRUE(rc == VIMO_RC_OK || rc == VIMO_RC_ERROR) << i;
    for (const auto& r : p.results.all) {
      if (r.unit) continue;
      EXPECT_NE(r.error, VIMO_RC_OK) << i;
    }
  }
}

}  // namespace comp_zu_decoder_stream_parser_test
}  // namespace vimo::zu::decoder

namespace vimo::zu::decoder {
namespace comp_zu_decoder_stream_parser_test {

TEST(ExternalTrackRecords, PcmAndReferenceTracks) {
  std::vector<uint8_t> bytes(64 + 8, 0);
  // Only 64 bytes count as track data; the 8 behind them are the zero tail and must not make room
  // for a channel.
  const bitstream::Span data{bytes.data(), 64, bytes.size()};
  PcmTrackDescription pcm;
  pcm.sample_type = 1;
  pcm.sample_rate = 48000;
  pcm.bit_depth = 24;
  pcm.channel_count = 3;
  pcm.block_length = 4;  // 16 bytes a channel
  pcm.stride = 24;
  pcm.lossless = 7;
  ExternalTrackDescription d;
  d.track_id = 12;
  d.pcm = &pcm;
  TrackAsset t;
  ASSERT_EQ(StreamParser::external_track(t, d, &data), VIMO_RC_OK);
  EXPECT_EQ(t.id, 12u);
  EXPECT_EQ(t.kind, TrackAsset::kIntPcm);
  ASSERT_EQ(t.channels.size(), 3u);
  // Channel 2 starts at 2 * 24 = 48 bytes.
  EXPECT_EQ(t.channels[2], bytes.data() + 48);
  // Any nonzero flag is stored as 1, here from 7.
  EXPECT_EQ(t.lossless, 1u);
  struct Case {
    const char* name;
    uint32_t codec, kind, sample_type, channels;
    uint64_t stride;
    vimo_ReturnCode_t rc;
  };
  // The last channel ends at (channels - 1) * stride + 16. Stride 24 gives 2 * 24 + 16 = 64, which
  // just fits, and stride 25 gives 66. Stride 0 means 16, so four channels need 64 bytes and five
  // need 80. With the huge stride 2 * 2^63 wraps to 0 in 64 bits, so a plain sum would wrongly
  // fit.
  const std::vector<Case> cases = {
      {"last channel ends at the data's end", 1, 1, 0, 3, 24, VIMO_RC_OK},
      {"one byte short", 1, 1, 0, 3, 25, VIMO_ZU_V1_DECODER_EXTERNAL_TRACK_PCM_RC_TRACK_DATA_INSUFFICIENT},
      {"packed channels", 1, 1, 0, 4, 0, VIMO_RC_OK},
      {"five packed channels", 1, 1, 0, 5, 0, VIMO_ZU_V1_DECODER_EXTERNAL_TRACK_PCM_RC_TRACK_DATA_INSUFFICIENT},
      {"no channels", 1, 1, 0, 0, 0, VIMO_RC_OK},
      {"sample type 2", 1, 1, 2, 1, 0, VIMO_ZU_V1_DECODER_EXTERNAL_TRACK_PCM_RC_UNSUPPORTED_SAMPLE_TYPE},
      {"huge stride", 1, 1, 0, 3, uint64_t{1} << 63, VIMO_ZU_V1_DECODER_EXTERNAL_TRACK_PCM_RC_TRACK_DATA_INSUFFICIENT},
      {"other codec", 2, 1, 0, 1, 0, VIMO_RC_ERROR},
      {"unknown kind", 1, 5, 0, 1, 0, VIMO_ZU_V1_DECODER_EXTERNAL_TRACK_RC_UNKNOWN_CODEC},
      {"reference without elements", 1, 0, 0, 1, 0, VIMO_RC_ERROR},
  };
  for (const Case& c : cases) {
    PcmTrackDescription p = pcm;
    p.sample_type = c.sample_type;
    p.channel_count = c.channels;
    p.stride = c.stride;
    // `embedded` stays null in every case, which is what makes the reference case fail although a
    // PCM description is present.
    ExternalTrackDescription e;
    e.codec_kind = c.codec;
    e.track_kind = c.kind;
    e.pcm = &p;
    EXPECT_EQ(StreamParser::external_track(t, e, &data), c.rc) << c.name;
  }
  const std::vector<pdu::Element> elements(2);
  ExternalTrackDescription reference;
  reference.track_kind = ExternalTrackDescription::kReference;
  reference.embedded = &elements;
  ASSERT_EQ(StreamParser::external_track(t, reference, &data), VIMO_RC_OK);
  EXPECT_EQ(t.kind, TrackAsset::kEmbedded);
  // The asset keeps the address of the caller's vector, not a copy, so the vector must outlive it.
  EXPECT_EQ(t.elements, &elements);
  EXPECT_EQ(StreamParser::external_track(t, reference, nullptr), VIMO_RC_ERROR);
}

}  // namespace comp_zu_decoder_stream_parser_test
}  // namespace vimo::zu::decoder
