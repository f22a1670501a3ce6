// The decoder's awc, lfe, pcc and poc PDU readers and processors over any
// payload. Five leading bytes describe the element and the unit (kind,
// stream count, factor, bit depth, block size); the rest is the PDU payload.
// A pcc or poc element reads carrier streams that an external float track
// fills, under a fixed configuration (a 7.1.4 bed carried as 5.1; a 5.1 bed
// with two objects folded in). Every decode ends with a code, the streams it
// fills hold the unit's sample count, and parametric outputs stay finite.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "comp/zu/decoder/pdu/unit_decoder.h"
#include "fuzz/fuzz_support.h"

namespace {

using vimo::fuzz::check;
using namespace vimo::zu::decoder;
using namespace vimo::zu::decoder::pdu;

// The carrier's samples, the scene header, the unit info and the final length check share this
// count; the 1024 block size ids given to the header and the pool must change with it.
constexpr uint32_t kParametricBlock = 1024;

vimo_zu_schema_Channel_t channel(int32_t id, uint8_t variants, uint64_t stream) {
  vimo_zu_schema_Channel_t c{};
  c.id = static_cast<vimo_channel_Id_t>(id);
  c.variant_mask = variants;
  c.audio_stream_idx = stream;
  return c;
}

// One channel bed (variant masks from the records) and, for poc, one group
// of two objects on streams 6 and 7.
struct Scene {
  // The config points into this object: at this vector's data, the bed, the objects and their
  // gains, positions and spreads. A copied Scene would still point into the old one, and channels
  // must not grow after the constructor.
  std::vector<vimo_zu_schema_Channel_t> channels;
  vimo_zu_schema_Bed_t bed{};
  vimo_zu_schema_ExtGain_t gains[2] = {};
  vimo_zu_schema_ExtPosition_t positions[2] = {{{-1, 1, 0}, 0}, {{1, -1, 0}, 0}};
  vimo_zu_schema_ExtSpread_t spreads[2] = {};
  vimo_zu_schema_Object_t objects[2] = {};
  vimo_zu_schema_ObjectGroup_t group{};
  vimo_zu_schema_Config_t config{};

  explicit Scene(bool objects_folded) {
    if (objects_folded) {
      for (int32_t id = 0; id < 6; ++id) channels.push_back(channel(id, 1, static_cast<uint64_t>(id)));
    } else {
      // Streams are numbered across the three loops: ids 2 and 3 are in both variants and take
      // streams 0 and 1, the next four are in variant 1 and take 2 to 5, the last ten are in
      // variant 0 and take 6 to 15. So the first six streams, which the carrier fills, are the
      // whole of variant 1.
      uint64_t s = 0;
      for (int32_t id : {2, 3}) channels.push_back(channel(id, 3, s++));
      for (int32_t id : {0, 1, 4, 5}) channels.push_back(channel(id, 2, s++));
      for (int32_t id : {0, 1, 4, 5, 7, 8, 9, 10, 13, 14}) channels.push_back(channel(id, 1, s++));
    }
    auto& c = bed.config.channels;
    bed.config.tag = VIMO_ZU_SCHEMA_BED_CONFIG_Channels;
    for (const auto& r : channels)
      for (uint32_t v = 0; v < 2; ++v)
        if ((r.variant_mask >> v) & 1u) {
          // The count is the highest variant in use plus one: 1 for the poc bed, 2 for the pcc
          // bed, whose masks become 0x67bf (twelve channels) and 0x3f (six).
          c.variants.count = std::max<uint64_t>(c.variants.count, v + 1);
          c.variants.data[v] |= 1u << r.id;
        }
    c.channels = {channels.size(), channels.data()};
    config.header.sample_rate = 48000;
    config.header.block_size = kParametricBlock;
    config.header.block_size_id = VIMO_ZU_USER_BS_1024;
    config.header.nr_beds = 1;
    config.data.beds = {1, &bed};
    if (objects_folded) {
      for (uint64_t j = 0; j < 2; ++j) {
        objects[j].audio_stream_idx = 6 + j;
        objects[j].gains = {1, &gains[j]};
        objects[j].positions = {1, &positions[j]};
        objects[j].spreads = {1, &spreads[j]};
      }
      group.objects = {2, objects};
      config.header.nr_object_groups = 1;
      config.data.object_groups = {1, &group};
    }
  }
};

// Six carrier channels of a fixed pseudo-random signal.
struct Carrier {
  std::vector<std::vector<float>> samples;
  TrackAsset track;
  AssetTable table;

  Carrier() {
    uint32_t x = 1;
    samples.assign(6, std::vector<float>(kParametricBlock));
    for (auto& c : samples)
      for (float& v : c) {
        x = x * 1664525u + 1013904223u;
        // The top 24 bits of x less 2^23 run from -8388608 to 8388607, which the scaling brings to
        // -0.25 up to just under 0.25.
        v = static_cast<float>(static_cast<int32_t>(x >> 8) - (1 << 23)) / 8388608.0f * 0.25f;
      }
    track.id = 1;
    track.kind = TrackAsset::kFloatPcm;
    track.samples_per_channel = kParametricBlock;
    track.sample_rate = 48000;
    track.bit_depth = 24;
    track.channel_count = 6;
    // The track keeps pointers into samples, so the vectors must have their final size before
    // this.
    for (auto& c : samples) track.channels.push_back(c.data());
    (void)table.load({&track, 1});
  }
};

// Element 0 takes streams 0 to 5 from the carrier track; element 1 reads the payload and fills the
// streams from 6 on. Scenes and carrier are built once and serve later calls, with the bit depth
// set anew each time.
void decode_parametric(bool poc, uint8_t depth, std::vector<uint8_t>& payload, uint64_t used) {
  static Scene pcc_scene(false);
  static Scene poc_scene(true);
  static Carrier carrier;
  Scene& scene = poc ? poc_scene : pcc_scene;
  scene.config.header.bit_depth = depth;
  std::vector<Element> elements(2);
  ExtRecord ext;
  ext.range = {0, 6};
  ext.track_id = 1;
  ext.streams = {0, 1, 2, 3, 4, 5};
  elements[0].description = ext;
  // Two objects take streams 6 and 7; the ten channels that are in variant 0 alone take 6 to 15.
  const uint64_t end = poc ? 8 : 16;
  if (poc)
    elements[1].description = PocRecord{{6, end}, {0, 0}, {}};
  else
    elements[1].description = PccRecord{{6, end}, {0, 0, 1}};
  elements[1].location = {PduLocation::kBitPosition, 0};
  StreamPool pool;
  check(pool.configure(vimo::memory::Manager::heap(), VIMO_ZU_USER_BS_1024, 48000, depth, 16) == VIMO_RC_OK, "pool");
  UnitDecoder decoder;
  const UnitInfo info{48000, depth, kParametricBlock};
  // The second pass gives the same payload to the same decoder and pool, so it starts from
  // whatever the first one left, even after a refusal.
  for (int pass = 0; pass < 2; ++pass) {
    const vimo_ReturnCode_t rc =
        decoder.decode(elements, {payload.data(), used, payload.size()}, info, &carrier.table, pool, &scene.config);
    if (rc != VIMO_RC_OK) continue;
    for (uint64_t k = 0; k < end; ++k) {
      AudioStream* s = pool.find_used(k);
      check(s != nullptr, "a decoded element left a stream unfilled");
      check(s->sample_count == kParametricBlock, "a stream of another length than the unit");
      if (k < 6 || s->format != AudioStream::kFloat) continue;
      for (uint64_t i = 0; i < s->sample_count; ++i) check(std::isfinite(s->floats()[i]), "a sample not finite");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  // 0 lossless awc, 1 transparent awc, 2 lfe, 3 pcc, 4 poc
  const uint32_t kind = data[0] % 5;
  const uint64_t streams = 1 + data[1] % 12;
  const uint32_t factor = kind == 2 ? (data[2] & 1 ? 160u : 1u) : 1u << (data[2] % 3);
  const uint8_t depth = (data[3] & 1) ? 24 : 16;
  // Bit 0 of data[3] already chose the depth, so its upper seven bits form the low part and
  // data[4] sits above them: 0xff and 0x0f give 127 | 1920 = 2047, a block of 2048. The remainder
  // keeps the block within 1 to 4095.
  const uint32_t block = 1 + ((uint32_t{data[3]} >> 1) | (uint32_t{data[4]} << 7)) % 4095;
  const uint32_t rate = data[2] & 4 ? 44100 : 48000;
  std::vector<uint8_t> payload(data + 5, data + size);
  const uint64_t used = payload.size();
  // Eight zero bytes follow the payload, and decode is told both the used length and the full
  // size. Resizing may move the bytes, so data() is taken afterwards.
  payload.resize(used + 8, 0);
  if (kind >= 3) {
    decode_parametric(kind == 4, depth, payload, used);
    return 0;
  }

  std::vector<Element> elements(1);
  if (kind == 2) {
    elements[0].description = LfeRecord{{0, streams}, factor == 160 ? std::optional<uint32_t>{} : 1u};
  } else {
    elements[0].description = AwcRecord{{0, streams}, kind == 0 ? 1u : 0u, factor};
  }
  elements[0].location = {PduLocation::kBitPosition, 0};
  StreamPool pool;
  check(pool.configure(vimo::memory::Manager::heap(), 23, rate, depth, 16) == VIMO_RC_OK, "pool");
  UnitDecoder decoder;
  const UnitInfo info{rate, depth, block};
  for (int pass = 0; pass < 2; ++pass) {
    const vimo_ReturnCode_t rc = decoder.decode(elements, {payload.data(), used, payload.size()}, info, nullptr, pool);
    if (rc != VIMO_RC_OK) continue;
    for (uint64_t k = 0; k < streams; ++k) {
      const AudioStream* s = pool.find_used(k);
      check(s != nullptr, "a decoded element left a stream unfilled");
      check(s->sample_count <= block, "a stream longer than the unit");
    }
  }
  return 0;
}
