// Documents encoded block by block through the registry's Zu "Encoder"
// table with the planner composing the configuration. With the test coder
// (its units carry no audio) the frames carry the composed configuration:
// the frame reader finds every frame and the configuration reader reads it
// back. With the table's own coders the frames decode through the "Decoder"
// table: lossless to the input bit for bit, lossy close to it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "app/testing/band_energies.h"
#include "app/testing/encoder_table.h"
#include "comp/api/registry.h"
#include "comp/vpm/reader/reader.h"
#include "comp/zu/decoder/api/decoder_api.h"
#include "comp/zu/decoder/frame_parser.h"
#include "comp/zu/decoder/packet_reader.h"
#include "comp/zu/encoder/core/composite_model.h"
#include "comp/zu/encoder/core/testing/stub_parts.h"
#include "comp/zu/encoder/model/testing/fake_waveform_coding.h"
#include "core/io/testing/temp_dir.h"
#include "core/std/memory_manager.h"
#include "core/std/memory_pool.h"
#include "core/std/testing/source_tree.h"
#include "v3denc/encode/zu/encoder_api.h"
#include "v3denc/encode/zu/encoder_object.h"

namespace app_zu_encoder_planned_test {

using vimo::zu::encoder::CoreParts;

struct Sink {
  std::vector<uint8_t> memory;
  std::vector<uint8_t> stream;
  uint64_t frames = 0;
  // Where each frame ends in `stream`.
  std::vector<size_t> ends;
};

void prepare(vimo_binary_Buffer_t* buffer, void* user) {
  auto* sink = static_cast<Sink*>(user);
  sink->memory.assign(buffer->size, 0);
  buffer->data = sink->memory.data();
}

void ready(vimo_binary_Buffer_t* buffer, void* user) {
  auto* sink = static_cast<Sink*>(user);
  sink->stream.insert(sink->stream.end(), buffer->data, buffer->data + buffer->size);
  sink->ends.push_back(sink->stream.size());
  ++sink->frames;
}

namespace model = vimo::zu::encoder::model;

// The test coder, with a unit of a fixed number of payload bits over the
// unit's streams: what a real coder's unit looks like to the access unit.
class FixedCoding final : public model::waveform_coding::Interface {
 public:
  explicit FixedCoding(vimo::zu::encoder::view::WaveformCodingFields* fields) : Interface(fields) {}
  std::unique_ptr<model::waveform_coding::IState> create_state() override {
    return std::make_unique<model::testing::FakeState>();
  }
  std::pair<double, double> signal_range() override { return {-10.0, 10.0}; }
  double default_signal() override { return 1.5; }
  bool encode_unit(vimo::zu::encoder::Context& context) override {
    const auto* unit = context.unit != nullptr ? context.unit : context.solution_set.unit();
    if (unit == nullptr) return false;
    context.solution_set.current().waveform_coding_pdu =
        std::make_shared<vimo::zu::encoder::testing::FixedPdu>(40, unit->streams);
    return true;
  }
};

std::unique_ptr<model::waveform_coding::Interface> make_fixed(const model::WaveformCodingConfig&,
                                                              vimo::zu::encoder::view::WaveformCodingFields* fields) {
  return std::make_unique<FixedCoding>(fields);
}

// Installs the planned parts with the test coder for the test's lifetime.
struct PlannedParts {
  std::function<CoreParts()> saved = vimo::zu::encoder::v1::core_parts_source();
  PlannedParts() {
    vimo::zu::encoder::v1::core_parts_source() = [] { return vimo::zu::encoder::planned_core_parts(&make_fixed); };
  }
  ~PlannedParts() { vimo::zu::encoder::v1::core_parts_source() = saved; }
};

struct Document {
  vimo::vpm::v1::reader::xml::Reader reader{vimo::memory::manager::factory::make_malloc_free().release()};
  vimo_vpm_v1_reader_xml_Output_t output{};
};

std::string fixture(const char* name) { return vimo::testing::source_path(std::string("app/testdata/") + name); }

const vimo_zu_encoder_v1_api_Encoder_t* table() {
  const vimo_api_Descriptor_t* found = nullptr;
  EXPECT_EQ(vimo_api_get(&found, "vimo_zu_encoder", "Encoder", 1, 0, 0, 7, nullptr), VIMO_RC_OK);
  return reinterpret_cast<const vimo_zu_encoder_v1_api_Encoder_t*>(found);
}

// The frame payloads of a byte stream; `faults` counts what the reader lost.
std::vector<std::vector<uint8_t>> read_frames(const std::vector<uint8_t>& stream, int& faults) {
  vimo::zu::decoder::FrameParser parser;
  std::vector<std::vector<uint8_t>> payloads;
  std::vector<uint8_t> pending;
  parser.request_buffer = [&](uint32_t, uint64_t size) {
    pending.assign(size, 0);
    return vimo::zu::decoder::ByteSpan{pending.data(), pending.data() + size, true};
  };
  parser.packet_complete = [&](uint32_t, uint32_t, uint32_t) { payloads.push_back(pending); };
  parser.report = [&](uint32_t) { ++faults; };
  vimo::zu::decoder::InputSpan input{stream.data(), stream.data() + stream.size(), true};
  parser.feed(input);
  return payloads;
}

struct Fixture {
  const char* name;
  uint32_t channels;
  uint32_t program_names;
};

class ZuEncoderPlanned : public ::testing::TestWithParam<Fixture> {};

TEST_P(ZuEncoderPlanned, EncodesADocumentIntoFramesTheReadersAccept) {
  const auto [name, channels, program_names] = GetParam();
  PlannedParts parts;
  Document doc;
  vimo_vpm_v1_diagnostic_Diagnostics_t diagnostics{};
  ASSERT_EQ(doc.reader.read(doc.output, diagnostics, fixture(name).c_str()), VIMO_RC_OK) << name;

  const auto* api = table();
  ASSERT_NE(api, nullptr);
  uint32_t latency_samples = 0;
  uint32_t latency_blocks = 0;
  ASSERT_EQ(api->query(&latency_samples, &latency_blocks, 1024, 48000), VIMO_RC_OK);
  vimo::zu::encoder::v1::StaticParameters statics{1, {}};
  std::vector<uint64_t> storage(api->header.instance_size(&statics) / 8 + 1);
  void* instance = api->header.construct(storage.data(), &statics);
  ASSERT_NE(instance, nullptr);

  constexpr uint32_t kBlocks = 4;
  std::vector<std::vector<int32_t>> pcm(channels, std::vector<int32_t>(1024));
  vimo_Frames_const_int32_t input{};
  input.frame_size = 1024;
  input.sample_rate = 48000;
  input.bit_depth = 16;
  input.channel_count = channels;
  for (uint32_t c = 0; c < channels; ++c) input.channels[c] = pcm[c].data();
  Sink sink;
  for (uint32_t block = 0; block < kBlocks; ++block) {
    for (uint32_t c = 0; c < channels; ++c)
      for (uint32_t i = 0; i < 1024; ++i) pcm[c][i] = static_cast<int32_t>((i * (c + 3) + block) % 2000) - 1000;
    vimo_vpm_v1_Block_t metadata = doc.output.block;
    if (block != 0) metadata.updates = {};
    ASSERT_EQ(api->encode(instance, &input, &metadata, &prepare, &ready, &sink), VIMO_RC_OK) << name << block;
  }
  ASSERT_EQ(api->flush(instance, &prepare, &ready, &sink), VIMO_RC_OK);
  api->header.destruct(instance);
  // One frame per block once the latency is over, the rest at flush.
  EXPECT_EQ(sink.frames, kBlocks);

  int faults = 0;
  const auto payloads = read_frames(sink.stream, faults);
  EXPECT_EQ(faults, 0);
  ASSERT_EQ(payloads.size(), kBlocks);
  vimo::memory::manager::pool::Pool pool;
  const vimo::memory::Manager manager = pool.acquire();
  for (const auto& payload : payloads) {
    std::vector<uint8_t> padded(payload);
    padded.resize(payload.size() + vimo::zu::bitstream::Reader::kZeroTail, 0);
    vimo::zu::decoder::ConfigParser parser;
    parser.reset(3);
    vimo::zu::decoder::ConfigEntry entry;
    vimo::zu::decoder::Version version;
    ASSERT_EQ(parser.parse(entry, {padded.data(), payload.size(), padded.size()}, manager, version), VIMO_RC_OK);
    EXPECT_EQ(version.major, 1u);
    const auto& config = entry.config;
    EXPECT_EQ(config.header.sample_rate, 48000u);
    EXPECT_EQ(config.header.block_size, 1024u);
    ASSERT_EQ(config.header.nr_beds, 1u);
    const auto& bed = config.data.beds.data[0].config.channels;
    ASSERT_EQ(bed.channels.count, channels);
    for (uint32_t c = 0; c < channels; ++c) EXPECT_EQ(bed.channels.data[c].audio_stream_idx, c);
    ASSERT_EQ(config.header.nr_programs, 1u);
    EXPECT_EQ(config.data.programs.data[0].names.count, program_names);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ZuEncoderPlanned,
                         ::testing::Values(Fixture{"zu_stereo_lossless.xml", 2, 0},
                                           Fixture{"zu_51_lossless.xml", 6, 1}));

// Tones and noise, different per channel and block: `blocks` blocks of
// `channels` channels at the bit depth and rate.
std::vector<std::vector<int32_t>> material(uint32_t channels, uint32_t bit_depth, uint32_t blocks,
                                           uint32_t rate = 48000) {
  std::mt19937 rng(7 + bit_depth);
  const int32_t full = 1 << (bit_depth - 1);
  std::uniform_int_distribution<int32_t> noise(-full / 64, full / 64);
  std::vector<std::vector<int32_t>> sent(channels, std::vector<int32_t>(size_t{blocks} * 1024));
  for (size_t i = 0; i < sent[0].size(); ++i)
    for (uint32_t ch = 0; ch < channels; ++ch) {
      const double t = static_cast<double>(i) / rate;
      const double v = 0.5 * full * std::sin(2 * M_PI * (220.0 * (ch + 1)) * t) + noise(rng);
      sent[ch][i] = std::clamp(static_cast<int32_t>(v), -full, full - 1);
    }
  return sent;
}

// What went in, what came out of the decoder per channel id, and the
// decoder's latency.
struct RoundTrip {
  std::vector<std::vector<int32_t>> sent;
  std::vector<std::vector<int32_t>> out;
  uint32_t latency = 0;
};

// Signal-to-noise ratio of the decoded channel against the input over
// [begin, end), in dB.
double snr_db(const RoundTrip& r, uint32_t ch, size_t begin, size_t end) {
  double signal = 0.0, error = 0.0;
  for (size_t i = begin; i < end; ++i) {
    const double s = r.sent[ch][i];
    const double e = r.out[ch][r.latency + i] - s;
    signal += s * s;
    error += e * e;
  }
  return 10.0 * std::log10(signal / std::max(error, 1e-9));
}

// Decodes each framed access unit through the "Decoder" table into
// `result.out`, flushing at the end.
void decode_frames(const std::vector<std::vector<uint8_t>>& frames, uint32_t layout, uint32_t bit_depth, uint32_t rate,
                   RoundTrip& result) {
  const vimo_api_Descriptor_t* found = nullptr;
  ASSERT_EQ(vimo_api_get(&found, "vimo_zu_decoder", "Decoder", 1, 0, 0, 13, nullptr), VIMO_RC_OK);
  const auto* decoder = reinterpret_cast<const vimo_zu_decoder_v1_api_Decoder_t*>(found);
  vimo_zu_decoder_v1_parameter_Static_t p{};
  p.channel_layout = layout;
  p.sample_type = VIMO_AUDIO_SAMPLE_TYPE_INT32;
  p.bit_depth = bit_depth;
  ASSERT_EQ(decoder->validate(&p), VIMO_RC_OK);
  std::vector<uint64_t> decoder_storage(decoder->header.instance_size(&p) / 8 + 1);
  void* d = decoder->header.construct(decoder_storage.data(), &p);
  ASSERT_NE(d, nullptr);
  result.out.assign(31, {});
  const auto drain = [&] {
    int32_t n = 0;
    ASSERT_EQ(decoder->get_frames_available(d, &n), VIMO_RC_OK);
    if (n == 0) return;
    vimo_Frames_void_t rendered{};
    rendered.frame_size = static_cast<uint32_t>(n);
    rendered.sample_rate = rate;
    rendered.bit_depth = bit_depth;
    rendered.sample_type = VIMO_AUDIO_SAMPLE_TYPE_INT32;
    std::vector<std::vector<int32_t>> buffers(31);
    for (uint32_t ch = 0; ch < 31; ++ch)
      if ((layout >> ch) & 1) {
        buffers[ch].resize(static_cast<size_t>(n));
        rendered.channels[ch] = buffers[ch].data();
      }
    const vimo_ReturnCode_t rc = decoder->render(d, &rendered);
    ASSERT_EQ(rc, VIMO_RC_OK) << vimo::return_code_text(rc);
    for (uint32_t ch = 0; ch < 31; ++ch)
      result.out[ch].insert(result.out[ch].end(), buffers[ch].begin(), buffers[ch].end());
  };
  for (const auto& frame : frames) {
    ASSERT_EQ(decoder->set_buffer(d, {frame.size(), frame.data()}, nullptr, nullptr), VIMO_RC_OK);
    const vimo_ReturnCode_t rc = decoder->decode(d, nullptr);
    ASSERT_EQ(rc, VIMO_RC_OK) << vimo::return_code_text(rc);
    drain();
  }
  ASSERT_EQ(decoder->get_latency(d, &result.latency), VIMO_RC_OK);
  ASSERT_EQ(decoder->flush(d, nullptr), VIMO_RC_OK);
  drain();
  decoder->header.destruct(d);
  for (size_t ch = 0; ch < result.sent.size(); ++ch)
    ASSERT_GE(result.out[ch].size(), result.latency + result.sent[ch].size()) << "channel " << ch;
}

// Encodes the document at `path` through the table with its own parts (the
// planner and the waveform coder of each unit's kind), `block_size` samples
// per block of `sent`, into one framed access unit per block.
// With `internal`, the document's Zu encode takes those internal parameters.
void encode_frames(const std::string& path, const std::vector<std::vector<int32_t>>& sent, uint32_t bit_depth,
                   uint32_t block_size, std::vector<std::vector<uint8_t>>& frames,
                   const vimo_vpm_v1_ZuV1InternalParameters_t* internal = nullptr) {
  Document doc;
  vimo_vpm_v1_diagnostic_Diagnostics_t diagnostics{};
  ASSERT_EQ(doc.reader.read(doc.output, diagnostics, path.c_str()), VIMO_RC_OK);
  if (internal != nullptr) {
    ASSERT_EQ(doc.output.block.config.encodes.count, 1u);
    auto& zu = doc.output.block.config.encodes.data[0].parameters.vzuv1;
    zu.internal_parameters.valid = 1;
    zu.internal_parameters.value = *internal;
  }
  const auto* api = table();
  ASSERT_NE(api, nullptr);
  vimo::zu::encoder::v1::StaticParameters statics{1, {}};
  std::vector<uint64_t> storage(api->header.instance_size(&statics) / 8 + 1);
  void* instance = api->header.construct(storage.data(), &statics);
  ASSERT_NE(instance, nullptr);

  const auto channels = static_cast<uint32_t>(sent.size());
  const size_t blocks = sent[0].size() / block_size;
  std::vector<std::vector<int32_t>> pcm(channels, std::vector<int32_t>(block_size));
  vimo_Frames_const_int32_t input{};
  input.frame_size = block_size;
  input.sample_rate = 48000;
  input.bit_depth = bit_depth;
  input.channel_count = channels;
  for (uint32_t ch = 0; ch < channels; ++ch) input.channels[ch] = pcm[ch].data();
  Sink sink;
  for (size_t block = 0; block < blocks; ++block) {
    for (uint32_t ch = 0; ch < channels; ++ch)
      std::copy_n(sent[ch].begin() + static_cast<std::ptrdiff_t>(block * block_size), block_size, pcm[ch].begin());
    vimo_vpm_v1_Block_t metadata = doc.output.block;
    if (block != 0) metadata.updates = {};
    const vimo_ReturnCode_t rc = api->encode(instance, &input, &metadata, &prepare, &ready, &sink);
    ASSERT_EQ(rc, VIMO_RC_OK) << vimo::return_code_text(rc) << " block " << block;
  }
  ASSERT_EQ(api->flush(instance, &prepare, &ready, &sink), VIMO_RC_OK);
  api->header.destruct(instance);
  // One framed access unit per block.
  ASSERT_EQ(sink.ends.size(), blocks);
  size_t begin = 0;
  for (const size_t end : sink.ends) {
    frames.emplace_back(sink.stream.begin() + static_cast<std::ptrdiff_t>(begin),
                        sink.stream.begin() + static_cast<std::ptrdiff_t>(end));
    begin = end;
  }
}

// Encodes `blocks` blocks of the material through the table with its own
// parts and decodes the frames through the "Decoder" table.
void round_trip(const char* name, uint32_t channels, uint32_t layout, uint32_t bit_depth, uint32_t blocks,
                RoundTrip& result) {
  result.sent = material(channels, bit_depth, blocks);
  std::vector<std::vector<uint8_t>> frames;
  ASSERT_NO_FATAL_FAILURE(encode_frames(fixture(name), result.sent, bit_depth, 1024, frames));
  decode_frames(frames, layout, bit_depth, 48000, result);
}

// A lossless document's frames decode to the input, bit for bit after the
// decoder's latency.
TEST(ZuEncoderPlannedRoundTrip, LosslessFramesDecodeToTheInputBitForBit) {
  struct Case {
    const char* name;
    uint32_t channels;
    uint32_t layout;
    uint32_t bit_depth;
  } cases[] = {
      {"zu_stereo_lossless.xml", 2, 0x3, 16},
      {"zu_stereo_lossless.xml", 2, 0x3, 24},
      {"zu_51_lossless.xml", 6, 0x3f, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " " << c.bit_depth << " bit");
    RoundTrip r;
    ASSERT_NO_FATAL_FAILURE(round_trip(c.name, c.channels, c.layout, c.bit_depth, 6, r));
    for (uint32_t ch = 0; ch < c.channels; ++ch) {
      size_t mismatches = 0;
      for (size_t i = 0; i < r.sent[ch].size(); ++i) mismatches += r.out[ch][r.latency + i] != r.sent[ch][i] ? 1 : 0;
      EXPECT_EQ(mismatches, 0u) << "channel " << ch;
    }
  }
}

// A correlated pair (the right channel mostly the left one, scaled, plus
// its own quieter tone and noise), coded with the unit's channel pair and
// with the pair switched off.
TEST(ZuEncoderPlannedRoundTrip, ChannelPairsShrinkCorrelatedLosslessStreams) {
  constexpr uint32_t kBlocks = 8;
  RoundTrip r;
  r.sent = material(2, 16, kBlocks);
  std::mt19937 rng(3);
  std::uniform_int_distribution<int32_t> noise(-64, 64);
  for (size_t i = 0; i < r.sent[0].size(); ++i)
    r.sent[1][i] = static_cast<int32_t>(0.9 * r.sent[0][i]) + r.sent[1][i] / 16 + noise(rng);
  const auto bytes = [](const std::vector<std::vector<uint8_t>>& frames) {
    size_t n = 0;
    for (const auto& f : frames) n += f.size();
    return n;
  };
  std::vector<std::vector<uint8_t>> paired, unpaired;
  ASSERT_NO_FATAL_FAILURE(encode_frames(fixture("zu_stereo_lossless.xml"), r.sent, 16, 1024, paired));
  vimo_vpm_v1_ZuV1InternalParameters_t internal{};
  internal.pca.is_force_disabled = {1, 1};
  ASSERT_NO_FATAL_FAILURE(encode_frames(fixture("zu_stereo_lossless.xml"), r.sent, 16, 1024, unpaired, &internal));
  std::printf("correlated stereo: %zu bytes with the pair, %zu without\n", bytes(paired), bytes(unpaired));
  EXPECT_LT(static_cast<double>(bytes(paired)), 0.95 * static_cast<double>(bytes(unpaired)));
  ASSERT_NO_FATAL_FAILURE(decode_frames(paired, 0x3, 16, 48000, r));
  for (uint32_t ch = 0; ch < 2; ++ch) {
    size_t mismatches = 0;
    for (size_t i = 0; i < r.sent[ch].size(); ++i) mismatches += r.out[ch][r.latency + i] != r.sent[ch][i] ? 1 : 0;
    EXPECT_EQ(mismatches, 0u) << "channel " << ch;
  }
}

// Blocks 1 to `blocks` - 1 of every channel of 1024-sample blocks decode
// close to what was sent, then the last block's second half on its own, so
// that a lost or damaged tail shows.
void expect_blocks_close(const RoundTrip& r, uint32_t channels, size_t blocks) {
  for (uint32_t ch = 0; ch < channels; ++ch) {
    for (size_t part = 1; part <= blocks; ++part) {
      const size_t block = part == blocks ? blocks - 1 : part;
      const size_t begin = part == blocks ? block * 1024 + 512 : block * 1024;
      EXPECT_GT(snr_db(r, ch, begin, (block + 1) * 1024), 12.0)
          << "channel " << ch << " block " << block << (part == blocks ? " second half" : "");
    }
  }
}

// A lossy stereo document at 128 kbit/s decodes close to its input, block by
// block after the first (where the coder starts from silence) through the
// last sample: the decoder's flush delivers the last half frame, which the
// coder's own delay holds in its synthesizers, and the last block is checked
// in halves so that a lost or damaged tail shows.
TEST(ZuEncoderPlannedRoundTrip, LossyFramesDecodeCloseToTheInput) {
  constexpr uint32_t kBlocks = 12;
  RoundTrip r;
  ASSERT_NO_FATAL_FAILURE(round_trip("zu_stereo_lossy.xml", 2, 0x3, 16, kBlocks, r));
  expect_blocks_close(r, 2, kBlocks);
}

// A lossy stream spliced with another configuration (blocks of 2048): the
// decoder plans afresh at the switch, and the first stream still decodes
// through its last sample, the half frame its processors held included.
TEST(ZuEncoderPlannedRoundTrip, LossyFramesKeepTheirTailAcrossAConfigurationSwitch) {
  constexpr uint32_t kBlocks = 8;
  RoundTrip r;
  r.sent = material(2, 16, kBlocks);
  std::vector<std::vector<uint8_t>> frames;
  ASSERT_NO_FATAL_FAILURE(encode_frames(fixture("zu_stereo_lossy.xml"), r.sent, 16, 1024, frames));
  // The same document with blocks of 2048, written beside the test's files.
  std::ifstream in(fixture("zu_stereo_lossy.xml"));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t at = text.find("<BlockSize>1024</BlockSize>");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 27, "<BlockSize>2048</BlockSize>");
  // In a folder of its own: runs of the suite side by side (other trees on
  // the machine, a repeated run) must not replace or remove each other's.
  const vimo::testing::TempDir folder;
  const std::string path = folder / "zu_stereo_lossy_2048.xml";
  std::ofstream(path) << text;
  const auto next = material(2, 16, 4);
  ASSERT_NO_FATAL_FAILURE(encode_frames(path, next, 16, 2048, frames));
  std::remove(path.c_str());
  ASSERT_NO_FATAL_FAILURE(decode_frames(frames, 0x3, 16, 48000, r));
  expect_blocks_close(r, 2, kBlocks);
}

// Reads a fixture, encodes `blocks` blocks of material through the service
// and decodes what it delivered.
void service_round_trip(const char* name, uint32_t channels, uint32_t layout, uint32_t bit_depth, uint32_t rate,
                        uint32_t blocks, RoundTrip& result, std::vector<std::vector<uint8_t>>& blobs) {
  Document doc;
  vimo_vpm_v1_diagnostic_Diagnostics_t diagnostics{};
  ASSERT_EQ(doc.reader.read(doc.output, diagnostics, fixture(name).c_str()), VIMO_RC_OK);
  result.sent = material(channels, bit_depth, blocks, rate);
  // As a session drives it, with the Zu encode run by the whole Zu encoder
  // (back-end kind 1).
  blobs = vimo::app::testing::encode_through_table(doc.output.block, result.sent, rate, bit_depth, 1).blobs;
  ASSERT_GE(blobs.size(), blocks);
  decode_frames(blobs, layout, bit_depth, rate, result);
}

TEST(ZuWrapperEndToEnd, LosslessDocumentsDecodeToTheInputBitForBit) {
  struct Case {
    const char* name;
    uint32_t channels;
    uint32_t layout;
    uint32_t bit_depth;
    uint32_t rate;
  } cases[] = {
      {"zu_stereo_lossless.xml", 2, 0x3, 16, 48000},
      {"zu_stereo_lossless.xml", 2, 0x3, 24, 44100},
      {"zu_51_lossless.xml", 6, 0x3f, 24, 48000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " " << c.bit_depth << " bit " << c.rate);
    RoundTrip r;
    std::vector<std::vector<uint8_t>> blobs;
    ASSERT_NO_FATAL_FAILURE(service_round_trip(c.name, c.channels, c.layout, c.bit_depth, c.rate, 6, r, blobs));
    for (uint32_t ch = 0; ch < c.channels; ++ch) {
      size_t mismatches = 0;
      for (size_t i = 0; i < r.latency; ++i) mismatches += r.out[ch][i] != 0 ? 1 : 0;
      for (size_t i = 0; i < r.sent[ch].size(); ++i) mismatches += r.out[ch][r.latency + i] != r.sent[ch][i] ? 1 : 0;
      EXPECT_EQ(mismatches, 0u) << "channel " << ch;
    }
  }
}

TEST(ZuWrapperEndToEnd, TransparentDocumentsDecodeCloseToTheInput) {
  constexpr uint32_t kBlocks = 8;
  RoundTrip r;
  std::vector<std::vector<uint8_t>> blobs;
  ASSERT_NO_FATAL_FAILURE(service_round_trip("zu_stereo_transparent.xml", 2, 0x3, 16, 48000, kBlocks, r, blobs));
  for (uint32_t ch = 0; ch < 2; ++ch)
    for (size_t block = 0; block < kBlocks; ++block)
      EXPECT_GT(snr_db(r, ch, block * 1024, (block + 1) * 1024), 40.0) << "channel " << ch << " block " << block;
}

// Lossy stereo at 128 kbit/s CBR: every access unit fits the block's budget
// and the audio comes back close to the input after the first block (the
// coder starts from silence) through the last sample.
TEST(ZuWrapperEndToEnd, LossyDocumentsMeetTheirBudgetPerBlockAtEachRate) {
  constexpr uint32_t kBlocks = 10;
  for (const uint32_t rate : {32000u, 44100u, 48000u}) {
    SCOPED_TRACE(testing::Message() << rate << " Hz");
    RoundTrip r;
    std::vector<std::vector<uint8_t>> blobs;
    ASSERT_NO_FATAL_FAILURE(service_round_trip("zu_stereo_lossy.xml", 2, 0x3, 16, rate, kBlocks, r, blobs));
    const uint64_t budget_bytes = uint64_t{1024} * 128000 / rate / 8;
    for (size_t b = 0; b < blobs.size(); ++b) {
      int faults = 0;
      const auto payloads = read_frames(blobs[b], faults);
      EXPECT_EQ(faults, 0) << "blob " << b;
      ASSERT_EQ(payloads.size(), 1u) << "blob " << b;
      EXPECT_LE(payloads[0].size(), budget_bytes) << "blob " << b;
    }
    for (uint32_t ch = 0; ch < 2; ++ch) {
      for (size_t block = 1; block < kBlocks; ++block)
        EXPECT_GT(snr_db(r, ch, block * 1024, (block + 1) * 1024), 12.0) << "channel " << ch << " block " << block;
      // Band by band, the bands carrying the tone keep their energy: a band
      // dequantised with another step than it was quantised with (8 times
      // the amplitude is 18 dB) shows here.
      size_t checked = 0;
      for (size_t begin = 1024; begin + vimo::app::testing::kBandStretch <= r.sent[ch].size(); begin += 1024) {
        const auto bands = vimo::app::testing::signal_band_deviations(r.sent[ch].data() + begin,
                                                                      r.out[ch].data() + r.latency + begin, rate);
        checked += bands.size();
        for (const auto& band : bands)
          EXPECT_NEAR(band.db, 0.0, 4.0) << "channel " << ch << " at " << begin << " band " << band.band;
      }
      EXPECT_GE(checked, 8u) << "channel " << ch;
    }
  }
}

}  // namespace app_zu_encoder_planned_test
