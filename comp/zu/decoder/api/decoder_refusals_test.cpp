/*
 * Checks that malformed input is refused with the expected return code and that the place refusing
 * it recorded the expected reason. The helpers build a good configuration packet and good external
 * tracks, and a case then spoils one thing about them. A table of cases pairs each such run with
 * its code and reason, and a single loop runs them, clearing the recorded failure before each run.
 * Most cases use the Decoder class directly; the last goes through the published parser table.
 */
#include "comp/zu/decoder/api/decoder.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "comp/zu/decoder/api/decoder_api.h"
#include "comp/zu/decoder/testing/packets.h"
#include "comp/zu/schema/testing/config_generator.h"
#include "core/std/debug_check.h"

namespace vimo::zu::decoder {
namespace comp_zu_decoder_api_decoder_refusals_test {

using testing::Group;
using testing::make_frame;
using testing::make_group;

// Packet types as make_frame takes them; a unit in these tests is a configuration packet,
// optionally followed by a sync packet.
constexpr uint32_t kConfig = 1;
constexpr uint32_t kSync = 3;

// A six-channel bed (streams 0 to 5) whose configuration packet carries one
// awc group over streams [first, last).
struct Stream {
  schema::testing::GeneratedConfig gen{testing::six_channel_shape(), 4};

  // The default range covers the six streams of the bed. Called with (0, 4), the bed still refers
  // to streams 4 and 5 but no element carries them, which one case relies on.
  std::vector<uint8_t> config_packet(uint64_t first = 0, uint64_t last = 6) {
    std::vector<Group> groups = {make_group(VIMO_ZU_SCHEMA_PDU_ASG_awc, first, last, 40, 0x5A)};
    groups[0].group.header.awc.resample_factor = 1;
    return make_frame(kConfig, testing::config_payload(gen.config, groups));
  }
};

std::vector<uint8_t> joined(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

StaticParameters five_one() {
  StaticParameters p;
  // Six bits set ask for six output channels, as many as the bed has.
  p.channel_layout = 0x3f;
  p.sample_type = VIMO_AUDIO_SAMPLE_TYPE_INT32;
  p.bit_depth = 24;
  return p;
}

// Two good PCM tracks under id 1, the list holding the first: what a case
// edits before the decoder looks at it.
struct Tracks {
  // The tracks point into this object's own pcm and samples, so a Tracks must be edited in place;
  // a copy would still point at the original.
  PcmTrackDescription pcm{1, 48000, 1, 24, 0, 0, 0, 1024};
  std::vector<int32_t> samples = std::vector<int32_t>(1024);
  vimo_zu_decoder_v1_ExternalTrack_t tracks[2]{};
  // The count is 1 although both tracks are filled in with the same id, so raising it to 2 is
  // enough to produce the duplicate.
  vimo_zu_decoder_v1_ExternalTrackList_t list{1, tracks};

  Tracks() {
    for (auto& t : tracks) {
      t.description.track_id = 1;
      t.description.pcm = &pcm;
      // The size is in bytes: 1024 samples of 4 bytes give 4096.
      t.data = {samples.size() * sizeof(int32_t), reinterpret_cast<const uint8_t*>(samples.data())};
    }
  }
};

// The code of handing `bytes` to a fresh decoder.
vimo_ReturnCode_t set_buffer(const std::vector<uint8_t>& bytes) {
  Decoder d;
  // A decoder that fails to initialize yields OK, which no case expects, so the case fails instead
  // of passing on the wrong refusal.
  if (d.initialize(five_one()) != VIMO_RC_OK) return VIMO_RC_OK;
  return d.set_buffer(bytes.data(), bytes.size(), nullptr, nullptr);
}

// The code of decoding `bytes` with the tracks as `edit` leaves them (none
// without an edit); the buffer itself must be taken.
vimo_ReturnCode_t decode(const std::vector<uint8_t>& bytes, const std::function<void(Tracks&)>& edit = nullptr) {
  Decoder d;
  if (d.initialize(five_one()) != VIMO_RC_OK) return VIMO_RC_OK;
  const vimo_ReturnCode_t set = d.set_buffer(bytes.data(), bytes.size(), nullptr, nullptr);
  // The refusal must come from decode, so a buffer refused earlier is reported here and then
  // turned into OK, which fails the case as well.
  EXPECT_EQ(set, VIMO_RC_OK);
  if (set != VIMO_RC_OK) return VIMO_RC_OK;
  Tracks tracks;
  if (edit) edit(tracks);
  return d.decode(edit ? &tracks.list : nullptr);
}

struct Refusal {
  const char* name;
  std::function<vimo_ReturnCode_t()> run;
  vimo_ReturnCode_t rc;
  // What the place that refused recorded.
  const char* reason;
};

TEST(DecoderRefusals, EachRefusalGivesItsCodeAndNamesWhatWasRefused) {
  const auto good = [] { return Stream{}.config_packet(); };
  const Refusal cases[] = {
      // The parser's refusal reaches the caller as a failed sync.
      {"a buffer cut inside a packet",
       [&] {
         auto b = good();
         // Three bytes short, the last packet announces more than the buffer holds.
         b.resize(b.size() - 3);
         return set_buffer(b);
       },
       VIMO_ZU_V1_DECODER_RC_SYNC_DECODING_FAILED, "packet cut off at the end of a single-unit buffer"},
      {"two units in one buffer",
       [&] {
         return set_buffer(joined({good(), make_frame(kSync, {0x03}), good(), make_frame(kSync, {0x03})}));
       },
       VIMO_RC_ERROR, "a second unit in one buffer"},
      {"a bed over streams no element carries", [] { return decode(Stream{}.config_packet(0, 4)); }, VIMO_RC_ERROR,
       "bed or object stream beyond the elements' streams, or an asset variant not made"},
      {"an absurd external track count", [&] { return decode(good(), [](Tracks& t) { t.list.count = 1ull << 40; }); },
       VIMO_RC_ERROR, "external track count beyond the asset limit"},
      {"another codec kind", [&] { return decode(good(), [](Tracks& t) { t.tracks[0].description.codec_kind = 2; }); },
       VIMO_RC_ERROR, "external track codec kind unknown"},
      {"a PCM track without its description",
       [&] { return decode(good(), [](Tracks& t) { t.tracks[0].description.pcm = nullptr; }); }, VIMO_RC_ERROR,
       "external PCM track without its PCM description"},
      {"one track id given twice", [&] { return decode(good(), [](Tracks& t) { t.list.count = 2; }); }, VIMO_RC_ERROR,
       "two external tracks under one asset id"},
      {"a user block in the caller's memory",
       [&] {
         const vimo_zu_decoder_v1_api_UserBlockParser_t* t = vimo_zu_decoder_v1_api_UserBlockParser_get();
         // Words of 64 bits give the storage 8-byte alignment, and the extra one rounds up: a size
         // of 100 gives 100 / 8 + 1 = 13 words, or 104 bytes.
         std::vector<uint64_t> storage(t->header.instance_size(nullptr) / 8 + 1);
         void* p = t->header.construct(storage.data(), nullptr);
         EXPECT_NE(p, nullptr);
         if (p == nullptr) return VIMO_RC_OK;
         const std::vector<uint8_t> bytes = good();
         const vimo_binary_Buffer_const_t buffer{bytes.size(), bytes.data()};
         // An empty manager is enough, since the parser refuses a non-null pointer without using
         // what it points to.
         const vimo_memory_Manager_ manager{};
         vimo_zu_decoder_v1_UserBlock_t block{};
         const vimo_ReturnCode_t rc = t->parse(p, &block, &buffer, &manager);
         // The instance must be destroyed while storage still exists, as it lives inside it.
         t->header.destruct(p);
         return rc;
       },
       VIMO_RC_ERROR, "block lists in the caller's memory manager are not offered"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, a case that records nothing could match the reason left by the one before it.
    vimo::debug::clear_last_failure();
    const vimo_ReturnCode_t rc = c.run();
    EXPECT_EQ(rc, c.rc) << vimo::return_code_text(rc);
    // Reasons are compared only in builds with the checks on; other builds compare just the return
    // code.
    if constexpr (vimo::debug::kChecksOn) {
      const vimo::debug::Failure f = vimo::debug::last_failure();
      // The recorded code is the one given at the place of refusal, so it is VIMO_RC_ERROR even
      // for the cut buffer, whose caller sees SYNC_DECODING_FAILED.
      EXPECT_EQ(f.code, VIMO_RC_ERROR);
      EXPECT_STREQ(f.reason != nullptr ? f.reason : "(none)", c.reason);
    }
  }
}

}  // namespace comp_zu_decoder_api_decoder_refusals_test
}  // namespace vimo::zu::decoder
