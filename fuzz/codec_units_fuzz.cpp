// VimoCodec unit readers over any carrier PCM: the bytes are 24-bit samples
// (three bytes each, low byte first); whole-unit parsing, the format detector
// (CRC checks and metadata analysis on), the unit decoder and the stream
// decoder (two interleaved channels) never read outside their input, a unit
// the parser accepts keeps every promise of its record, and the stream
// decoder's piecewise parser, fed the unit in pieces of any size, accepts
// exactly the units the whole-unit parser accepts and reads the same values.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "comp/codec/api/format_detector_api.h"
#include "comp/codec/api/stream_decoder_api.h"
#include "comp/codec/api/unit_decoder_api.h"
#include "comp/codec/residual_reader.h"
#include "comp/codec/stream_parser.h"
#include "comp/codec/unit_format.h"
#include "fuzz/fuzz_support.h"

namespace {

using vimo::fuzz::check;
namespace v3 = vimo::codec::v3;

// Bytes left over after the last whole triple are dropped: 8 bytes give 2 samples.
std::vector<int32_t> samples_of(const uint8_t* data, size_t size) {
  std::vector<int32_t> s(size / 3);
  for (size_t i = 0; i < s.size(); ++i) {
    const uint32_t v = data[3 * i] | data[3 * i + 1] << 8 | uint32_t{data[3 * i + 2]} << 16;
    // Moving bit 23 up to bit 31 and shifting back as a signed value extends the sign: bytes 00 00
    // 80 make 0x800000, then 0x80000000, then -8388608.
    s[i] = static_cast<int32_t>(v << 8) >> 8;
  }
  return s;
}

// The piecewise parser over the unit in pieces of `piece` samples; its
// verdict and, when it accepts, its values against the whole-unit reader's.
void parse_in_pieces(std::span<const int32_t> s, uint32_t piece, bool accepted, const v3::UnitRecord& rec) {
  namespace sd = v3::stream::decoder;
  // One record serves all calls, so values from an earlier unit are still in it when init runs.
  static sd::ChannelUnit unit;
  sd::UnitParser parser;
  bool ok = parser.init(&unit, s.data(), static_cast<uint32_t>(s.size()));
  // `piece` must be at least 1 or the loop would not advance. The last piece is cut to what
  // remains: 256 samples in pieces of 97 go in as 97, 97 and 62.
  for (uint32_t at = 0; ok && at < s.size(); at += piece) {
    ok = parser.step(&unit, s.data() + at, std::min<uint32_t>(piece, static_cast<uint32_t>(s.size()) - at));
  }
  // A unit whose steps all pass still counts as refused when the parser is not done at its end.
  ok = ok && parser.done();
  check(ok == accepted, "the piecewise parser accepts exactly the units parse_unit accepts");
  if (!ok) return;
  check(unit.c == rec.c && unit.K == rec.K && unit.d == rec.d, "both readers read the same header");
  int32_t W[5];
  rec.wire_parameters(W);
  for (int i = 0; i < 5; ++i) check(unit.parameters[i] == W[i], "both readers read the same parameters");
  // Below c = 2 there are no residuals to compare.
  if (rec.c < 2) return;
  sd::ResidualReader reader;
  reader.start(unit);
  // Sized for c = 3, where residuals come in interleaved pairs: sample 5 is at r[10] and r[11].
  // With c = 2 only the first N entries are compared.
  std::vector<int32_t> r(2 * rec.N);
  check(reader.read(r.data(), static_cast<uint32_t>(rec.N)), "a parsed unit has a residual per sample");
  for (uint64_t i = 0; i < rec.N; ++i) {
    const uint64_t index = rec.indices[i];
    const bool same = rec.c == 2
                          ? r[i] == rec.codebook2[index]
                          : r[2 * i] == rec.codebook3[index].first && r[2 * i + 1] == rec.codebook3[index].second;
    check(same, "both readers give the same residuals");
  }
}

// The probe supplies the unit length N; input shorter than that is left alone, and samples after N
// are not parsed.
void parse(std::span<const int32_t> s, uint32_t piece) {
  uint32_t N = 0, e = 0;
  if (!v3::probe_unit_header(&N, &e, false, s, false)) return;
  check(e >= 3 && e <= 14, "a probed unit has 3 to 14 data bits");
  if (s.size() < N) return;
  v3::UnitRecord rec;
  const bool accepted = v3::parse_unit(&rec, s.first(N));
  // Runs before the early return so that refused units are compared too: both parsers have to
  // refuse them.
  parse_in_pieces(s.first(N), piece, accepted, rec);
  if (!accepted) return;
  check(rec.N == N && rec.e == e && rec.c <= 3, "the record repeats the header");
  if (rec.c >= 2) {
    check(rec.indices.size() == N, "one index per sample");
    for (uint64_t i : rec.indices) check(i < rec.K, "every index lies in the codebook");
    check((rec.c == 2 ? rec.codebook2.size() : rec.codebook3.size()) == rec.K, "the codebook holds K entries");
  }
}

void detect(const std::vector<int32_t>& s) {
  const auto* api = vimo_codec_decoder_v3_api_FormatDetector_get();
  vimo_codec_decoder_v3_format_detector_Parameters_t p{2, 48000, 256, 1, 1, 0, 1};
  // The division rounds down, so one more word covers the remainder: 20 bytes take 3 words. The
  // detector lives in this memory, which therefore has to outlast destruct.
  std::vector<uint64_t> memory(api->header.instance_size(&p) / 8 + 1);
  void* d = api->header.construct(memory.data(), &p);
  check(d != nullptr, "the detector builds in its instance size");
  const size_t frames = s.size() / 2;
  std::vector<int32_t> left(frames), right(frames);
  for (size_t i = 0; i < frames; ++i) left[i] = s[2 * i], right[i] = s[2 * i + 1];
  // Only whole blocks of 32 frames are fed: of 100 frames, the last 4 are left out. The result is
  // dropped because arbitrary samples have no expected answer.
  for (size_t at = 0; at + 32 <= frames; at += 32) {
    vimo_Frames_const_int32_t f{32, 48000, 24, 2, {left.data() + at, right.data() + at}};
    (void)api->process(d, &f, 3);
  }
  api->header.destruct(d);
}

// Two channels of equal length, as split fills them.
struct Stereo {
  std::vector<int32_t> left, right;
};

Stereo split(const std::vector<int32_t>& s) {
  Stereo out;
  // Testing i + 1 keeps the pair inside the input; an odd last sample is dropped.
  for (size_t i = 0; i + 1 < s.size(); i += 2) {
    out.left.push_back(s[i]);
    out.right.push_back(s[i + 1]);
  }
  return out;
}

// Decodes just the first 256 frames, and nothing when there are fewer. Whether decode accepts them
// is not checked.
void unit_decode(const Stereo& c) {
  constexpr uint32_t kN = 256;
  if (c.left.size() < kN) return;
  const auto* api = vimo_codec_decoder_v3_api_UnitDecoder_get();
  vimo_codec_decoder_v3_unit_decoder_Parameters_t p{3, kN, 48000};
  std::vector<uint64_t> memory(api->header.instance_size(&p) / 8 + 1);
  void* d = api->header.construct(memory.data(), &p);
  check(d != nullptr, "the unit decoder builds");
  std::vector<std::vector<int32_t>> out(31, std::vector<int32_t>(kN));
  vimo_Frames_void_t o{kN, 48000, 24, 1, {}};
  // The frame record holds bare pointers into `out`, so those buffers must stay in place until
  // decode returns.
  for (uint32_t ch = 0; ch < 31; ++ch) o.channels[ch] = out[ch].data();
  vimo_Frames_const_int32_t in{kN, 48000, 24, 2, {c.left.data(), c.right.data()}};
  uint32_t original = 0;
  (void)api->decode(d, &in, &o, &original);
  api->header.destruct(d);
}

void stream_decode(const Stereo& c) {
  constexpr uint32_t kBlock = 64;
  const auto* api = vimo_codec_decoder_v3_api_StreamDecoder_get();
  vimo_codec_decoder_v3_stream_decoder_Parameters_t p{48000, kBlock, 3, 0x7FFFFFFF, 1};
  std::vector<uint64_t> memory(api->header.instance_size(&p) / 8 + 1);
  void* d = api->header.construct(memory.data(), &p);
  check(d != nullptr, "the stream decoder builds");
  std::vector<std::vector<int32_t>> out(31, std::vector<int32_t>(kBlock));
  vimo_Frames_void_t o{kBlock, 48000, 24, 1, {}};
  for (uint32_t ch = 0; ch < 31; ++ch) o.channels[ch] = out[ch].data();
  // The input, then enough silence to flush the latency.
  const size_t frames = c.left.size() + 2048 + kBlock;
  // Both channels start as zeros, so whatever the copies below do not cover is the silent tail.
  std::vector<int32_t> left(frames, 0), right(frames, 0);
  std::copy(c.left.begin(), c.left.end(), left.begin());
  std::copy(c.right.begin(), c.right.end(), right.begin());
  // Up to 63 frames at the end do not fill a block; the extra kBlock in `frames` makes up for
  // them. For 100 input frames, 2212 are laid out and 34 blocks (2176) fed, 2076 of them silent.
  for (size_t at = 0; at + kBlock <= frames; at += kBlock) {
    vimo_Frames_const_int32_t in{kBlock, 48000, 24, 2, {left.data() + at, right.data() + at}};
    uint32_t layout = 0;
    check(api->decode(d, &in, 3, &o, &layout) == VIMO_RC_OK, "foreign audio never fails a decode call");
  }
  api->header.destruct(d);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<int32_t> s = samples_of(data, size);
  // The last input byte sets the piece size, from 1 to 97: a byte of 200 gives 7. Empty input has
  // no last byte, so it takes 1.
  parse(s, size > 0 ? data[size - 1] % 97 + 1 : 1);
  detect(s);
  const Stereo stereo = split(s);
  unit_decode(stereo);
  stream_decode(stereo);
  return 0;
}
