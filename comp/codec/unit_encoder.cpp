/*
 * Encodes one block of the original mix at a time into carrier audio plus a metadata unit block.
 * Each unit is attenuated, optionally with limiter gains, then split into one group per carrier
 * channel, and candidate LSB counts for each group are evaluated on a worker pool, where the
 * lowest score wins. The winners fill the block and the carrier, and the side-information schedule
 * moves on once both are written. Gain codes, chosen LSB counts and codebook sizes carry over to
 * later units, so units must be encoded in order. The calling thread posts candidates through a
 * bounded mailbox and reads the results after the pool has gone idle.
 */
#include "comp/codec/unit_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <system_error>

#include "comp/api/registry.h"
#include "comp/codec/api/encoder_api.h"
#include "comp/codec/carrier_groups.h"
#include "comp/codec/layouts.h"
#include "core/std/debug_check.h"

namespace vimo::codec::v3::unit::encoder {
namespace {

using encode::Group;

uint32_t build_identifier() {
  const char* hash = vimo::api::git_hash();
  // Parsing stops at the first character that is not a hex digit, so text without any gives 0, the
  // same as a null hash.
  return hash == nullptr ? 0 : static_cast<uint32_t>(std::strtoul(hash, nullptr, 16));
}

// The carrier channel that carries the unit-level side information.
int32_t metadata_carrier_channel(uint32_t carrier_layout) {
  // The order of this list is the preference: layout 11 (channels 0, 1 and 3) gives 3. With none
  // of them present the result is -1, which matches no group key, so no candidate receives the
  // items.
  for (int32_t c : {3, 8, 2, 5, 1}) {
    if (carrier_layout & (1u << c)) return c;
  }
  return -1;
}

// One LSB count of a carrier channel waiting in the search's heap; its group
// is built when it is handed to a worker.
struct Candidate {
  int32_t lsb_count = 0;
  // Serves as the prediction until a unit has been encoded and its chosen count is known for the
  // channel.
  int32_t predicted_lsb_count = 10;
};

// The heap's order: the count nearest the predicted one first.
struct Nearest {
  bool operator()(const Candidate& x, const Candidate& y) const {
    // The standard heap functions keep the greatest element on top, so the comparison is turned
    // round to bring up the smallest distance. Counts equally far from the prediction, such as 9
    // and 11 around 10, have no defined order between them.
    return std::abs(x.predicted_lsb_count - x.lsb_count) > std::abs(y.predicted_lsb_count - y.lsb_count);
  }
};

}  // namespace

// Starting codebook size for an LSB count that has no recorded size from an earlier unit. Counts
// not listed, 7 among them, start at 80.
int32_t codebook_start_size(int32_t a) {
  switch (a) {
    case 3:
      return 15;
    case 4:
      return 20;
    case 5:
      return 40;
    case 6:
      return 60;
    case 8:
      return 100;
    case 9:
      return 120;
    case 10:
      return 140;
    case 11:
      return 160;
    case 12:
      return 180;
    case 13:
      return 200;
    case 14:
      return 220;
    default:
      return 80;
  }
}

// Lists the counts in the order the heap in process_groups hands them out. For 4 to 8 with 7
// predicted it gives 7, then 6 and 8 in either order, then 5 and 4. A minimum above the maximum
// gives an empty list.
std::vector<int32_t> candidate_order(int32_t min, int32_t max, int32_t predicted) {
  std::vector<Candidate> heap;
  for (int32_t a = min; a <= max; ++a) {
    heap.push_back({a, predicted});
    std::push_heap(heap.begin(), heap.end(), Nearest{});
  }
  std::vector<int32_t> order;
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), Nearest{});
    order.push_back(heap.back().lsb_count);
    heap.pop_back();
  }
  return order;
}

// ---- mailbox ----

bool JobMailbox::post(std::shared_ptr<Group> group) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // open_ is 1 while jobs are accepted, 2 while the ring drains and 0 once closed. Waiting on it
    // as well as on the count lets a blocked post give up with false instead of hanging.
    room_.wait(lock, [this] { return open_ != 1 || count_ < ring_.size(); });
    if (open_ != 1) return false;
    // The free slot follows the queued ones and wraps round: with 4 slots, head 3 and 2 jobs
    // queued, the new one goes into slot 1.
    ring_[(head_ + count_) % ring_.size()] = std::move(group);
    ++count_;
  }
  job_ready_.notify_one();
  return true;
}

std::shared_ptr<Group> JobMailbox::take() {
  std::shared_ptr<Group> job;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    job_ready_.wait(lock, [this] { return count_ > 0 || open_ != 1; });
    // The count decides, not open_: jobs queued before the close are still handed out, and null
    // comes back when the ring is empty and no more can arrive.
    if (count_ == 0) return nullptr;
    // Moving the pointer out leaves the slot empty, so the ring does not keep a finished group
    // alive.
    job = std::move(ring_[head_]);
    head_ = (head_ + 1) % ring_.size();
    --count_;
  }
  // Only the dispatcher waits for room (or for the drain in `close`).
  room_.notify_one();
  return job;
}

void JobMailbox::close() {
  std::unique_lock<std::mutex> lock(mutex_);
  // A second close returns at once; the first one did the draining.
  if (open_ != 1) return;
  open_ = 2;
  job_ready_.notify_all();
  // Waits until the jobs have been taken, which needs somebody calling take. It does not wait for
  // them to finish; that is what the pool's cancel is for.
  room_.wait(lock, [this] { return count_ == 0; });
  open_ = 0;
  job_ready_.notify_all();
}

// ---- worker pool ----

Encoder::Worker::~Worker() {
  // Ends the current job first, so the threads are back to waiting for a new one when the stop
  // flag is raised. This blocks until the job has returned false on each thread.
  cancel();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex so that a thread between testing its condition and going to sleep cannot
    // miss the wake-up.
    stop_ = true;
  }
  state_changed_.notify_all();
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
  threads_.clear();
}

bool Encoder::Worker::start(std::function<bool()> job) {
  std::unique_lock<std::mutex> lock(mutex_);
  // state_ runs 0 idle, 1 starting, 2 started, 3 winding down and back to 0. A pool that is not
  // idle refuses the new job and keeps the one it has.
  if (state_ != 0) return false;
  job_ = std::move(job);
  state_ = 1;
  bool made = true;
  // Threads are made on first use and kept for later jobs. New ones block on the mutex, which this
  // function holds until the wait below releases it.
  while (threads_.size() < count_) {
    try {
      threads_.emplace_back([this] { loop(); });
    } catch (const std::system_error&) {
      // The threads that could be made still run the job. The caller gets false but has to call
      // cancel all the same.
      made = false;
      break;
    }
  }
  state_changed_.notify_all();
  const uint64_t existing = threads_.size();
  // State 1 must last until each thread has picked up the job, since a thread waking later would
  // wait for a state already gone. Finished threads count too, because a short job can end before
  // the others begin.
  progress_.wait(lock, [this, existing] { return running_ + finished_ == existing; });
  state_ = 2;
  return made;
}

// Waits for the job to end; it does not interrupt it. The job has to return false by itself, so
// the caller must first make sure no more work can appear, for instance by closing the mailbox.
void Encoder::Worker::cancel() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (state_ != 2) return;
  state_ = 3;
  state_changed_.notify_all();
  // Both counters must reach zero: running threads have to finish, and finished ones have to step
  // back to phase 0 before another start may count them afresh.
  progress_.wait(lock, [this] { return running_ == 0 && finished_ == 0; });
  state_ = 0;
  // Drops whatever the job captured, which may refer to locals of the caller.
  job_ = nullptr;
}

void Encoder::Worker::loop() {
  // Phase 0 waits for a job and phase 2 waits for the wind-down. Without the second wait, a thread
  // done early would find state 1 still set and run the same job again.
  int phase = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    if (phase == 0) {
      state_changed_.wait(lock, [this] { return stop_ || state_ == 1; });
      if (stop_) break;
      ++running_;
      phase = 1;
      progress_.notify_all();
      // Each thread calls its own copy, taken under the lock, so the function object is not shared
      // while the mutex is released.
      std::function<bool()> job = job_;
      lock.unlock();
      while (job && job()) {
      }
      lock.lock();
      --running_;
      ++finished_;
      phase = 2;
      progress_.notify_all();
    } else {
      state_changed_.wait(lock, [this] { return stop_ || state_ == 3; });
      if (stop_) break;
      --finished_;
      phase = 0;
      progress_.notify_all();
    }
  }
}

// ---- encoder ----

Encoder::Encoder(const Parameters& parameters) : parameters_(parameters) {
  // Construction does not throw on bad parameters; ok_ turns false instead, and set_metadata and
  // both encode calls then return an error.
  ok_ = true;
  // Without a given seed the clock in whole seconds is used, so two runs normally get different
  // dither. A fixed seed repeats the base seed of the dither cache.
  random_.seed(parameters_.use_seed ? parameters_.seed : static_cast<uint32_t>(std::time(nullptr)));
  dither_cache_.set_base_seed(static_cast<uint32_t>(random_()));
  if (initialize_() != VIMO_RC_OK) ok_ = false;
}

Encoder::~Encoder() {
  // The pool goes first because its threads use the clusterers; joining them before the rest is
  // released keeps those objects valid while a job may still run.
  worker_.reset();
  composer_.reset();
  pair_clusterer_.reset();
  clusterer_.reset();
}

vimo_ReturnCode_t Encoder::initialize_() {
  auto& p = parameters_.statics;
  // Defaults are filled in before the checks, so the checks and everything below see the completed
  // options.
  p = default_options(p);
  VIMO_RETURN_IF_ERROR(check_parameters(p));
  bit_line_ = p.bit_line.value;
  if (!p.nr_threads.has_value()) return VIMO_FAIL(VIMO_RC_ERROR, "no thread count");
  worker_.reset();
  // Just the low eight bits of the thread count are used: 8 stays 8, and 256 gives a pool without
  // threads. With no threads, candidates are evaluated on the calling thread.
  worker_ = std::make_unique<Worker>(p.nr_threads.value & 0xFFu);
  if (!carrier_layout_of(&carrier_layout_, p.original_layout))
    return VIMO_FAIL(VIMO_RC_ERROR, "no carrier layout for the input layout");
  clusterer_ = encode::make_cluster_deltas(p.clustering);
  if (!clusterer_) return VIMO_FAIL(VIMO_RC_ERROR, "no clusterer for the clustering parameters");
  // The scalar quantiser answers 3 for the paired deltas of a three-channel group. A second,
  // medium-quality clusterer with the same seed stands ready for those, and run_job turns to it on
  // that answer.
  if (dynamic_cast<encode::cluster_deltas::Quantization*>(clusterer_.get()) != nullptr) {
    encode::Clustering pairs = default_clustering(VIMO_CODEC_ENCODER_V3_QUALITY_MEDIUM);
    pairs.seed = p.clustering.seed;
    pair_clusterer_ = encode::make_cluster_deltas(pairs);
    if (!pair_clusterer_) return VIMO_FAIL(VIMO_RC_ERROR, "no clusterer for the channel pairs");
  }
  if (p.downmix_limiter_enabled.has_value() && p.downmix_limiter_enabled.value != 0) {
    for (uint32_t c = 0; c < 9; ++c) {
      limiter_[c].reset();
      // One limiter per carrier channel, since each works on the channels mixed into that carrier.
      // The others stay empty, and limit_downmix tests for that.
      if (!(carrier_layout_ & (1u << c))) continue;
      limiter_[c].emplace();
      limiter_[c]->init(p.block_size, p.sample_rate);
      limiter_[c]->set_release_time(1.0f);
      limiter_[c]->set_threshold_db(-1.0f);
      limiter_[c]->set_balance(0.5f);
    }
    limiter_built_ = true;
    for (uint32_t ch = 0; ch < VIMO_CHANNEL_ID_COUNT; ++ch) {
      // Channels of the original layout get a buffer of one block, others an empty one.
      // limit_downmix insists on this size, so block size and buffers must change together.
      limiter_frames_[ch].assign((p.original_layout >> ch) & 1u ? p.block_size : 0, 0.0f);
    }
  }
  setup_side_information(&side_, p.sample_rate, build_identifier());
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Encoder::set_metadata(const vimo_codec_v3_Metadata_t& m) {
  if (!ok_) return VIMO_FAIL(VIMO_RC_ERROR, "set_metadata before the encoder was made");
  VIMO_RETURN_IF_ERROR(check_metadata(m, parameters_.statics.original_layout, carrier_layout_));
  if (m.carrier_instruction_count > 0 && m.carrier_instructions == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "carrier instructions counted but not given");
  metadata_ = m;
  // The instructions are copied and the pointer is redirected to the copy, so the caller's array
  // need not outlive this call. The struct assignment has to come first, or it would put the
  // caller's pointer back.
  metadata_instructions_.assign(m.carrier_instructions, m.carrier_instructions + m.carrier_instruction_count);
  metadata_.carrier_instructions = metadata_instructions_.data();
  const auto& p = parameters_.statics;
  for (int32_t ch = 0; ch < static_cast<int32_t>(VIMO_CHANNEL_ID_COUNT); ++ch) {
    const auto& g = m.primary_downmix_gains[ch];
    // A channel without a gain keeps the code set by an earlier call.
    if (!g.present) continue;
    const auto q = gain_factor_to_code(gain_to_divisor(g.gain));
    if (!q) return VIMO_FAIL(VIMO_RC_ERROR, "a downmix gain with no gain code");
    // The gain is rounded to the nearest thing the format can express, a table code, and the
    // limiter below starts from the factor of that code rather than from the requested gain.
    gain_codes_[ch] = static_cast<uint8_t>(q->code);
    if (!p.downmix_limiter_enabled.has_value()) return VIMO_FAIL(VIMO_RC_ERROR, "no downmix limiter switch");
    if (p.downmix_limiter_enabled.value != 0) {
      // The factor is a divisor, so the sign flips: a factor of 2 becomes about -6.02 dB. Results
      // are held at -144 dB, which limit_downmix treats as silence.
      limiter_gains_db_[ch] = q->factor > 0.0f ? std::max(-144.0f, -20.0f * std::log10(q->factor)) : -144.0f;
    }
  }
  for (uint64_t i = 0; i < m.loudness_instruction_count && i < 6; ++i) {
    const auto& l = m.loudness_instructions[i];
    for (auto& slot : side_.loudness) {
      // Entries are matched to slots by kind, and a kind without a slot is passed over. Setting
      // `active` again also re-arms the kinds that select_loudness sends once.
      if (slot.kind != l.kind) continue;
      slot.instruction = l;
      slot.active = true;
    }
  }
  SecondaryGains secondary{};
  bool any = false;
  for (uint32_t ch = 0; ch < VIMO_CHANNEL_ID_COUNT; ++ch) {
    const auto& g = m.secondary_downmix_gains[ch];
    if (!g.present) continue;
    any = true;
    secondary.gains[ch] = g.gain;
  }
  if (any) {
    const auto ins = secondary_gains_instruction(secondary, carrier_layout_);
    if (!ins) return VIMO_FAIL(VIMO_RC_ERROR, "secondary downmix gains with no instruction");
    const auto code = static_cast<int32_t>(ins->has_data ? ins->data : 0);
    // Comparing the encoded value means that repeating the same gains leaves the schedule alone,
    // while a changed value becomes due at once. Room type and preset strength below follow the
    // same pattern.
    if (!side_.secondary_gains.has_value || side_.secondary_gains_code != code) {
      side_.secondary_gains_code = code;
      side_.secondary_gains.has_value = true;
      side_.secondary_gains.due = 0;
    }
  }
  if (m.room_type.has_value() && (!side_.room_type.has_value || side_.room != m.room_type.value)) {
    side_.room = m.room_type.value;
    side_.room_type.has_value = true;
    side_.room_type.due = 0;
  }
  if (m.preset_strength.has_value()) {
    const auto& v = m.preset_strength.value;
    if (!side_.preset_strength.has_value || side_.preset.preset != v.preset || side_.preset.strength != v.strength) {
      side_.preset = v;
      side_.preset_strength.has_value = true;
      side_.preset_strength.due = 0;
    }
  }
  return VIMO_RC_OK;
}

// Compares the mix with the parameters and then the carrier with the mix, so all three agree on
// size, rate and 24 bits. Extra input channels pass here, but limit_downmix refuses them when the
// limiter is on.
vimo_ReturnCode_t Encoder::check_frames(const vimo_Frames_const_int32_t& M, const vimo_Frames_void_t& C) const {
  const auto& p = parameters_.statics;
  if (M.frame_size != p.block_size || M.frame_size != C.frame_size) return VIMO_CODEC_V3_RC_INVALID_BLOCK_SIZE;
  if (M.sample_rate != p.sample_rate || M.sample_rate != C.sample_rate) return VIMO_CODEC_V3_RC_INVALID_SAMPLE_RATE;
  if (M.bit_depth != 24 || M.bit_depth != C.bit_depth) return VIMO_CODEC_V3_RC_INVALID_BIT_DEPTH;
  for (uint32_t ch = 0; ch < VIMO_CHANNEL_ID_COUNT; ++ch) {
    if ((p.original_layout >> ch) & 1u && M.channels[ch] == nullptr) return VIMO_CODEC_V3_RC_MISSING_INPUT_CHANNEL;
  }
  for (uint32_t ch = 0; ch < VIMO_CHANNEL_ID_COUNT; ++ch) {
    if ((carrier_layout_ >> ch) & 1u && C.channels[ch] == nullptr) return VIMO_CODEC_V3_RC_MISSING_OUTPUT_CHANNEL;
  }
  return VIMO_RC_OK;
}

bool Encoder::limit_downmix(const vimo_Frames_const_int32_t& mix) {
  const auto& p = parameters_.statics;
  const uint32_t n = mix.frame_size;
  uint32_t present = 0;
  for (uint32_t ch = 0; ch < VIMO_CHANNEL_ID_COUNT; ++ch) {
    if (mix.channels[ch] != nullptr) present |= 1u << ch;
  }
  if (!limiter_built_ || present != p.original_layout) return false;
  // For 24 bits the divisor is 8388607, so the largest positive sample becomes 1.0.
  const float scale = static_cast<float>((int64_t{1} << (mix.bit_depth - 1)) - 1);
  for (uint32_t ch = 0; ch < VIMO_CHANNEL_ID_COUNT; ++ch) {
    if (!((present >> ch) & 1u)) continue;
    if (limiter_frames_[ch].size() != n) return false;
    for (uint32_t i = 0; i < n; ++i) limiter_frames_[ch][i] = static_cast<float>(mix.channels[ch][i]) / scale;
  }
  std::optional<float> out[VIMO_CHANNEL_ID_COUNT];
  for (uint32_t c = 0; c < 9; ++c) {
    if (!((carrier_layout_ >> c) & 1u)) continue;
    GroupList list;
    uint64_t count = 0;
    if (carrier_group_config(&list, &count, p.original_layout, c) != VIMO_RC_OK) return false;
    if (count == 1) {
      // A channel alone on its carrier has nothing to be summed with, so its stored gain, if any,
      // passes through without the limiter.
      out[list.channels[0]] = limiter_gains_db_[list.channels[0]];
      continue;
    }
    if (count < 2 || count > 3 || !limiter_[c]) return false;
    float g[3];
    for (uint64_t k = 0; k < count; ++k) {
      const int32_t ch = list.channels[k];
      if (!((present >> ch) & 1u)) return false;
      const auto& db = limiter_gains_db_[ch];
      // No stored gain means 1.0, -144 dB or less means 0, and anything between is converted: -20
      // dB gives 0.1. The solver receives pointers to these values and leaves its result in them.
      g[k] = !db ? 1.0f : (*db <= -144.0f ? 0.0f : std::pow(10.0f, *db / 20.0f));
    }
    const float* s[3] = {};
    for (uint64_t k = 0; k < count; ++k) s[k] = limiter_frames_[list.channels[k]].data();
    const int rc = count == 2 ? limiter_[c]->solve2(&g[0], &g[1], s[0], s[1])
                              : limiter_[c]->solve3(&g[0], &g[1], &g[2], s[0], s[1], s[2]);
    if (rc != 0) return false;
    for (uint64_t k = 0; k < count; ++k) {
      float db = g[k] > 0.0f ? 20.0f * std::log10(g[k]) : -144.0f;
      if (db < -144.0f) db = -144.0f;
      auto& o = out[list.channels[k]];
      // A channel may belong to the groups of two carriers but has a single gain code, so the
      // lower gain wins: -2 dB and -3 dB give -3 dB.
      o = o ? std::min(*o, db) : db;
    }
  }
  for (int32_t ch = 0; ch < static_cast<int32_t>(VIMO_CHANNEL_ID_COUNT); ++ch) {
    if (!out[ch]) continue;
    if (!limiter_gains_db_[ch] && *out[ch] == 0.0f) continue;
    // Back from a gain in dB to a divisor for the code table; about -6.02 dB becomes 2 again.
    const auto q = gain_factor_to_code(std::pow(10.0, -static_cast<double>(*out[ch]) / 20.0));
    if (!q) return false;
    gain_codes_[ch] = static_cast<uint8_t>(q->code);
  }
  return true;
}

bool Encoder::downmix(const vimo_Frames_const_int32_t& mix) {
  const auto& p = parameters_.statics;
  if (!p.downmix_limiter_enabled.has_value()) return false;
  // The limiter runs first because it updates gain_codes_, which the loop below applies to the
  // samples.
  if (p.downmix_limiter_enabled.value != 0 && !limit_downmix(mix)) return false;
  mix_layout_ = 0;
  for (uint32_t ch = 0; ch < VIMO_CHANNEL_ID_COUNT; ++ch) {
    if (mix.channels[ch] == nullptr) {
      mix_[ch].clear();
      continue;
    }
    mix_layout_ |= 1u << ch;
    // Works on a copy, as the input frames are const and the groups need the attenuated samples
    // for the whole search.
    mix_[ch].assign(mix.channels[ch], mix.channels[ch] + mix.frame_size);
    if (mix_[ch].empty()) return false;
    const auto found = gain_codes_.find(static_cast<int32_t>(ch));
    const uint8_t code = found == gain_codes_.end() ? 0 : found->second;
    if (code == 0) continue;
    const auto factor = static_cast<float>(gain_code_factor(code));
    // Divides as float and truncates towards zero: with a factor of 2, both 1001 and -1001 lose
    // their half and become 500 and -500.
    for (int32_t& v : mix_[ch]) v = static_cast<int32_t>(static_cast<float>(v) / factor);
  }
  return true;
}

// Picks at most one loudness entry per unit, the first slot in order that is ready; other ready
// slots wait for later units. Finding none is not an error.
bool Encoder::select_loudness() {
  unit_loudness_.reset();
  for (auto& slot : side_.loudness) {
    // A negative last_sent means not sent yet. Otherwise the unit must start strictly after the
    // interval: sent at 0 with an interval of 48000, the entry is not ready at 48000 but is at
    // 49000.
    if (!slot.active || !(slot.last_sent < 0 || slot.last_sent + slot.interval < unit_start_)) continue;
    const auto ins = loudness_instruction(slot.instruction);
    if (!ins || !ins->has_data) return false;
    unit_loudness_ = std::make_pair(slot.kind, ins->data);
    slot.last_sent = unit_start_;
    // These two kinds go out once and then rest until set_metadata activates them again.
    if (slot.kind == 4 || slot.kind == 5) slot.active = false;
    break;
  }
  return true;
}

// An item is due when its sample position falls before the end of the current unit. An interval of
// 0 switches it off, and a negative position holds it back.
bool Encoder::due(const ScheduledItem& item) const {
  return item.interval != 0 && item.has_value && item.due >= 0 && item.due < unit_end_;
}

// Uses the same test as prepare_metadata_unit_block, so the instructions counted into the groups
// and the fields of the block agree. Both must run before advance_side_information moves the due
// positions.
encode::InstructionItems Encoder::due_items() const {
  encode::InstructionItems items;
  if (due(side_.secondary_gains)) items.secondary_gains = static_cast<uint32_t>(side_.secondary_gains_code);
  if (unit_loudness_) items.loudness = unit_loudness_->second;
  if (due(side_.build_identifier)) items.build_identifier = side_.build;
  if (due(side_.encoder_version))
    items.encoder_version = VersionBytes{side_.version[0], side_.version[1], side_.version[2]};
  if (due(side_.room_type)) items.room_type = side_.room;
  if (due(side_.preset_strength)) items.preset_strength = PresetStrength{side_.preset.preset, side_.preset.strength};
  return items;
}

void Encoder::advance_side_information() {
  for (ScheduledItem* item : {&side_.encoder_version, &side_.build_identifier, &side_.secondary_gains, &side_.room_type,
                              &side_.preset_strength}) {
    if (due(*item)) {
      // With a unit ending at 1000 and an interval of 48000, the next position is 48999. In blocks
      // of 1000 it is due in the unit ending at 49000, exactly one interval later.
      item->due = unit_end_ - 1 + item->interval;
    } else if (item->due < 0) {
      // A negative position counts units: -2 skips two units and is due in the third.
      ++item->due;
    }
  }
  // Carrier instructions belong to one unit; set_metadata has to supply them again for another.
  metadata_.carrier_instruction_count = 0;
}

bool Encoder::run_job(const std::shared_ptr<Group>& G) {
  auto fail = [this] {
    // A failure is counted, not returned: true keeps the worker taking jobs so that the mailbox
    // can drain, and process_groups fails the unit afterwards.
    failed_.fetch_add(1);
    return true;
  };
  G->flag_2 = 1;
  candidates_run_.fetch_add(1, std::memory_order_relaxed);
  if (!encode::DetectSilence(*G)) return fail();
  // Repeats while the mixed carrier overflows, each time with one more attenuation step.
  // Rescaling, deltas and clustering all depend on that step, so they are done again.
  for (;;) {
    if (!encode::Rescale(*G, &dither_cache_) || !encode::ComputeDeltas(*G)) return fail();
    // The shared filter can rule out a candidate in view of the others on the same channel.
    // Dropping it is a normal outcome and does not fail the unit.
    if (clusterer_->filter && clusterer_->filter->skip(G->key, G->lsb_count)) {
      candidates_skipped_.fetch_add(1, std::memory_order_relaxed);
      return true;
    }
    if (G->length() == 0) return fail();
    if (!G->deltas.empty()) {
      int32_t r = clusterer_->cluster(*G);
      // Scalar quantisation serves one-value deltas only; paired deltas of a
      // three-channel group go to the learner instead of failing the unit.
      if (r == 3 && pair_clusterer_) r = pair_clusterer_->cluster(*G);
      // Result 2 abandons this candidate without an error, leaving the channel to its other
      // counts.
      if (r == 2) return true;
      if (r != 0) return fail();
    } else {
      G->fits = true;
    }
    if (!encode::Mixer(*G) || !encode::ComputeQuality(filter_.get(), *G)) return fail();
    if (!G->overflow) break;
    ++G->attenuation_code;
  }
  if (G->scored) {
    {
      std::lock_guard<std::mutex> lock(codebook_mutex_);
      // Remembers the codebook size for this count and channel, which make_group uses as a
      // starting point in the next unit. Two-channel groups fill the first number, three-channel
      // groups the second.
      auto& sizes = codebook_sizes_[{static_cast<uint32_t>(G->lsb_count), G->key}];
      if (G->quantised.size() == 2) sizes.first = static_cast<int32_t>(G->codebook_1d.size());
      if (G->quantised.size() == 3) sizes.second = static_cast<int32_t>(G->codebook_2d.size());
    }
    // The codebook lock was released at the end of the block above, so the two mutexes are not
    // held together and cannot lock in opposite orders.
    std::lock_guard<std::mutex> lock(best_mutex_);
    auto found = best_groups_.find(G->key);
    // The lowest score wins, and an equal score leaves the earlier arrival in place. With several
    // threads, a tie can therefore depend on which candidate finishes first.
    if (found == best_groups_.end()) {
      best_groups_.emplace(G->key, G);
    } else if (found->second->score > G->score) {
      *found->second = *G;
    }
  }
  return true;
}

bool SearchJob::run() {
  std::shared_ptr<Group> job = mailbox->take();
  // Null means closed and empty; returning false ends the worker's loop, which is what lets cancel
  // complete.
  if (!job) return false;
  return encoder->run_job(job);
}

bool Encoder::process_groups() {
  const auto& p = parameters_.statics;
  const int32_t info_channel = metadata_carrier_channel(carrier_layout_);
  // Taken once before the workers start, so all candidates of the information channel account for
  // the same items.
  const encode::InstructionItems items = due_items();
  struct Channel {
    GroupList list;
    uint64_t count = 0;
    std::vector<Candidate> heap;
  };
  std::map<int32_t, Channel> heaps;
  for (uint32_t c = 0; c < 9; ++c) {
    if (!((carrier_layout_ >> c) & 1u)) continue;
    Channel& channel = heaps[static_cast<int32_t>(c)];
    if (carrier_group_config(&channel.list, &channel.count, p.original_layout, c) != VIMO_RC_OK) return false;
    if (channel.count < 1 || channel.count > 3) return false;
    for (uint64_t k = 0; k < channel.count; ++k) {
      if (channel.list.channels[k] < 0 || channel.list.channels[k] >= 31) return false;
    }
    int32_t predicted = Candidate{}.predicted_lsb_count;
    if (const auto found = chosen_lsb_counts_.find(static_cast<int32_t>(c)); found != chosen_lsb_counts_.end()) {
      // The count chosen for the previous unit is the best guess for this one, as its neighbours
      // are tried first and can help the filter drop the rest.
      predicted = found->second;
    }
    // Both ends are included. An empty range would leave the channel without a candidate, and the
    // unit would then fail for want of a winner.
    for (int32_t a = static_cast<int32_t>(bit_line_.min); a <= static_cast<int32_t>(bit_line_.max); ++a) {
      channel.heap.push_back({a, predicted});
      std::push_heap(channel.heap.begin(), channel.heap.end(), Nearest{});
    }
  }
  // Built as it is handed out, so that building overlaps the workers'
  // evaluation of earlier candidates. Nothing a group is built from changes
  // during the search: the codebook sizes an evaluation records are those of
  // its own count and channel, which is built once per unit.
  auto make_group = [&](int32_t key, const Channel& channel, const Candidate& candidate) -> std::shared_ptr<Group> {
    auto G = std::make_shared<Group>();
    const int32_t a = candidate.lsb_count;
    G->original_layout = p.original_layout;
    G->carrier_layout = carrier_layout_;
    G->begin_sample = unit_start_;
    G->end_sample = unit_end_;
    G->reserved_bits = reserved_bits_;
    G->lsb_count = a;
    G->predicted_lsb_count = candidate.predicted_lsb_count;
    G->clusters_initial_1d = G->clusters_initial_2d = codebook_start_size(a);
    G->clusters_max = p.clustering.centers_max.has_value() ? static_cast<int32_t>(p.clustering.centers_max.value) : 150;
    G->clusters_min = 1;
    G->dither = p.dither.has_value() && p.dither.value != 0;
    for (uint64_t k = 0; k < channel.count; ++k) {
      const int32_t ch = channel.list.channels[k];
      if (!G->add_input(mix_[ch].data(), mix_[ch].size(), ch, gain_codes_)) return nullptr;
    }
    G->key = key;
    {
      // Workers record sizes in this map while candidates are still being built, so the lookup
      // needs the lock.
      std::lock_guard<std::mutex> lock(codebook_mutex_);
      if (const auto found = codebook_sizes_.find({static_cast<uint32_t>(a), key}); found != codebook_sizes_.end()) {
        // Starts a little above the last size that worked: 64 entries last time give 84 now,
        // instead of the table's value. Zero means no size was recorded for that kind of codebook.
        if (found->second.first != 0) G->clusters_initial_1d = found->second.first + 20;
        if (found->second.second != 0) G->clusters_initial_2d = found->second.second + 20;
      }
    }
    // Just one channel carries the unit-level items, so they take space from its candidates alone.
    if (G->key == info_channel) G->items = items;
    for (uint64_t i = 0; i < metadata_.carrier_instruction_count; ++i) {
      const auto& ci = metadata_.carrier_instructions[i];
      if (static_cast<int32_t>(ci.channel) == G->key) {
        G->instructions.push_back({ci.instruction.opcode, static_cast<int32_t>(ci.instruction.data)});
      }
    }
    return G;
  };
  {
    std::lock_guard<std::mutex> lock(best_mutex_);
    best_groups_.clear();
  }
  if (!filter_) {
    filter_ = std::make_shared<encode::Filter>();
    clusterer_->filter = filter_;
  }
  // Findings about the previous unit's audio must not rule out candidates of this one, so the
  // filter is emptied before any worker starts.
  filter_->clear();
  failed_ = 0;
  const bool threads = worker_->thread_count() > 0;
  // The ring is as long as the pool is wide, which bounds how many built groups wait in memory:
  // post blocks until a worker takes one.
  JobMailbox mailbox(threads ? worker_->thread_count() : 1);
  bool started = true;
  SearchJob job{&mailbox, this};
  if (threads) started = worker_->start([job]() mutable { return job.run(); });
  // A pool short of threads fails the unit at once: with none at all, nobody
  // would take the candidates.
  bool posted = started;
  bool built = true;
  // Each pass hands out one candidate per carrier channel, so the counts nearest the prediction
  // are tried on all channels before the distant ones on any.
  while (!heaps.empty() && posted) {
    for (auto it = heaps.begin(); it != heaps.end() && posted;) {
      auto& heap = it->second.heap;
      if (heap.empty()) {
        it = heaps.erase(it);
        continue;
      }
      // pop_heap moves the nearest candidate to the back of the vector; it is read there and
      // removed afterwards.
      std::pop_heap(heap.begin(), heap.end(), Nearest{});
      std::shared_ptr<Group> G = make_group(it->first, it->second, heap.back());
      heap.pop_back();
      built = G != nullptr;
      posted = built && mailbox.post(std::move(G));
      if (!threads) SearchJob{&mailbox, this}.run();
      ++it;
    }
  }
  // The order matters: closing lets the workers run dry, and cancel then waits for the evaluations
  // still in progress. After that the failure count and the winners are final, and the local
  // mailbox can go out of scope.
  mailbox.close();
  if (threads) worker_->cancel();
  if (!started || !built || !posted || failed_ != 0) return false;
  std::lock_guard<std::mutex> lock(best_mutex_);
  for (uint32_t c = 0; c < 9; ++c) {
    if (!((carrier_layout_ >> c) & 1u)) continue;
    const auto found = best_groups_.find(static_cast<int32_t>(c));
    // Each carrier channel needs a scored candidate; one channel without a winner fails the unit.
    if (found == best_groups_.end()) return false;
    chosen_lsb_counts_[static_cast<int32_t>(c)] = found->second->lsb_count;
  }
  return true;
}

// Fills the block from the winners and the items due. The block must arrive zeroed: counts for
// loudness, carrier instructions or groups that are already set make it fail.
bool Encoder::prepare_metadata_unit_block(vimo_codec_v3_MetadataUnitBlock_t* b, vimo_memory_Manager_* manager) {
  const auto& p = parameters_.statics;
  b->block_size = p.block_size;
  b->original_layout = p.original_layout;
  b->native_content = p.native_content.has_value() ? static_cast<int32_t>(p.native_content.value) : 0;
  b->version_major = 1;
  b->version_minor = 10;
  if (due(side_.preset_strength)) b->preset_strength = {1, {side_.preset.preset, side_.preset.strength}};
  if (unit_loudness_) {
    if (b->instruction_count != 0) return false;
    const auto op = loudness_opcode_of(unit_loudness_->first);
    if (!op || !is_known_opcode(*op)) return false;
    // The entry is decoded from the encoded instruction, so the block holds the value as rounded
    // for transmission. The secondary gains below are treated the same way.
    if (const auto entry = loudness_of(Instruction{*op, unit_loudness_->second, true, 0, false})) {
      b->instructions[0] = *entry;
      b->instruction_count = 1;
    }
  }
  if (due(side_.secondary_gains)) {
    const Instruction ins{kOpSecondaryDownmixGains, static_cast<uint32_t>(side_.secondary_gains_code), true, 0, false};
    if (const auto gains = secondary_gains_of(ins, carrier_layout_)) b->secondary_downmix_gains = {1, *gains};
  }
  if (due(side_.room_type)) b->room_type = {1, side_.room};
  if (b->carrier_instruction_count != 0) return false;
  const uint64_t count = metadata_.carrier_instruction_count;
  if (count > 0) {
    // Memory is needed when there are instructions to copy, so a null manager is acceptable
    // otherwise. The copy belongs to the manager, which must outlive the use of the block.
    if (manager == nullptr || manager->allocate_aligned == nullptr) return false;
    const auto bytes = static_cast<uint32_t>(count * sizeof(vimo_codec_v3_metadata_CarrierDazaInstruction_t));
    auto* copy = static_cast<vimo_codec_v3_metadata_CarrierDazaInstruction_t*>(
        manager->allocate_aligned(manager->user, bytes, 4));
    if (copy == nullptr) return false;
    std::memset(copy, 0, bytes);
    std::copy(metadata_.carrier_instructions, metadata_.carrier_instructions + count, copy);
    b->carrier_instructions = copy;
    b->carrier_instruction_count = count;
  }
  if (due(side_.encoder_version)) {
    b->encoder_version = {1, {{side_.version[0], side_.version[1], side_.version[2]}}};
  }
  if (due(side_.build_identifier)) b->build_identifier = {1, side_.build};
  if (b->group_count != 0 || best_groups_.size() > 8) return false;
  for (const auto& [c, G] : best_groups_) {
    auto& e = b->groups[b->group_count++];
    e.carrier_channel = c;
    if (G->lsb_count <= 0 || G->lsb_count > 24) return false;
    // The audio keeps what the data bits leave over: 7 LSBs give a depth of 17. The range check
    // above keeps the result between 0 and 23.
    e.quantization_bit_depth = static_cast<uint8_t>(24 - G->lsb_count);
    const auto size = static_cast<int32_t>(G->quantised.size());
    if (size > 3) return false;
    e.group_size = size;
    // A lone channel has no codebook, so its gain code is entered directly; larger groups leave
    // codes, codebooks and indices to make_payload.
    if (size == 1) {
      const int32_t ch = G->quantised[0].channel;
      e.channels[0].channel = ch;
      const auto found = gain_codes_.find(ch);
      const uint8_t code = found == gain_codes_.end() ? 0 : found->second;
      e.channels[0].attenuation_present = code != 0 ? 1 : 0;
      e.channels[0].attenuation_code = code;
    } else if (size >= 2) {
      if (encode::make_payload(&e, *G, gain_codes_, manager) != VIMO_RC_OK) return false;
    }
    // Present when run_job had to add attenuation steps against overflow; the decoder side adds
    // this code to the channel codes.
    if (G->attenuation_code != 0) {
      e.limit_present = 1;
      e.limit_code = static_cast<uint8_t>(G->attenuation_code);
    }
  }
  return true;
}

bool Encoder::write_carrier(vimo_Frames_void_t* carrier, bool right_aligned) {
  for (const auto& [c, G] : best_groups_) {
    if (G->carrier.size() != carrier->frame_size || carrier->channels[c] == nullptr) return false;
    auto* out = static_cast<int32_t*>(carrier->channels[c]);
    const auto a = static_cast<uint32_t>(G->lsb_count);
    for (size_t i = 0; i < G->carrier.size(); ++i) {
      const auto v = static_cast<uint32_t>(G->carrier[i]);
      // Left-aligned output frees the low bits for data: 3 with 7 LSBs becomes 384. The shift is
      // done unsigned to be defined for negative samples, and a count of 32 or more, which C++
      // leaves undefined, gives 0.
      out[i] = static_cast<int32_t>(right_aligned ? v : (a >= 32 ? 0u : v << a));
    }
  }
  return true;
}

vimo_ReturnCode_t Encoder::encode_with_manager(vimo_codec_v3_MetadataUnitBlock_t* block, vimo_Frames_void_t* carrier,
                                               const vimo_Frames_const_int32_t* mix, vimo_memory_Manager_* manager,
                                               bool right_aligned) {
  if (!ok_) return VIMO_FAIL(VIMO_RC_ERROR, "encode before the encoder was made");
  if (block == nullptr || carrier == nullptr || mix == nullptr) return VIMO_RC_NULLPTR;
  VIMO_RETURN_IF_ERROR(check_frames(*mix, *carrier));
  unit_start_ = unit_end_;
  unit_end_ += mix->frame_size;
  // The sequence is fixed: grouping needs the attenuated mix and the loudness entry already
  // chosen, because both go into its candidates.
  if (!downmix(*mix) || !select_loudness() || !process_groups())
    return VIMO_FAIL(VIMO_RC_ERROR, "the mix could not be downmixed, measured or grouped");
  if (!prepare_metadata_unit_block(block, manager) || !write_carrier(carrier, right_aligned))
    return VIMO_FAIL(VIMO_RC_ERROR, "the metadata or carrier could not be written");
  // Reached after success alone, so scheduled items that a failed unit did not deliver are still
  // due in the next.
  advance_side_information();
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Encoder::encode(vimo_Frames_void_t* carrier, const vimo_Frames_const_int32_t* mix) {
  if (carrier == nullptr || mix == nullptr) return VIMO_RC_NULLPTR;
  if (!ok_) return VIMO_FAIL(VIMO_RC_ERROR, "encode before the encoder was made");
  VIMO_RETURN_IF_ERROR(check_frames(*mix, *carrier));
  const auto& p = parameters_.statics;
  if (!composer_) {
    auto composer = std::make_unique<Composer>();
    VIMO_RETURN_IF_ERROR(composer->init(carrier_layout_));
    // Stored after init has succeeded; a failed init leaves composer_ empty and the next call
    // tries again.
    composer_ = std::move(composer);
    for (uint32_t c = 0; c < 9; ++c) {
      carrier_scratch_[c].assign((carrier_layout_ >> c) & 1u ? p.block_size : 0, 0);
    }
  }
  vimo_Frames_void_t scratch{p.block_size, p.sample_rate, 24, VIMO_AUDIO_SAMPLE_TYPE_INT32, {}};
  for (uint32_t c = 0; c < 9; ++c) {
    if (!carrier_scratch_[c].empty()) scratch.channels[c] = carrier_scratch_[c].data();
  }
  // Owns the arrays the block points to, so it has to live until compose has returned.
  auto manager = vimo::memory::manager::factory::make_malloc_free();
  if (!manager) return VIMO_FAIL(VIMO_RC_ERROR, "no memory manager");
  vimo_codec_v3_MetadataUnitBlock_t block{};
  VIMO_RETURN_IF_ERROR(encode_with_manager(&block, &scratch, mix, manager.get(), true));
  // The search has already released the pool, so compose can borrow it for its own items. It is
  // given right-aligned audio, matching the flag passed to encode_with_manager.
  return composer_->compose(carrier, scratch, block, true,
                            [this](uint64_t count, const auto& body) { for_each_on_pool(count, body); });
}

void Encoder::for_each_on_pool(uint64_t count, const std::function<void(uint64_t)>& body) {
  std::atomic<uint64_t> next{0};
  const auto job = [&] {
    // The atomic counter hands out each index from 0 to count - 1 once, whichever thread asks.
    // Larger values just tell a thread to stop.
    const uint64_t i = next.fetch_add(1);
    if (i >= count) return false;
    body(i);
    return true;
  };
  // Whatever threads the pool has help; the calling thread works too, so
  // every item runs even when none could be made.
  const bool pooled = worker_ && worker_->thread_count() > 0 && count > 1;
  if (pooled) (void)worker_->start(job);
  while (job()) {
  }
  // Waits for threads still inside `body`; the counter and the job are locals captured by
  // reference and must not disappear under them.
  if (pooled) worker_->cancel();
}

}  // namespace vimo::codec::v3::unit::encoder
