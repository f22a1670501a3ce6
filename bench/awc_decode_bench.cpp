// bench-deps: comp_zu_decoder comp_zu_round_trip pkg:flac GTest::gtest
// Lossless awc decoding (LDC residuals, linear prediction, pair lifting) of
// one second of a 7.1.4 stream (and of its first two channels alone, a
// stereo pair) at 48 kHz, 16 bits, in blocks of 1,024 samples, against the reference lossless decoder on the same PCM
// (coded as an 8-channel and a 4-channel stream, its channel limit being 8); and the whole decoder through its
// published table (framed units in, int32 frames out). All report items per second in channel-seconds.

#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "comp/zu/decoder/api/decoder_api.h"
#include "comp/zu/decoder/pdu/unit_decoder.h"
#include "comp/zu/round_trip/decoder/pdu/testing/awc_stream.h"
#include "comp/zu/round_trip/decoder/testing/bed_stream.h"

namespace {

using namespace vimo::zu::decoder;

constexpr uint32_t kRate = 48000;
constexpr uint32_t kBlock = 1024;
constexpr uint32_t kChannels = 12;
// Rounded up: 48,000 samples need 47 blocks, which hold 48,128 samples. The benchmarks count this
// as one second.
constexpr uint32_t kBlocks = (kRate + kBlock - 1) / kBlock;

// The test signal and its coded forms, made from the same PCM so that the decoders are compared on
// equal input. The constructor fills pcm first, because the PDUs and the FLAC streams are both cut
// from it.
struct Material {
  std::vector<std::vector<int32_t>> pcm;  // per channel, kBlocks * kBlock samples
  std::vector<std::vector<uint8_t>> pdus;
  uint64_t awc_bytes = 0;
  std::vector<std::vector<uint8_t>> stereo_pdus;  // the first two channels, order 6
  uint64_t stereo_bytes = 0;
  std::vector<std::vector<uint8_t>> flac;  // the 8- and the 4-channel stream

  Material() {
    const uint64_t n = uint64_t{kBlocks} * kBlock;
    // A fixed seed gives the same noise, and so the same coded sizes, in every run. It runs on
    // from channel to channel, so their noise differs.
    uint32_t seed = 7;
    for (uint32_t c = 0; c < kChannels; ++c) {
      std::vector<int32_t> x(n);
      const double f = 110.0 * (1 + c % 5);
      for (uint64_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double t = static_cast<double>(i) / kRate;
        const double s = 0.5 * std::sin(2 * M_PI * f * t) + 0.3 * std::sin(2 * M_PI * f * 1.51 * t + c) +
                         0.1 * std::sin(2 * M_PI * 2500 * t);
        // The three tones sum to at most 0.9 and the slow envelope peaks at 1.0, so the tone stays
        // within 8,100. The top five bits of the seed add -16 to 15, which keeps every sample well
        // inside 16 bits.
        x[i] = static_cast<int32_t>(std::lround(9000.0 * s * (0.6 + 0.4 * std::sin(2 * M_PI * 2 * t)))) +
               static_cast<int32_t>(seed >> 27) - 16;
      }
      pcm.push_back(std::move(x));
    }
    for (uint32_t b = 0; b < kBlocks; ++b) {
      pdu::testing::AwcInput in;
      in.order = 8;
      in.subblocks = {kBlock};
      in.pairs = {{0, 1, 47}, {4, 5, 47}, {6, 7, 47}};
      for (uint32_t c = 0; c < kChannels; ++c)
        in.pcm.emplace_back(pcm[c].begin() + b * kBlock, pcm[c].begin() + (b + 1) * kBlock);
      uint64_t bits = 0;
      pdus.push_back(pdu::testing::write_awc(pdu::testing::make_lossless_payload(in), kRate, 16, kBlock, bits));
      // Each PDU is rounded up to whole bytes before it is added.
      awc_bytes += (bits + 7) / 8;
      // Reuses the input for the stereo PDU, so this must follow the 12-channel write. The pairs
      // are cut to 0 and 1 because the other two name channels that the resize drops.
      in.order = 6;
      in.pairs = {{0, 1, 47}};
      in.pcm.resize(2);
      stereo_pdus.push_back(pdu::testing::write_awc(pdu::testing::make_lossless_payload(in), kRate, 16, kBlock, bits));
      stereo_bytes += (bits + 7) / 8;
    }
    // Channels 0 to 7 and 8 to 11 together cover all 12.
    flac.push_back(encode_flac(0, 8));
    flac.push_back(encode_flac(8, 4));
  }

  // Codes a run of channels, starting at first, into memory. The write callback appends to bytes
  // through the client pointer, and the stream is complete only after the finish call has flushed
  // the last frames.
  std::vector<uint8_t> encode_flac(uint32_t first, uint32_t channels) const {
    std::vector<uint8_t> bytes;
    FLAC__StreamEncoder* e = FLAC__stream_encoder_new();
    (void)FLAC__stream_encoder_set_channels(e, channels);
    (void)FLAC__stream_encoder_set_bits_per_sample(e, 16);
    (void)FLAC__stream_encoder_set_sample_rate(e, kRate);
    (void)FLAC__stream_encoder_set_compression_level(e, 5);
    (void)FLAC__stream_encoder_set_blocksize(e, kBlock);
    auto write = [](const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t n, uint32_t, uint32_t,
                    void* data) -> FLAC__StreamEncoderWriteStatus {
      auto* out = static_cast<std::vector<uint8_t>*>(data);
      out->insert(out->end(), buffer, buffer + n);
      return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    };
    (void)FLAC__stream_encoder_init_stream(e, write, nullptr, nullptr, nullptr, &bytes);
    const uint64_t n = pcm[0].size();
    std::vector<FLAC__int32> interleaved(n * channels);
    // Interleaves sample by sample: in the second stream (first = 8, four channels), sample 5 of
    // channel 1 is entry 21 and comes from pcm[9][5].
    for (uint64_t i = 0; i < n; ++i)
      for (uint32_t c = 0; c < channels; ++c) interleaved[i * channels + c] = pcm[first + c][i];
    (void)FLAC__stream_encoder_process_interleaved(e, interleaved.data(), static_cast<uint32_t>(n));
    (void)FLAC__stream_encoder_finish(e);
    FLAC__stream_encoder_delete(e);
    return bytes;
  }
};

// Built on the first call and kept until the program ends; later calls return the same object.
const Material& material() {
  static const Material m;
  return m;
}

// Argument: the channels, 12 (7.1.4) or 2 (stereo).
void BM_AwcLosslessDecode(benchmark::State& state) {
  const Material& m = material();
  const auto channels = static_cast<uint32_t>(state.range(0));
  // Any argument other than 2 selects the 12-channel PDUs, so the argument must be 12 or 2 to
  // match them.
  const auto& pdus = channels == 2 ? m.stereo_pdus : m.pdus;
  StreamPool pool;
  if (pool.configure(vimo::memory::Manager::heap(), 23, kRate, 16, channels) != VIMO_RC_OK) {
    state.SkipWithError("pool");
    return;
  }
  std::vector<pdu::Element> elements(1);
  // One element covers all the channels, starting at stream 0, and its data begins at bit 0 of the
  // PDU.
  elements[0].description = pdu::AwcRecord{{0, channels}, 1, 1};
  elements[0].location = {pdu::PduLocation::kBitPosition, 0};
  pdu::UnitDecoder decoder;
  const pdu::UnitInfo info{kRate, 16, kBlock};
  int64_t checksum = 0;
  for (auto _ : state) {
    for (uint32_t b = 0; b < kBlocks; ++b) {
      const std::vector<uint8_t>& bytes = pdus[b];
      // The second value leaves out the vector's last eight bytes and the third counts them. A
      // vector shorter than eight bytes would make the unsigned subtraction wrap.
      if (decoder.decode(elements, {bytes.data(), bytes.size() - 8, bytes.size()}, info, nullptr, pool) != VIMO_RC_OK) {
        state.SkipWithError("decode failed");
        return;
      }
      // Compares the last channel of the first block with the source, 4,096 bytes, once per pass.
      // The source pointer is the start of the channel, so checking another block would need an
      // offset of b * kBlock.
      if (b == 0 && std::memcmp(pool.find_used(channels - 1)->ints(), m.pcm[channels - 1].data(), kBlock * 4) != 0) {
        state.SkipWithError("not bit-exact");
        return;
      }
      checksum += pool.find_used(0)->ints()[kBlock - 1];
    }
  }
  benchmark::DoNotOptimize(checksum);
  state.SetItemsProcessed(state.iterations() * channels);
  state.counters["bytes"] = static_cast<double>(channels == 2 ? m.stereo_bytes : m.awc_bytes);
}

// A read position and a checksum for one stream, handed to the libFLAC callbacks as their client
// data. at never passes the size of bytes.
struct FlacSource {
  const std::vector<uint8_t>* bytes = nullptr;
  uint64_t at = 0;
  int64_t checksum = 0;
};

void BM_ReferenceLosslessDecode(benchmark::State& state) {
  const Material& m = material();
  int64_t checksum = 0;
  for (auto _ : state) {
    for (const std::vector<uint8_t>& stream : m.flac) {
      // The decoder keeps a pointer to src, so src must live until the decoder is deleted below.
      FlacSource src{&stream, 0, 0};
      FLAC__StreamDecoder* d = FLAC__stream_decoder_new();
      auto read = [](const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* n,
                     void* data) -> FLAC__StreamDecoderReadStatus {
        auto* s = static_cast<FlacSource*>(data);
        const uint64_t left = s->bytes->size() - s->at;
        // Nothing left: a count of zero goes with the end-of-stream status, which ends the decode
        // loop.
        if (left == 0) {
          *n = 0;
          return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
        }
        // Shortens the request to what is left: if 8,192 bytes are wanted and 100 remain, 100 are
        // copied and the next call reports the end.
        if (*n > left) *n = left;
        std::memcpy(buffer, s->bytes->data() + s->at, *n);
        s->at += *n;
        return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
      };
      auto write = [](const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const buffer[],
                      void* data) -> FLAC__StreamDecoderWriteStatus {
        // Takes the length from the frame itself, since the last frame of a stream may be shorter
        // than the others.
        static_cast<FlacSource*>(data)->checksum += buffer[0][frame->header.blocksize - 1];
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
      };
      // libFLAC refuses to initialise a decoder without an error callback, so one is given
      // although it does nothing.
      auto error = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};
      (void)FLAC__stream_decoder_init_stream(d, read, nullptr, nullptr, nullptr, nullptr, write, nullptr, error, &src);
      (void)FLAC__stream_decoder_process_until_end_of_stream(d);
      FLAC__stream_decoder_delete(d);
      checksum += src.checksum;
    }
  }
  benchmark::DoNotOptimize(checksum);
  // Each pass decodes both streams, 8 + 4 channels, hence all 12.
  state.SetItemsProcessed(state.iterations() * kChannels);
  state.counters["bytes"] = static_cast<double>(m.flac[0].size() + m.flac[1].size());
}

// The same second as framed units of a 7.1.4 bed.
const std::vector<std::vector<uint8_t>>& units() {
  static const std::vector<std::vector<uint8_t>> all = [] {
    const Material& m = material();
    // These channel numbers are the set bits of kLayout in BM_ZuDecoderTable: 0xbf gives 0 to 5
    // and 7, and 0x67 gives 8 to 10, 13 and 14. The two must change together.
    vimo::zu::decoder::testing::BedStream stream({0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 13, 14}, 16);
    std::vector<std::vector<uint8_t>> out;
    for (uint32_t b = 0; b < kBlocks; ++b) {
      std::vector<std::vector<int32_t>> pcm;
      for (uint32_t c = 0; c < kChannels; ++c)
        pcm.emplace_back(m.pcm[c].begin() + b * kBlock, m.pcm[c].begin() + (b + 1) * kBlock);
      out.push_back(stream.unit(pcm));
    }
    return out;
  }();
  return all;
}

// Drives the decoder through its function table as a caller would: construct, then set_buffer,
// decode and drain for each unit, then flush, a last drain and destruct.
void BM_ZuDecoderTable(benchmark::State& state) {
  constexpr uint32_t kLayout = 0x67bf;  // 7.1.4
  const auto* table = vimo_zu_decoder_v1_api_Decoder_get();
  vimo_zu_decoder_v1_parameter_Static_t p{};
  p.channel_layout = kLayout;
  p.sample_type = VIMO_AUDIO_SAMPLE_TYPE_INT32;
  p.bit_depth = 16;
  // The size depends on the parameters, so they are filled in first. 64-bit words give eight-byte
  // alignment, and the extra word covers the division's remainder: 100 bytes take 13 words.
  std::vector<uint64_t> storage(table->header.instance_size(&p) / 8 + 1);
  std::vector<std::vector<int32_t>> out(31, std::vector<int32_t>(4 * kBlock));
  vimo_Frames_void_t frames{};
  frames.sample_rate = kRate;
  frames.bit_depth = 16;
  frames.sample_type = VIMO_AUDIO_SAMPLE_TYPE_INT32;
  // Buffers are indexed by layout bit, so only the 12 channels in the layout get a pointer.
  for (uint32_t c = 0; c < 31; ++c)
    if ((kLayout >> c) & 1) frames.channels[c] = out[c].data();
  // Asks how many frames are ready and renders them all. The capacity test comes before render in
  // the && chain, so more than 4,096 frames fail instead of overrunning the buffers.
  const auto drain = [&](void* d) {
    int32_t n = 0;
    if (table->get_frames_available(d, &n) != VIMO_RC_OK) return false;
    frames.frame_size = static_cast<uint32_t>(n);
    return n <= static_cast<int32_t>(4 * kBlock) && table->render(d, &frames) == VIMO_RC_OK;
  };
  int64_t checksum = 0;
  for (auto _ : state) {
    // Every pass builds a new decoder in the same storage, so the previous one must be destructed
    // first, on the failure path as well.
    void* d = table->header.construct(storage.data(), &p);
    if (d == nullptr) {
      state.SkipWithError("construct");
      return;
    }
    for (const std::vector<uint8_t>& u : units()) {
      if (table->set_buffer(d, {u.size(), u.data()}, nullptr, nullptr) != VIMO_RC_OK ||
          table->decode(d, nullptr) != VIMO_RC_OK || !drain(d)) {
        state.SkipWithError("decode failed");
        table->header.destruct(d);
        return;
      }
      checksum += out[0][kBlock - 1];
    }
    // Fetches the frames the decoder still holds after the last unit. A failure does not return
    // here, so destruct still runs.
    if (table->flush(d, nullptr) != VIMO_RC_OK || !drain(d)) state.SkipWithError("flush failed");
    table->header.destruct(d);
  }
  benchmark::DoNotOptimize(checksum);
  state.SetItemsProcessed(state.iterations() * kChannels);
}

BENCHMARK(BM_AwcLosslessDecode)->Arg(12)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZuDecoderTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceLosslessDecode)->Unit(benchmark::kMillisecond);

}  // namespace
