#pragma once

// Stand-in engine tables for the 3D encoder adapter: an encoder that logs
// what it is given and hands back blobs, a writer that logs what it writes,
// and a format detector. Shared by the tests of the adapter and of the
// sessions that drive it.

#include "comp/vpm/diagnostics.h"
#include "comp/vpm/validation/validator.h"
#include "core/std/debug_check.h"
#include "service/sources/engines/v3denc_wrapper.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iterator>
#include <new>
#include <span>
#include <string>
#include <vector>

namespace v3denc_test {

// What the fake engine saw and does.
struct engine_log {
  vimo_ReturnCode_t documentCheck = VIMO_RC_ERROR;
  std::string documentError;
  uint32_t encodes = 0;
  uint32_t sampleRate = 0;
  uint32_t bitDepth = 0;
  int32_t inputBlock = 0;
  std::vector<vimo_vpm_v1_Encode_t> encodeList;
  std::vector<uint32_t> pccEnabled, pccCarrier;
  int writes = 0, reads = 0, flushes = 0, initializations = 0;
  // Samples the encoder holds back until it is flushed, as a real one
  // delivers its units a latency after their input (0: none).
  int64_t heldBack = 0;
  int64_t lastEnd = 0;
  std::vector<int32_t> firstSamples;  // first sample of each channel of the last write
  // Every sample of the two channels the writes pulled, write after write.
  std::array<std::vector<int32_t>, 2> pulled;
  // Of the last write's bed update: the Top channel's gain, then every gain of its
  // downmix to the height and to the lower layer.
  std::vector<float> topGains;
  vimo_ReturnCode_t failWrite = VIMO_RC_OK;
  // Called with the count of writes so far at each write, on the thread that
  // encodes: a test holds an encode in the middle of a frame with it.
  std::function<void(int)> onWrite;
  bool refuseConstruct = false;
  int32_t queryAnswer = 640000;
  // Writers.
  std::vector<std::string> writerPaths;
  std::vector<int32_t> writerModes;
  std::vector<uint32_t> contentLengths;
  std::vector<std::string> toolTexts;
  std::vector<std::pair<uint64_t, uint32_t>> written;  // (bytes, duration)
  std::vector<int> writtenTo;                          // the writer of each entry of `written`
  int finished = 0;
  int destructed = 0;
  // Writer faults: a file that cannot be begun, a write or a finish that fails.
  bool refuseWriter = false;
  vimo_ReturnCode_t failWriterWrite = VIMO_RC_OK;
  vimo_ReturnCode_t failFinish = VIMO_RC_OK;
};
inline engine_log log;

struct fake_encoder {
  void* user = nullptr;          // from the static parameters, handed to every callback
  std::vector<int64_t> pending;  // ranges not yet read: one blob each per encode
  std::vector<uint32_t> zuEncodes;
  int64_t position = 0;  // where the next blob's range starts
  int64_t end = 0;       // where the written input ends
  bool flushed = false;
};

inline const vimo_zu_synchro_Metadata_t& description() {
  static vimo_zu_synchro_Metadata_t d = [] {
    vimo_zu_synchro_Metadata_t m{};
    m.vzud_box.current_stream_info.average_bitrate_bps = 96000;
    m.vzud_box.current_stream_info.peak_bitrate_bps = 128000;
    return m;
  }();
  return d;
}

inline const v3dencWrapper::EncoderTable* encoderTable() {
  static v3dencWrapper::EncoderTable t = [] {
    v3dencWrapper::EncoderTable t{};
    t.header = vimo::api::make_header(
        1, 0, 22, VIMO_API_BETA_RELEASE, "vimo_v3denc", "Encoder",
        [](const void*) -> uint32_t { return sizeof(fake_encoder); },
        [](void* memory, const void* p) -> void* {
          if (log.refuseConstruct) return nullptr;
          auto* e = new (memory) fake_encoder;
          e->user = static_cast<const vimo_v3denc_v1_parameter_Static_t*>(p)->user_data;
          return e;
        },
        [](void* i) { static_cast<fake_encoder*>(i)->~fake_encoder(); });
    t.query = [](uint32_t* out, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, int32_t) {
      *out = static_cast<uint32_t>(log.queryAnswer);
      return VIMO_RC_OK;
    };
    t.initialize = [](void* i, const vimo_v3denc_v1_parameter_Initialize_t* p) {
      using namespace vimo::vpm::v1;
      auto context = Context::make_owned(vimo::memory::Manager::heap());
      validation::Validator validator(context);
      log.documentCheck = validator.validate_config(p->block.config);
      if (log.documentCheck == VIMO_RC_OK) {
        log.documentCheck = validator.validate_updates(p->block.updates.data, p->block.updates.count);
      }
      if (context.diagnostics->error != nullptr) log.documentError = context.diagnostics->error->text;
      log.sampleRate = p->sample_rate;
      log.bitDepth = p->bit_depth;
      log.inputBlock = static_cast<int32_t>(p->input_block_size.value);
      log.encodeList.assign(p->block.config.encodes.begin(), p->block.config.encodes.end());
      log.pccEnabled.clear();
      log.pccCarrier.clear();
      ++log.initializations;
      auto* e = static_cast<fake_encoder*>(i);
      // A new encode: its ranges begin at 0 again.
      e->pending.clear();
      e->position = 0;
      e->end = 0;
      e->flushed = false;
      e->zuEncodes.clear();
      for (const auto& encode : p->block.config.encodes) {
        if (encode.parameters.tag != VIMO_VPM_V1_ENCODE_PARAMETERS_VIMO_ZU_V1) continue;
        e->zuEncodes.push_back(encode.id);
        const auto& internal = encode.parameters.vzuv1.internal_parameters;
        if (internal.has_value()) {
          log.pccEnabled.push_back(internal.value.pcc.is_enabled.value);
          log.pccCarrier.push_back(internal.value.pcc.carrier_layout.value);
        }
      }
      return VIMO_RC_OK;
    };
    t.latency = [](void*, uint32_t* out) {
      *out = 2048;
      return VIMO_RC_OK;
    };
    t.metadata = [](void*, const vimo_zu_synchro_Metadata_t** out, uint32_t) {
      *out = &description();
      return VIMO_RC_OK;
    };
    t.write = [](void* i, const vimo_v3denc_v1_parameter_SampleRange_t* range, vimo_v3denc_v1_FillCallback_t fill,
                 const vimo_vpm_v1_Update_t* updates, uint64_t count, vimo_bool_t) {
      if (log.failWrite != VIMO_RC_OK) return VIMO_FAIL(log.failWrite, "the test back-end refuses the block");
      ++log.writes;
      if (log.onWrite) log.onWrite(log.writes);
      log.topGains.clear();
      for (uint64_t u = 0; u < count; ++u)
        for (const auto& bed : std::span(updates[u].beds.data, updates[u].beds.count))
          for (const auto& channel : std::span(bed.channels.data, bed.channels.count)) {
            if (channel.id != VIMO_CHANNEL_ID_TOP || !channel.gain.has_value()) continue;
            log.topGains.push_back(channel.gain.value.value_in_dB);
            if (!channel.downmix.has_value()) continue;
            for (const auto* top : {&channel.downmix.value.top_to_height, &channel.downmix.value.top_to_lower})
              if (top->has_value())
                for (const vimo_Gain_t& gain : top->value.gains) log.topGains.push_back(gain.value_in_dB);
          }
      log.lastEnd = range->end;
      // Pull two channels, as the encoder pulls every source.
      std::vector<int32_t> samples(static_cast<std::size_t>(std::max<int64_t>(range->end - range->start, 1)));
      log.firstSamples.clear();
      for (uint32_t c = 0; c < 2; ++c) {
        if (fill(i, static_cast<fake_encoder*>(i)->user, c, range, VIMO_AUDIO_SAMPLE_TYPE_INT32, 0, samples.data()) !=
            1)
          return VIMO_RC_ERROR;
        log.firstSamples.push_back(samples[0]);
        if (range->end > range->start) log.pulled[c].insert(log.pulled[c].end(), samples.begin(), samples.end());
      }
      static_cast<fake_encoder*>(i)->pending.push_back(range->end - range->start);
      static_cast<fake_encoder*>(i)->end = range->end;
      return VIMO_RC_OK;
    };
    t.flush = [](void* i) {
      ++log.flushes;
      static_cast<fake_encoder*>(i)->flushed = true;
      return VIMO_RC_OK;
    };
    t.read = [](void* i, vimo_v3denc_v1_BlobCallback_t blob, vimo_v3denc_v1_FramesCallback_t) {
      ++log.reads;
      auto* e = static_cast<fake_encoder*>(i);
      static const uint8_t bytes[100] = {7};
      std::size_t delivered = 0;
      for (const int64_t duration : e->pending) {
        if (!e->flushed && e->position + duration > e->end - log.heldBack) break;
        const vimo_v3denc_v1_parameter_SampleRange_t r{e->position, e->position + duration, 48000};
        for (const uint32_t id : e->zuEncodes) {
          if (blob(i, e->user, id, &r, {static_cast<uint64_t>(10 + id), bytes}) != 1) return VIMO_RC_ERROR;
        }
        e->position += duration;
        ++delivered;
      }
      e->pending.erase(e->pending.begin(), e->pending.begin() + static_cast<std::ptrdiff_t>(delivered));
      return VIMO_RC_OK;
    };
    return t;
  }();
  return &t;
}

struct fake_writer {
  int index;
};

inline const v3dencWrapper::WriterTable* writerTable() {
  static v3dencWrapper::WriterTable t = [] {
    v3dencWrapper::WriterTable t{};
    t.header = vimo::api::make_header(
        1, 0, 8, VIMO_API_BETA_RELEASE, "vimo_zu_mp4", "Writer",
        [](const void*) -> uint32_t { return sizeof(fake_writer); },
        [](void* memory, const void* p) -> void* {
          const auto* s = static_cast<const vimo_zu_mp4_v1_writer_parameter_Static_t*>(p);
          if (s->output_path == nullptr || log.refuseWriter) return nullptr;
          // The file exists from here on, as the engine's writer makes it.
          if (std::FILE* file = std::fopen(s->output_path, "wb")) std::fclose(file);
          log.writerPaths.emplace_back(s->output_path);
          log.writerModes.push_back(s->output_mode);
          log.contentLengths.push_back(s->content_length.value);
          log.toolTexts.emplace_back(s->custom_versions.count == 1 ? s->custom_versions.data[0] : "");
          return new (memory) fake_writer{static_cast<int>(log.writerPaths.size()) - 1};
        },
        [](void*) { ++log.destructed; });
    t.write = [](void* writer, vimo_binary_Buffer_const_t block, uint32_t samples) {
      if (log.failWriterWrite != VIMO_RC_OK) return log.failWriterWrite;
      log.written.emplace_back(block.size, samples);
      log.writtenTo.push_back(static_cast<fake_writer*>(writer)->index);
      const auto index = static_cast<std::size_t>(static_cast<fake_writer*>(writer)->index);
      if (std::FILE* file = std::fopen(log.writerPaths.at(index).c_str(), "ab")) {
        std::fwrite(block.data, 1, block.size, file);
        std::fclose(file);
      }
      return VIMO_RC_OK;
    };
    t.set_stream_info = [](void*, const vimo_zu_synchro_Metadata_t*) { return VIMO_RC_OK; };
    t.finish = [](void*) {
      ++log.finished;
      return log.failFinish;
    };
    return t;
  }();
  return &t;
}

// Reports a codec segment whenever the first channel's first sample is set,
// and a 12-channel original layout with the back pair.
struct fake_detector {
  void* user = nullptr;
  vimo_codec_decoder_v3_format_detector_SegmentCallback_t segment = nullptr;
  vimo_codec_decoder_v3_format_detector_MetadataCallback_t metadata = nullptr;
};
inline uint32_t detectorMask = 0;
// What the last process call was handed: the buffer at each engine channel and the mask.
inline std::array<const int32_t*, VIMO_CHANNEL_ID_COUNT> detectorChannels{};
inline uint32_t detectorLayoutMask = 0;

inline const v3dencWrapper::DetectorTable* detectorTable() {
  static v3dencWrapper::DetectorTable t = [] {
    v3dencWrapper::DetectorTable t{};
    t.header = vimo::api::make_header(
        3, 3, 6, VIMO_API_BETA_RELEASE, "vimo_codec_decoder", "FormatDetector",
        [](const void*) -> uint32_t { return sizeof(fake_detector); },
        [](void* memory, const void*) -> void* { return new (memory) fake_detector; },
        [](void* i) { static_cast<fake_detector*>(i)->~fake_detector(); });
    t.set_segment_callback = [](void* i, void* user, vimo_codec_decoder_v3_format_detector_SegmentCallback_t f) {
      static_cast<fake_detector*>(i)->user = user;
      static_cast<fake_detector*>(i)->segment = f;
      return VIMO_RC_OK;
    };
    t.set_metadata_callback = [](void* i, void*, vimo_codec_decoder_v3_format_detector_MetadataCallback_t f) {
      static_cast<fake_detector*>(i)->metadata = f;
      return VIMO_RC_OK;
    };
    t.process = [](void* i, const vimo_Frames_const_int32_t* frames, uint32_t layout) {
      auto* d = static_cast<fake_detector*>(i);
      if (frames->frame_size != 32) return static_cast<vimo_ReturnCode_t>(405);
      std::copy(std::begin(frames->channels), std::end(frames->channels), detectorChannels.begin());
      detectorLayoutMask = layout;
      const bool codec = frames->channels[0] != nullptr && frames->channels[0][0] != 0;
      const vimo_codec_decoder_v3_format_detector_Segment_t s{0, 1024, codec ? 1U : 0U, 1};
      d->segment(d->user, &s);
      if (codec) {
        vimo_codec_decoder_v3_format_detector_Metadata_t m{};
        m.original_layout = detectorMask;
        m.primary_gains[12] = {1, {0, -3.0F}};
        m.primary_gains[2] = {1, {0, -1.5F}};
        d->metadata(d->user, &m);
      }
      return VIMO_RC_OK;
    };
    return t;
  }();
  return &t;
}

inline v3dencWrapper::Tables fakeTables() {
  v3dencWrapper::Tables t;
  t.encoder = encoderTable();
  t.writer = writerTable();
  t.detector = detectorTable();
  t.aligner = vimo_zu_mp4_v1_api_Aligner_get();
  return t;
}

inline v3dencWrapper::Output output(v3dencWrapper::output_kind kind, const std::string& path,
                                    enc_quality quality = encQualityLow) {
  v3dencWrapper::Output o;
  o.kind = kind;
  o.mp4Path = path;
  o.quality = quality;
  o.targetBitRate = 500000.0F;
  return o;
}

}  // namespace v3denc_test
