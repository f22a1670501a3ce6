// bench-deps: comp_zu_format comp_vpm
// The configuration's writers: the schema bit writer against a bit-at-a-time
// reference over 1 Mbit of mixed 1-32-bit fields; counting a 2-bed,
// 16-object configuration against writing it; packing 1 MB of chunks against
// memcpy. Compare the pairs within one run (items/s or bytes/s).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "comp/zu/schema/bit_writer.h"
#include "comp/zu/schema/chunked_writer.h"
#include "comp/zu/schema/config_copy.h"
#include "comp/zu/schema/config_writer.h"
#include "comp/zu/schema/managed_config.h"
#include "comp/zu/schema/testing/config_generator.h"

namespace {

using vimo::zu::schema::BitCounter;
using vimo::zu::schema::BitWriter;
using vimo::zu::schema::SizeContext;

struct Field {
  uint64_t value;
  uint32_t bits;
};

// Fields of 1 to 32 bits until 1 Mbit.
std::vector<Field> mixed_fields() {
  std::vector<Field> fields;
  uint64_t x = 0x2545F4914F6CDD1Dull;
  uint64_t total = 0;
  while (total < (1u << 20)) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    const uint32_t n = 1 + static_cast<uint32_t>(x % 32);
    fields.push_back({(x >> 8) & ((uint64_t{1} << n) - 1), n});
    total += n;
  }
  return fields;
}

// The reference: one bit per step into a byte vector.
class BitAtATimeWriter {
 public:
  void clear() {
    std::fill(bytes_.begin(), bytes_.end(), 0);
    bits_ = 0;
  }
  void write(uint64_t v, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i, ++bits_) {
      if (bits_ / 8 >= bytes_.size()) bytes_.push_back(0);
      bytes_[bits_ / 8] |= static_cast<uint8_t>(((v >> i) & 1) << (bits_ % 8));
    }
  }
  const uint8_t* data() const { return bytes_.data(); }

 private:
  std::vector<uint8_t> bytes_;
  uint64_t bits_ = 0;
};

void BM_SchemaWriterMixedFields(benchmark::State& state) {
  const auto fields = mixed_fields();
  BitWriter w;
  for (auto _ : state) {
    w.clear();
    for (const Field& f : fields)
      if (!w.write_uint(f.value, f.bits)) state.SkipWithError("write failed");
    benchmark::DoNotOptimize(w.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * fields.size()));
}
BENCHMARK(BM_SchemaWriterMixedFields);

void BM_BitAtATimeReferenceMixedFields(benchmark::State& state) {
  const auto fields = mixed_fields();
  BitAtATimeWriter w;
  for (auto _ : state) {
    w.clear();
    for (const Field& f : fields) w.write(f.value, f.bits);
    benchmark::DoNotOptimize(w.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * fields.size()));
}
BENCHMARK(BM_BitAtATimeReferenceMixedFields);

vimo::zu::schema::testing::ConfigShape two_beds_sixteen_objects() {
  vimo::zu::schema::testing::ConfigShape shape;
  shape.beds = 2;
  shape.groups = 1;
  shape.objects_per_group = 16;
  shape.nr_subblocks = 4;
  return shape;
}

void BM_WriteConfig(benchmark::State& state) {
  vimo::zu::schema::testing::GeneratedConfig gen(two_beds_sixteen_objects(), 11);
  BitWriter w;
  for (auto _ : state) {
    w.clear();
    SizeContext ctx = SizeContext::with_identity_map();
    if (!vimo::zu::schema::write_Config(w, gen.config, ctx)) state.SkipWithError("write failed");
    benchmark::DoNotOptimize(w.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteConfig);

void BM_CountConfig(benchmark::State& state) {
  vimo::zu::schema::testing::GeneratedConfig gen(two_beds_sixteen_objects(), 11);
  for (auto _ : state) {
    BitCounter c;
    SizeContext ctx = SizeContext::with_identity_map();
    if (!vimo::zu::schema::write_Config(c, gen.config, ctx)) state.SkipWithError("count failed");
    benchmark::DoNotOptimize(c.bit_size());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CountConfig);

// The encoder's path for the same configuration: consistency check, the
// per-thread schema writer, and the bits appended to a task's chunked writer
// (one field per chunk, as the tasks create theirs).
void BM_SerializeManagedConfig(benchmark::State& state) {
  vimo::zu::schema::testing::GeneratedConfig gen(two_beds_sixteen_objects(), 11);
  vimo::zu::schema::ManagedConfig managed;
  if (!vimo::zu::schema::copy_config(managed.config, gen.config, managed.manager()) || managed.complete() != VIMO_RC_OK)
    state.SkipWithError("configuration not complete");
  vimo::binary::BitWriter out(false);
  for (auto _ : state) {
    if (managed.serialize(out) != VIMO_RC_OK) state.SkipWithError("serialize failed");
    benchmark::DoNotOptimize(out.total_bits());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SerializeManagedConfig);

constexpr uint64_t kMegabyte = 1 << 20;

// Packs 1 MB of chunks into bytes. Argument 0: the configuration and
// payload bytes of an access unit as the encoder appends them (whole 64-bit
// chunks, a partial one at each end of a piece); argument 1: fields of
// random widths 1 to 64, each piece of bits landing anywhere in a byte;
// argument 2: payloads referred to where they were written, as the lossless
// coder's are, each behind a field that leaves it inside a byte.
void BM_ChunkedCopyToBytes(benchmark::State& state) {
  vimo::binary::BitWriter w(true);
  uint64_t x = 0x9E3779B97F4A7C15ull;
  std::vector<BitWriter> referred(state.range(0) == 2 ? 36 : 0);
  if (state.range(0) == 2) {
    for (auto& payload : referred) {
      while (payload.bit_size() < 29000 * 8) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        if (!payload.write_uint(x & 0xFFFFFFFF, 32)) state.SkipWithError("write failed");
      }
      if (!payload.write_uint(x & 0x1F, 5) || !w.write(x >> 59, 5) || !w.refer_bytes(payload))
        state.SkipWithError("append failed");
    }
  } else if (state.range(0) == 0) {
    BitWriter piece;
    while (w.total_bits() < kMegabyte * 8) {
      piece.clear();
      for (int i = 0; i < 4096; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        if (!piece.write_uint(x & 0xFF, 8)) state.SkipWithError("write failed");
      }
      if (!piece.write_uint(x & 7, 3) || !w.write_bytes(piece)) state.SkipWithError("append failed");
    }
  } else {
    while (w.total_bits() < kMegabyte * 8) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      const uint32_t n = 1 + static_cast<uint32_t>(x % 64);
      if (!w.write(n == 64 ? x : x & ((uint64_t{1} << n) - 1), n)) state.SkipWithError("write failed");
    }
  }
  std::vector<uint8_t> out(w.byte_size());
  for (auto _ : state) {
    if (w.copy_to_bytes(out.data(), out.size()) != VIMO_RC_OK) state.SkipWithError("copy failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BM_ChunkedCopyToBytes)->Arg(0)->Arg(1)->Arg(2);

void BM_MemcpyReference(benchmark::State& state) {
  std::vector<uint8_t> in(kMegabyte, 0x5A);
  std::vector<uint8_t> out(kMegabyte);
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), in.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}
BENCHMARK(BM_MemcpyReference);

}  // namespace
