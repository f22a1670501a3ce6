// bench-deps: service_sources v3denc comp_zu_format comp_zu_mp4 comp_codec pkg:flac pkg:wavpack pkg:vorbisfile
// Lossless size on real music (core/audio/testing/real_music.h; whole tracks,
// or VIMO_REAL_MUSIC_SECONDS seconds of each from its start): the Zu
// lossless stream of each material, encoded the service's way (its v3denc
// adapter over the engine's tables, 16-bit material handed over as 24-bit
// values) and with the scalable set off (the same document through the
// "Encoder" table), against libFLAC levels 8 and 5 and WavPack's best mode
// (-hhx6), all in process (FLAC's at most 8 channels: 7.1.4 as a 7.1 file and
// a file of the heights). Counters (ratios to flac -8's bytes):
//   zu_service, zu_no_scalable_set, flac_5, wavpack_hhx6,
// and for 16-bit material service_to_16bit: the service's stream against the
// same audio coded as 16-bit values (the same document, 16-bit input).
// Targets: Zu lossless <= 1.00 x flac -8 for stereo, <= 0.95 x for 5.1 and
// 7.1.4; service_to_16bit within 1 %. Sizes only: each benchmark encodes once
// (one iteration), its time is not a figure.
//
//   build/bench/<executable> --benchmark_filter=BM_ZuRealMusic
//
// BM_ZuRealMusicFiles writes, into the folder VIMO_DECODE_FILES (skipped
// without it), each material's lossless Zu MP4 file as the service writes it
// (<index>.mp4) and its FLAC file(s) of level 5 (<index>.<part>.flac, parts
// of at most 8 channels), for bench/real_music_decode_figures to time the
// decoders on.

#include <FLAC/stream_encoder.h>
#include <benchmark/benchmark.h>
#include <wavpack/wavpack.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/testing/service_road.h"
#include "comp/codec/api/format_detector_api.h"
#include "comp/zu/mp4/api.h"
#include "comp/zu/sasc/lifting_filters.h"
#include "comp/zu/schema/managed_config.h"
#include "core/audio/testing/real_music.h"
#include "core/audio/testing/sox_music.h"
#include "service/sources/engines/v3denc_wrapper.h"
#include "service/tables/engine_channel_maps.h"
#include "service/tables/layout_channels.h"
#include "v3denc/encode/testing/zu_document.h"
#include "v3denc/encoder/encoder_api.h"

namespace {

namespace music = vimo::audio::testing::real_music;

constexpr int32_t kFrame = 1024;

const std::vector<music::Material>& tracks() {
  static const std::vector<music::Material> set = [] {
    const char* seconds = std::getenv("VIMO_REAL_MUSIC_SECONDS");
    return music::materials(0.0, seconds != nullptr ? std::atof(seconds) : -1.0);
  }();
  return set;
}

using vimo::app::testing::service_layout_of;

// The material's channels in the service layout's position order, scaled
// by `scale`, padded to whole frames when asked; empty when a channel is
// missing.
std::vector<std::vector<int32_t>> ordered(const music::Material& m, int32_t scale, bool whole_frames,
                                          std::vector<int32_t>& ids) {
  return vimo::app::testing::in_service_order(m, scale, whole_frames, ids);
}

// The service's road: bytes of the Zu stream its adapter writes, the
// material's word length declared as the session declares it when `declared`
// is not 0; 0 on failure.
uint64_t service_bytes(const music::Material& m, int32_t declared = 0) {
  std::vector<int32_t> ids;
  const auto input = ordered(m, 1 << (24 - m.bit_depth), true, ids);
  if (input.empty()) return 0;
  v3dencWrapper::Tables tables;
  tables.encoder = vimo_v3denc_v1_api_Encoder_get();
  tables.writer = vimo_zu_mp4_v1_api_Writer_get();
  tables.aligner = vimo_zu_mp4_v1_api_Aligner_get();
  tables.detector = vimo_codec_decoder_v3_api_FormatDetector_get();
  const std::string path = (std::filesystem::temp_directory_path() / "zu_real_music_bench.mp4").string();
  uint64_t bytes = 0;
  {
    v3dencWrapper adapter(tables);
    adapter.setMaterialBitDepth(declared);
    const int32_t rc = vimo::app::testing::encode_through_service_adapter(adapter, m, v3dencWrapper::kindLossless,
                                                                          encQualityLow, path, input);
    if (rc == 0) bytes = adapter.outputs()[0].bytes;
  }
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  return bytes;
}

// The same material through the "Encoder" table with a test document:
// `scalable` as the service's default, `sixteen` with 16-bit input values,
// in blocks of `block` samples.
uint64_t table_bytes(const music::Material& m, bool scalable, bool sixteen, int32_t block = kFrame) {
  std::vector<int32_t> ids;
  const int32_t scale = sixteen ? 1 : 1 << (24 - m.bit_depth);
  const auto input = ordered(m, scale, false, ids);
  if (input.empty()) return 0;
  vimo::v3denc::v1::encode::testing::ZuDocument doc;
  doc.add_bed(ids, VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS);
  doc.rate = m.rate;
  doc.block_size = block;
  doc.scalable = scalable;
  vimo_vpm_v1_Block_t document = doc.finish();
  vimo_vpm_v1_Update_t first{};
  document.updates = {1, &first};

  const auto* api = vimo_v3denc_v1_api_Encoder_get();
  vimo_v3denc_v1_parameter_Static_t statics{};
  statics.has_timeout = 1;
  statics.timeout = 60.0F;
  struct Context {
    const std::vector<std::vector<int32_t>>* input;
    uint64_t bytes = 0;
  } context{&input};
  statics.user_data = &context;
  std::vector<uint64_t> storage(api->header.instance_size(&statics) / 8 + 1);
  void* instance = api->header.construct(storage.data(), &statics);
  if (instance == nullptr) return 0;
  vimo_v3denc_v1_parameter_Initialize_t init{};
  init.block = document;
  init.sample_rate = m.rate;
  init.bit_depth = sixteen ? 16 : 24;
  init.sample_type = VIMO_AUDIO_SAMPLE_TYPE_INT32;
  const auto fill = [](void*, void* user, uint32_t channel, const vimo_v3denc_v1_parameter_SampleRange_t* range,
                       vimo_audio_sample_Type_t, uint32_t, void* destination) -> vimo_bool_t {
    const auto& in = *static_cast<Context*>(user)->input;
    auto* out = static_cast<int32_t*>(destination);
    const auto length = static_cast<int64_t>(in[0].size());
    for (int64_t i = range->start; i < range->end; ++i)
      out[i - range->start] = i < length && channel < in.size() ? in[channel][static_cast<size_t>(i)] : 0;
    return 1;
  };
  const auto blob = [](void*, void* user, uint32_t, const vimo_v3denc_v1_parameter_SampleRange_t*,
                       vimo_binary_Buffer_const_t bytes) -> vimo_bool_t {
    static_cast<Context*>(user)->bytes += bytes.size;
    return 1;
  };
  vimo_ReturnCode_t rc = api->initialize(instance, &init);
  const auto length = static_cast<int64_t>(input[0].size());
  for (int64_t at = 0; rc == VIMO_RC_OK && at < length; at += block) {
    const vimo_v3denc_v1_parameter_SampleRange_t range{at, std::min<int64_t>(at + block, length), m.rate};
    rc = api->write(instance, &range, fill, nullptr, 0, 0);
    if (rc == VIMO_RC_OK) rc = api->read(instance, blob, nullptr);
  }
  if (rc == VIMO_RC_OK) rc = api->flush(instance);
  if (rc == VIMO_RC_OK) rc = api->read(instance, blob, nullptr);
  api->header.destruct(instance);
  return rc == VIMO_RC_OK ? context.bytes : 0;
}

// FLAC codes at most 8 channels: a wider material is coded in parts of its
// first 8 channels and of the rest.
constexpr size_t kFlacChannels = 8;

// Channels [first, first + channels) of the material at `level`: the bytes
// of the stream, written into the file `path` when one is named; 0 on
// failure.
uint64_t flac_part(const music::Material& m, uint32_t level, size_t first, uint32_t channels, const std::string& path) {
  FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
  bool ok = FLAC__stream_encoder_set_channels(encoder, channels) &&
            FLAC__stream_encoder_set_bits_per_sample(encoder, m.bit_depth) &&
            FLAC__stream_encoder_set_sample_rate(encoder, m.rate) &&
            FLAC__stream_encoder_set_compression_level(encoder, level);
  uint64_t bytes = 0;
  auto write = [](const FLAC__StreamEncoder*, const FLAC__byte[], size_t n, uint32_t, uint32_t,
                  void* data) -> FLAC__StreamEncoderWriteStatus {
    *static_cast<uint64_t*>(data) += n;
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
  };
  ok = ok && (path.empty() ? FLAC__stream_encoder_init_stream(encoder, write, nullptr, nullptr, nullptr, &bytes)
                           : FLAC__stream_encoder_init_file(encoder, path.c_str(), nullptr, nullptr)) ==
                 FLAC__STREAM_ENCODER_INIT_STATUS_OK;
  std::vector<FLAC__int32> interleaved;
  for (size_t at = 0; ok && at < m.frames(); at += 4096) {
    const size_t n = std::min<size_t>(4096, m.frames() - at);
    interleaved.resize(n * channels);
    for (size_t i = 0; i < n; ++i)
      for (size_t c = 0; c < channels; ++c) interleaved[i * channels + c] = m.channels[first + c][at + i];
    ok = FLAC__stream_encoder_process_interleaved(encoder, interleaved.data(), static_cast<uint32_t>(n));
  }
  ok = FLAC__stream_encoder_finish(encoder) && ok;
  FLAC__stream_encoder_delete(encoder);
  if (ok && !path.empty()) {
    std::error_code failed;
    bytes = std::filesystem::file_size(path, failed);
    if (failed) bytes = 0;
  }
  return ok ? bytes : 0;
}

// The bytes of the material's FLAC stream(s) at `level`, written into the
// files `<stem>.<part>.flac` (parts counted from 1) when a stem is named; 0
// on failure.
uint64_t flac_bytes(const music::Material& m, uint32_t level, const std::string& stem = {}) {
  uint64_t bytes = 0;
  int part = 1;
  for (size_t first = 0; first < m.channels.size(); first += kFlacChannels, ++part) {
    const auto channels = static_cast<uint32_t>(std::min(kFlacChannels, m.channels.size() - first));
    const uint64_t b =
        flac_part(m, level, first, channels, stem.empty() ? stem : stem + "." + std::to_string(part) + ".flac");
    if (b == 0) return 0;
    bytes += b;
  }
  return bytes;
}

// WavPack's best lossless mode: very high, extra processing 6 (-hhx6).
uint64_t wavpack_bytes(const music::Material& m) {
  uint64_t bytes = 0;
  const auto out = [](void* id, void*, int32_t count) -> int {
    *static_cast<uint64_t*>(id) += static_cast<uint64_t>(count);
    return 1;
  };
  WavpackContext* context = WavpackOpenFileOutput(out, &bytes, nullptr);
  if (context == nullptr) return 0;
  WavpackConfig config{};
  config.bits_per_sample = static_cast<int>(m.bit_depth);
  config.bytes_per_sample = static_cast<int>(m.bit_depth / 8);
  config.num_channels = static_cast<int>(m.channels.size());
  config.sample_rate = static_cast<int32_t>(m.rate);
  config.flags = CONFIG_VERY_HIGH_FLAG | CONFIG_EXTRA_MODE;
  config.xmode = 6;
  const auto channels = m.channels.size();
  bool ok = WavpackSetConfiguration64(context, &config, static_cast<int64_t>(m.frames()), nullptr) &&
            WavpackPackInit(context);
  std::vector<int32_t> interleaved;
  for (size_t at = 0; ok && at < m.frames(); at += 4096) {
    const size_t n = std::min<size_t>(4096, m.frames() - at);
    interleaved.resize(n * channels);
    for (size_t i = 0; i < n; ++i)
      for (size_t c = 0; c < channels; ++c) interleaved[i * channels + c] = m.channels[c][at + i];
    ok = WavpackPackSamples(context, interleaved.data(), static_cast<uint32_t>(n));
  }
  ok = ok && WavpackFlushSamples(context);
  WavpackCloseFile(context);
  return ok ? bytes : 0;
}

void BM_ZuRealMusicLossless(benchmark::State& state) {
  if (const std::string missing = music::missing(); !missing.empty()) {
    state.SkipWithError(missing.c_str());
    return;
  }
  const auto index = static_cast<size_t>(state.range(0));
  if (index >= tracks().size()) {
    state.SkipWithError("a song of the test set did not decode");
    return;
  }
  const music::Material& m = tracks()[index];
  state.SetLabel(m.name);
  uint64_t service = 0, plain = 0, sixteen = 0, flac8 = 0, flac5 = 0, wavpack = 0;
  for (auto _ : state) {
    service = service_bytes(m);
    plain = table_bytes(m, false, false);
    if (m.bit_depth == 16) sixteen = table_bytes(m, true, true);
    flac8 = flac_bytes(m, 8);
    flac5 = flac_bytes(m, 5);
    wavpack = wavpack_bytes(m);
  }
  if (service == 0 || plain == 0 || flac8 == 0) {
    const std::string failed = std::string("failed:") + (service == 0 ? " the service's encode" : "") +
                               (plain == 0 ? " the encode without scalable set" : "") + (flac8 == 0 ? " flac" : "");
    state.SkipWithError(failed.c_str());
    return;
  }
  const auto ratio = [flac8](uint64_t bytes) { return static_cast<double>(bytes) / static_cast<double>(flac8); };
  state.counters["zu_service"] = ratio(service);
  state.counters["zu_no_scalable_set"] = ratio(plain);
  state.counters["flac_5"] = ratio(flac5);
  if (wavpack != 0) state.counters["wavpack_hhx6"] = ratio(wavpack);
  if (sixteen != 0) state.counters["service_to_16bit"] = static_cast<double>(service) / static_cast<double>(sixteen);
  state.counters["flac_8_kbps"] =
      static_cast<double>(flac8) * 8.0 / 1000.0 / (static_cast<double>(m.frames()) / static_cast<double>(m.rate));
}
BENCHMARK(BM_ZuRealMusicLossless)->DenseRange(0, 4)->Iterations(1)->Unit(benchmark::kSecond);

// 16-bit masters at every rate the service takes (sox excerpts of the
// packaged songs, VIMO_SIXTEEN_BIT_SECONDS seconds, 20 by default, a stem
// per channel; arguments: channels, rate): the service's stream as it was
// (zu_undeclared: the scalable set's bands coded at 24 bits above 48 kHz)
// and as the session now hands it over (zu_service: the 16-bit word length
// declared, bands coded at 16 bits), both against flac -8's bytes; beside
// them the same music as 16-bit values through the scalable set
// (zu_as_16bit) and without the scalable set (zu_no_scalable_set), which
// part the bands themselves cost, and through the scalable set in blocks of
// 1,024 samples times its factor (zu_as_16bit_long_blocks: 2,048 at
// 88.2/96 kHz, 4,096 at 176.4/192 kHz, so that each band's block holds
// 1,024 samples; the service codes lossless in blocks of 1,024 at every
// rate). Target: zu_service <= 1.25 x flac -8 at 88.2 to 192 kHz.
//
//   build/bench/<executable> --benchmark_filter=BM_ZuSixteenBitMasters
void BM_ZuSixteenBitMasters(benchmark::State& state) {
  namespace sox = vimo::audio::testing::sox_music;
  if (const std::string missing = sox::missing(); !missing.empty()) return state.SkipWithError(missing.c_str());
  const auto channels = static_cast<uint32_t>(state.range(0));
  const auto rate = static_cast<uint32_t>(state.range(1));
  const char* seconds = std::getenv("VIMO_SIXTEEN_BIT_SECONDS");
  const auto excerpt = sox::excerpt(channels, 60.0, seconds != nullptr ? std::atof(seconds) : 20.0, rate, 16);
  if (!excerpt) return state.SkipWithError("sox made no excerpt");
  music::Material m;
  m.name = std::to_string(channels) + " channels, " + std::to_string(rate) + " Hz, 16 bits";
  m.rate = rate;
  m.bit_depth = 16;
  for (uint32_t c = 0; c < channels; ++c) m.ids.push_back(static_cast<int32_t>(c));
  m.mask = music::mask_of(m.ids);
  m.channels = *excerpt;
  state.SetLabel(m.name);
  uint64_t before = 0, after = 0, sixteen = 0, long_blocks = 0, plain = 0, flac8 = 0;
  const int32_t factor = rate > 96000 ? 4 : rate > 48000 ? 2 : 1;
  for (auto _ : state) {
    before = service_bytes(m);
    after = service_bytes(m, 16);
    sixteen = table_bytes(m, true, true);
    long_blocks = table_bytes(m, true, true, kFrame * factor);
    plain = table_bytes(m, false, true);
    flac8 = flac_bytes(m, 8);
  }
  if (before == 0 || after == 0 || sixteen == 0 || long_blocks == 0 || plain == 0 || flac8 == 0)
    return state.SkipWithError("an encode failed");
  const auto ratio = [flac8](uint64_t bytes) { return static_cast<double>(bytes) / static_cast<double>(flac8); };
  state.counters["zu_undeclared"] = ratio(before);
  state.counters["zu_service"] = ratio(after);
  state.counters["zu_as_16bit"] = ratio(sixteen);
  state.counters["zu_as_16bit_long_blocks"] = ratio(long_blocks);
  state.counters["zu_no_scalable_set"] = ratio(plain);
  state.counters["zu_bytes"] = static_cast<double>(after);
  state.counters["flac_8_bytes"] = static_cast<double>(flac8);
}
BENCHMARK(BM_ZuSixteenBitMasters)
    ->ArgsProduct({{2, 6}, {44100, 48000, 88200, 96000, 176400, 192000}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// Where the bytes of a 16-bit master above 48 kHz go: each channel is split
// into its bands as the scalable set splits it (the integer lifting filters,
// one band of half the rate at 88.2/96 kHz, two bands and the base band at
// 176.4/192 kHz) and each band is coded on its own, by Zu without the
// scalable set and by flac -8, with the same bands split in floating point
// beside them. Counters per band b (0: base band, 1: the band next
// above it, 2: the top band at 176.4/192 kHz), as bits per sample of the
// band: zu<b>, flac<b>; rounding<b>: flac's bits on the integer band less
// its bits on the float band rounded to the nearest integer (what the
// integer split's own rounding costs beyond one rounding); and the totals zu_bands, flac_bands against flac -8 of the
// full-band master (flac_8_bytes). Same arguments as BM_ZuSixteenBitMasters.
//
//   build/bench/<executable> --benchmark_filter=BM_ZuSixteenBitBands
void BM_ZuSixteenBitBands(benchmark::State& state) {
  namespace sox = vimo::audio::testing::sox_music;
  namespace sr = vimo::zu::sasc::sample_rate;
  if (const std::string missing = sox::missing(); !missing.empty()) return state.SkipWithError(missing.c_str());
  const auto channels = static_cast<uint32_t>(state.range(0));
  const auto rate = static_cast<uint32_t>(state.range(1));
  const char* seconds = std::getenv("VIMO_SIXTEEN_BIT_SECONDS");
  const auto excerpt = sox::excerpt(channels, 60.0, seconds != nullptr ? std::atof(seconds) : 20.0, rate, 16);
  if (!excerpt) return state.SkipWithError("sox made no excerpt");
  const bool twice = rate > 96000;
  const size_t band_count = twice ? 3 : 2;
  // bands[b][c]: band b of channel c, integer and float.
  std::vector<std::vector<std::vector<int32_t>>> bands(band_count, std::vector<std::vector<int32_t>>(channels));
  std::vector<std::vector<std::vector<float>>> floats(band_count, std::vector<std::vector<float>>(channels));
  const auto split = [&](auto& out, const auto& in, auto tag) {
    using T = decltype(tag);
    const uint64_t length = in.size();
    const uint64_t half = (length + 1) / 2;
    const uint64_t quarter = (half + 1) / 2;
    auto span = [](std::vector<T>& v) { return vimo::zu::SampleSpan<T>::of(v.data(), v.size()); };
    const auto input = vimo::zu::SampleSpan<const T>::of(in.data(), length);
    if (!twice) {
      sr::factor2::Analyzer<T> a;
      out[0].resize(half);
      out[1].resize(half);
      return a.initialize(vimo::memory::Manager::heap(), 8) == VIMO_RC_OK &&
             a.process(span(out[0]), span(out[1]), input);
    }
    sr::factor4::Analyzer<T> a;
    out[0].resize(quarter);
    out[1].resize(quarter);
    out[2].resize(half);
    return a.initialize(vimo::memory::Manager::heap()) == VIMO_RC_OK &&
           a.process(span(out[2]), span(out[1]), span(out[0]), input);
  };
  for (uint32_t c = 0; c < channels; ++c) {
    std::vector<std::vector<int32_t>> ib(band_count);
    std::vector<std::vector<float>> fb(band_count);
    std::vector<float> as_float((*excerpt)[c].begin(), (*excerpt)[c].end());
    if (!split(ib, (*excerpt)[c], int32_t{}) || !split(fb, as_float, float{}))
      return state.SkipWithError("the split failed");
    for (size_t b = 0; b < band_count; ++b) {
      bands[b][c] = std::move(ib[b]);
      floats[b][c] = std::move(fb[b]);
    }
  }
  music::Material whole;
  whole.rate = rate;
  whole.bit_depth = 16;
  for (uint32_t c = 0; c < channels; ++c) whole.ids.push_back(static_cast<int32_t>(c));
  whole.mask = music::mask_of(whole.ids);
  whole.channels = *excerpt;
  state.SetLabel(std::to_string(channels) + " channels, " + std::to_string(rate) + " Hz, 16 bits");
  uint64_t zu_total = 0, flac_total = 0, flac8 = 0;
  for (auto _ : state) {
    flac8 = flac_bytes(whole, 8);
    for (size_t b = 0; b < band_count; ++b) {
      music::Material band = whole;
      band.rate = b == 2 ? rate / 2 : (twice ? rate / 4 : rate / 2);
      // The base band is twice the input's scale: coded as 24-bit values.
      band.bit_depth = 24;
      band.channels = bands[b];
      const uint64_t zu = table_bytes(band, false, false);
      const uint64_t flac = flac_bytes(band, 8);
      if (zu == 0 || flac == 0) return state.SkipWithError("a band's encode failed");
      zu_total += zu;
      flac_total += flac;
      const double samples = static_cast<double>(band.frames()) * channels;
      const std::string n = std::to_string(b);
      state.counters["zu" + n] = static_cast<double>(zu) * 8.0 / samples;
      state.counters["flac" + n] = static_cast<double>(flac) * 8.0 / samples;
      music::Material rounded = band;
      for (uint32_t c = 0; c < channels; ++c)
        for (size_t i = 0; i < band.frames(); ++i)
          rounded.channels[c][i] = static_cast<int32_t>(std::lround(floats[b][c][i]));
      const uint64_t flac_rounded = flac_bytes(rounded, 8);
      if (flac_rounded == 0) return state.SkipWithError("a band's encode failed");
      state.counters["rounding" + n] =
          static_cast<double>(flac) * 8.0 / samples - static_cast<double>(flac_rounded) * 8.0 / samples;
    }
  }
  if (flac8 == 0) return state.SkipWithError("flac failed");
  state.counters["zu_bands"] = static_cast<double>(zu_total) / static_cast<double>(flac8);
  state.counters["flac_bands"] = static_cast<double>(flac_total) / static_cast<double>(flac8);
  state.counters["flac_8_bytes"] = static_cast<double>(flac8);
}
BENCHMARK(BM_ZuSixteenBitBands)
    ->ArgsProduct({{2, 6}, {88200, 96000, 176400, 192000}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

void BM_ZuRealMusicFiles(benchmark::State& state) {
  const char* dir = std::getenv("VIMO_DECODE_FILES");
  if (dir == nullptr) return state.SkipWithError("VIMO_DECODE_FILES names no folder");
  if (const std::string missing = music::missing(); !missing.empty()) return state.SkipWithError(missing.c_str());
  const auto index = static_cast<size_t>(state.range(0));
  if (index >= tracks().size()) return state.SkipWithError("a song of the test set did not decode");
  const music::Material& m = tracks()[index];
  state.SetLabel(m.name);
  const std::string stem = (std::filesystem::path(dir) / std::to_string(index)).string();
  for (auto _ : state) {
    std::vector<int32_t> ids;
    const auto input = ordered(m, 1 << (24 - m.bit_depth), true, ids);
    if (input.empty()) return state.SkipWithError("a channel of the material has no place in the service layout");
    v3dencWrapper::Tables tables;
    tables.encoder = vimo_v3denc_v1_api_Encoder_get();
    tables.writer = vimo_zu_mp4_v1_api_Writer_get();
    tables.aligner = vimo_zu_mp4_v1_api_Aligner_get();
    tables.detector = vimo_codec_decoder_v3_api_FormatDetector_get();
    v3dencWrapper adapter(tables);
    if (vimo::app::testing::encode_through_service_adapter(adapter, m, v3dencWrapper::kindLossless, encQualityLow,
                                                           stem + ".mp4", input) != 0)
      return state.SkipWithError("the service's encode failed");
    if (flac_bytes(m, 5, stem) == 0) return state.SkipWithError("flac failed");
  }
  state.counters["audio_s"] = static_cast<double>(m.frames()) / m.rate;
  state.counters["channels"] = static_cast<double>(m.channels.size());
}
BENCHMARK(BM_ZuRealMusicFiles)->DenseRange(0, 4)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
