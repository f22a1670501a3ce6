/*
 * Runs a whole Zu encode block by block as jobs on a queue. initialize sets up the metadata
 * blocker, the encoder instance and both queues; take_input then stores filled blocks in inputs_,
 * and schedule starts a job for the front one. The job merges the block's metadata updates, calls
 * the encoder, and the encoder's callbacks place the finished blob in outputs_, from where
 * deliver_output hands it out. busy_ allows one job at a time, and mutex_ guards outputs_, which
 * the job and the caller share.
 */
#include "v3denc/encode/zu/wrapper.h"

#include <algorithm>

#include "comp/zu/encoder/planner/planner.h"
#include "core/io/naft/writer.h"
#include "core/std/debug_check.h"
#include "v3denc/core/async/job.h"
#include "v3denc/core/audio/pcm_frames.h"
#include "v3denc/core/vpm/access.h"

namespace vimo::v3denc::v1::encode::zu {

namespace {

constexpr auto kError = vimo_v3denc_v1_parameter_MessageType_Error;

}  // namespace

Wrapper::~Wrapper() {
  // The instance goes first: it may still point into the blocker's memory.
  encoder_.destruct();
  blocker_.reset();
}

vimo_ReturnCode_t Wrapper::schedule(async::JobQueue& queue, uint64_t& /*progress*/) {
  if (busy_.load()) return VIMO_RC_OK;
  // The previous job is done with its block.
  if (encoding_ != nullptr) {
    // The finished block is removed only here, not by the job, because the job reads its samples
    // and updates until it clears busy_.
    inputs_.pop_front();
    encoding_ = nullptr;
  }
  if (inputs_.in_use().empty()) return VIMO_RC_OK;
  encoding_ = &inputs_.front();
  // Set before the job is queued: a quick job could otherwise clear the flag first, and it would
  // then stay set for good.
  busy_.store(true);
  const async::Job job = async::make_job<Capture, &Wrapper::run_>("encode.ZuWrapper", Capture{this});
  queue.append(encoding_->range, &job, 1);
  return VIMO_RC_OK;
}

time::Range Wrapper::next_input_range(time::Range& out) {
  out = pack_.range;
  return out;
}

// Can be called again to start over, since it drops the old instances and resets both queues to
// time 0. The status stays not initialised until the last step, so a failure along the way is
// visible there.
vimo_ReturnCode_t Wrapper::initialize(std::optional<uint64_t> /*latency*/) {
  if (!plan) return VIMO_FAIL(VIMO_RC_ERROR, "initialize before a plan was given");
  blocker_.reset();
  encoder_.destruct();
  status = VIMO_RC_NOT_INITIALIZED;

  const auto rate = plan->grid.sample_rate();
  VIMO_RETURN_IF_ERROR(plan->grid.status());
  if (!rate || *rate == 0) return VIMO_FAIL(VIMO_V3DENC_V1_RC_INVALID_SAMPLE_RATE, "no sample rate");
  const auto* whole = std::get_if<Plan::ZuWhole>(&plan->kind);
  if (whole == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "a plan of another kind than a whole Zu encode");
  const vimo_vpm_v1_Block_t& document = whole->block.block();

  blocker_ = std::make_unique<::vimo::vpm::v1::blocker::Blocker>();
  const vimo_vpm_v1_blocker_Static_t statics{document.config.update_time_scale, document.config};
  VIMO_RETURN_IF_ERROR(::vimo::vpm::v1::blocker::Static::validate(statics));
  VIMO_RETURN_IF_ERROR(blocker_->init(statics));
  // The document's own updates go to the blocker block by block, together
  // with those written for each block.
  next_document_update_ = 0;

  // A table set in advance takes precedence over the library's own.
  const vimo_zu_encoder_v1_api_Encoder_t* table = table_ != nullptr ? table_ : vimo_zu_encoder_v1_api_Encoder_get();
  if (table == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no Zu encoder table");
  const ::vimo::zu::encoder::v1::StaticParameters parameters{static_cast<uint32_t>(plan->id), {}};
  VIMO_RETURN_IF_ERROR(encoder_.create(table, &parameters));

  // Separates two cases: an id that no encode carries gives the not-found code, while an encode of
  // another kind gives a general error.
  bool listed = false;
  for (const auto& encode : document.config.encodes) listed = listed || encode.id == plan->id;
  if (!listed) return VIMO_V3DENC_V1_RC_ENCODE_NOT_FOUND;
  const vimo_vpm_v1_ZuV1Encode_t* zu = vpm::find_zu_v1_encode(document.config, static_cast<uint32_t>(plan->id));
  if (zu == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no Zu encode of the plan's id");

  VIMO_RETURN_IF_ERROR(plan->grid.block_size(block_size_));
  if (block_size_ == 0) return VIMO_FAIL(VIMO_V3DENC_V1_RC_INVALID_BLOCK_SIZE, "an empty block size");
  if (zu->block_size.has_value() && zu->block_size.value != block_size_)
    return VIMO_FAIL(VIMO_RC_ERROR, "an encode block size other than the grid's");
  VIMO_RETURN_IF_ERROR(validate_sample_rate(*rate));
  sample_rate_ = *rate;

  streams_.clear();
  // The streams follow the order of the document's sources, and take_input applies the same list
  // again for each block.
  for (const auto& source : document.config.sources) streams_.push_back(source.audio_stream_idx);
  pack_.floats[0].wanted = true;
  if (!pack_.floats[0].block.set_streams(streams_))
    return VIMO_FAIL(VIMO_RC_ERROR, "the input streams could not be set");
  // The updates written after initialisation, block by block.
  pack_.updates.wanted = true;
  inputs_.reset(0, sample_rate_);
  encoding_ = nullptr;

  uint32_t samples = 0, blocks = 0;
  if (table->query == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "the Zu encoder table has no query");
  VIMO_RETURN_IF_ERROR(
      table->query(&samples, &blocks, static_cast<uint32_t>(block_size_), static_cast<uint32_t>(sample_rate_)));
  // The latency has to be whole blocks: with a block size of 1024, 2 blocks must come with 2048
  // samples.
  if (uint64_t{samples} != block_size_ * blocks)
    return VIMO_FAIL(VIMO_RC_ERROR, "an encoder latency that is no whole number of blocks");
  // One block more than the encoder's own delay, less one sample. With a block size of 1024 and 2
  // blocks this is 1024 * 3 - 1 = 3071.
  latency_ = block_size_ * (blocks + 1) - 1;

  const auto length = static_cast<int64_t>(block_size_);
  const auto r = static_cast<uint64_t>(sample_rate_);
  // Input and output ranges both start at 0 and advance by one block, in step with the queues that
  // were reset to the same start.
  pack_.range = {0, length, r};
  blob_.range = {0, length, r};
  {
    std::lock_guard<std::mutex> guard(mutex_);
    outputs_.reset(0, r);
  }
  output_ready_.notify_all();
  status = VIMO_RC_OK;
  return VIMO_RC_OK;
}

void Wrapper::describe(naft::Scope& parent) const { parent.open_member("encode.zu.Wrapper", true).close(); }

vimo_ReturnCode_t Wrapper::take_input(const data::PackFiller& fill) {
  if (block_size_ == 0) return VIMO_RC_NOT_INITIALIZED;
  auto& block = pack_.floats[0].block;
  // The range is set before fill runs, so that the filler knows which samples are wanted.
  if (!block.set_range(pack_.range)) return VIMO_FAIL(VIMO_RC_ERROR, "the block's range could not be set");
  VIMO_RETURN_IF_ERROR(fill(pack_));
  auto& slot = inputs_.acquire(static_cast<uint64_t>(pack_.range.length()));
  // pack_.range and the queue advance separately, so this catches the two getting out of step.
  if (!(slot.range == block.range))
    return VIMO_FAIL(VIMO_RC_ERROR, "filled input of another range than the input slot");
  // The swap avoids copying samples but leaves the slot's old buffers in pack_. That is why the
  // streams are set again at the end.
  slot.payload.samples.swap(block);
  if (slot.payload.samples.bit_depth == 0) slot.payload.samples.bit_depth = static_cast<int32_t>(plan->bit_depth);

  // The written updates of the block, times from its start. The list opens
  // with the state at the block's start, which knows nothing of the
  // document's own updates: it would undo them, so it stays behind.
  VIMO_RETURN_IF_ERROR(slot.payload.updates.reset(slot.payload.updates.own_memory()));
  const data::UpdateBlock& written = pack_.updates.block;
  for (uint64_t i = 1; i < written.size(); ++i) VIMO_RETURN_IF_ERROR(slot.payload.updates.append(written[i]));

  const int64_t length = pack_.range.length();
  // Moves on by one block: with a length of 1024, the range 0 to 1024 becomes 1024 to 2048.
  pack_.range = {pack_.range.stop, pack_.range.stop + length, pack_.range.sample_rate};
  pack_.floats[0].wanted = true;
  pack_.updates.wanted = true;
  return block.set_streams(streams_) ? VIMO_RC_OK : VIMO_RC_ERROR;
}

vimo_ReturnCode_t Wrapper::deliver_output(data::OutputPack& out) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (outputs_.in_use().empty()) return VIMO_RC_NO_DATA;
    out.has_blob = true;
    // The caller's old buffers stay in the pool for a later blob.
    out.blob.swap(outputs_.front().payload);
    if (!outputs_.pop_front()) return VIMO_FAIL(VIMO_RC_ERROR, "no encoded blob to hand out");
  }
  output_ready_.notify_all();
  return VIMO_RC_OK;
}

bool Wrapper::run_(const Capture& capture) { return capture.self->encode_block_(); }

// Returns false in every case, so a failing step can report and end the job in one statement. The
// extra reason is looked up only for a failed planner initialisation, with a missing bit rate
// checked before a lossy carrier.
bool Wrapper::block_failed_(vimo_ReturnCode_t code, const char* step) const {
  // The job queue only learns that the job failed: the reason goes to the
  // caller here.
  const uint64_t id = plan ? plan->id : 0;
  std::string reason;
  const auto* whole = plan ? std::get_if<Plan::ZuWhole>(&plan->kind) : nullptr;
  const vimo_vpm_v1_ZuV1Encode_t* encode =
      whole != nullptr ? ::vimo::zu::encoder::find_zu_encode(whole->block.block().config, static_cast<uint32_t>(id))
                       : nullptr;
  if (code == VIMO_ZU_V1_ENCODER_RC_PLANNER_INITIALIZATION_FAILED && encode != nullptr) {
    namespace planner = ::vimo::zu::encoder::planner;
    if (const auto group = planner::group_without_bit_rate(*encode)) {
      reason = " (encode group " + std::to_string(*group) +
               " states no bit rate; every group of an encode that is not wholly lossless needs one)";
    } else if (const auto coded = planner::group_coding_carrier_input_with_loss(whole->block.block().config, *encode)) {
      reason = " (encode group " + std::to_string(*coded) +
               " codes a VimoCodec-coded bed with loss; such a bed is coded as its carrier, which restores "
               "the original layout only when coded losslessly)";
    }
  }
  send(kError, std::nullopt, code, "Zu encode (encode id = ", id, ") failed to ", step, ": ",
       vimo::return_code_text(code), reason);
  return false;
}

// Runs inside the job and works on the block that schedule placed in encoding_.
bool Wrapper::encode_block_() {
  if (encoding_ == nullptr || blocker_ == nullptr || !plan) return block_failed_(VIMO_RC_NOT_INITIALIZED, "start");
  Input& input = encoding_->payload;
  const time::Range range = encoding_->range;
  const vimo_Frames_const_int32_t* frames = audio::PcmFrames::prepare(input.samples);
  if (frames == nullptr) return block_failed_(VIMO_RC_INVALID_ARGUMENT, "take its input (16 or 24 bits)");

  // The block's updates in time order: the document's that fall into it,
  // then at equal times those written for it.
  const auto* whole = std::get_if<Plan::ZuWhole>(&plan->kind);
  if (whole == nullptr) return block_failed_(VIMO_RC_ERROR, "find its document");
  const vimo_vpm_v1_Block_t& document = whole->block.block();
  batch_.clear();
  const auto start = static_cast<uint64_t>(std::max<int64_t>(range.start, 0));
  const auto stop = static_cast<uint64_t>(std::max<int64_t>(range.stop, 0));
  uint64_t w = 0;
  // The comparison is strict, so a written update at exactly the given time waits until the
  // document's update is in the batch. With a block start of 1024, a written update at 10 counts
  // as 1034 and follows a document update at 1034.
  const auto take_written_until = [&](uint64_t time) {
    for (; w < input.updates.size() && start + input.updates[w].time < time; ++w) {
      batch_.push_back(input.updates[w]);
    }
  };
  for (; next_document_update_ < document.updates.count; ++next_document_update_) {
    const vimo_vpm_v1_Update_t& update = document.updates.data[next_document_update_];
    // The index is a member and stops at the first update of a later block, where the next job
    // picks it up.
    if (update.time >= stop) break;
    // Updates before the block (none after the first) count from its start.
    const uint64_t at = std::max(update.time, start);
    take_written_until(at);
    batch_.push_back(update);
    // Batch times count from the block's start, so 1034 in a block starting at 1024 becomes 10.
    batch_.back().time = at - start;
  }
  // The rest of the written updates lie after the last document update of this block.
  take_written_until(UINT64_MAX);
  // A batch at the block's start: the previous block's length past the
  // previous batch.
  const vimo_ReturnCode_t pushed = blocker_->push(batch_.data(), batch_.size(), range.start == 0 ? 0 : range.length());
  if (pushed != VIMO_RC_OK) return block_failed_(pushed, "take the block's metadata updates");

  // The previous block's handle is let go before the pool is asked for a new one.
  block_manager_ = memory::Manager{};
  block_manager_ = block_pool_.acquire();
  if (!block_manager_) return block_failed_(VIMO_RC_OUT_OF_MEMORY, "take memory for the block");
  block_record_ = {};
  block_record_.config = document.config;
  vimo_vpm_v1_Update_t* updates = nullptr;
  uint64_t count = 0;
  const vimo_ReturnCode_t read =
      blocker_->read(&updates, &count, static_cast<uint64_t>(range.length()), block_manager_);
  if (read != VIMO_RC_OK) return block_failed_(read, "read the block's metadata");
  block_record_.updates = {count, updates};

  const vimo_zu_encoder_v1_api_Encoder_t* table = encoder_.table();
  if (table == nullptr || table->encode == nullptr) return block_failed_(VIMO_RC_NOT_INITIALIZED, "encode");
  const vimo_ReturnCode_t encoded =
      table->encode(encoder_.instance(), frames, &block_record_, &Wrapper::on_prepare_, &Wrapper::on_ready_, this);
  if (encoded != VIMO_RC_OK) return block_failed_(encoded, "encode a block");
  // Cleared last, because from here on schedule may remove the input block this job has been
  // reading.
  busy_.store(false);
  return true;
}

// The encoder writes straight into blob_, which is sized to the request: 100 bytes give 800 bits.
// The buffer has to stay untouched until on_ready_.
void Wrapper::on_prepare_(vimo_binary_Buffer_t* buffer, void* user) {
  auto* self = static_cast<Wrapper*>(user);
  self->blob_.form = v1::zu::Blob::kRaw;
  self->blob_.raw_bytes.resize(buffer->size);
  self->blob_.raw_bits = buffer->size * 8;
  buffer->data = self->blob_.raw_bytes.data();
}

void Wrapper::on_ready_(vimo_binary_Buffer_t* buffer, void* user) {
  auto* self = static_cast<Wrapper*>(user);
  // The encoder may use less than it asked for, so the bytes are only ever cut down, for example
  // from 100 to 80.
  if (buffer->size < self->blob_.raw_bytes.size()) self->blob_.raw_bytes.resize(buffer->size);
  if (self->blob_.swap_forms() != VIMO_RC_OK) return;
  {
    std::lock_guard<std::mutex> guard(self->mutex_);
    auto& slot = self->outputs_.acquire(static_cast<uint64_t>(self->blob_.range.length()));
    // The swap hands over the finished blob and gives blob_ the slot's old buffers for the next
    // block.
    slot.payload.swap(self->blob_);
    // The swap also brought along the blob's own range, so the slot's range is written over it.
    slot.payload.range = slot.range;
    const int64_t length = slot.range.length();
    self->blob_.range = {slot.range.stop, slot.range.stop + length, slot.range.sample_rate};
  }
  self->output_ready_.notify_all();
}

}  // namespace vimo::v3denc::v1::encode::zu
