#pragma once

// The encoder workers the service's encoding threads may run at once. Each
// session that starts an encoder leases a share of the CPUs the process may
// run on and gives it back when its encoder goes: sessions encoding side by
// side then start no more workers than there are CPUs, instead of one
// worker per CPU each, which only take turns on the same cores.

#include <cstdint>
#include <mutex>

class worker_budget {
 public:
  // The service's encoding threads, each running at most one session.
  static constexpr std::uint32_t kEncodingThreads = 4;

  // A share of the budget, given back when the lease ends; 0 workers for a
  // lease that holds none (default-constructed or moved from).
  class lease {
   public:
    lease() = default;
    lease(lease&& other) noexcept;
    lease& operator=(lease&& other) noexcept;
    lease(const lease&) = delete;
    lease& operator=(const lease&) = delete;
    ~lease() { release(); }
    std::uint32_t workers() const { return workers_; }
    bool held() const { return budget_ != nullptr; }
    void release();

   private:
    friend class worker_budget;
    lease(worker_budget* budget, std::uint32_t workers) : budget_(budget), workers_(workers) {}
    worker_budget* budget_ = nullptr;
    std::uint32_t workers_ = 0;
  };

  // `cpus` CPUs (at least 1) for at most `sessions` encodes at once (at least 1).
  worker_budget(std::uint32_t cpus, std::uint32_t sessions);
  worker_budget(const worker_budget&) = delete;
  worker_budget& operator=(const worker_budget&) = delete;

  // The service's: the CPUs of the process's CPU set when first asked, for
  // kEncodingThreads sessions.
  static worker_budget& shared();

  // A share of ceil(cpus / sessions) workers, or what is left of the CPUs if
  // that is less, but always at least one: an encoder needs a worker, and
  // with fewer CPUs than sessions each session gets one.
  lease take();
  // Workers leased now.
  std::uint32_t leased() const;

 private:
  void giveBack_(std::uint32_t workers);

  const std::uint32_t cpus_;
  const std::uint32_t share_;
  mutable std::mutex lock_;  // guards leased_
  std::uint32_t leased_ = 0;
};
