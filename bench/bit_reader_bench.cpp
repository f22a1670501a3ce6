// bench-deps: comp_zu_format
// Rice decoding through the bit reader: small parameters over typical
// residual magnitudes. Bytes are bytes of coded input, so bytes/s is the
// input rate on one core.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "comp/zu/bitstream/reader.h"
#include "comp/zu/bitstream/testing/bit_packer.h"

namespace {

void BM_RiceDecode(benchmark::State& state) {
  const uint32_t k = static_cast<uint32_t>(state.range(0));
  vimo::zu::testing::BitPacker packer;
  uint64_t x = 0x2545F4914F6CDD1Dull;
  size_t values = 0;
  while (packer.bit_count() < 8 * 64 * 1024) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    // Mostly small, sometimes larger: a geometric-like spread around 2^k.
    const uint64_t v = (x & 0xFFFF) >> (16 - k - ((x >> 20) & 3));
    packer.rice(v, k);
    ++values;
  }
  const std::vector<uint8_t>& bytes = packer.bytes();
  const uint64_t size = packer.data_size();
  for (auto _ : state) {
    vimo::zu::bitstream::Reader r;
    if (!r.open({bytes.data(), size, bytes.size()})) state.SkipWithError("open");
    uint64_t sum = 0;
    uint64_t v = 0;
    for (size_t i = 0; i < values; ++i) {
      if (!r.read_rice(k, v)) break;
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_RiceDecode)->Arg(0)->Arg(2)->Arg(4)->Arg(8);

// The same input decoded as one dense group.
void BM_RiceDecodeValues(benchmark::State& state) {
  const uint32_t k = static_cast<uint32_t>(state.range(0));
  vimo::zu::testing::BitPacker packer;
  uint64_t x = 0x2545F4914F6CDD1Dull;
  while (packer.bit_count() < 8 * 64 * 1024) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    packer.rice((x & 0xFFFF) >> (16 - k - ((x >> 20) & 3)), k);
  }
  const std::vector<uint8_t>& bytes = packer.bytes();
  const uint64_t size = packer.data_size();
  std::vector<uint32_t> out(8 * size);
  for (auto _ : state) {
    vimo::zu::bitstream::Reader r;
    if (!r.open({bytes.data(), size, bytes.size()})) state.SkipWithError("open");
    uint64_t n = 0;
    // Whole groups of 256 until the data runs out.
    while (r.bits_left > 0 && r.read_rice_values(k, out.data() + n, 256)) n += 256;
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_RiceDecodeValues)->Arg(0)->Arg(2)->Arg(4)->Arg(8);

}  // namespace
