#include "v3denc/encoder/encoder.h"

#include <linux/futex.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <ctime>
#include <exception>
#include <iostream>
#include <numeric>
#include <random>

#include "comp/base/zu/block_size.h"
#include "comp/naft/describe.h"
#include "comp/vpm/copy.h"
#include "comp/vpm/describe_content.h"
#include "comp/vpm/describe_encodes.h"
#include "comp/zu/user/record_copy.h"
#include "core/io/naft/writer.h"
#include "core/io/profile/blocks.h"
#include "core/io/profile/clock.h"
#include "core/io/profile/instrument.h"
#include "core/std/debug_check.h"
#include "v3denc/core/async/spin_lock.h"
#include "v3denc/core/async/thread_count.h"
#include "v3denc/core/msg/describe_message.h"
#include "v3denc/core/msg/diagnostics_warnings.h"
#include "v3denc/core/profile/profiling_marks.h"
#include "v3denc/encoder/init.h"
#include "v3denc/encoder/stream_switch_random.h"

namespace vimo::v3denc::v1 {

namespace encoder {

namespace {

constexpr auto kError = vimo_v3denc_v1_parameter_MessageType_Error;
constexpr auto kWarning = vimo_v3denc_v1_parameter_MessageType_Warning;

const char* sample_type_name(vimo_audio_sample_Type_t type) {
  switch (type) {
    case VIMO_AUDIO_SAMPLE_TYPE_FLOAT:
      return "float";
    case VIMO_AUDIO_SAMPLE_TYPE_INT32:
      return "int32";
    case VIMO_AUDIO_SAMPLE_TYPE_INT16:
      return "int16";
    case VIMO_AUDIO_SAMPLE_TYPE_DOUBLE:
      return "double";
    default:
      return "unknown";
  }
}

// A range's NAFT text without its trailing line breaks.
std::string range_text(const time::Range& range) {
  std::string text;
  msg::append(text, range);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

bool to_input_rate(const time::Range& range, uint64_t rate, time::Range& out) {
  if (range.sample_rate == rate) {
    out = range;
    return true;
  }
  return range.to_higher_rate(out, rate);
}

// Takes the exchange lock, trying for a short while before sleeping on it:
// its holders only move blocks and slots, and every thread that sleeps on it
// costs the one that unlocks a wake-up, tens of microseconds on a busy
// machine, on the caller's or a worker's path alike.
std::unique_lock<std::mutex> lock_exchange(std::mutex& lock) {
  constexpr auto kTrying = std::chrono::microseconds(30);
  if (lock.try_lock()) return std::unique_lock<std::mutex>(lock, std::adopt_lock);
  const auto since = std::chrono::steady_clock::now();
  for (int i = 1;; ++i) {
    for (int k = 0; k < 8; ++k) async::cpu_relax();
    if (lock.try_lock()) return std::unique_lock<std::mutex>(lock, std::adopt_lock);
    if (i % 16 == 0 && std::chrono::steady_clock::now() - since > kTrying) break;
  }
  return std::unique_lock<std::mutex>(lock);
}

// The blocks (of the largest block size of the encodes) of written input
// per window of the worker count's timing: long enough that its wall time
// is mostly the encode's, short enough that the trials cost little of it.
constexpr uint64_t kWindowBlocks = 8;

// How long before its output is expected a waiting read's timer ends, so
// that the thread is awake when the output arrives: about as late as a
// timed sleep of this thread ends (see FineTimer) and a little more. It
// then watches for the output for at most as long again past the
// expected time, and sleeps until it arrives.
constexpr auto kReadLead = std::chrono::microseconds(7);
// The shortest timed sleep of a read: shorter ones cost about as much CPU
// time in their system calls and timer as watching does.
constexpr auto kShortestSleep = std::chrono::microseconds(10);
// Past this expected wait a read sleeps until its output is announced: the
// timer and the watch would cost it several microseconds of CPU time a
// block to save a wake-up of about ten, a small part of such a block's
// wall time.
constexpr auto kLongestTimedWait = std::chrono::microseconds(100);

// For its lifetime the thread's timed sleeps end within about a microsecond
// of their time (plus the wake-up) instead of the 50 us of slack that
// Linux allows by default, which is longer than a whole block of stereo
// takes to code. The caller's own setting is restored after.
class FineTimer {
 public:
  FineTimer() : old_(::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0)) {
    if (old_ > kSlackNs) changed_ = ::prctl(PR_SET_TIMERSLACK, kSlackNs, 0, 0, 0) == 0;
  }
  ~FineTimer() {
    if (changed_) (void)::prctl(PR_SET_TIMERSLACK, old_, 0, 0, 0);
  }
  FineTimer(const FineTimer&) = delete;
  FineTimer& operator=(const FineTimer&) = delete;

 private:
  static constexpr long kSlackNs = 1000;
  long old_;
  bool changed_ = false;
};

// The futex calls behind the reader's sleep on the news count: the wait
// ends at a time of the steady clock (CLOCK_MONOTONIC) or when the word no
// longer holds `seen`, and tells nothing; the caller looks again.
void futex_wait_until(std::atomic<uint32_t>& word, uint32_t seen, std::chrono::steady_clock::time_point until) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(until.time_since_epoch()).count();
  if (ns <= 0) return;
  const timespec at{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
  (void)::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_BITSET_PRIVATE, seen, &at, nullptr,
                  FUTEX_BITSET_MATCH_ANY);
}

void futex_wake_all(std::atomic<uint32_t>& word) {
  (void)::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

int64_t steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The factor that turns integer input of the bit depth into floats in
// [-1, 1).
float integer_scale(uint32_t bit_depth) { return 1.0F / static_cast<float>(1U << (bit_depth - 1)); }

// Moves a block that is about to be overwritten whole to a new range, with
// no fill position: a write then touches each sample once.
void resize_for_overwrite(audio::BlockFloat& block, const time::Range& range) {
  (void)block.set_range_for_overwrite(range);
  block.content_end.reset();
}

}  // namespace

vimo_ReturnCode_t validate_static_parameters(const vimo_v3denc_v1_parameter_Static_t* parameters) {
  if (parameters == nullptr) return VIMO_RC_NULLPTR;
  if (parameters->has_timeout != 0 && !(parameters->timeout > 0.0F)) return VIMO_V3DENC_V1_RC_TIMEOUT_INVALID;
  return VIMO_RC_OK;
}

Encoder::Encoder(const vimo_v3denc_v1_parameter_Static_t& parameters)
    : parameters_(parameters),
      validator_(::vimo::vpm::v1::Context::make_owned(memory::Manager::heap())),
      backend_factory_(&encode::create) {
  // A timeout the validation would refuse (0, negative, NaN) falls back to
  // the default rather than turning every read into a failure or an
  // undefined wait; an absurdly long one is capped.
  constexpr float kDefaultTimeout = 10.0F;
  constexpr float kLongestTimeout = 86400.0F;
  const float timeout = parameters_.timeout;
  exchange_.timeout =
      parameters_.has_timeout != 0 && timeout > 0.0F ? std::min(timeout, kLongestTimeout) : kDefaultTimeout;
  connection_ = msg::make_connection([this](vimo_v3denc_v1_parameter_Message_t message) { on_message_(message); });
  time_domain_ = std::make_unique<prep::TimeDomain>(msg::Sender(connection_));
  pool_ = std::make_unique<async::ThreadPool>(true);
  connect(connection_);
}

Encoder::~Encoder() {
  reset();
  if (parameters_.print_messages == 0) return;
  try {
    auto snapshot = std::make_unique<::vimo::profile::instrument::Snapshot>();
    ::vimo::profile::instrument::snapshot(*snapshot);
    uint64_t total = 0;
    for (const uint64_t t : snapshot->time_ns) total += t;
    const float seconds = ::vimo::profile::seconds_from_ns(total);
    naft::Writer writer(std::cout, false);
    naft::Scope node = writer.root.open_member("Profiling", true);
    const std::string name = "Encoder";
    node.write_string_value("name", name, nullptr);
    node.write_float_value("duration", seconds, nullptr);
    write_profiling_marks(*snapshot, {&seconds, &node});
    node.close();
    std::cout.flush();
  } catch (...) {
    // The summary is a courtesy; destruction goes on without it.
  }
}

void Encoder::on_message_(const vimo_v3denc_v1_parameter_Message_t& message) const {
  if (parameters_.message_callback != nullptr)
    parameters_.message_callback(const_cast<Encoder*>(this), parameters_.user_data, &message);
  if (parameters_.print_messages != 0) {
    naft::print_message(std::cout, &message, "Message", nullptr, 0);
    std::cout.flush();
  }
}

void Encoder::reset() {
  if (!initialised_) {
    status = VIMO_RC_NOT_INITIALIZED;
    return;
  }
  resetting_ = true;
  // The workers go first: nothing below may be touched while one runs. A
  // fresh pool also forgets the jobs and errors of the old one.
  pool_->stop();
  pool_ = std::make_unique<async::ThreadPool>(true);
  blob_outputs_.clear();
  audio_outputs_.clear();
  {
    std::lock_guard<std::mutex> guard(exchange_.lock);
    exchange_.input.reset(0, 0);
    exchange_.updates.reset(0, 0);
    input_waiting_ = true;
    exchange_.blobs.clear();
    exchange_.audio.clear();
  }
  announce_news_();
  // Everything an initialise builds goes too, so that no back-end of an
  // earlier stream is scheduled or asked for metadata again.
  backends_.clear();
  grids_.clear();
  metadata_records_.clear();
  streams_.clear();
  pending_ = {};
  time_domain_ = std::make_unique<prep::TimeDomain>(msg::Sender(connection_));
  managed_block_ = {};
  init_ = {};
  written_end_ = 0;
  output_due_ = 0;
  flushed_ = false;
  caller_polls_ = false;
  caller_helps_ = false;
  staging_owned_ = false;
  read_wait_ = {};
  read_spread_ = {};
  fast_mode_ = 0;
  initialised_ = false;
  resetting_ = false;
  status = VIMO_RC_NOT_INITIALIZED;
}

// ---------------------------------------------------------------------------
// Metadata checks

vimo_ReturnCode_t Encoder::report_(vimo_ReturnCode_t code, const vimo_vpm_v1_diagnostic_Diagnostics_t& diagnostics,
                                   const char* fallback) const {
  if (code != VIMO_RC_OK) {
    const char* text =
        diagnostics.error != nullptr && diagnostics.error->text != nullptr ? diagnostics.error->text : fallback;
    send(kError, std::nullopt, code, text);
    return code;
  }
  send_diagnostics_warnings(*this, diagnostics);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Encoder::check_metadata_(const vimo_vpm_v1_Block_t& block) {
  validator_.set_context(::vimo::vpm::v1::Context::make_owned(memory::Manager::heap()));
  const auto code = validator_.validate_config(block.config);
  VIMO_RETURN_IF_ERROR(report_(code, *validator_.context().diagnostics, "VPM config validation failed"));
  return check_updates_(block.updates.data, block.updates.count, true);
}

void Encoder::clear_update_diagnostics_() {
  // Every write with updates is checked: a record that the last check left
  // empty serves the next one as a fresh one would, without the allocation
  // (and the release of the old record) per write. One that holds a message
  // has been reported and gives way.
  const auto* diagnostics = validator_.context().diagnostics;
  if (validator_.context().diagnostics_owner && diagnostics != nullptr && diagnostics->error == nullptr &&
      diagnostics->nr_warnings == 0 && diagnostics->warnings == nullptr)
    return;
  validator_.set_context(::vimo::vpm::v1::Context::make_owned(memory::Manager::heap()));
}

vimo_ReturnCode_t Encoder::check_updates_(const vimo_vpm_v1_Update_t* updates, uint64_t count, bool whole_document) {
  clear_update_diagnostics_();
  const auto code =
      whole_document ? validator_.validate_updates(updates, count) : validator_.check_updates_(updates, count);
  return report_(code, *validator_.context().diagnostics, "VPM updates validation failed");
}

vimo_ReturnCode_t Encoder::check_updates_real_time_(std::optional<Updates>& updates, const time::Range& range,
                                                    int32_t absolute_times) {
  const Updates given = updates.value_or(Updates{});
  clear_update_diagnostics_();
  if (validator_.check_updates_(given.data, given.count) == VIMO_RC_OK) {
    send_diagnostics_warnings(*this, *validator_.context().diagnostics);
    return VIMO_RC_OK;
  }
  // The lenient path: copies with absolute times that the validator may
  // clamp into shape.
  const time::Range window = pending_.window;
  pending_.list.clear();
  pending_.manager = memory::Manager::heap();
  pending_.window = {window.stop, window.stop, window.sample_rate};
  if (range.start < pending_.window.start) return VIMO_RC_ERROR;
  pending_.list.resize(given.count);
  for (uint64_t i = 0; i < given.count; ++i) {
    auto& copy = pending_.list[i];
    if (!::vimo::vpm::v1::copy_update(copy, given.data[i], pending_.manager)) return VIMO_RC_ERROR;
    const int64_t time = static_cast<int64_t>(copy.time) + (absolute_times == 0 ? range.start : 0);
    const bool inside = range.stop > 0 ? time >= 0 && time < range.stop : time == 0;
    if (!inside) return VIMO_RC_ERROR;
    copy.time = static_cast<uint64_t>(time);
  }
  pending_.window = {pending_.window.start, range.stop, range.sample_rate};
  validator_.set_context(::vimo::vpm::v1::Context::make_owned(memory::Manager::heap()));
  if (!validator_.sanitize_updates(pending_.list.data(), pending_.list.data() + pending_.list.size()))
    return VIMO_RC_ERROR;
  send_diagnostics_warnings(*this, *validator_.context().diagnostics);
  updates = Updates{pending_.list.data(), pending_.list.size()};
  return check_updates_(pending_.list.data(), pending_.list.size(), false);
}

// ---------------------------------------------------------------------------
// Dumps

bool Encoder::dumps_heard_() const {
  // A message goes to the callback and to standard output, nowhere else:
  // with neither, the text of a dump (a whole update printed for every
  // write, several per cent of a session's CPU) would be made for nobody.
  return parameters_.dump_metadata != 0 && (parameters_.message_callback != nullptr || parameters_.print_messages != 0);
}

void Encoder::send_block_dump_(const vimo_vpm_v1_Block_t& block) {
  std::ostringstream text;
  {
    naft::Writer writer(text, false);
    naft::Scope node = writer.root.open_member("Block", true);
    naft::print_block(node, &block, {});
  }
  send_string(vimo_v3denc_v1_parameter_MessageType_VimoProductionMetadata, std::nullopt, std::nullopt, text.str());
}

void Encoder::send_updates_dump_(const time::Range& range, const Updates& updates) {
  std::ostringstream text;
  {
    naft::Writer writer(text, false);
    naft::Scope node = writer.root.open_member("message_vpm_update", true);
    range.describe(node);
    naft::Scope list = node.open_member("updates", true);
    const uint64_t count = updates.count;
    list.write_u64_value("count", count, nullptr);
    for (uint64_t i = 0; i < updates.count; ++i) {
      // Appended, not "[" + text: GCC 12 warns of an overlap in the insert
      // that operator+ makes of it (-Wrestrict), where none can happen.
      std::string name(1, '[');
      name.append(std::to_string(i)).push_back(']');
      naft::Scope child = list.open_member(name, true);
      naft::print_update(child, &updates.data[i], {});
    }
  }
  send_string(vimo_v3denc_v1_parameter_MessageType_VimoProductionMetadata, std::nullopt, std::nullopt, text.str());
}

// ---------------------------------------------------------------------------
// Initialisation and latency

std::shared_ptr<encode::Base> Encoder::make_backend_(
    const encode::Plan& plan, const std::shared_ptr<::vimo::profile::SharedBlocks>& profiler) const {
  if (!backend_factory_) return nullptr;
  return backend_factory_(plan, connection_, profiler);
}

vimo_ReturnCode_t Encoder::initialize(const vimo_v3denc_v1_parameter_Initialize_t& parameters,
                                      std::optional<encode::test::Settings> test) {
  if (dumps_heard_()) send_block_dump_(parameters.block);
  reset();
  initialised_ = true;
  return initialize_(parameters, test ? test : test_description_);
}

vimo_ReturnCode_t Encoder::initialize_(const vimo_v3denc_v1_parameter_Initialize_t& parameters,
                                       const std::optional<encode::test::Settings>& test) {
  const uint64_t rate = parameters.sample_rate;
  VIMO_RETURN_IF_ERROR(validate_sample_rate(rate));
  VIMO_RETURN_IF_ERROR(check_metadata_(parameters.block));

  init_ = parameters;
  init_.latency = {};
  if (!managed_block_.assign(parameters.block)) return VIMO_RC_ERROR;
  init_.block = managed_block_.block();
  // The copy's records are the managed block's: rewriting the encodes'
  // rates through it rewrites the managed copy.
  vimo_vpm_v1_Block_t block = managed_block_.block();
  VIMO_RETURN_IF_ERROR(Init::check_sample_rates_(*this, rate, block, static_cast<uint32_t>(parameters.zu_encoder)));

  if (!pool_->add(this)) return VIMO_RC_ERROR;

  if (parameters.profiling_dir != nullptr) {
    profiler_.reset();
    try {
      profiler_ = std::make_shared<::vimo::profile::SharedBlocks>(std::filesystem::path(parameters.profiling_dir));
    } catch (const std::exception& e) {
      send(kWarning, std::nullopt, VIMO_RC_ERROR, "Profiling is off: ", std::string(e.what()));
      profiler_.reset();
    }
  }

  Init::Result result{msg::Sender(connection_),
                      {},
                      reproducible_ ? seeded_stream_switch_data(reproducible_->first) : &random_stream_switch_data};
  const uint32_t zu_encoder = static_cast<uint32_t>(parameters.zu_encoder);
  Init::Options options;
  options.real_time = static_cast<int32_t>(parameters_.real_time);
  options.zu_encoder = &zu_encoder;
  options.dot_plan = parameters_.dot_plan != 0;
  options.test = test;
  if (parameters.profiling_dir != nullptr) options.profiling_dir = parameters.profiling_dir;
  const vpm::BlockView view{&managed_block_.block()};
  VIMO_RETURN_IF_ERROR(Init::run(result, view, rate, parameters.bit_depth, options));
  auto& plans = result.plans;
  if (reproducible_) {
    const auto time = reproducible_->second;
    for (auto& plan : plans) {
      plan.clock = [time] { return time; };
      // The source revision would make every commit write other bits.
      plan.build_hash = "00000000";
    }
  }
  if (plan_hook_) plan_hook_(plans);
  if (plans.empty()) return VIMO_RC_ERROR;

  uint64_t largest = 0;
  for (const auto& plan : plans) {
    grids_[plan.id] = plan.reference_grid ? *plan.reference_grid : plan.grid;
    std::pair<uint64_t, uint64_t> size_rate{};
    VIMO_RETURN_IF_ERROR(plan.grid.get(size_rate));
    if (size_rate.second == 0) return VIMO_RC_ERROR;
    largest = std::max(largest, rate * size_rate.first / size_rate.second);
  }

  uint64_t minimum = 0;
  VIMO_RETURN_IF_ERROR(compute_latency_(minimum, plans, largest));
  uint64_t latency = 0;
  if (parameters.latency.has_value()) {
    latency = parameters.latency.value;
    if (latency < minimum) {
      send(kError, std::nullopt, VIMO_V3DENC_V1_RC_LATENCY_TOO_SMALL, "Latency set to ", latency,
           " samples, should be at least ", minimum, " samples");
      return VIMO_V3DENC_V1_RC_LATENCY_TOO_SMALL;
    }
  } else {
    uint64_t factor = 1;
    if (parameters.latency_factor.has_value()) {
      switch (parameters.latency_factor.value) {
        case 0:
          factor = 1;
          break;
        case 1:
          factor = 2;
          break;
        case 2:
          factor = 4;
          break;
        default:
          return VIMO_RC_ERROR;
      }
    }
    latency = minimum * factor;
  }
  caller_polls_ = latency >= 2 * minimum;
  caller_helps_ = latency >= 4 * minimum;
  if (latency > std::numeric_limits<uint32_t>::max()) return VIMO_RC_ERROR;
  init_.latency = {1, static_cast<uint32_t>(latency)};

  prep::TimeDomain::Settings settings;
  settings.latency = latency;
  settings.history = largest;
  settings.sample_rate = rate;
  settings.vpm_config = &managed_block_.block().config;
  settings.bit_depth = parameters.bit_depth;
  if (parameters.sample_type == VIMO_AUDIO_SAMPLE_TYPE_INT32 &&
      (parameters.bit_depth == 16 || parameters.bit_depth == 24))
    settings.integer_scale = integer_scale(parameters.bit_depth);
  settings.describe = parameters_.dot_common != 0;
  std::vector<encode::Plan*> plan_pointers;
  for (auto& plan : plans) plan_pointers.push_back(&plan);
  VIMO_RETURN_IF_ERROR(time_domain_->initialize(settings, plan_pointers));
  time_domain_->set_profiler(profiler_);
  if (!pool_->add(time_domain_.get())) return VIMO_RC_ERROR;

  for (auto& plan : plans) {
    auto backend = make_backend_(plan, profiler_);
    if (!backend) return VIMO_RC_ERROR;
    backend->plan = plan;
    VIMO_RETURN_IF_ERROR(backend->initialize(latency));
    backends_.push_back(backend);
    if (!pool_->add(backend.get())) return VIMO_RC_ERROR;
    const auto grid_rate = plan.grid.sample_rate();
    if (!grid_rate) continue;
    {
      std::lock_guard<std::mutex> guard(exchange_.lock);
      if (plan.delivers_data) {
        blob_outputs_[plan.id].reset(0, *grid_rate);
        exchange_.blobs[plan.id].reset(0, *grid_rate);
      }
      if (plan.delivers_audio) {
        audio_outputs_[plan.id].reset(0, *grid_rate);
        exchange_.audio[plan.id].reset(0, *grid_rate);
      }
    }
  }

  output_due_ = -static_cast<int64_t>(latency);

  for (const auto& backend : backends_) {
    const auto* description = backend->stream_description();
    if (description == nullptr) continue;
    const auto id = backend->encode_id();
    if (!id) return VIMO_RC_ERROR;
    if (!streams_.register_stream(*id, grids_[*id], description->vzud_box.current_stream_info.target_bitrate_bps))
      return VIMO_RC_ERROR;
  }

  if (!staging_.set_streams(time_domain_->input_channels()) || !staging_.set_range({0, 0, rate})) return VIMO_RC_ERROR;
  staging_.content_end.reset();
  {
    std::lock_guard<std::mutex> guard(exchange_.lock);
    exchange_.input.reset(0, rate);
    exchange_.updates.reset(0, rate);
    input_waiting_ = true;
  }

  // Below four times the least latency the default count is one worker (the
  // caller's thread): more did not pay there (thread_count.h).
  const uint64_t threads = util::optimal_thread_count(view, zu_encoder, parameters_.thread_count, caller_helps_);
  // A single worker beside this thread would only ever run while this
  // thread waits for it: outside real time this thread runs the jobs
  // itself as it waits for their output, with no hand-over per block.
  if (threads == 1 && parameters_.real_time == 0 ? !pool_->start_here() : !pool_->start(threads)) return VIMO_RC_ERROR;
  worker_choice_.reset();
  window_end_.reset();
  settling_ = false;
  // At the minimum latency (one block in flight) more workers often do not
  // pay, and the choice starts with one. At twice the minimum they mostly
  // do (a quarter to twice as fast on 4), though not on CPUs that other
  // work keeps busy: the choice starts with all of them, and its trials
  // cost only the few windows of one worker. From four times the minimum
  // on (where the read helps too), every worker has measured faster than
  // one by far (1.4 to 2.8 times on 2 to 4): all of them run.
  if (threads > 1 && parameters_.real_time == 0 && !caller_helps_) {
    worker_choice_.emplace(threads, caller_polls_);
    // A count of one is this thread's, as when one worker is asked for: the
    // waits of every read run the jobs (see start_here).
    pool_->set_caller_runs_one(true);
    pool_->set_active(worker_choice_->first());
    window_samples_ = static_cast<int64_t>(kWindowBlocks * largest);
    // The blocks in flight when the count changes still run at the old one.
    settle_samples_ = static_cast<int64_t>(latency);
  }
  flushed_ = false;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Encoder::compute_latency_(uint64_t& minimum, std::vector<encode::Plan>& plans,
                                            uint64_t largest_block) {
  const uint64_t rate = init_.sample_rate;
  prep::TimeDomain trial;
  prep::TimeDomain::Settings settings;
  settings.history = largest_block;
  settings.sample_rate = rate;
  settings.vpm_config = &managed_block_.block().config;
  settings.bit_depth = init_.bit_depth;
  std::vector<encode::Plan*> plan_pointers;
  for (auto& plan : plans) plan_pointers.push_back(&plan);
  VIMO_RETURN_IF_ERROR(trial.initialize(settings, plan_pointers));
  const uint64_t prep_latency = trial.runner().latency();

  for (const auto& plan : plans) {
    auto backend = make_backend_(plan, nullptr);
    if (!backend) return VIMO_RC_ERROR;
    backend->plan = plan;
    VIMO_RETURN_IF_ERROR(backend->initialize(std::nullopt));
    std::pair<uint64_t, uint64_t> size_rate{};
    VIMO_RETURN_IF_ERROR(plan.grid.get(size_rate));
    const auto [b, r] = size_rate;
    if (r == 0 || rate % r != 0) return VIMO_RC_ERROR;
    const uint64_t block = rate * b / r;
    const uint64_t granule = plan.grid.alternating() ? 1 : std::gcd<uint64_t>(256, block);
    const uint64_t factor = rate / r;
    uint64_t ratio = 1;
    uint64_t last = block;
    if (plan.reference_grid) {
      std::pair<uint64_t, uint64_t> reference{};
      VIMO_RETURN_IF_ERROR(plan.reference_grid->get(reference));
      const auto [b2, r2] = reference;
      if (r2 == 0 || b == 0) return VIMO_RC_ERROR;
      ratio = (b2 * r) / (r2 * b);
      if (ratio < 1) return VIMO_RC_ERROR;
      last = rate * b2 / r2;
    }
    uint64_t latency = prep_latency + (backend->latency() + 1) * factor + (ratio - 1) * block;
    // Never below what the input preparation itself needs: a back-end with
    // almost no latency would otherwise ask for less than it can grant.
    latency = std::max(latency >= granule ? latency - granule : 0, prep_latency);
    if (parameters_.real_time != 0) {
      if (!init_.input_block_size.has_value()) {
        send(kError, std::nullopt, VIMO_V3DENC_V1_RC_INVALID_BLOCK_SIZE,
             "Input block size should be set when encoder is configured in real-time mode");
        return VIMO_V3DENC_V1_RC_INVALID_BLOCK_SIZE;
      }
      const uint64_t input = init_.input_block_size.value;
      latency += input - std::gcd<uint64_t>(input, 256) + last;
    }
    minimum = std::max(minimum, latency);
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Encoder::latency(uint32_t& out) const {
  if (status != VIMO_RC_OK) return status;
  if (!init_.latency.has_value()) return VIMO_RC_ERROR;
  out = init_.latency.value;
  return VIMO_RC_OK;
}

// ---------------------------------------------------------------------------
// Metadata requests

vimo_ReturnCode_t Encoder::metadata(const vimo_zu_synchro_Metadata_t*& out, uint32_t encode_id) {
  out = nullptr;
  if (status != VIMO_RC_OK) return status;
  const auto backend = std::find_if(backends_.begin(), backends_.end(), [encode_id](const auto& b) {
    return b->encode_id() == std::optional<uint64_t>(encode_id);
  });
  if (backend == backends_.end()) {
    send(kError, std::nullopt, VIMO_V3DENC_V1_RC_ENCODE_NOT_FOUND, "Invalid encode id used to request metadata");
    return VIMO_V3DENC_V1_RC_ENCODE_NOT_FOUND;
  }
  const auto* source = (*backend)->stream_description();
  if (source == nullptr) {
    send(kError, std::nullopt, VIMO_V3DENC_V1_RC_UNSUPPORTED_ENCODE_TYPE,
         "Metadata can only be requested from an VimoZu encode (invalid encode id)");
    return VIMO_V3DENC_V1_RC_UNSUPPORTED_ENCODE_TYPE;
  }
  auto& record = metadata_records_[encode_id];
  if (record.source != source) {
    // A new manager releases the previous answer with everything it held.
    record.source = nullptr;
    record.description = {};
    record.manager = memory::Manager::heap();
    if (!::vimo::vpm::v1::copy_stream_description(*source, record.description, record.manager)) return VIMO_RC_ERROR;
    record.source = source;
  } else {
    // The back-end's description is fixed from its initialise on (and the
    // back-ends go with the records): only the figures set below change.
    record.description.vzud_box.current_stream_info = source->vzud_box.current_stream_info;
    record.description.vzud_box.maximum_stream_info = source->vzud_box.maximum_stream_info;
  }

  auto& current = record.description.vzud_box.current_stream_info;
  const auto grid = grids_.find(encode_id);
  if (grid == grids_.end()) return VIMO_RC_ERROR;
  std::pair<uint64_t, uint64_t> size_rate{};
  VIMO_RETURN_IF_ERROR(grid->second.get(size_rate));
  if (size_rate.second == 0) return VIMO_FAIL(VIMO_V3DENC_V1_RC_INVALID_SAMPLE_RATE);
  const auto [b, r] = size_rate;
  if (r != current.sample_rate || b != current.block_size) {
    // The grid's block duration at the description's own rate.
    const uint64_t size = static_cast<uint64_t>(current.sample_rate) * b / r;
    if (current.block_size == 0 || size % current.block_size != 0) return VIMO_RC_ERROR;
    current.block_size = static_cast<uint32_t>(size);
    current.block_size_id = static_cast<vimo_zu_user_BlockSizeId_t>(
        ::vimo::zu::schema::block_size_to_id(current.block_size, grid->second.alternating()));
  }
  const auto figures = streams_.figures(encode_id);
  if (!figures || figures->target != current.target_bitrate_bps) return VIMO_RC_ERROR;
  current.average_bitrate_bps = figures->average;
  current.peak_bitrate_bps = figures->peak;
  const auto common = streams_.common();
  if (!common) return VIMO_RC_ERROR;
  auto& maximum = record.description.vzud_box.maximum_stream_info;
  maximum.sample_rate = common->sample_rate;
  maximum.block_size = common->block_size;
  maximum.block_size_id = static_cast<vimo_zu_user_BlockSizeId_t>(common->block_size_id);
  maximum.target_bitrate_bps = common->highest_target;
  maximum.average_bitrate_bps = common->unused;
  maximum.peak_bitrate_bps = common->highest_peak;
  out = &record.description;
  return VIMO_RC_OK;
}

// ---------------------------------------------------------------------------
// Input

bool Encoder::fill_silence_(uint64_t /*stream*/, const time::Range& range, vimo_audio_sample_Type_t type,
                            uint32_t /*bit_depth*/, void* destination) {
  uint64_t size = 0;
  switch (type) {
    case VIMO_AUDIO_SAMPLE_TYPE_FLOAT:
    case VIMO_AUDIO_SAMPLE_TYPE_INT32:
      size = 4;
      break;
    case VIMO_AUDIO_SAMPLE_TYPE_INT16:
      size = 2;
      break;
    case VIMO_AUDIO_SAMPLE_TYPE_DOUBLE:
      size = 8;
      break;
    default:
      return false;
  }
  if (range.stop <= range.start) return true;
  if (destination == nullptr) return false;
  std::memset(destination, 0, static_cast<size_t>(range.length()) * size);
  return true;
}

vimo_ReturnCode_t Encoder::write(const time::Range& range, const Fill& fill, std::optional<Updates> updates,
                                 int32_t absolute_times, std::optional<int64_t> content_end) {
  if (status != VIMO_RC_OK) return status;
  // With the latency beyond the minimum the input of the last write is
  // taken in here when no worker polls: the poll runs beside the workers'
  // jobs of earlier blocks (the input preparation runs blocks ahead), on
  // data still in this thread's cache, instead of on a worker that every
  // other one would wait for. At the minimum the workers have nothing else
  // to do, and this write completes the block they wait for: it goes first.
  // A caller writing piece after piece without reading leaves no wake-up
  // owed either way.
  if (caller_polls_) {
    pool_->poll_here();
  } else {
    pool_->settle_wake();
  }
  if (dumps_heard_() && updates && updates->count != 0) send_updates_dump_(range, *updates);
  if (parameters_.real_time != 0) {
    const auto* given = updates ? updates->data : nullptr;
    VIMO_RETURN_IF_ERROR(check_updates_real_time_(updates, range, absolute_times));
    // Corrected copies carry absolute positions.
    if (updates && updates->data != given) absolute_times = 1;
  } else if (updates) {
    VIMO_RETURN_IF_ERROR(check_updates_(updates->data, updates->count, false));
  }
  const uint64_t rate = init_.sample_rate;
  if (range.sample_rate != rate) {
    send(kError, std::nullopt, VIMO_V3DENC_V1_RC_UNEXPECTED_TIME_RANGE,
         "Time range of samples to write should be expressed in the sample rate used to initialize the encoder: ",
         range.sample_rate, " != ", rate);
    return VIMO_V3DENC_V1_RC_UNEXPECTED_TIME_RANGE;
  }
  if (flushed_) {
    send(kError, std::nullopt, VIMO_V3DENC_V1_RC_FLUSHED,
         "New samples cannot be written into an encoder that was flushed");
    return VIMO_V3DENC_V1_RC_FLUSHED;
  }
  if (range.start != staging_.range.stop) {
    send(kError, std::nullopt, VIMO_V3DENC_V1_RC_UNEXPECTED_TIME_RANGE,
         "Time range of samples to write is expected to start at sample index: ", std::to_string(staging_.range.stop),
         ". But the passed timerange was: ", "(", "tr", ":", range_text(range), ")");
    return VIMO_V3DENC_V1_RC_UNEXPECTED_TIME_RANGE;
  }
  if (range.stop < range.start) return VIMO_RC_ERROR;
  pace_workers_(range.start);
  // Profiling never fails a write.
  if (profiler_) (void)profiler_->on_write({range.start, range.stop, range.sample_rate});
  written_end_ = range.stop;
  resize_for_overwrite(staging_, range);
  const uint32_t bit_depth = init_.bit_depth;
  if (bit_depth != 16 && bit_depth != 24) {
    send(kError, std::nullopt, VIMO_V3DENC_V1_RC_BIT_DEPTH_INVALID, "Only 16 or 24 bit input supported, not ",
         bit_depth);
    return VIMO_V3DENC_V1_RC_BIT_DEPTH_INVALID;
  }
  staging_.bit_depth = static_cast<int32_t>(bit_depth);
  staging_.content_end.reset();

  const auto type = init_.sample_type;
  if (type == VIMO_AUDIO_SAMPLE_TYPE_FLOAT) {
    for (const uint64_t stream : staging_.streams) {
      auto span = staging_.samples_of(stream);
      if (!fill(stream, range, type, bit_depth, span.data())) {
        send_without_text(kError, std::nullopt, VIMO_V3DENC_V1_RC_WRITE_FAILURE);
        return VIMO_V3DENC_V1_RC_WRITE_FAILURE;
      }
    }
  } else if (type == VIMO_AUDIO_SAMPLE_TYPE_INT32) {
    // The integers land in the stream's own storage (same size), unconverted:
    // the input preparation converts them as it copies them out (its
    // settings carry the scale), so that this thread writes each sample once.
    for (const uint64_t stream : staging_.streams) {
      if (!fill(stream, range, type, bit_depth, staging_.samples_of(stream).data())) {
        send_without_text(kError, std::nullopt, VIMO_V3DENC_V1_RC_WRITE_FAILURE);
        return VIMO_V3DENC_V1_RC_WRITE_FAILURE;
      }
    }
  } else {
    send(kError, std::nullopt, VIMO_RC_ERROR, "Unsupported sample type: ", sample_type_name(type));
    return VIMO_RC_ERROR;
  }
  if (content_end) {
    if (*content_end < range.stop) staging_.content_end = std::max(range.start, *content_end);
  }
  VIMO_RETURN_IF_ERROR(queue_input_(range, updates, absolute_times));
  // Waking a worker asleep in the kernel costs this thread a system call
  // and, on an idle machine, the wake-up of a halted core: tens of
  // microseconds, many times the write itself. Workers still awake take the
  // input at once; the wake-up of sleeping ones is paid by the next read
  // (which is about to wait for their output anyway), flush or write.
  pool_->wake_later();
  // An empty range has queued its updates but owes nothing new: it reports 1.
  if (!init_.latency.has_value() || range.empty()) return VIMO_RC_ERROR;
  output_due_ = range.stop - static_cast<int64_t>(init_.latency.value);
  return VIMO_RC_OK;
}

void Encoder::pace_workers_(int64_t position) {
  if (!worker_choice_ || (window_end_ && position < *window_end_)) return;
  const auto now = std::chrono::steady_clock::now();
  if (settling_) {
    // The blocks started before the change are out of the way: the window
    // times the new count alone.
    settling_ = false;
  } else if (window_end_) {
    const uint64_t before = pool_->active();
    pool_->set_active(worker_choice_->next(now - window_start_));
    if (pool_->active() != before && settle_samples_ > 0) {
      settling_ = true;
      window_end_ = position + settle_samples_;
      return;
    }
  }
  // The first window starts with the first write: the initialisation and
  // the time before the caller began writing are not the workers'.
  window_start_ = now;
  window_end_ = position + window_samples_;
}

vimo_ReturnCode_t Encoder::queue_input_(const time::Range& range, const std::optional<Updates>& updates,
                                        int32_t absolute_times) {
  bool ok = true;
  bool swapped = false;
  {
    const auto guard = lock_exchange(exchange_.lock);
    if (!range.empty()) {
      auto& node = exchange_.input.acquire(static_cast<uint64_t>(range.length()));
      ok = node.range == staging_.range;
      if (ok) node.payload.swap(staging_);
      swapped = ok;
    }
    if (ok && updates) {
      for (uint64_t i = 0; i < updates->count && ok; ++i) {
        const auto& update = updates->data[i];
        const int64_t position = static_cast<int64_t>(update.time) + (absolute_times != 0 ? 0 : range.start);
        const int64_t stop = exchange_.updates.running().stop;
        if (position < stop) {
          ok = false;
          break;
        }
        auto& slot = exchange_.updates.acquire(static_cast<uint64_t>(position - stop));
        ok = data::UpdatePool::store(slot, update);
      }
    }
    // Only this thread changes the count, and only under the lock.
    exchange_.queued.store(exchange_.queued.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  }
  // Outside the lock, the staging block keeps the pool block's storage under
  // the input's stream list (fixed between initialises); the next write
  // overwrites all of it.
  if (swapped) {
    if (!time_domain_) return VIMO_RC_ERROR;
    // Every block in the exchange went through here with the same list, so
    // this is a comparison that only reads, except for a block new to it.
    const auto& channels = time_domain_->input_channels();
    if (staging_.streams != channels && !staging_.set_streams(channels)) return VIMO_RC_ERROR;
    resize_for_overwrite(staging_, range);
    staging_owned_ = false;
  }
  // No notification: a waiting reader waits for output, which input does
  // not change; the workers learn of it from the wake that follows.
  return ok ? VIMO_RC_OK : VIMO_RC_ERROR;
}

vimo_ReturnCode_t Encoder::flush() {
  if (flushed_) {
    send(kError, std::nullopt, VIMO_RC_ERROR, "flush() should only be called once");
    return VIMO_RC_ERROR;
  }
  if (!init_.latency.has_value()) return VIMO_RC_ERROR;
  const uint64_t latency = init_.latency.value;
  const uint64_t rate = init_.sample_rate;
  auto block_at = [rate](const encode::Plan& plan, int64_t position, time::Range& out) {
    const auto grid_rate = plan.grid.sample_rate();
    if (!grid_rate || *grid_rate == 0 || rate % *grid_rate != 0) return false;
    if (plan.grid.block_of(out, {position, rate}) != VIMO_RC_OK) return false;
    return out.sample_rate == rate;
  };
  int64_t end_max = 0;
  for (const auto& backend : backends_) {
    if (!backend->plan) return VIMO_RC_ERROR;
    const auto& plan = *backend->plan;
    const auto grid_rate = plan.grid.sample_rate();
    if (!grid_rate || *grid_rate == 0 || rate % *grid_rate != 0) return VIMO_RC_ERROR;
    const auto factor = static_cast<int64_t>(rate / *grid_rate);
    const int64_t p = written_end_ - 1 + factor * static_cast<int64_t>(plan.latency_a) +
                      factor * static_cast<int64_t>(plan.latency_b);
    time::Range block{};
    if (!block_at(plan, p, block)) return VIMO_RC_ERROR;
    end_max = std::max(end_max, block.stop);
  }
  int64_t start_max = 0;
  for (const auto& backend : backends_) {
    time::Range block{};
    if (!block_at(*backend->plan, end_max - 1, block)) return VIMO_RC_ERROR;
    start_max = std::max(start_max, block.start);
  }
  const int64_t target = start_max + static_cast<int64_t>(latency) + 1;
  if (target > written_end_) {
    VIMO_RETURN_IF_ERROR(write({written_end_, target, rate}, &Encoder::fill_silence_, std::nullopt, 0, end_max));
  }
  flushed_ = true;
  pool_->settle_wake();
  return VIMO_RC_OK;
}

// ---------------------------------------------------------------------------
// Scheduling

vimo_ReturnCode_t Encoder::schedule(async::JobQueue& queue, uint64_t& progress) {
  const vimo_ReturnCode_t rc = schedule_(queue, progress);
  // A failure stops the workers: wake a waiting reader so that it sees it.
  if (rc != VIMO_RC_OK) announce_news_();
  return rc;
}

vimo_ReturnCode_t Encoder::schedule_(async::JobQueue& /*queue*/, uint64_t& progress) {
  // The output first: the back-ends completed it in an earlier poll (they
  // are asked after this one), and the caller waits for it, while the
  // input taken in below only starts blocks whose output is due later.
  bool queued = false;
  vimo_ReturnCode_t rc = collect_output_(progress, queued);
  if (queued) announce_news_();
  VIMO_RETURN_IF_ERROR(rc);
  // A poll with nothing new to cut leaves the exchange lock alone: idle
  // workers poll all the time, and taking the lock each time keeps its line
  // away from the caller's next write. The writer moves the pool's work
  // signal after its queuing and the poller read the signal before this
  // look: a poll that misses new input is followed by another, as the
  // signal moved since its worker read it.
  // Under the lock the written blocks only change hands (list nodes move):
  // the writer waits for it, and the samples are cut and converted after,
  // on this thread alone.
  const bool news = exchange_.queued.load(std::memory_order_acquire) != accepted_queued_;
  if (news) {
    const auto guard = lock_exchange(exchange_.lock);
    rc = time_domain_->take_input(exchange_.input, exchange_.updates);
    accepted_queued_ = exchange_.queued.load(std::memory_order_relaxed);
  }
  if (news || input_waiting_) {
    if (rc == VIMO_RC_OK) rc = time_domain_->cut_input(&progress);
    input_waiting_ = rc != VIMO_RC_OK || time_domain_->has_block_of_input();
  }
  VIMO_RETURN_IF_ERROR(rc);

  const uint64_t rate = init_.sample_rate;
  std::optional<int64_t> needed;
  auto need = [&needed](int64_t position) { needed = needed ? std::min(*needed, position) : position; };
  for (const auto& backend : backends_) {
    time::Range own{};
    backend->next_input_range(own);
    time::Range wanted{};
    if (!backend->plan) return VIMO_RC_ERROR;
    if (own.empty() && own.sample_rate == 0) {
      need(own.start);
      continue;
    }
    if (!to_input_rate(own, rate, wanted)) return VIMO_RC_ERROR;
    if (wanted.empty()) {
      need(wanted.start);
      continue;
    }
    bool ready = false;
    VIMO_RETURN_IF_ERROR(time_domain_->is_range_ready(wanted, ready));
    if (!ready) {
      need(wanted.start);
      continue;
    }
    const auto& stream_ids = backend->plan->requests.stream_ids;
    prep::TimeDomain& domain = *time_domain_;
    backend->status =
        backend->take_input([&domain, &stream_ids](data::Pack& pack) { return domain.fill_pack(pack, stream_ids); });
    VIMO_RETURN_IF_ERROR(backend->status);
    ++progress;
    need(wanted.stop);
  }
  if (!backends_.empty() && needed) VIMO_RETURN_IF_ERROR(time_domain_->release_until(*needed, &progress));
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Encoder::collect_output_(uint64_t& progress, bool& queued) {
  for (const auto& backend : backends_) {
    // The back-ends and the pack are the poller's alone; only the queues
    // need the exchange lock, so a poll that finds no output leaves the lock
    // (and its cache line) to the caller's write and read.
    output_pack_.clear();
    const vimo_ReturnCode_t rc = backend->deliver_output(output_pack_);
    if (rc == VIMO_RC_NO_DATA) continue;
    backend->status = rc;
    VIMO_RETURN_IF_ERROR(rc);
    const auto id = backend->encode_id();
    if (!id) return VIMO_RC_ERROR;
    if (output_pack_.has_blob || output_pack_.has_audio) {
      const auto guard = lock_exchange(exchange_.lock);
      if (output_pack_.has_blob) {
        queued = true;
        VIMO_RETURN_IF_ERROR(queue_output_(exchange_.blobs[*id], output_pack_.blob));
      }
      if (output_pack_.has_audio) {
        queued = true;
        VIMO_RETURN_IF_ERROR(queue_output_(exchange_.audio[*id], output_pack_.audio));
      }
      exchange_.output_at.store(steady_ns(), std::memory_order_relaxed);
    }
    ++progress;
  }
  return VIMO_RC_OK;
}

template <typename PoolT, typename PayloadT>
vimo_ReturnCode_t Encoder::queue_output_(PoolT& queue, PayloadT& payload) {
  const time::Range range = payload.range;
  if (range.length() < 0) return VIMO_RC_ERROR;
  auto& slot = queue.acquire(static_cast<uint64_t>(range.length()));
  if (slot.range != range) return VIMO_RC_ERROR;
  slot.payload.swap(payload);
  return VIMO_RC_OK;
}

// ---------------------------------------------------------------------------
// Reading

vimo_ReturnCode_t Encoder::check_alive_() const {
  if (resetting_.load()) {
    send_without_text(kError, std::nullopt, VIMO_V3DENC_V1_RC_RESETTING);
    return VIMO_V3DENC_V1_RC_RESETTING;
  }
  return pool_->report_errors();
}

bool Encoder::due_stop_(uint64_t id, int64_t position, int64_t& out) const {
  const auto grid = grids_.find(id);
  if (grid == grids_.end()) return false;
  time::Range block{};
  if (grid->second.block_of(block, {position - 1, init_.sample_rate}) != VIMO_RC_OK) return false;
  out = block.stop;
  return true;
}

bool Encoder::output_ready_(int64_t position) {
  if (check_alive_() != VIMO_RC_OK) return true;
  auto ready = [&](const auto& queues) {
    for (const auto& [id, queue] : queues) {
      int64_t due = 0;
      time::Range produced{};
      // A queue that cannot be judged counts as ready: the collection that
      // follows reports it.
      if (!due_stop_(id, position, due) || !to_input_rate(queue.running(), init_.sample_rate, produced)) continue;
      if (produced.stop < due) return false;
    }
    return true;
  };
  return ready(exchange_.blobs) && ready(exchange_.audio);
}

vimo_ReturnCode_t Encoder::deliver_(int64_t position) {
  VIMO_RETURN_IF_ERROR(check_alive_());
  for (auto& [id, delivery] : blob_outputs_)
    if (!collect_blobs_(position, delivery, exchange_.blobs[id], id)) return VIMO_RC_ERROR;
  for (auto& [id, delivery] : audio_outputs_)
    if (!collect_blocks_(position, delivery, exchange_.audio[id], id)) return VIMO_RC_ERROR;
  return VIMO_RC_OK;
}

bool Encoder::collect_blobs_(int64_t position, data::BlobPool& delivery, data::BlobPool& producer, uint64_t id) {
  return collect_(position, delivery, producer, id);
}

bool Encoder::collect_blocks_(int64_t position, audio::BlockPool& delivery, audio::BlockPool& producer, uint64_t id) {
  return collect_(position, delivery, producer, id);
}

namespace {

// Appends the content of a following piece of the same block. Only complete
// frames join: raw bytes of an access unit still being written have no
// boundary a reader could find, so such pieces fail the collection.
bool append_piece(zu::Blob& first, const zu::Blob& piece) { return first.append(piece) == VIMO_RC_OK; }

// The piece's samples must follow the block's own range without a gap; an
// empty block takes the piece's range.
bool append_piece(audio::BlockFloat& first, const audio::BlockFloat& piece) {
  time::Range grown = first.range;
  if (grown.empty()) {
    grown = piece.range;
  } else {
    if (piece.range.start != grown.stop) return false;
    grown.grow_back(static_cast<uint64_t>(piece.range.length()));
  }
  if (!first.set_range(grown)) return false;
  return piece.copy_range_to(first, piece.range) == VIMO_RC_OK;
}

}  // namespace

template <typename PoolT>
bool Encoder::collect_(int64_t position, PoolT& delivery, PoolT& producer, uint64_t id) {
  producer.take_all_free(delivery);
  delivery.set_running({0, 0, 0});
  int64_t due = 0;
  if (!due_stop_(id, position, due)) return false;
  const auto grid = grids_.find(id);
  while (!producer.in_use().empty()) {
    const auto& first = producer.in_use().front();
    time::Range at_input{};
    if (!to_input_rate(first.range, init_.sample_rate, at_input)) return false;
    if (at_input.start >= due) return true;
    time::Range block{};
    if (grid->second.block_of(block, {first.range.start, first.range.sample_rate}) != VIMO_RC_OK) return false;
    const time::Range running = producer.running();
    if (block.start != running.start || !(block.start < block.stop) || block.stop > running.stop) return false;
    const time::Range out = delivery.running();
    if (out.start != out.stop && out.stop != running.start) return false;
    // The pieces that make up the block.
    uint64_t n = 0;
    bool closed = false;
    for (const auto& item : producer.in_use()) {
      ++n;
      if (item.range.stop == block.stop) {
        closed = true;
        break;
      }
      if (item.range.stop > block.stop) return false;
    }
    if (!closed) return false;
    auto& head = producer.move_front_to(delivery);
    for (uint64_t i = 1; i < n; ++i) {
      const auto& piece = producer.in_use().front();
      if (!append_piece(head.payload, piece.payload)) return false;
      head.range.stop = piece.range.stop;
      time::Range grown = delivery.running();
      grown.stop = piece.range.stop;
      delivery.set_running(grown);
      if (!producer.pop_front()) return false;
    }
  }
  return true;
}

bool Encoder::wait_until_ready_(std::unique_lock<std::mutex>& lock, int64_t position) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto deadline =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(exchange_.timeout));
  // A failing job stops the workers without touching the exchange, so the
  // wait looks at the workers' errors now and then instead of relying on a
  // notification alone.
  constexpr auto kSlice = std::chrono::milliseconds(20);
  if (output_ready_(position)) return true;
  // Waking a reader asleep until its output is queued costs the worker a
  // system call and puts the wake-up (about 10 us) between the output and
  // the next write, on every block; watching for the output all along
  // costs this thread's CPU time for the whole block (a block of stereo
  // codes in tens of microseconds). So a read whose waits are short sleeps
  // on a timer until shortly before its output is due, as past waits
  // showed, and watches only for the last microseconds. Output that comes
  // earlier wakes it; a late one finds it asleep again after a short
  // watch. A read whose waits are long sleeps until the output is
  // announced. The wait first
  // prepares the staging block for the next write, which costs nothing
  // while the workers are busy anyway; the jobs run here leave its lines in
  // this thread's cache, and there the zeroing would only cost.
  uint32_t seen = exchange_.news.load(std::memory_order_acquire);
  lock.unlock();
  if (pool_->runs_here()) return run_until_ready_(lock, position, seen, deadline);
  own_staging_();
  // Whether a ready job ran here instead of a sleep or a look.
  auto helped = [this] { return caller_helps_ && pool_->help(); };
  auto ready = [&] {
    // The output's own time, not this thread's look at it: a reader that
    // slept through its arrival would count its wake-up in.
    const auto at = Clock::time_point(std::chrono::nanoseconds(exchange_.output_at.load(std::memory_order_relaxed)));
    const auto waited =
        std::max(std::chrono::duration_cast<std::chrono::nanoseconds>(at - start), std::chrono::nanoseconds{0});
    // Long waits count at most twice the mean: one slow block should not
    // make the next ones sleep past their output.
    const auto error = std::min(waited, 2 * read_wait_ + 2 * kReadLead) - read_wait_;
    read_wait_ += error / 8;
    read_spread_ += (std::chrono::abs(error) - read_spread_) / 4;
    return true;
  };
  // Whether the output is ready, looked at under the lock (held on true);
  // `moved`: only once the news count moved.
  auto look = [&](bool moved) {
    const uint32_t now_seen = exchange_.news.load(std::memory_order_acquire);
    if (moved && now_seen == seen) return false;
    seen = now_seen;
    lock = lock_exchange(exchange_.lock);
    if (output_ready_(position)) return true;
    lock.unlock();
    return false;
  };
  // The waits of several workers vary more than those of one (blocks end
  // on whichever worker ran their last jobs): the watch covers some of the
  // spread, but never much more than a wake-up would cost.
  if (read_wait_ <= kLongestTimedWait) {
    const auto margin = std::min<std::chrono::nanoseconds>(read_spread_ / 2, 2 * kReadLead);
    const auto earliest = start + read_wait_ - margin;
    const auto latest = start + read_wait_ + margin;
    if (const auto wake_at = std::min(deadline, earliest - kReadLead); wake_at - Clock::now() >= kShortestSleep) {
      const FineTimer timer;
      while (Clock::now() < wake_at) {
        if (!helped()) sleep_on_news_(seen, wake_at);
        if (look(true)) return ready();
      }
    }
    const auto watch_until = std::min(deadline, std::max(latest, Clock::now()) + kReadLead);
    for (int i = 1;; ++i) {
      if (!helped()) async::cpu_relax();
      if (look(true)) return ready();
      if (i % 16 == 0 && Clock::now() >= watch_until) break;
    }
  }
  for (;;) {
    const auto now = Clock::now();
    if (now >= deadline) return false;
    if (helped()) {
      if (look(true)) return ready();
      continue;
    }
    sleep_on_news_(seen, std::min(deadline, now + kSlice));
    // Also after a slice without news: the workers may have failed.
    if (look(false)) return ready();
  }
}

bool Encoder::run_until_ready_(std::unique_lock<std::mutex>& lock, int64_t position, uint32_t seen,
                               std::chrono::steady_clock::time_point deadline) {
  using Clock = std::chrono::steady_clock;
  // The deadline is looked at after every kJobsPerLook jobs run in a row
  // too: jobs that keep coming (a back-end that never delivers) would
  // otherwise hold this thread past it. Not after every job: a block of
  // stereo runs some twenty jobs of a few microseconds each, and a look at
  // the clock per job (some 40 ns) was nearly 2 % of the encode.
  constexpr uint32_t kJobsPerLook = 16;
  for (uint32_t jobs = 0;;) {
    const bool ran = pool_->help();
    const uint32_t now_seen = exchange_.news.load(std::memory_order_acquire);
    if (now_seen != seen || !ran) {
      seen = now_seen;
      lock = lock_exchange(exchange_.lock);
      if (output_ready_(position)) return true;
      lock.unlock();
    }
    if (ran && ++jobs % kJobsPerLook != 0) continue;
    const auto now = Clock::now();
    if (now >= deadline) return false;
    if (ran) continue;
    // Nothing to run and nothing new: what the output waits for is not
    // this pool's (or a job failed and the pool stopped).
    sleep_on_news_(seen, std::min(deadline, now + std::chrono::milliseconds(1)));
  }
}

void Encoder::sleep_on_news_(uint32_t seen, std::chrono::steady_clock::time_point until) {
  // The sleeper shows itself before it looks at the count a last time, the
  // announcer moves the count before it looks for a sleeper: of the two
  // looks (both sequentially consistent) at least one sees the other's
  // change. The kernel compares the count again as it puts it to sleep.
  exchange_.reader_asleep.store(1, std::memory_order_seq_cst);
  if (exchange_.news.load(std::memory_order_seq_cst) == seen) futex_wait_until(exchange_.news, seen, until);
  exchange_.reader_asleep.store(0, std::memory_order_relaxed);
}

void Encoder::announce_news_() {
  exchange_.news.fetch_add(1, std::memory_order_seq_cst);
  if (exchange_.reader_asleep.load(std::memory_order_seq_cst) != 0) futex_wake_all(exchange_.news);
}

void Encoder::own_staging_() {
  if (staging_owned_) return;
  staging_owned_ = true;
  for (const uint64_t stream : staging_.streams) {
    auto span = staging_.samples_of(stream);
    if (span.size() != 0) std::memset(span.data(), 0, span.size() * sizeof(float));
  }
}

vimo_ReturnCode_t Encoder::read(const Output& output) {
  pool_->settle_wake();
  const int64_t position = output_due_.load();
  vimo_ReturnCode_t rc = VIMO_RC_OK;
  if (parameters_.real_time == 0) {
    auto lock = lock_exchange(exchange_.lock);
    if (!wait_until_ready_(lock, position)) return VIMO_RC_TOO_SLOW;
    rc = deliver_(position);
    lock.unlock();
  } else {
    bool ready = false;
    {
      const auto guard = lock_exchange(exchange_.lock);
      ready = output_ready_(position);
    }
    const int32_t mode = ready ? 0 : 1;
    if (mode != fast_mode_ && !flushed_) {
      send(kWarning, std::nullopt, VIMO_RC_TOO_SLOW,
           mode != 0 ? "Real-time constraint cannot be met, encoder will now run in fast mode"
                     : "Encoder will now run in normal mode again");
    }
    fast_mode_ = mode;
    for (const auto& backend : backends_) backend->set_fast_mode(mode);
    // A late encode still gets the static timeout, never an endless wait.
    auto lock = lock_exchange(exchange_.lock);
    if (!wait_until_ready_(lock, position)) return VIMO_RC_TOO_SLOW;
    rc = deliver_(position);
    lock.unlock();
  }
  VIMO_RETURN_IF_ERROR(rc);
  if (profiler_) {
    // Profiling never fails a read.
    (void)profiler_->on_read(position);
  }
  for (auto& [id, pool] : blob_outputs_) {
    const bool zu = streams_.contains(id);
    for (const auto& item : pool.in_use()) {
      const time::Range reported = item.payload.output_range.value_or(item.payload.range);
      if (reported.empty()) continue;
      if (!output(reported, id, &item.payload, nullptr)) return VIMO_RC_ERROR;
      if (zu) {
        const auto* bytes = item.payload.bytes();
        if (!streams_.record_blob(id, bytes != nullptr ? bytes->size() : 0, reported)) return VIMO_RC_ERROR;
      }
    }
  }
  for (auto& [id, pool] : audio_outputs_)
    for (const auto& item : pool.in_use())
      if (!output(item.range, id, nullptr, &item.payload)) return VIMO_RC_ERROR;
  return VIMO_RC_OK;
}

}  // namespace encoder
}  // namespace vimo::v3denc::v1
