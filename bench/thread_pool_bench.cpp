// bench-deps: v3denc
// Job dispatch through the thread pool beside two baselines that run the same
// jobs (same record, same copy out of the queue, same body):
// - MutexQueue: a plain std::mutex-guarded deque that a worker refills with
//   the next batch when it finds it empty, as the pool's poller does;
// - AtomicIndex: workers claim jobs from a prepared array by an atomic index,
//   no queue at all (the ceiling for dispatch).
// Trivial jobs (a counter increment) measure dispatch alone at 1, 2, 4 and 8
// workers; jobs of about 4 and 10 us of arithmetic measure how well dispatch
// keeps workers busy. Thread start and join are inside every timed iteration,
// for the pool and the baselines alike. Times are wall times; the CPU column
// is the whole process's, so CPU over wall shows what waiting costs.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "v3denc/core/async/thread_pool.h"

namespace {

using namespace vimo::v3denc::v1;

constexpr int64_t kPerChunk = 16;
constexpr int64_t kChunksPerPoll = 4;
constexpr int64_t kTrivialTotal = kPerChunk * 20000;
constexpr int64_t kWorkTotal = kPerChunk * 1000;

struct Tick {
  std::atomic<int64_t>* done;
  std::promise<void>* finished;
  int64_t total;
  int64_t spin;  // arithmetic rounds of the job body
};

// A dependent chain the compiler cannot fold.
float spin_rounds(int64_t rounds) {
  float v = 1.0F;
  for (int64_t i = 0; i < rounds; ++i) {
    v = v * 0.999999F + 0.5F;
    benchmark::DoNotOptimize(v);
  }
  return v;
}

bool tick(const Tick& t) {
  if (t.spin != 0) spin_rounds(t.spin);
  if (t.done->fetch_add(1, std::memory_order_relaxed) + 1 == t.total && t.finished != nullptr) t.finished->set_value();
  return true;
}

// Rounds of spin_rounds that take about 4 us on one core of this machine: the
// fastest of a few probes, as a busy machine only ever slows a probe down.
int64_t rounds_for_4us();
int64_t rounds_for_10us() { return rounds_for_4us() * 10 / 4; }

int64_t rounds_for_4us() {
  static const int64_t rounds = [] {
    constexpr int64_t kProbe = 200'000;
    double best_us = 1e30;
    for (int i = 0; i < 5; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      spin_rounds(kProbe);
      const std::chrono::duration<double, std::micro> us = std::chrono::steady_clock::now() - t0;
      best_us = std::min(best_us, us.count());
    }
    return static_cast<int64_t>(4.0 * kProbe / best_us);
  }();
  return rounds;
}

std::vector<async::Job> chunk_of(const Tick& t) {
  std::vector<async::Job> jobs;
  for (int64_t i = 0; i < kPerChunk; ++i) jobs.push_back(async::make_job<Tick, &::tick>("bench.Tick", t));
  return jobs;
}

class Producer : public async::Scheduler {
 public:
  Producer(int64_t total, const Tick& tick) : total_(total), jobs_(chunk_of(tick)) {}
  vimo_ReturnCode_t schedule(async::JobQueue& queue, uint64_t&) override {
    if (made_ >= total_) return VIMO_RC_OUT_OF_DATA;
    // A few chunks per poll, as a runner with several blocks in flight gives.
    for (int c = 0; c < kChunksPerPoll && made_ < total_; ++c, ++chunk_) {
      queue.append({chunk_ * 256, chunk_ * 256 + 256, 48000}, jobs_.data(), jobs_.size());
      made_ += kPerChunk;
    }
    return VIMO_RC_OK;
  }

 private:
  int64_t total_;
  int64_t made_ = 0;
  int64_t chunk_ = 0;
  std::vector<async::Job> jobs_;
};

void run_pool(benchmark::State& state, int64_t total, int64_t spin) {
  const auto workers = static_cast<uint64_t>(state.range(0));
  for (auto _ : state) {
    std::atomic<int64_t> done{0};
    std::promise<void> finished;
    Producer producer(total, Tick{&done, &finished, total, spin});
    async::ThreadPool pool(true);
    if (!pool.add(&producer) || !pool.start(workers)) return state.SkipWithError("start");
    finished.get_future().get();
    pool.stop();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * total);
}

template <class Body>
void run_threads(int count, const Body& body) {
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i) threads.emplace_back(body);
  for (auto& t : threads) t.join();
}

void run_mutex_queue(benchmark::State& state, int64_t total, int64_t spin) {
  const auto workers = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::atomic<int64_t> done{0};
    const auto batch = chunk_of(Tick{&done, nullptr, total, spin});
    std::mutex lock;
    std::deque<async::Job> queue;
    int64_t made = 0;
    auto worker = [&] {
      async::Job job;
      for (;;) {
        {
          std::lock_guard<std::mutex> guard(lock);
          if (queue.empty()) {
            for (int64_t c = 0; c < kChunksPerPoll && made < total; ++c, made += kPerChunk)
              queue.insert(queue.end(), batch.begin(), batch.end());
            if (queue.empty()) return;
          }
          job = queue.back();
          queue.pop_back();
        }
        if (job.execute() != VIMO_RC_OK) return;
      }
    };
    run_threads(workers, worker);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * total);
}

void run_atomic_index(benchmark::State& state, int64_t total, int64_t spin) {
  const auto workers = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::atomic<int64_t> done{0};
    const auto batch = chunk_of(Tick{&done, nullptr, total, spin});
    std::atomic<int64_t> next{0};
    auto worker = [&] {
      async::Job job;
      for (int64_t i = next.fetch_add(1); i < total; i = next.fetch_add(1)) {
        job = batch[static_cast<size_t>(i % kPerChunk)];
        if (job.execute() != VIMO_RC_OK) return;
      }
    };
    run_threads(workers, worker);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * total);
}

void BM_JobDispatch(benchmark::State& state) { run_pool(state, kTrivialTotal, 0); }
void BM_MutexQueue(benchmark::State& state) { run_mutex_queue(state, kTrivialTotal, 0); }
void BM_AtomicIndex(benchmark::State& state) { run_atomic_index(state, kTrivialTotal, 0); }
void BM_JobDispatch4us(benchmark::State& state) { run_pool(state, kWorkTotal, rounds_for_4us()); }
void BM_MutexQueue4us(benchmark::State& state) { run_mutex_queue(state, kWorkTotal, rounds_for_4us()); }
void BM_AtomicIndex4us(benchmark::State& state) { run_atomic_index(state, kWorkTotal, rounds_for_4us()); }
void BM_JobDispatch10us(benchmark::State& state) { run_pool(state, kWorkTotal, rounds_for_10us()); }
void BM_MutexQueue10us(benchmark::State& state) { run_mutex_queue(state, kWorkTotal, rounds_for_10us()); }

void workers(benchmark::internal::Benchmark* b) {
  for (int64_t n : {1, 2, 4, 8}) b->Arg(n);
  b->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
}
BENCHMARK(BM_JobDispatch)->Apply(workers);
BENCHMARK(BM_MutexQueue)->Apply(workers);
BENCHMARK(BM_AtomicIndex)->Apply(workers);
BENCHMARK(BM_JobDispatch4us)->Apply(workers);
BENCHMARK(BM_MutexQueue4us)->Apply(workers);
BENCHMARK(BM_AtomicIndex4us)->Apply(workers);
BENCHMARK(BM_JobDispatch10us)->Apply(workers);
BENCHMARK(BM_MutexQueue10us)->Apply(workers);

}  // namespace
