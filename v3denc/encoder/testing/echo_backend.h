/*
 * Fakes a coding back-end so that tests can drive the encoder with output they can predict. Each
 * `take_input` call pulls one block through the encoder's fill callback, queues blobs or an audio
 * block for it and moves the position on; `deliver_output` hands the queue out in order. The
 * fixture installs a factory and a plan hook that make the encoder use this back-end, and its
 * callbacks record messages, fill calls and output in its own members. Settings have to be in
 * place before `start`, which installs the hooks and then initialises the encoder.
 */
#pragma once
// Test support: a back-end that echoes its input ranges as blobs (or its
// first input stream as audio blocks), and a fixture that drives an encoder
// with it.

#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comp/base/zu/block_size.h"
#include "comp/vpm/testing/document_builder.h"
#include "core/io/naft/writer.h"
#include "v3denc/encode/base.h"
#include "v3denc/encoder/encoder.h"

namespace vimo::v3denc::v1::encoder::testing {

struct EchoSettings {
  uint64_t latency = 0;  // figure reported as the back-end's latency
  uint64_t block = 256;  // samples taken per input
  uint32_t pieces = 1;   // blobs each block is cut into
  uint64_t bytes_per_piece = 1;
  bool raw = false;       // pieces as raw access-unit bytes instead of frames
  bool audio = false;     // deliver the first stream as audio instead of blobs
  bool stall = false;     // never want input
  int64_t fail_at = -1;   // take_input fails from this position on
  bool describe = false;  // carries a Zu stream description
  // How long take_input pauses for each block in turn (microseconds), as a
  // back-end whose blocks cost more or less to code.
  std::vector<uint32_t> pauses_us;
};

// `next_` is the only clock: the requested range, the failure point, the pause and the blob
// contents all derive from it. `settings_` is a copy, so later changes to the caller's settings do
// not reach a back-end that already exists.
class Echo : public encode::Base {
 public:
  Echo(const EchoSettings& settings, std::weak_ptr<msg::Receiver::Connection> connection)
      : encode::Base(std::move(connection)), settings_(settings) {
    description_.encoder_version.library = "echo";
    auto& info = description_.vzud_box.current_stream_info;
    info = {48000,  1024, static_cast<vimo_zu_user_BlockSizeId_t>(::vimo::zu::schema::block_size_to_id(1024, false)),
            384000, 0,    0};
    description_.vzud_box.maximum_stream_info = info;
  }

  vimo_ReturnCode_t schedule(async::JobQueue&, uint64_t&) override { return VIMO_RC_OK; }
  time::Range next_input_range(time::Range& out) override {
    // A stalled back-end asks for an empty range, with start equal to stop, at its current
    // position.
    const auto length = settings_.stall ? 0 : static_cast<int64_t>(settings_.block);
    out = {next_, next_ + length, rate_};
    return out;
  }
  uint64_t latency() override { return settings_.latency; }
  uint64_t lookahead_latency() override { return settings_.latency; }
  // The pointer refers to a member, so it is valid only as long as this back-end lives.
  const vimo_zu_synchro_Metadata_t* stream_description() const override {
    return settings_.describe ? &description_ : nullptr;
  }
  vimo_ReturnCode_t initialize(std::optional<uint64_t>) override {
    // The sample rate comes from the plan's grid, so the plan has to be set before this call; a
    // grid without a rate is an error too.
    if (!plan) return VIMO_RC_ERROR;
    rate_ = plan->grid.sample_rate().value_or(0);
    return rate_ == 0 ? VIMO_RC_ERROR : VIMO_RC_OK;
  }
  void describe(naft::Scope& parent) const override { parent.open_member("echo", true); }
  vimo_ReturnCode_t take_input(const data::PackFiller& fill) override {
    // Compared with the block's start: with blocks of 256 and `fail_at` 300, the blocks at 0 and
    // 256 succeed and the one at 512 fails. The check comes before the fill, so a failing call
    // consumes nothing.
    if (settings_.fail_at >= 0 && next_ >= settings_.fail_at) return VIMO_RC_ERROR;
    const auto block = static_cast<int64_t>(settings_.block);
    if (!settings_.pauses_us.empty()) {
      // The pauses repeat by block number: with two entries, blocks 0, 2, 4 use the first and 1,
      // 3, 5 the second. The block size is a divisor here and must not be zero.
      const auto pause = settings_.pauses_us[static_cast<size_t>(next_ / block) % settings_.pauses_us.size()];
      std::this_thread::sleep_for(std::chrono::microseconds(pause));
    }
    pack_.range = {next_, next_ + block, rate_};
    if (settings_.audio) {
      // Only audio mode marks samples as wanted; blob mode passes on just the range, since its
      // output does not depend on sample values.
      pack_.floats[0].wanted = true;
      if (!pack_.floats[0].block.set_streams(first_stream_)) return VIMO_RC_ERROR;
    }
    VIMO_RETURN_IF_ERROR(fill(pack_));
    if (settings_.audio) {
      data::OutputPack& out = take_();
      out.has_audio = true;
      if (!out.audio.set_streams(first_stream_) || !out.audio.set_range(pack_.range)) return VIMO_RC_ERROR;
      out.audio.bit_depth = pack_.floats[0].block.bit_depth;
      VIMO_RETURN_IF_ERROR(pack_.floats[0].block.copy_range_to(out.audio, pack_.range));
    } else {
      for (uint32_t i = 0; i < settings_.pieces; ++i) {
        data::OutputPack& out = take_();
        out.has_blob = true;
        // Multiplying before dividing makes each piece end exactly where the next starts, whatever
        // the rounding: 256 samples in 3 pieces give 0-85, 85-170 and 170-256.
        out.blob.range = {next_ + block * i / settings_.pieces, next_ + block * (i + 1) / settings_.pieces, rate_};
        out.blob.output_range.reset();
        out.blob.form = settings_.raw ? zu::Blob::kRaw : zu::Blob::kFramed;
        // Every byte is the block number, so a test can tell which block a blob came from. It
        // wraps after 255: block 256 writes 0 again.
        out.blob.bytes()->assign(settings_.bytes_per_piece, static_cast<uint8_t>(next_ / block));
        out.blob.raw_bits = settings_.raw ? settings_.bytes_per_piece * 8 : 0;
      }
    }
    // Moves on only once the block's output is queued; the error returns above leave the position
    // where it was.
    next_ += block;
    return VIMO_RC_OK;
  }
  vimo_ReturnCode_t deliver_output(data::OutputPack& out) override {
    if (ready_.empty()) return VIMO_RC_NO_DATA;
    auto& front = ready_.front();
    out.has_blob = front.has_blob;
    out.has_audio = front.has_audio;
    // Swapping gives the caller the result and leaves the caller's old buffers in the node, which
    // goes to `spare_` for reuse.
    out.blob.swap(front.blob);
    out.audio.swap(front.audio);
    spare_.splice(spare_.end(), ready_, ready_.begin());
    return VIMO_RC_OK;
  }

 private:
  EchoSettings settings_;
  uint64_t rate_ = 0;
  int64_t next_ = 0;
  data::Pack pack_;
  // Output waiting for delivery, and recycled packs: nodes move between
  // the two, so a steady stream allocates nothing here.
  data::OutputPack& take_() {
    if (spare_.empty()) spare_.emplace_back();
    ready_.splice(ready_.end(), spare_, spare_.begin());
    // A recycled node still holds what the last delivery swapped into it, so it is emptied before
    // use.
    ready_.back().clear();
    return ready_.back();
  }
  // One element with the value 0, not an empty list: stream 0 is the one echoed.
  std::vector<uint64_t> first_stream_{0};
  std::list<data::OutputPack> ready_;
  std::list<data::OutputPack> spare_;
  vimo_zu_synchro_Metadata_t description_{};
};

struct EncoderFixture {
  struct Message {
    vimo_v3denc_v1_parameter_MessageType_t type;
    std::optional<vimo_ReturnCode_t> rc;
    std::string text;
  };
  struct BlobOut {
    time::Range range;
    std::vector<uint8_t> bytes;
  };

  explicit EncoderFixture(bool real_time = false, float timeout = 10.0F) {
    first.time = 0;
    vimo_v3denc_v1_parameter_Static_t p{};
    p.message_callback = &on_message;
    // The encoder keeps this address for its callbacks, so the fixture must stay where it was
    // built.
    p.user_data = this;
    p.real_time = real_time ? 1 : 0;
    p.thread_count = 2;
    p.has_timeout = 1;
    p.timeout = timeout;
    encoder = std::make_unique<Encoder>(p);
  }

  static void on_message(void*, void* user, const vimo_v3denc_v1_parameter_Message_t* m) {
    auto* self = static_cast<EncoderFixture*>(user);
    // Guards `messages` alone; a test that reads them while the encoder may still report should
    // hold it too. The text is copied into a string, and a missing or null one becomes empty.
    std::lock_guard<std::mutex> guard(self->lock);
    self->messages.push_back({m->type, m->return_code.has_value() ? std::optional(m->return_code.value) : std::nullopt,
                              m->cstring.has_value() && m->cstring.value != nullptr ? m->cstring.value : ""});
  }

  vimo_v3denc_v1_parameter_Initialize_t init_record() {
    vimo_v3denc_v1_parameter_Initialize_t init{};
    init.block.config = doc.config;
    // Points at a member, so the record must not outlive the fixture.
    init.block.updates = {1, &first};
    init.sample_rate = 48000;
    init.bit_depth = 24;
    init.sample_type = VIMO_AUDIO_SAMPLE_TYPE_INT32;
    return init;
  }

  vimo_ReturnCode_t start() { return start(init_record()); }
  // Makes `target` build echo back-ends from test plans shaped by this
  // fixture's settings.
  void prepare(Encoder& target) {
    target.set_test_description(encode::test::Settings{});
    target.set_backend_factory([this](const encode::Plan&, std::weak_ptr<msg::Receiver::Connection> c,
                                      const std::shared_ptr<::vimo::profile::SharedBlocks>& profiler) {
      // Reads `echo` whenever a back-end is made, unlike the plan hook below, which works on
      // values copied when `prepare` runs.
      auto made = std::make_shared<Echo>(echo, c);
      backends.push_back(made);
      profilers.push_back(profiler);
      return made;
    });
    const uint64_t block = plan_block;
    const bool audio = echo.audio;
    const uint64_t count = channels;
    const uint64_t first = plan_latency_a, second = plan_latency_b;
    target.set_plan_hook([block, audio, count, first, second](std::vector<encode::Plan>& plans) {
      for (auto& plan : plans) {
        plan.grid = time::BlockGrid(time::BlockGridConfig{block, 48000, false, 0});
        plan.latency_a = first;
        plan.latency_b = second;
        algo::zu::FloatInput entry;
        plan.requests.channel_pairs.clear();
        for (uint64_t c = 0; c < count; ++c) {
          // Maps each channel to the stream of the same number: `channels` = 2 gives the pairs 0-0
          // and 1-1, and the entry reads streams 0 and 1.
          plan.requests.channel_pairs.push_back({c, c});
          entry.streams.push_back(c);
        }
        entry.rate_divisor = 1;
        plan.append_entry_with_id(plan.entries).content = entry;
        plan.delivers_audio = audio;
        plan.delivers_data = !audio;
      }
    });
  }

  vimo_ReturnCode_t start(const vimo_v3denc_v1_parameter_Initialize_t& init) {
    prepare(*encoder);
    // As the published table does: the result becomes the status.
    encoder->status = encoder->initialize(init);
    return encoder->status;
  }

  Encoder::Fill fill() {
    return [this](uint64_t, const time::Range& range, vimo_audio_sample_Type_t, uint32_t, void* destination) {
      ++fill_calls;
      fill_ranges.push_back(range);
      auto* out = static_cast<int32_t*>(destination);
      // Writes 32-bit integers, which matches the sample type in `init_record`. The call is
      // recorded and the buffer filled even when `fill_result` makes it report failure.
      for (int64_t i = 0; i < range.length(); ++i) out[i] = sample_value;
      return fill_result;
    };
  }

  vimo_ReturnCode_t write(int64_t start, int64_t stop) {
    return encoder->write({start, stop, 48000}, fill(), std::nullopt, 0);
  }

  Encoder::Output collector() {
    return [this](const time::Range& range, uint64_t, const zu::Blob* blob, const audio::BlockFloat* block) {
      if (blob != nullptr) blobs.push_back({range, *blob->bytes()});
      if (block != nullptr) {
        // Keeps stream 0 only, the one the echo back-end delivers.
        const auto span = block->samples_of(0);
        blocks.emplace_back(span.data(), span.data() + span.size());
      }
      return true;
    };
  }

  ::vimo::vpm::v1::testing::SampleDocument doc;
  vimo_vpm_v1_Update_t first{};
  std::mutex lock;
  std::vector<Message> messages;
  EchoSettings echo;
  uint64_t plan_block = 256;
  // The plans' two latency figures (the second one the look-ahead).
  uint64_t plan_latency_a = 0;
  uint64_t plan_latency_b = 0;
  uint64_t channels = 1;  // written channels the encode reads
  int fill_calls = 0;
  bool fill_result = true;
  int32_t sample_value = 0;
  std::vector<time::Range> fill_ranges;
  std::vector<BlobOut> blobs;
  std::vector<std::vector<float>> blocks;
  // Every back-end made, trial ones included.
  std::vector<std::shared_ptr<Echo>> backends;
  // The profiler each of them was made with.
  std::vector<std::shared_ptr<::vimo::profile::SharedBlocks>> profilers;
  // Declared last so that it is destroyed first, while the members its callbacks write to still
  // exist.
  std::unique_ptr<Encoder> encoder;
};

}  // namespace vimo::v3denc::v1::encoder::testing
