#pragma once
// Per-thread log contexts and the process-wide registry that installs a
// configuration. Every thread that logs gets its own context with its own copy
// (or per-thread clone) of the installed configuration, so logging after a
// thread's first call takes no lock.
//
// Installing while other threads log is safe: each context counts the records
// open on it plus the logging calls running on it, and an installation is
// refused while any count is not 0. An installation never frees a context
// object; it retires it (releasing its configuration, which closes that
// thread's files) and the owning thread replaces it on its next logging call
// or frees it when it ends.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/io/log/config.h"
#include "core/io/log/logger.h"

namespace vimo::log2 {

class Context {
 public:
  explicit Context(Config config) : config_(std::move(config)) {}
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Opens a record with the given path and level (a child record under R is
  // opened on R's context with R's path and level).
  std::unique_ptr<Record> open(const std::string& name, const std::vector<std::string>& path, int32_t level,
                               const Attributes& attributes);
  // Path and level of the innermost open record, else of the configuration.
  std::unique_ptr<Record> open(const std::string& name, const Attributes& attributes);
  // Called by the record's destruction: ends the innermost record.
  void close(Record& record);
  // The innermost record's logger directory when it has one, else the
  // configuration's directory text.
  std::string directory();

  std::size_t open_records() const { return open_.size(); }

 private:
  friend class Registry;
  friend std::unique_ptr<Record> open_record(const std::string& name, const Attributes& attributes);
  static constexpr uint32_t kRetired = 0x80000000u;

  [[nodiscard]] bool enter_();
  void leave_();
  [[nodiscard]] bool retired_() const { return (uses_.load(std::memory_order_acquire) & kRetired) != 0; }

  Config config_;
  std::deque<Record*> open_;  // not owned; innermost last
  // Low bits: records open on this context plus logging calls inside it.
  // kRetired: an installation took the context out of use.
  std::atomic<uint32_t> uses_{0};
};

class Registry {
 public:
  static Registry& instance();

  // Installs a configuration for every thread; false (and nothing changed)
  // while any thread has a record open or is inside a logging call.
  [[nodiscard]] bool install(const Config& config);
  // As install, with the configuration made only once the installation is
  // certain to happen; a `make` that gives none refuses the installation.
  [[nodiscard]] bool install_with(const std::function<std::optional<Config>()>& make);

  // The calling thread's context, created when missing.
  Context& thread_context();

 private:
  friend struct ThreadSlot;
  Registry() = default;
  Context& entered_context_();
  friend std::unique_ptr<Record> open_record(const std::string& name, const Attributes& attributes);
  void thread_ended_(Context* context);

  std::mutex mutex_;
  Config config_;
  std::vector<Context*> contexts_;  // of every thread that holds a live context
  uint64_t thread_counter_ = 0;
};

// Opens a record on the calling thread's context.
std::unique_ptr<Record> open_record(const std::string& name, const Attributes& attributes = {});

// Every record of every thread goes to "logging.naft" in the directory ('\'
// accepted), further threads to logging.1.naft, logging.2.naft, ... False when
// the directory or the file cannot be made or the installation is refused; a
// refused installation leaves an existing log file untouched.
[[nodiscard]] bool enable_file_logging(const std::string& directory);

}  // namespace vimo::log2
