// bench-deps: v3denc
// Job dispatch through the thread pool: trivial jobs handed out in chunks by
// one scheduler, with 1, 2, 4 and 8 workers.

#include <benchmark/benchmark.h>

#include <atomic>
#include <future>
#include <vector>

#include "v3denc/core/async/thread_pool.h"

namespace {

using namespace vimo::v3denc::v1;

struct Tick {
  std::atomic<int64_t>* done;
  std::promise<void>* finished;
  int64_t total;
};

bool tick(const Tick& t) {
  if (t.done->fetch_add(1, std::memory_order_relaxed) + 1 == t.total) t.finished->set_value();
  return true;
}

class Producer : public async::Scheduler {
 public:
  Producer(int64_t total, int64_t per_chunk, Tick tick) : total_(total), per_chunk_(per_chunk) {
    for (int64_t i = 0; i < per_chunk; ++i) jobs_.push_back(async::make_job<Tick, &::tick>("bench.Tick", tick));
  }
  vimo_ReturnCode_t schedule(async::JobQueue& queue, uint64_t&) override {
    if (made_ >= total_) return VIMO_RC_OUT_OF_DATA;
    // A few chunks per poll, as a runner with several blocks in flight gives.
    for (int c = 0; c < 4 && made_ < total_; ++c, ++chunk_) {
      queue.append({chunk_ * 256, chunk_ * 256 + 256, 48000}, jobs_.data(), jobs_.size());
      made_ += per_chunk_;
    }
    return VIMO_RC_OK;
  }

 private:
  int64_t total_;
  int64_t per_chunk_;
  int64_t made_ = 0;
  int64_t chunk_ = 0;
  std::vector<async::Job> jobs_;
};

void BM_JobDispatch(benchmark::State& state) {
  const auto workers = static_cast<uint64_t>(state.range(0));
  constexpr int64_t kPerChunk = 16;
  constexpr int64_t kTotal = kPerChunk * 20000;
  for (auto _ : state) {
    std::atomic<int64_t> done{0};
    std::promise<void> finished;
    Producer producer(kTotal, kPerChunk, Tick{&done, &finished, kTotal});
    async::ThreadPool pool(true);
    pool.add(&producer);
    pool.start(workers);
    finished.get_future().get();
    pool.stop();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kTotal);
}
BENCHMARK(BM_JobDispatch)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
