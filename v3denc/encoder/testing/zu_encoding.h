#pragma once
// Test support: a Zu encode of a document through the encoder object and
// the concurrent back-end (or the whole Zu encoder), fed 32-bit integer material written in pieces of
// 512 samples, with the delivered blobs, their ranges and every message.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "v3denc/encode/testing/zu_document.h"
#include "v3denc/encoder/encoder.h"

namespace vimo::v3denc::v1::encode::testing {

struct ZuEncoding {
  std::mutex lock;
  std::vector<std::string> messages;
  std::vector<vimo_v3denc_v1_parameter_MessageType_t> types;
  std::vector<std::vector<uint8_t>> blobs;
  std::vector<time::Range> ranges;
  // When false only the bytes are counted (benchmarks).
  bool keep_blobs = true;
  // Shown every delivered blob as it arrives, kept or not; none when empty.
  std::function<void(const std::vector<uint8_t>&)> on_blob;
  uint64_t bytes = 0;
  // Delivered audio blocks (a back-end that hands out PCM): per block the
  // samples of each stream, and the block's range.
  std::vector<std::map<uint64_t, std::vector<float>>> audio;
  std::vector<time::Range> audio_ranges;
  // The encoder's profiling folder; none when empty.
  std::string profiling_dir;
  // How the Zu encodes run: 0 as task plans, 1 by the whole Zu encoder.
  int32_t zu_encoder = 0;
  // The initialisation's latency factor (0: x1, 1: x2, 2: x4); none when absent.
  std::optional<uint32_t> latency_factor;
  // The maker of back-ends; encode::create when empty.
  encoder::Encoder::BackendFactory factory;

  static void on_message(void*, void* user, const vimo_v3denc_v1_parameter_Message_t* m) {
    auto* self = static_cast<ZuEncoding*>(user);
    std::lock_guard<std::mutex> guard(self->lock);
    self->messages.emplace_back(m->cstring.has_value() && m->cstring.value != nullptr ? m->cstring.value : "");
    self->types.push_back(m->type);
  }

  std::string last_message() const { return messages.empty() ? "" : messages.back(); }
};

// Where the material of an encode comes from: `channels` written channels
// of `length` frames; read(channel, start, n, out) puts n values of the
// channel from frame `start` (all within the material) into out.
struct ZuMaterial {
  uint64_t channels = 0;
  int64_t length = 0;
  std::function<void(uint64_t channel, int64_t start, int64_t n, int32_t* out)> read;
};

// Encodes the material (`bit_depth`-bit values) of `block` at `rate` with
// `threads` workers; the blobs and audio blocks in order.
inline vimo_ReturnCode_t encode_block(ZuEncoding& run, const vimo_vpm_v1_Block_t& block, uint32_t rate,
                                      const ZuMaterial& material, uint32_t bit_depth, uint32_t threads) {
  vimo_v3denc_v1_parameter_Static_t p{};
  p.message_callback = &ZuEncoding::on_message;
  p.user_data = &run;
  p.thread_count = threads;
  p.has_timeout = 1;
  p.timeout = 10.0F;
  encoder::Encoder enc(p);
  if (run.factory) enc.set_backend_factory(run.factory);
  vimo_v3denc_v1_parameter_Initialize_t init{};
  vimo_vpm_v1_Update_t first{};
  init.block.config = block.config;
  init.block.updates = {1, &first};
  init.sample_rate = rate;
  init.bit_depth = bit_depth;
  init.sample_type = VIMO_AUDIO_SAMPLE_TYPE_INT32;
  init.zu_encoder = run.zu_encoder;
  if (run.latency_factor) init.latency_factor = {1, *run.latency_factor};
  if (!run.profiling_dir.empty()) init.profiling_dir = run.profiling_dir.c_str();
  // As the published table does: the result becomes the status.
  enc.status = enc.initialize(init);
  VIMO_RETURN_IF_ERROR(enc.status);

  const int64_t length = material.length;
  const auto fill = [&](uint64_t channel, const time::Range& range, vimo_audio_sample_Type_t, uint32_t,
                        void* destination) {
    // The material where it lasts, zeros past its end (the flush).
    auto* out = static_cast<int32_t*>(destination);
    const int64_t n = std::max<int64_t>(range.stop - range.start, 0);
    const int64_t have = channel < material.channels ? std::clamp<int64_t>(length - range.start, 0, n) : 0;
    if (have > 0) material.read(channel, range.start, have, out);
    std::fill(out + have, out + n, 0);
    return true;
  };
  const auto collect = [&](const time::Range& range, uint64_t, const v1::zu::Blob* blob, const audio::BlockFloat* pcm) {
    if (pcm != nullptr && run.keep_blobs) {
      auto& streams = run.audio.emplace_back();
      for (uint64_t s : pcm->streams) {
        const auto span = pcm->samples_of(s);
        streams[s].assign(span.data(), span.data() + span.size());
      }
      run.audio_ranges.push_back(range);
    }
    if (blob != nullptr && blob->bytes() != nullptr) {
      run.bytes += blob->bytes()->size();
      if (run.on_blob) run.on_blob(*blob->bytes());
      if (!run.keep_blobs) return true;
      run.blobs.push_back(*blob->bytes());
      run.ranges.push_back(range);
    }
    return true;
  };
  for (int64_t at = 0; at < length; at += 512) {
    VIMO_RETURN_IF_ERROR(enc.write({at, std::min(at + 512, length), rate}, fill, std::nullopt, 0));
    VIMO_RETURN_IF_ERROR(enc.read(collect));
  }
  VIMO_RETURN_IF_ERROR(enc.flush());
  return enc.read(collect);
}

// The same for material held as one vector per written channel.
inline vimo_ReturnCode_t encode_block(ZuEncoding& run, const vimo_vpm_v1_Block_t& block, uint32_t rate,
                                      const std::vector<std::vector<int32_t>>& input, uint32_t bit_depth,
                                      uint32_t threads) {
  ZuMaterial material;
  material.channels = input.size();
  material.length = static_cast<int64_t>(input[0].size());
  material.read = [&input](uint64_t channel, int64_t start, int64_t n, int32_t* out) {
    std::memcpy(out, input[channel].data() + start, static_cast<size_t>(n) * sizeof(int32_t));
  };
  return encode_block(run, block, rate, material, bit_depth, threads);
}

// The same for a Zu document at its own rate.
inline vimo_ReturnCode_t encode_zu(ZuEncoding& run, ZuDocument& doc, const std::vector<std::vector<int32_t>>& input,
                                   uint32_t bit_depth, uint32_t threads) {
  return encode_block(run, doc.finish(), doc.rate, input, bit_depth, threads);
}
inline vimo_ReturnCode_t encode_zu(ZuEncoding& run, ZuDocument& doc, const ZuMaterial& material, uint32_t bit_depth,
                                   uint32_t threads) {
  return encode_block(run, doc.finish(), doc.rate, material, bit_depth, threads);
}

}  // namespace vimo::v3denc::v1::encode::testing
