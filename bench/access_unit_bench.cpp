// bench-deps: comp_zu_format comp_zu_encoder comp_vpm core_std
// Measuring an access unit against writing it: the rate control measures
// every candidate of every unit with BitAccount::audio_bit_size, and must be
// well ahead (at least 3x) of serialize_access_unit writing the same block.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "comp/zu/encoder/access_unit.h"
#include "comp/zu/schema/testing/config_generator.h"

namespace {

using namespace vimo::zu;

// Stands in for a coded payload by its bit count alone: payload_bit_size reports the count and
// write_payload writes that many filler bits. The two must agree, because BenchBlock sizes its
// buffer from the measured figure.
class BenchPdu final
    : public encoder::pdu::ProtocolDataUnit<uint64_t, encoder::pdu::Type::pwc, vimo_zu_schema_pdu_pwc_Header_t> {
 public:
  BenchPdu(uint64_t bits, std::vector<uint64_t> streams) : ProtocolDataUnit(bits, streams) {}
  std::optional<uint64_t> payload_bit_size(encoder::view::View&, encoder::pdu::StreamIndexMapper) override {
    return payload();
  }
  bool write_payload(schema::BitWriter& w, encoder::view::View&, encoder::pdu::StreamIndexMapper) override {
    uint64_t left = payload();
    // Whole 32-bit words go out first, then the remaining 0 to 31 bits in one shorter write. 1500
    // bits make 46 words and 28 bits; 1888 bits make 59 words and a last write of width zero.
    for (; left >= 32; left -= 32)
      if (!w.write_uint(0x9E3779B9u, 32)) return false;
    return w.write_uint(0, static_cast<uint32_t>(left));
  }
  std::optional<vimo_zu_schema_pdu_pwc_Header_t> make_header(uint64_t base,
                                                             const vimo::memory::Manager&) const override {
    return vimo_zu_schema_pdu_pwc_Header_t{range_from(base)};
  }
};

struct BenchBlock {
  schema::testing::GeneratedConfig g{schema::testing::ConfigShape{}, 7};  // 28 streams
  encoder::BitAccount account;
  encoder::view::View view;
  std::vector<std::shared_ptr<encoder::pdu::Interface>> pdus;
  std::vector<uint8_t> buffer;

  BenchBlock() {
    // 16 PDUs over the 28 streams, a few thousand payload bits each.
    for (uint64_t i = 0, stream = 0; i < 16; ++i) {
      // The first 12 PDUs take two streams and the last four take one, so 12 * 2 + 4 uses each of
      // the 28 once. A config of another shape needs another split.
      std::vector<uint64_t> streams{stream++};
      if (i < 12) streams.push_back(stream++);
      pdus.push_back(std::make_shared<BenchPdu>(1500 + 97 * i, streams));
    }
    account.refresh(&g.config);
    uint64_t metadata = 0, audio = 0;
    // The units are added before the audio size is asked for, and a failing step skips those after
    // it and aborts.
    if (account.metadata_bit_size(metadata) != VIMO_RC_OK || !account.add_units(view, pdus, true) ||
        account.audio_bit_size(audio) != VIMO_RC_OK)
      std::abort();
    // Rounds the sum up to whole bytes, so 17 bits would take 3.
    buffer.resize((metadata + audio + 7) / 8);
  }
};

void BM_AudioBitSize(benchmark::State& state) {
  BenchBlock b;
  uint64_t bits = 0;
  for (auto _ : state) {
    if (b.account.audio_bit_size(bits) != VIMO_RC_OK) state.SkipWithError("measuring failed");
    benchmark::DoNotOptimize(bits);
  }
}
BENCHMARK(BM_AudioBitSize);

// The block is built once, outside the timed loop, and each pass overwrites the same buffer.
void BM_SerializeAccessUnit(benchmark::State& state) {
  BenchBlock b;
  for (auto _ : state) {
    if (encoder::serialize_access_unit(b.account, {b.buffer.size(), b.buffer.data()}) != VIMO_RC_OK)
      state.SkipWithError("writing failed");
    benchmark::DoNotOptimize(b.buffer.data());
  }
}
BENCHMARK(BM_SerializeAccessUnit);

}  // namespace
