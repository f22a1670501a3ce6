// The decoder's pcc and poc payload readers over any payload. Two leading
// bytes choose the reader, the rate and the block; the rest is the payload.
// A read pcc payload then runs through the parametric channel decoder of a
// 7.1.4 bed carried as 5.1, whose output must stay finite.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "comp/zu/bitstream/reader.h"
#include "comp/zu/decoder/pcc/decoder.h"
#include "comp/zu/decoder/pcc/payload.h"
#include "comp/zu/testing/channel_bed.h"
#include "fuzz/fuzz_support.h"

namespace {

using vimo::fuzz::check;
using namespace vimo::zu;

// The second argument of add acts as a bit per bed variant: 3 puts a channel in variants 0 and 1,
// 1 in variant 0 only. Variant 0 thus has 12 channels and variant 1 the first six, matching the
// variant indices set in the settings below.
struct Scene {
  testing::ChannelBed bed;
  vimo::zu::pxc::Table table;
  Scene() {
    for (int32_t id : {0, 1, 2, 3, 4, 5}) bed.add(id, 3);
    for (int32_t id : {7, 8, 9, 10, 13, 14}) bed.add(id, 1);
    check(table.initialize(vimo::memory::Manager::heap()) == VIMO_RC_OK, "table");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static Scene scene;
  // Bit 0 picks the reader and the next two bits the rate: a first byte of 2 means pcc at 44100.
  const bool is_pcc = (data[0] & 1U) == 0;
  constexpr uint64_t kRates[] = {48000, 44100, 32000, 96000};
  const uint64_t rate = kRates[(data[0] >> 1) % 4];
  // Gives 512, 1024, 1536 or 2048; a second byte of 5 gives 1024.
  const uint64_t block = 512 * (1 + data[1] % 4);
  std::vector<uint8_t> payload(data + 2, data + size);
  const uint64_t used = payload.size();
  payload.resize(used + bitstream::Reader::kZeroTail, 0);
  bitstream::Reader reader;
  if (!reader.open({payload.data(), used, payload.size()})) return 0;
  if (!is_pcc) {
    poc::Payload out;
    // The top two bits of the second byte give a count from 1 to 4, independent of the block
    // choice in its low bits.
    if (!decoder::parametric::read_poc_payload(reader, block, rate, 1 + data[1] / 64, out)) return 0;
    check(out.values.size() == out.shape[0] * out.shape[1] * out.shape[2], "poc matrices of another shape");
    return 0;
  }
  pcc::Settings settings;
  settings.block_length = block;
  // Fixed, whatever rate the payload is read with; other rates test only the reader and stop
  // before configure.
  settings.sample_rate = 48000;
  settings.bed = scene.bed.as_bed();
  settings.original_variant_ix = 0;
  settings.carrier_variant_ix = 1;
  pcc::Decoder decoder;
  check(
      decoder.initialize(settings, vimo::memory::Manager::heap(), scene.table, data[1] & 1U ? 10 : 0, 1) == VIMO_RC_OK,
      "decoder");
  decoder::parametric::PccPayload out;
  // The decoder is initialized first because the reader needs its parametric and carrier counts to
  // interpret the payload.
  if (!decoder::parametric::read_pcc_payload(reader, block, rate, decoder.core().parametric_count(),
                                             decoder.core().carrier_count(), out))
    return 0;
  const auto& shape = out.gains.gain_shape;
  check(out.gains.gain_indices.size() == shape[0] * shape[1] * shape[2], "pcc matrices of another shape");
  if (rate != 48000 || !decoder.configure(out.parameters)) return 0;
  std::vector<float> carrier(block);
  for (uint64_t i = 0; i < block; ++i) carrier[i] = std::sin(0.01f * static_cast<float>(i));
  std::array<std::vector<float>, 31> output;
  pcc::Decoder::Buffers outs{};
  pcc::Decoder::Inputs ins{};
  // All 31 slots get a valid buffer, however many the bed uses. Every input shares the one sine
  // carrier, while each output has its own storage.
  for (uint32_t c = 0; c < 31; ++c) {
    output[c].assign(block, 0.0f);
    outs[c] = output[c].data();
    ins[c] = carrier.data();
  }
  std::span<const uint32_t> diffuseness(out.band_flags);
  if (!decoder.run(outs, ins, block, out.gains, scene.bed.as_bed(), diffuseness)) return 0;
  // Slots the decoder leaves alone still hold their initial zeros and pass.
  for (const auto& o : output)
    for (float x : o) check(std::isfinite(x), "a decoded sample is not finite");
  return 0;
}
