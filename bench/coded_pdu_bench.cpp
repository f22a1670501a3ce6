// bench-deps: comp_zu_tools comp_zu_encoder core_std
// The LDC facades and the coded PDUs as the rate control uses them: a size
// answered from the facade table's cache must be far cheaper (at least 20x)
// than coding the 16 x 64 matrix again, four threads asking the cache must
// get through at least twice as many sizes as one, and measuring an awc or
// pwc payload with cached facades must be at least twice as fast as writing
// it.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "comp/zu/encoder/pdu/testing/awc_payloads.h"
#include "comp/zu/encoder/pdu/testing/pwc_payloads.h"
#include "comp/zu/ldc/facade.h"

namespace {

using namespace vimo::zu;
using MatrixFacade = ldc::matrix::encoder::Facade<1, int>;

// A 16 x 64 matrix of smooth values with noise, like scale factors or
// spectral lines.
struct Matrix16x64 {
  std::vector<int32_t> data;
  ldc::matrix::Constraints properties;
  Matrix16x64() {
    std::mt19937 rng(1);
    for (int i = 0; i < 16; ++i)
      for (int j = 0; j < 64; ++j) data.push_back(40 - j / 3 + i % 4 + static_cast<int32_t>(rng() % 5));
    if (!properties.assign(16, 64, 1, 16)) std::abort();
  }
  void bind(MatrixFacade& f) const {
    if (!f.configure(data.data(), 16, 64, 64, {0, 16, 0, 64}, ldc::Techniques::all(4), properties)) std::abort();
  }
};

void BM_FacadeEncode16x64(benchmark::State& state) {
  Matrix16x64 m;
  MatrixFacade f;
  m.bind(f);
  uint64_t bits = 0;
  for (auto _ : state) {
    if (!f.encode(bits)) std::abort();
    benchmark::DoNotOptimize(bits);
  }
}
BENCHMARK(BM_FacadeEncode16x64);

void BM_CachedBitSizeHit(benchmark::State& state) {
  Matrix16x64 m;
  ldc::FacadeTable table;
  m.bind(*table.ready_facade<MatrixFacade>(1));
  const uint64_t fp = table.find_facade(1)->fingerprint();
  if (!table.cached_bit_size(1, fp)) std::abort();
  for (auto _ : state) benchmark::DoNotOptimize(table.cached_bit_size(1, fp));
}
BENCHMARK(BM_CachedBitSizeHit);

// Every thread asks for its own keys, as the PDUs of different stream
// groups do; items per second is the rate to compare across thread counts.
struct SharedTable {
  Matrix16x64 m;
  ldc::FacadeTable table;
  std::vector<uint64_t> keys;
  std::vector<uint64_t> fingerprints;
  SharedTable() {
    for (uint64_t i = 0; i < 64; ++i) {
      const uint64_t key = encoder::pdu::coder_key("mdct_coeffs", i / 2, i % 2);
      keys.push_back(key);
      m.bind(*table.ready_facade<MatrixFacade>(key));
      fingerprints.push_back(table.find_facade(key)->fingerprint());
      if (!table.cached_bit_size(key, fingerprints.back())) std::abort();
    }
  }
};
SharedTable& shared_table() {
  static SharedTable t;
  return t;
}

void BM_CachedBitSizeThreads(benchmark::State& state) {
  SharedTable& t = shared_table();
  const auto first = static_cast<uint64_t>(state.thread_index()) * 16;
  uint64_t i = 0;
  for (auto _ : state) {
    const uint64_t k = first + (i++ & 15);
    benchmark::DoNotOptimize(t.table.cached_bit_size(t.keys[k], t.fingerprints[k]));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CachedBitSizeThreads)->Threads(1)->Threads(4)->UseRealTime();

template <typename Pdu>
struct PduCase {
  encoder::view::View view;
  std::unique_ptr<Pdu> pdu;
  schema::BitWriter writer;
};

std::unique_ptr<PduCase<encoder::pdu::generation::awc::PDU>> awc_case() {
  auto c = std::make_unique<PduCase<encoder::pdu::generation::awc::PDU>>();
  c->view.header.bit_depth = 16;
  c->view.header.block_size = 4096;
  c->view.header.sample_rate = 48000;
  std::mt19937 rng(2);
  encoder::pdu::testing::AwcShape shape;
  shape.streams = 2;
  shape.subblocks = 4;
  auto payload = encoder::pdu::testing::make_awc_payload(shape, c->view.header, rng);
  const auto streams = encoder::pdu::testing::stream_list(payload);
  c->pdu = std::make_unique<encoder::pdu::generation::awc::PDU>(std::move(payload), streams, 1);
  if (!c->pdu->payload_bit_size(c->view, {})) std::abort();
  return c;
}

std::unique_ptr<PduCase<encoder::pdu::generation::pwc::PDU>> pwc_case() {
  auto c = std::make_unique<PduCase<encoder::pdu::generation::pwc::PDU>>();
  c->view.header.block_size = 2048;
  c->view.header.sample_rate = 48000;
  std::mt19937 rng(3);
  encoder::pdu::testing::PwcShape shape;
  shape.groups = {2, 1};
  auto payload = encoder::pdu::testing::make_pwc_payload(shape, c->view.header, rng);
  const auto streams = encoder::pdu::testing::stream_list(payload);
  c->pdu = std::make_unique<encoder::pdu::generation::pwc::PDU>(std::move(payload), streams, 1);
  if (!c->pdu->payload_bit_size(c->view, {})) std::abort();
  return c;
}

template <typename Make>
void measure(benchmark::State& state, Make make) {
  auto c = make();
  for (auto _ : state) benchmark::DoNotOptimize(c->pdu->payload_bit_size(c->view, {}));
}
template <typename Make>
void write(benchmark::State& state, Make make) {
  auto c = make();
  for (auto _ : state) {
    c->writer.clear();
    if (!c->pdu->write_payload(c->writer, c->view, {})) std::abort();
  }
}

void BM_AwcBitSize(benchmark::State& state) { measure(state, awc_case); }
void BM_AwcWritePayload(benchmark::State& state) { write(state, awc_case); }
void BM_PwcBitSize(benchmark::State& state) { measure(state, pwc_case); }
void BM_PwcWritePayload(benchmark::State& state) { write(state, pwc_case); }
BENCHMARK(BM_AwcBitSize);
BENCHMARK(BM_AwcWritePayload);
BENCHMARK(BM_PwcBitSize);
BENCHMARK(BM_PwcWritePayload);

}  // namespace
