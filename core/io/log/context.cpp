#include "core/io/log/context.h"

#include <algorithm>
#include <cstdio>

#include "core/io/fs/path.h"
#include "core/io/log/naft_logger.h"
#include "core/io/log/sink.h"

namespace vimo::log2 {

bool Context::enter_() {
  uint32_t uses = uses_.load(std::memory_order_acquire);
  do {
    if ((uses & kRetired) != 0) return false;
  } while (!uses_.compare_exchange_weak(uses, uses + 1, std::memory_order_acq_rel));
  return true;
}

void Context::leave_() { uses_.fetch_sub(1, std::memory_order_acq_rel); }

std::unique_ptr<Record> Context::open(const std::string& name, const std::vector<std::string>& path, int32_t level,
                                      const Attributes& attributes) {
  // The use taken here stays with the record until it closes. A retired
  // context (reached through a reference kept across an installation) has no
  // configuration any more: its records write nothing and count nothing.
  if (!enter_()) {
    auto record = std::make_unique<Record>(path, level, this, nullptr);
    open_.push_back(record.get());
    return record;
  }
  const std::shared_ptr<Logger> logger = config_.find_logger(path, level);
  std::unique_ptr<Record> record =
      logger ? logger->make_record(path, level, this) : std::make_unique<Record>(path, level, this, nullptr);
  if (logger) logger->begin(*record, name, attributes);
  open_.push_back(record.get());
  return record;
}

std::unique_ptr<Record> Context::open(const std::string& name, const Attributes& attributes) {
  if (!open_.empty()) return open(name, open_.back()->path, open_.back()->level, attributes);
  if (!enter_()) return open(name, {}, 0, attributes);
  std::unique_ptr<Record> record = open(name, config_.path, config_.level, attributes);
  leave_();
  return record;
}

void Context::close(Record& record) {
  if (record.logger != nullptr) record.logger->end(record);
  if (!open_.empty()) open_.pop_back();
  // Records of a live context are counted and keep it from retiring, so a
  // retired context only ever closes records it did not count.
  if (!retired_()) leave_();
}

std::string Context::directory() {
  if (!enter_()) return std::string();
  std::string out = config_.directory;
  if (!open_.empty() && open_.back()->logger != nullptr) {
    if (auto dir = open_.back()->logger->directory()) out = std::move(*dir);
  }
  leave_();
  return out;
}

// The thread's context pointer; its destruction at thread end hands the
// context back to the registry.
struct ThreadSlot {
  Context* context = nullptr;
  bool registered = false;
  ~ThreadSlot() {
    if (registered) Registry::instance().thread_ended_(context);
  }
};

namespace {
thread_local ThreadSlot slot;
}  // namespace

Registry& Registry::instance() {
  static Registry registry;
  return registry;
}

bool Registry::install(const Config& config) {
  return install_with([&config] { return std::optional<Config>(config); });
}

bool Registry::install_with(const std::function<std::optional<Config>()>& make) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Context*> retired;
  auto roll_back = [&retired] {
    for (Context* context : retired) context->uses_.store(0, std::memory_order_release);
  };
  for (Context* context : contexts_) {
    uint32_t idle = 0;
    if (!context->uses_.compare_exchange_strong(idle, Context::kRetired, std::memory_order_acq_rel)) {
      roll_back();
      return false;
    }
    retired.push_back(context);
  }
  std::optional<Config> next = make();
  if (!next) {
    roll_back();
    return false;
  }
  // No thread can enter a retired context, so its configuration is released
  // here (closing that thread's files); the object stays for its thread.
  for (Context* context : retired) context->config_ = Config{};
  contexts_.clear();
  thread_counter_ = 0;
  config_ = std::move(*next);
  return true;
}

Context& Registry::thread_context() {
  if (slot.context != nullptr && !slot.context->retired_()) return *slot.context;
  slot.registered = true;
  std::lock_guard<std::mutex> lock(mutex_);
  // Under the mutex an installation has either finished retiring this context
  // or rolled back; both are final here.
  if (slot.context != nullptr) {
    if (!slot.context->retired_()) return *slot.context;
    delete slot.context;
    slot.context = nullptr;
  }
  const uint64_t n = thread_counter_++;
  slot.context = new Context(n == 0 ? config_ : config_.clone_for_thread(n));
  contexts_.push_back(slot.context);
  return *slot.context;
}

Context& Registry::entered_context_() {
  for (;;) {
    Context& context = thread_context();
    if (context.enter_()) return context;
  }
}

void Registry::thread_ended_(Context* context) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = std::find(contexts_.begin(), contexts_.end(), context);
    if (it != contexts_.end()) {
      contexts_.erase(it);
    } else {
      std::fputs("logical error\n", stdout);
      std::fflush(stdout);
    }
  }
  delete context;
}

std::unique_ptr<Record> open_record(const std::string& name, const Attributes& attributes) {
  Context& context = Registry::instance().entered_context_();
  std::unique_ptr<Record> record = context.open(name, attributes);
  context.leave_();
  return record;
}

bool enable_file_logging(const std::string& directory) {
  const std::string dir = fs::to_forward_slashes(directory);
  if (!fs::ensure_directories(dir)) return false;
  std::string path = dir;
  fs::append_path(path, "logging.naft");
  // The file is opened (and emptied) only once the installation is certain.
  return Registry::instance().install_with([&path]() -> std::optional<Config> {
    auto sink = std::make_unique<sink::File>(path);
    if (!sink->good()) return std::nullopt;
    Config config;
    config.default_logger = Naft::make(std::move(sink), 1);
    return config;
  });
}

}  // namespace vimo::log2
